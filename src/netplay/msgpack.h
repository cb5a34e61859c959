// The lobby's packed messages: a 4-byte header {u16 opcode, u16 length} and a body laid down by a
// format of one-letter codes (b raw bytes, c 8-bit, l u32, p u32 count + bytes, s u16; numbers
// big-endian, no alignment). Pack and UnPack check every field against the room left and never
// write or read beyond it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The packer's refusals (an opcode it has no layout for); the text is the message.
class TQNPackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value to pack: a number for c, s and l; bytes for b and p.
struct PackValue {
  uint32_t number = 0;
  const void* data = nullptr;
  uint32_t size = 0;
  static PackValue Num(uint32_t v) { return {v, nullptr, 0}; }
  static PackValue Bytes(const void* d, uint32_t n) { return {0, d, n}; }
  // A text with its terminating NUL, as every text travels.
  static PackValue Text(const char* t);
};

// Where an unpacked field goes. c, s and l need a target of their own width.
struct UnpackTarget {
  void* dest = nullptr;
  uint32_t size = 0;  // width for c/s/l; byte count for b; capacity for p
  static UnpackTarget Into(uint8_t& v) { return {&v, 1}; }
  static UnpackTarget Into(uint16_t& v) { return {&v, 2}; }
  static UnpackTarget Into(uint32_t& v) { return {&v, 4}; }
  static UnpackTarget Bytes(void* d, uint32_t n) { return {d, n}; }
};

// Bytes written, or -1 when a field does not fit, a letter is unknown or a value is missing
// (the fields before the failing one stay written).
int Pack(uint8_t* buffer, size_t capacity, std::string_view format, std::span<const PackValue> values);
inline int Pack(uint8_t* buffer, size_t capacity, std::string_view format,
                std::initializer_list<PackValue> values) {
  return Pack(buffer, capacity, format, std::span<const PackValue>(values.begin(), values.size()));
}
// Bytes consumed, or -1 when a c, l, p or s field does not fit, a letter is unknown or a
// target is missing or of the wrong width. b copies what remains when fewer bytes are left.
int UnPack(const uint8_t* input, size_t available, std::string_view format,
           std::span<const UnpackTarget> targets);
inline int UnPack(const uint8_t* input, size_t available, std::string_view format,
                  std::initializer_list<UnpackTarget> targets) {
  return UnPack(input, available, format, std::span<const UnpackTarget>(targets.begin(), targets.size()));
}

// ---- records ----

struct TQNUserRecord {
  uint32_t userId;
  char name[32];
  uint8_t userData[64];
};
static_assert(sizeof(TQNUserRecord) == 100);

struct TQNLoginInfoRecord {
  TQNUserRecord user;
  uint32_t callerValue;   // 100
  uint8_t keyDigest[16];  // 104
  char hostName[64];      // 120
  char ipAddress[16];     // 184
  uint32_t flags;         // 200
  char version[33];       // 204
};
static_assert(sizeof(TQNLoginInfoRecord) == 240);
static_assert(offsetof(TQNLoginInfoRecord, hostName) == 120 && offsetof(TQNLoginInfoRecord, flags) == 200 &&
              offsetof(TQNLoginInfoRecord, version) == 204);

struct TQNChannelRecord {
  uint32_t id;             // 0
  char name[32];           // 4
  uint32_t value36;        // 36
  uint32_t value40;        // 40
  uint8_t unused44[36];
  uint32_t value80;        // 80
  uint32_t value84;        // 84
  uint32_t value88;        // 88
  uint16_t value92, value94, value96, value98, value100, value102;
  uint8_t unused104[12];
  char password[17];       // 116
  uint8_t unused133;
  uint16_t value134;       // 134
  uint8_t value136;        // 136
  uint8_t unused137;
  uint16_t value138;       // 138
  uint16_t value140;       // 140
  uint8_t unused142[2];
  uint32_t value144;       // 144
  uint32_t value148;       // 148
  uint8_t unused152[8];
  uint8_t data[256];       // 160
  uint32_t value416;       // 416
  uint8_t unused420[96];
};
static_assert(sizeof(TQNChannelRecord) == 516);
static_assert(offsetof(TQNChannelRecord, password) == 116 && offsetof(TQNChannelRecord, value136) == 136 &&
              offsetof(TQNChannelRecord, value144) == 144 && offsetof(TQNChannelRecord, data) == 160 &&
              offsetof(TQNChannelRecord, value416) == 416);

struct TQNGameServerRecord {
  char text0[65];
  char text65[65];
  char text130[65];
};
static_assert(sizeof(TQNGameServerRecord) == 195);

struct TQNRiffRecord {
  char name[32];        // 0
  uint32_t protocol;    // 32
  uint32_t commId;      // 36
  char password[17];    // 40
  uint8_t unused57;
  uint16_t value58;     // 58
  uint16_t userCount;   // 60
  uint16_t value62;     // 62
  uint16_t inRoom;      // 64
  uint8_t data[256];    // 66
  uint16_t readyCount;  // 322
  uint16_t maxReady;    // 324
  uint8_t unused326[2];
  uint32_t masterId;    // 328
  uint8_t gameState;    // 332
  uint8_t unused333[3];
};
static_assert(sizeof(TQNRiffRecord) == 336);
static_assert(offsetof(TQNRiffRecord, value58) == 58 && offsetof(TQNRiffRecord, readyCount) == 322 &&
              offsetof(TQNRiffRecord, masterId) == 328 && offsetof(TQNRiffRecord, gameState) == 332);

struct TQNMiniRiffRecord {
  char name[32];
  uint32_t commId;
  uint16_t userCount;
  uint8_t unused38[2];
};
static_assert(sizeof(TQNMiniRiffRecord) == 40);

struct TQNServerRecord {
  char name[32];     // 0
  uint32_t value32;  // 32
  char address[16];  // 36
  uint32_t value52, value56, value60;
  uint8_t unused64[12];
};
static_assert(sizeof(TQNServerRecord) == 76);

// The `lplbss` record.
struct TQNLplbssRecord {
  uint32_t value0;
  char name[32];
  uint32_t value36;
  uint8_t data[256];
  uint16_t value296, value298;
};
static_assert(sizeof(TQNLplbssRecord) == 300);

// The `lplb` record: its name travels as a fixed 32 bytes.
struct TQNLplbRecord {
  char name[32];     // 0
  uint32_t value32;  // 32
  uint32_t value36;  // 36
  uint8_t data[64];  // 40
};
static_assert(sizeof(TQNLplbRecord) == 104);

// One field of a record: its letter, its offset in the record and its size (text capacity or
// byte count; unused for numbers).
struct TQNFieldSpec {
  char letter;
  uint16_t offset;
  uint16_t size;
};

struct TQNRecordFormat {
  std::string_view format;
  std::span<const TQNFieldSpec> fields;
  uint32_t recordSize;
  uint32_t maxPacked;  // the room reserved for one packed record (0: not given)
};

template <class Record>
const TQNRecordFormat& RecordFormatOf();

// Generic record packers: bytes written / read, or -1.
int PackRecord(const TQNRecordFormat& f, uint8_t* buffer, size_t capacity, const void* record);
int UnPackRecord(const TQNRecordFormat& f, const uint8_t* input, size_t available, void* record);

template <class Record>
int PackRecord(uint8_t* buffer, size_t capacity, const Record& r) {
  return PackRecord(RecordFormatOf<Record>(), buffer, capacity, &r);
}
template <class Record>
int UnPackRecord(const uint8_t* input, size_t available, Record& r) {
  return UnPackRecord(RecordFormatOf<Record>(), input, available, &r);
}
template <class Record>
uint32_t MaxPackSize() {
  return RecordFormatOf<Record>().maxPacked;
}

// ---- messages ----

class MsgPack {
 public:
  static constexpr uint16_t kHeaderSize = 4;
  static constexpr uint16_t kGameHeaderSize = 12;

  MsgPack() = default;
  // Reads the header of a received message (all fields 0 for null or short input).
  MsgPack(const uint8_t* input, size_t available) { ReadHeader(input, available); }

  int WriteHeader(uint8_t* buffer, size_t capacity);
  int ReadHeader(const uint8_t* input, size_t available);
  // The game header: packed header then word A (bytes 4-7) and word B (bytes 8-11).
  int ReadGameHeader(const uint8_t* input, size_t available);

  static std::vector<uint8_t> MakeEmptyMessage(uint16_t opcode);
  // Empty for n = 0 or when the message would exceed 65535 bytes.
  static std::vector<uint8_t> MakeRawMessage(uint16_t opcode, const void* data, size_t n);
  static std::vector<uint8_t> MakeGameMessage(uint16_t opcode, const void* data, size_t n, uint32_t wordB,
                                              uint32_t wordA);

  // Builds the message of an opcode from the caller's record; empty when the body does not fit
  // the opcode's room. Throws TQNPackError for opcodes without a layout.
  std::vector<uint8_t> Compress(uint16_t opcode, const void* record);
  // The same for a record of `recordLength` bytes (0: not known): empty when the record is shorter
  // than the layout reads. 256 with a 4-byte record is the lone channel id of a closed channel.
  std::vector<uint8_t> Compress(uint16_t opcode, const void* record, size_t recordLength);
  // The server's side of Compress, for the stand-in lobby server: the record of a request (head
  // and fields, as UnCompress gives them), only the head for a request without a body. Empty and
  // `malformed` for a body too short for its layout; throws for an opcode without a layout.
  std::vector<uint8_t> UnCompressRequest(const uint8_t* message, size_t available);
  // Game messages 128-152 (136 refused): u32 B, u32 A, then the data as the opcode lays it out.
  std::vector<uint8_t> CompressGame(uint16_t opcode, uint32_t wordA, uint32_t wordB, const void* data,
                                    size_t n);
  // The record of a received message: a 4-byte head (opcode, length; little-endian) and the
  // fields. Empty for 4353 and for a malformed message (then `malformed` is set). Throws
  // TQNPackError for an opcode without a layout.
  std::vector<uint8_t> UnCompress(const uint8_t* message, size_t available);

  uint16_t opcode = 0;
  uint16_t length = 0;
  const uint8_t* body = nullptr;
  uint32_t recordSize = 0;
  uint32_t wordA = 0;
  uint32_t wordB = 0;
  bool malformed = false;
};

// The library's API boundary: runs `f`, turning a packer refusal into `onRefusal`.
template <class F>
int CatchPackerErrors(F&& f, int onRefusal = -1, std::string* text = nullptr) {
  try {
    return f();
  } catch (const TQNPackError& e) {
    if (text) *text = e.what();
    return onRefusal;
  }
}
