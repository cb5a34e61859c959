/*
 * Turns values and whole records into big-endian wire bytes and back, driven by format letters: b
 * for raw bytes, c, s and l for 1, 2 and 4 byte numbers, p for a length-prefixed text. Pack and
 * UnPack do the byte work and check each step against the space left. PackRecord and UnPackRecord
 * walk a table of fields and call them one letter at a time, so a table's order is the wire order
 * while its offsets give the place in memory. The MsgPack methods add or read the header of opcode
 * and total length, whose length counts the header itself.
 */
#include "netplay/msgpack.h"

#include "netplay/bytes.h"

#include <algorithm>
#include <cstring>

using tqn::PutBE16;
using tqn::PutBE32;
namespace {
uint16_t BE16(const uint8_t* p) { return tqn::GetBE16(p); }
uint32_t BE32(const uint8_t* p) { return tqn::GetBE32(p); }
}  // namespace

// The size includes the NUL, so "ab" has size 3 and packs under 'p' as 00 00 00 03 61 62 00. A
// null text has size 0 and packs as four zero bytes.
PackValue PackValue::Text(const char* t) {
  return {0, t, t ? uint32_t(std::strlen(t) + 1) : 0u};
}

// Returns the bytes written, or -1 when a value is missing, does not fit or has an unknown letter.
// Bytes written before the failure stay in the buffer. Surplus values are ignored. For example
// "ss" with 264 and 10 writes 01 08 00 0A and returns 4.
int Pack(uint8_t* buffer, size_t capacity, std::string_view format, std::span<const PackValue> values) {
  if (!buffer && capacity) return -1;
  size_t at = 0;
  size_t next = 0;
  for (char letter : format) {
    if (next >= values.size()) return -1;
    const PackValue& v = values[next++];
    // Cannot wrap, because each case checks its size before it advances `at`, which keeps `at`
    // within capacity.
    size_t room = capacity - at;
    switch (letter) {
      case 'b':
        if (v.size > room || (v.size && !v.data)) return -1;
        if (v.size) std::memcpy(buffer + at, v.data, v.size);
        at += v.size;
        break;
      case 'c':
        if (room < 1) return -1;
        buffer[at++] = uint8_t(v.number);
        break;
      case 's':
        if (room < 2) return -1;
        PutBE16(buffer + at, uint16_t(v.number));
        at += 2;
        break;
      case 'l':
        if (room < 4) return -1;
        PutBE32(buffer + at, v.number);
        at += 4;
        break;
      case 'p':
        // room < 4 has to be tested first, or room - 4 would wrap to a huge number. With 10 bytes
        // left, a text of 6 fits and one of 7 does not.
        if (room < 4 || v.size > room - 4 || (v.size && !v.data)) return -1;
        PutBE32(buffer + at, v.size);
        if (v.size) std::memcpy(buffer + at + 4, v.data, v.size);
        at += 4 + size_t(v.size);
        break;
      default:
        return -1;
    }
  }
  return int(at);
}

int UnPack(const uint8_t* input, size_t available, std::string_view format,
           std::span<const UnpackTarget> targets) {
  // A null input is read as an empty one: 'b' then takes nothing and succeeds, while the other
  // letters fail.
  if (!input) available = 0;
  size_t at = 0;
  size_t next = 0;
  for (char letter : format) {
    if (next >= targets.size()) return -1;
    const UnpackTarget& t = targets[next++];
    if (!t.dest && t.size) return -1;
    size_t left = available - at;
    switch (letter) {
      case 'b': {
        // Unlike Pack, a short 'b' is no error: it takes what is left and does not touch the rest
        // of the target. With 10 bytes left for a 64-byte field, 10 are copied and a following 'l'
        // then fails.
        size_t n = std::min<size_t>(t.size, left);
        if (n) std::memcpy(t.dest, input + at, n);
        at += n;
        break;
      }
      case 'c':
        if (t.size != 1 || left < 1) return -1;
        *static_cast<uint8_t*>(t.dest) = input[at++];
        break;
      case 's': {
        if (t.size != 2 || left < 2) return -1;
        uint16_t v = BE16(input + at);
        std::memcpy(t.dest, &v, 2);
        at += 2;
        break;
      }
      case 'l': {
        if (t.size != 4 || left < 4) return -1;
        uint32_t v = BE32(input + at);
        std::memcpy(t.dest, &v, 4);
        at += 4;
        break;
      }
      case 'p': {
        if (left < 4) return -1;
        uint32_t n = BE32(input + at);
        // The length comes from the message, so it is held against the remaining input before
        // anything is copied.
        if (n > left - 4) return -1;
        auto* d = static_cast<uint8_t*>(t.dest);
        if (t.size) {
          // The stored text always ends in a NUL. For a 32-byte target, a length of 5 puts the NUL
          // at index 5, while a length of 40 copies 32 bytes and overwrites the last one. A target
          // of size 0 skips the text.
          if (n < t.size) {
            std::memcpy(d, input + at + 4, n);
            d[n] = 0;
          } else {
            std::memcpy(d, input + at + 4, t.size);
            d[t.size - 1] = 0;
          }
        }
        // Advances by the length sent, not the length stored, so a text cut to fit does not shift
        // the fields after it.
        at += 4 + size_t(n);
        break;
      }
      default:
        return -1;
    }
  }
  return int(at);
}

// ---- record formats ----

namespace {

// Each entry is letter, offset in the record, and size in the record. Reordering entries changes
// the wire format; changing an offset must follow the record's layout.
constexpr TQNFieldSpec kUserFields[] = {{'l', 0, 4}, {'p', 4, 32}, {'b', 36, 64}};
// The offsets do not rise steadily: the fields at 120, 184 and 104 travel after those at 200 and
// 204.
constexpr TQNFieldSpec kLoginFields[] = {{'l', 0, 4},    {'p', 4, 32},   {'b', 36, 64},   {'l', 100, 4},
                                         {'l', 200, 4},  {'p', 204, 33}, {'p', 120, 64},  {'p', 184, 16},
                                         {'b', 104, 16}};
// Gaps between offsets are record bytes that do not travel, such as 44 to 79, or the padding byte
// at 133 that aligns the 's' at 134. The last field ends at 420 of the record's 516 bytes.
constexpr TQNFieldSpec kChannelFields[] = {
    {'l', 0, 4},    {'p', 4, 32},   {'l', 36, 4},   {'l', 40, 4},   {'l', 80, 4},   {'l', 84, 4},
    {'l', 88, 4},   {'s', 92, 2},   {'s', 94, 2},   {'s', 96, 2},   {'s', 98, 2},   {'s', 100, 2},
    {'s', 102, 2},  {'p', 116, 17}, {'s', 134, 2},  {'c', 136, 1},  {'s', 138, 2},  {'s', 140, 2},
    {'l', 144, 4},  {'l', 148, 4},  {'b', 160, 256}, {'l', 416, 4}};
constexpr TQNFieldSpec kGameServerFields[] = {{'p', 0, 65}, {'p', 65, 65}, {'p', 130, 65}};
constexpr TQNFieldSpec kRiffFields[] = {{'p', 0, 32},  {'l', 32, 4},   {'l', 36, 4},  {'p', 40, 17}, {'s', 58, 2},
                                        {'s', 60, 2},  {'s', 62, 2},   {'s', 64, 2},  {'b', 66, 256},
                                        {'s', 322, 2}, {'s', 324, 2},  {'l', 328, 4}, {'c', 332, 1}};
constexpr TQNFieldSpec kMiniRiffFields[] = {{'p', 0, 32}, {'l', 32, 4}, {'s', 36, 2}};
constexpr TQNFieldSpec kServerFields[] = {{'p', 0, 32}, {'l', 32, 4}, {'p', 36, 16},
                                          {'l', 52, 4}, {'l', 56, 4}, {'l', 60, 4}};
constexpr TQNFieldSpec kLplbssFields[] = {{'l', 0, 4},    {'p', 4, 32},   {'l', 36, 4},
                                          {'b', 40, 256}, {'s', 296, 2}, {'s', 298, 2}};
constexpr TQNFieldSpec kLplbFields[] = {{'l', 32, 4}, {'p', 0, 32}, {'l', 36, 4}, {'b', 40, 64}};

// The third value is the record's size in memory, by which callers allocate and step through
// lists; it must cover the furthest field in the table.
const TQNRecordFormat kUser{"lpb", kUserFields, 100, 108};
const TQNRecordFormat kLogin{"lpbllpppb", kLoginFields, 240, 255};
const TQNRecordFormat kChannel{"lplllllsssssspscssllbl", kChannelFields, 516, 368};
const TQNRecordFormat kGameServer{"ppp", kGameServerFields, 195, 207};
const TQNRecordFormat kRiff{"pllpssssbsslc", kRiffFields, 336, 341};
const TQNRecordFormat kMiniRiff{"pls", kMiniRiffFields, 40, 42};
const TQNRecordFormat kServer{"plplll", kServerFields, 76, 0};
const TQNRecordFormat kLplbss{"lplbss", kLplbssFields, 300, 0};
const TQNRecordFormat kLplb{"lplb", kLplbFields, 104, 0};
}  // namespace

// These return references to the single tables above, not copies. PackRecord recognises kLplb by
// its address, so that identity matters.
template <> const TQNRecordFormat& RecordFormatOf<TQNUserRecord>() { return kUser; }
template <> const TQNRecordFormat& RecordFormatOf<TQNLoginInfoRecord>() { return kLogin; }
template <> const TQNRecordFormat& RecordFormatOf<TQNChannelRecord>() { return kChannel; }
template <> const TQNRecordFormat& RecordFormatOf<TQNGameServerRecord>() { return kGameServer; }
template <> const TQNRecordFormat& RecordFormatOf<TQNRiffRecord>() { return kRiff; }
template <> const TQNRecordFormat& RecordFormatOf<TQNMiniRiffRecord>() { return kMiniRiff; }
template <> const TQNRecordFormat& RecordFormatOf<TQNServerRecord>() { return kServer; }
template <> const TQNRecordFormat& RecordFormatOf<TQNLplbssRecord>() { return kLplbss; }
template <> const TQNRecordFormat& RecordFormatOf<TQNLplbRecord>() { return kLplb; }

// The record must be readable up to the end of its furthest field, and its numbers are in host
// order. Returns the wire bytes used, or -1 as soon as one field does not fit.
int PackRecord(const TQNRecordFormat& f, uint8_t* buffer, size_t capacity, const void* record) {
  const auto* r = static_cast<const uint8_t*>(record);
  size_t at = 0;
  for (const TQNFieldSpec& field : f.fields) {
    PackValue v;
    const uint8_t* src = r + field.offset;
    switch (field.letter) {
      case 'c': v = PackValue::Num(*src); break;
      case 's': { uint16_t x; std::memcpy(&x, src, 2); v = PackValue::Num(x); break; }
      case 'l': { uint32_t x; std::memcpy(&x, src, 4); v = PackValue::Num(x); break; }
      case 'b': v = PackValue::Bytes(src, field.size); break;
      case 'p': {
        // The text with its NUL; a field filled to the brim goes without one rather than
        // reading past the record.
        size_t n = strnlen(reinterpret_cast<const char*>(src), field.size);
        // Sends all 32 bytes of the name whatever its length, so this field takes 36 bytes on the
        // wire, where a name "ab" in another record takes 7.
        if (&f == &kLplb) n = field.size - 1;  // the fixed-length name
        v = PackValue::Bytes(src, uint32_t(std::min<size_t>(n + 1, field.size)));
        break;
      }
      default: return -1;
    }
    char letter = field.letter;
    int n = Pack(buffer + at, capacity - at, std::string_view(&letter, 1), {v});
    if (n < 0) return -1;
    at += size_t(n);
  }
  return int(at);
}

int UnPackRecord(const TQNRecordFormat& f, const uint8_t* input, size_t available, void* record) {
  auto* r = static_cast<uint8_t*>(record);
  size_t at = 0;
  for (const TQNFieldSpec& field : f.fields) {
    char letter = field.letter;
    uint8_t* dst = r + field.offset;
    // Number letters pass their natural width instead of field.size, since UnPack rejects any
    // other size for them. On failure the fields already read stay in the record. Input beyond the
    // last field is not an error; the returned count tells a list where the next element starts.
    int n = UnPack(input + at, available - at, std::string_view(&letter, 1),
                   {UnpackTarget::Bytes(dst, letter == 'b' || letter == 'p' ? field.size
                                                 : letter == 'c' ? 1u
                                                 : letter == 's' ? 2u
                                                                 : 4u)});
    if (n < 0) return -1;
    at += size_t(n);
  }
  return int(at);
}

// ---- message headers ----

int MsgPack::WriteHeader(uint8_t* buffer, size_t capacity) {
  int n = Pack(buffer, capacity, "ss", {PackValue::Num(opcode), PackValue::Num(length)});
  // length must already hold the whole message size. body stays null for a header-only message or
  // a failed write, and otherwise points into the caller's buffer.
  body = (n == 4 && length > 4) ? buffer + 4 : nullptr;
  return n;
}

int MsgPack::ReadHeader(const uint8_t* input, size_t available) {
  // Cleared first so that nothing from an earlier message survives a failed read. With just 2 or 3
  // bytes available the opcode is still filled in although the result is -1, so check the return
  // value before using it.
  opcode = length = 0;
  body = nullptr;
  if (!input) return -1;
  int n = UnPack(input, available, "ss", {UnpackTarget::Into(opcode), UnpackTarget::Into(length)});
  if (n == 4 && length > 4) body = input + 4;
  return n;
}

int MsgPack::ReadGameHeader(const uint8_t* input, size_t available) {
  int n = ReadHeader(input, available);
  if (n != 4) return -1;
  // wordA comes first on the wire. body is set even when no data follows the two words, so the
  // data's size has to come from length.
  n = UnPack(input + 4, available - 4, "ll", {UnpackTarget::Into(wordA), UnpackTarget::Into(wordB)});
  if (n != 8) return -1;
  body = input + kGameHeaderSize;
  return kGameHeaderSize;
}

// The parameter hides the member of the same name, which stays as it was. Opcode 257 gives 01 01
// 00 04.
std::vector<uint8_t> MsgPack::MakeEmptyMessage(uint16_t opcode) {
  std::vector<uint8_t> m(4);
  PutBE16(m.data(), opcode);
  PutBE16(m.data() + 2, 4);
  return m;
}

std::vector<uint8_t> MsgPack::MakeRawMessage(uint16_t opcode, const void* data, size_t n) {
  // An empty body gives an empty vector, not a bare header. The upper limit of 65531 keeps the
  // total within the 16-bit length.
  if (n == 0 || n > 0xFFFF - 4 || !data) return {};
  std::vector<uint8_t> m(n + 4);
  PutBE16(m.data(), opcode);
  PutBE16(m.data() + 2, uint16_t(n + 4));
  std::memcpy(m.data() + 4, data, n);
  return m;
}

std::vector<uint8_t> MsgPack::MakeGameMessage(uint16_t opcode, const void* data, size_t n, uint32_t wordB,
                                              uint32_t wordA) {
  // Here n = 0 is allowed and yields just the header and the two words.
  if (n > 0xFFFF - kGameHeaderSize || (n && !data)) return {};
  std::vector<uint8_t> m(n + kGameHeaderSize);
  PutBE16(m.data(), opcode);
  PutBE16(m.data() + 2, uint16_t(n + kGameHeaderSize));
  // The parameters list wordB before wordA, but wordA is written first, matching ReadGameHeader.
  PutBE32(m.data() + 4, wordA);
  PutBE32(m.data() + 8, wordB);
  if (n) std::memcpy(m.data() + kGameHeaderSize, data, n);
  return m;
}
