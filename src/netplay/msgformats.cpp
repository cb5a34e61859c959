// Which body each lobby opcode carries, and the record it becomes on either side.
#include "netplay/msgpack.h"

#include "netplay/bytes.h"

#include <algorithm>
#include <cstring>

namespace {

using tqn::LoadU32;
using tqn::PutBE32;
using tqn::StoreU32;
uint32_t BE32(const uint8_t* p) { return tqn::GetBE32(p); }

bool In(uint16_t op, std::initializer_list<uint16_t> list) {
  return std::find(list.begin(), list.end(), op) != list.end();
}

// Small record formats by their letters (fields at natural alignment).
const TQNRecordFormat& Small(std::string_view letters);

constexpr TQNFieldSpec kL[] = {{'l', 0, 4}};
constexpr TQNFieldSpec kLL[] = {{'l', 0, 4}, {'l', 4, 4}};
constexpr TQNFieldSpec kLLL[] = {{'l', 0, 4}, {'l', 4, 4}, {'l', 8, 4}};
constexpr TQNFieldSpec kLS[] = {{'l', 0, 4}, {'s', 4, 2}};
// 266: a channel id and a host of at most 15 characters and the NUL.
constexpr TQNFieldSpec kLP[] = {{'l', 0, 4}, {'p', 4, 16}};
constexpr TQNFieldSpec kLLC[] = {{'l', 0, 4}, {'l', 4, 4}, {'c', 8, 1}};
constexpr TQNFieldSpec kLLSS[] = {{'l', 0, 4}, {'l', 4, 4}, {'s', 8, 2}, {'s', 10, 2}};
constexpr TQNFieldSpec kLLLS[] = {{'l', 0, 4}, {'l', 4, 4}, {'l', 8, 4}, {'s', 12, 2}};
constexpr TQNFieldSpec kSLLL[] = {{'s', 0, 2}, {'l', 4, 4}, {'l', 8, 4}, {'l', 12, 4}};
// Only the id and the name of a user record travel in the user lists of 553 and 556.
constexpr TQNFieldSpec kUserIdName[] = {{'l', 0, 4}, {'p', 4, 32}};

const TQNRecordFormat kSmall[] = {
    {"l", kL, 4, 4},       {"ll", kLL, 8, 8},       {"lll", kLLL, 12, 12},   {"ls", kLS, 8, 6},
    {"lp", kLP, 20, 24},   {"llc", kLLC, 12, 9},    {"llss", kLLSS, 12, 12}, {"llls", kLLLS, 16, 14},
    {"slll", kSLLL, 16, 14}};
const TQNRecordFormat kUserIdNameFormat{"lp", kUserIdName, 100, 0};

const TQNRecordFormat& Small(std::string_view letters) {
  for (const auto& f : kSmall)
    if (f.format == letters) return f;
  throw TQNPackError("unknown small record");
}

// The fewest wire bytes one record of a format can take, to bound a count before allocating.
size_t MinPacked(const TQNRecordFormat& f) {
  size_t n = 0;
  for (const auto& field : f.fields) n += field.letter == 'c' ? 1 : field.letter == 's' ? 2 : field.letter == 'b' ? 0 : 4;
  return n;
}

// Writes the record head (opcode, wire length) as two little-endian 16-bit values.
void PutHead(std::vector<uint8_t>& rec, uint16_t opcode, uint16_t length) {
  rec[0] = uint8_t(opcode);
  rec[1] = uint8_t(opcode >> 8);
  rec[2] = uint8_t(length);
  rec[3] = uint8_t(length >> 8);
}

struct ListLayout {
  int prefixWords;  // u32 words before the elements; the last one is the count
  const TQNRecordFormat* element;
};

}  // namespace

namespace {

// The body a request opcode carries: its record format and the room it may take. A null format
// with `refused` set is an opcode without a layout; a null format otherwise carries no body.
struct RequestLayout {
  const TQNRecordFormat* format = nullptr;
  size_t room = 0;
  bool refused = false;
  bool counted = false;  // 299, 300: a count n, then n user ids
};

// The plug-in file's header {name[256], size} and chunk {number, 1000 bytes, count}.
constexpr TQNFieldSpec kFileHeader[] = {{'p', 0, 256}, {'l', 256, 4}};
constexpr TQNFieldSpec kFileChunk[] = {{'l', 0, 4}, {'b', 4, 1000}, {'l', 1004, 4}};
// The slot request {commId, slot, value, u16 add, 2 padding} and the ready flag {u16, 2 padding, commId}:
// the padding travels as a zero s.
constexpr TQNFieldSpec kSlot[] = {{'l', 0, 4}, {'l', 4, 4}, {'l', 8, 4}, {'s', 12, 2}, {'s', 14, 2}};
constexpr TQNFieldSpec kReady[] = {{'s', 0, 2}, {'s', 2, 2}, {'l', 4, 4}};
const TQNRecordFormat kFileHeaderFormat{"pl", kFileHeader, 260, 265};
const TQNRecordFormat kFileChunkFormat{"lbl", kFileChunk, 1008, 1008};
const TQNRecordFormat kSlotFormat{"lllss", kSlot, 16, 16};
const TQNRecordFormat kReadyFormat{"ssl", kReady, 8, 8};

RequestLayout LayoutOf(uint16_t op, size_t length) {
  if (In(op, {258, 267, 289, 292})) return {nullptr, 0, true};
  // 256 is the login record, or the closed-channel notice's lone channel id.
  if (In(op, {256, 769}) && !(op == 256 && length == 4)) return {&RecordFormatOf<TQNLoginInfoRecord>(), 255};
  if (In(op, {256, 257, 260, 261, 263, 268, 270, 271, 273, 280, 281, 285, 291, 294, 296, 513, 531, 778, 781, 782,
              783, 784}))
    return {&Small("l"), 4};
  if (In(op, {259, 286})) return {&RecordFormatOf<TQNUserRecord>(), 108};
  if (In(op, {262, 274, 275})) return {&RecordFormatOf<TQNChannelRecord>(), 368};
  if (op == 264) return {&Small("ls"), 6};
  if (op == 265) return {&Small("llss"), 12};
  if (op == 266) return {&Small("lp"), 24};
  if (In(op, {269, 279, 293, 532, 533})) return {&Small("ll"), 8};
  if (op == 272) return {&Small("lll"), 12};
  if (In(op, {276, 278})) return {&kFileHeaderFormat, 265};
  if (op == 277) return {&kFileChunkFormat, 1008};
  if (op == 287) return {&kReadyFormat, 8};
  if (op == 290) return {&kSlotFormat, 16};
  if (In(op, {299, 300})) return {&Small("l"), 0, false, true};
  return {};
}

}  // namespace

std::vector<uint8_t> MsgPack::Compress(uint16_t op, const void* record) { return Compress(op, record, 0); }

std::vector<uint8_t> MsgPack::Compress(uint16_t op, const void* record, size_t recordLength) {
  const auto* rec = static_cast<const uint8_t*>(record);
  if (op == 4353) {
    if (!rec) return {};
    uint16_t len = uint16_t((rec[2] << 8) | rec[3]);
    return std::vector<uint8_t>(rec, rec + len);
  }
  const RequestLayout layout = LayoutOf(op, recordLength);
  if (layout.refused) throw TQNPackError("opcode UNSUPPORTED in Compress");
  if (!layout.format) {
    if (rec) throw TQNPackError("Invalid opcode passed to Compress");
    return MakeEmptyMessage(op);
  }
  if (!rec) return {};

  if (layout.counted) {
    // A count n and n user ids; no message for n = 0 or a count past what the body holds.
    const uint32_t n = LoadU32(rec);
    if (n == 0 || n > (0xFFFF - kHeaderSize) / 4 - 1 || (recordLength && recordLength < 4 + size_t(n) * 4)) return {};
    std::vector<uint8_t> m(kHeaderSize + 4 + size_t(n) * 4);
    for (uint32_t i = 0; i <= n; ++i) PutBE32(m.data() + kHeaderSize + 4 * i, LoadU32(rec + 4 * i));
    opcode = op;
    length = uint16_t(m.size());
    WriteHeader(m.data(), kHeaderSize);
    return m;
  }
  // A caller that says how long its record is must give the whole record the layout reads.
  if (recordLength && recordLength < layout.format->recordSize) return {};

  const size_t room = std::min<size_t>(layout.room, 0xFFFF - kHeaderSize);
  std::vector<uint8_t> m(kHeaderSize + room);
  int n = PackRecord(*layout.format, m.data() + kHeaderSize, room, rec);
  if (n < 0) return {};
  m.resize(kHeaderSize + size_t(n));
  opcode = op;
  length = uint16_t(m.size());
  WriteHeader(m.data(), kHeaderSize);
  return m;
}

std::vector<uint8_t> MsgPack::UnCompressRequest(const uint8_t* message, size_t available) {
  malformed = false;
  if (ReadHeader(message, available) != kHeaderSize || length < kHeaderSize || length > available) {
    malformed = true;
    return {};
  }
  const uint16_t op = opcode;
  const size_t avail = length - kHeaderSize;
  const uint8_t* in = message + kHeaderSize;
  const RequestLayout layout = LayoutOf(op, avail);
  if (layout.refused || op == 4353) throw TQNPackError("Invalid opcode passed to UnCompress");
  std::vector<uint8_t> rec(4);
  PutHead(rec, op, length);
  recordSize = 0;
  if (!layout.format || avail == 0) return rec;
  if (layout.counted) {
    if (avail < 4 || BE32(in) > (avail - 4) / 4) {
      malformed = true;
      return {};
    }
    const uint32_t n = BE32(in);
    rec.resize(4 + 4 + size_t(n) * 4);
    for (uint32_t i = 0; i <= n; ++i) StoreU32(rec.data() + 4 + 4 * i, BE32(in + 4 * i));
    recordSize = uint32_t(rec.size() - 4);
    return rec;
  }
  rec.resize(4 + layout.format->recordSize);
  if (UnPackRecord(*layout.format, in, avail, rec.data() + 4) < 0) {
    malformed = true;
    return {};
  }
  recordSize = layout.format->recordSize;
  return rec;
}

std::vector<uint8_t> MsgPack::CompressGame(uint16_t op, uint32_t a, uint32_t b, const void* data, size_t n) {
  if (op == 4353) return {};
  bool plain = (op >= 128 && op <= 130) || (op >= 137 && op <= 142);
  bool counted = op == 131 || op == 132 || (op >= 143 && op <= 146);
  bool leading = (op >= 133 && op <= 135) || (op >= 147 && op <= 152);
  if (!plain && !counted && !leading) throw TQNPackError("Invalid opcode passed to Compress");
  const auto* d = static_cast<const uint8_t*>(data);
  if (n && !d) return {};

  std::vector<uint8_t> body(n + 8);
  PutBE32(body.data(), b);
  PutBE32(body.data() + 4, a);
  if (plain) {
    if (n) std::memcpy(body.data() + 8, d, n);
  } else {
    // The data's leading words travel in network order; the caller's n must cover them.
    if (n < 4) return {};
    uint32_t first = LoadU32(d);
    size_t words = 1;
    if (counted) {
      if (first > (n - 4) / 4) return {};
      words += first;
    }
    for (size_t i = 0; i < words; ++i) PutBE32(body.data() + 8 + 4 * i, LoadU32(d + 4 * i));
    std::memcpy(body.data() + 8 + 4 * words, d + 4 * words, n - 4 * words);
  }
  return MakeRawMessage(op, body.data(), body.size());
}

std::vector<uint8_t> MsgPack::UnCompress(const uint8_t* message, size_t available) {
  malformed = false;
  if (ReadHeader(message, available) != kHeaderSize || length < kHeaderSize || length > available) {
    malformed = true;
    return {};
  }
  const uint16_t op = opcode;
  if (op == 4353) return {};
  const uint8_t* in = message + kHeaderSize;
  const size_t avail = length - kHeaderSize;

  auto fail = [&]() {
    malformed = true;
    return std::vector<uint8_t>{};
  };
  auto single = [&](const TQNRecordFormat& f) {
    std::vector<uint8_t> rec(4 + f.recordSize);
    PutHead(rec, op, length);
    if (UnPackRecord(f, in, avail, rec.data() + 4) < 0) return fail();
    recordSize = f.recordSize;
    return rec;
  };
  auto list = [&](ListLayout layout) {
    size_t prefix = size_t(layout.prefixWords) * 4;
    if (avail < prefix) return fail();
    uint32_t count = BE32(in + prefix - 4);
    const TQNRecordFormat& f = *layout.element;
    size_t left = avail - prefix;
    if (count > left / MinPacked(f)) return fail();  // more elements than the body can hold
    std::vector<uint8_t> rec(4 + prefix + size_t(count) * f.recordSize);
    PutHead(rec, op, length);
    for (int i = 0; i < layout.prefixWords; ++i) StoreU32(rec.data() + 4 + 4 * i, BE32(in + 4 * i));
    size_t at = prefix;
    for (uint32_t i = 0; i < count; ++i) {
      int n = UnPackRecord(f, in + at, avail - at, rec.data() + 4 + prefix + size_t(i) * f.recordSize);
      if (n < 0) return fail();
      at += size_t(n);
    }
    recordSize = uint32_t(prefix + size_t(count) * f.recordSize);
    return rec;
  };

  bool plain = (op >= 128 && op <= 130) || (op >= 137 && op <= 142);
  bool counted = op == 131 || op == 132 || (op >= 143 && op <= 146);
  bool leading = (op >= 133 && op <= 135) || (op >= 147 && op <= 152);
  if (plain || counted || leading) {
    if (avail < 8) return fail();
    size_t words = 2;
    if (counted) {
      if (avail < 12) return fail();
      uint32_t c = BE32(in + 8);
      if (c > (avail - 12) / 4) return fail();
      words = 3 + c;
    } else if (leading && avail >= 12) {
      words = 3;  // the data's first word, back in host order; the rest follows unchanged
    }
    std::vector<uint8_t> rec(4 + avail);
    PutHead(rec, op, length);
    for (size_t i = 0; i < words; ++i) StoreU32(rec.data() + 4 + 4 * i, BE32(in + 4 * i));
    std::memcpy(rec.data() + 4 + 4 * words, in + 4 * words, avail - 4 * words);
    recordSize = uint32_t(avail);
    return rec;
  }

  if (op == 264) return single(Small("ls"));
  if (op == 265) return single(Small("llss"));
  if (In(op, {288, 515, 516, 776})) return single(RecordFormatOf<TQNUserRecord>());
  if (In(op, {297, 519, 522, 523, 535, 554, 555})) {
    std::vector<uint8_t> rec(4);
    PutHead(rec, op, length);
    return rec;
  }
  if (In(op, {513, 514, 527, 531, 540})) return single(Small("l"));
  if (In(op, {518, 520, 521, 532, 533, 538, 551})) return single(Small("ll"));
  if (op == 524) return single(RecordFormatOf<TQNLplbRecord>());
  if (op == 525) return single(RecordFormatOf<TQNServerRecord>());
  if (op == 526) return single(RecordFormatOf<TQNLplbssRecord>());
  if (op == 528) return list({1, &Small("llss")});
  if (op == 529) return list({2, &RecordFormatOf<TQNUserRecord>()});
  if (op == 530) return list({1, &RecordFormatOf<TQNServerRecord>()});
  if (op == 537) return single(RecordFormatOf<TQNChannelRecord>());
  if (op == 539) return list({2, &Small("l")});
  if (op == 542 || op == 544) {
    size_t n = op == 542 ? 32 : 256;
    std::vector<uint8_t> rec(4 + n);
    PutHead(rec, op, length);
    UnPack(in, avail, "b", {UnpackTarget::Bytes(rec.data() + 4, uint32_t(n))});
    recordSize = uint32_t(n);
    return rec;
  }
  if (op == 548) return single(Small("llc"));
  if (op == 549) return single(Small("llls"));
  if (op == 550) return list({1, &Small("llls")});
  if (op == 552) return list({1, &Small("ll")});
  if (op == 553 || op == 556) return list({2, &kUserIdNameFormat});
  if (op == 557) return list({1, &Small("l")});
  if (op == 1025) return list({2, &RecordFormatOf<TQNRiffRecord>()});
  if (op == 1026) return list({2, &RecordFormatOf<TQNGameServerRecord>()});
  if (op == 1027) return single(Small("lll"));
  if (op == 1028) return list({1, &RecordFormatOf<TQNMiniRiffRecord>()});
  if (op == 4095) return single(Small("slll"));
  throw TQNPackError("Invalid opcode passed to UnCompress");
}
