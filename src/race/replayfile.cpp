/*
 * Turns replay data into bytes and back: a run-length coder, the fixed header, packed positions
 * and rotations, key frames of objects and the car cache files. Replay_Encode and Replay_Decode
 * carry the set-up block, the key-frame columns and the cache blocks, while the header is stored
 * uncoded. Replay_ReadSetup parses the header, tests it against the real file length and only then
 * uses its offset and size. Packers and unpackers mirror one bit layout, so they must change
 * together.
 */
#include "race/replayfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file.h"

// Walks the source by pairs: two equal bytes open a run, two different ones a literal. The bytes 1
// 2 3 3 become {-2, 1, 2} and {2, 3}. An empty source gives length 0; source and destination must
// not overlap.
int Replay_Encode(const uint8_t* source, int length, uint8_t* destination) {
  int out = 0;
  int s = 0;
  while (s + 1 < length) {
    if (source[s] == source[s + 1]) {
      // The cap of 127 is the largest count a signed byte can hold; a longer run goes on as a new
      // code, so 200 equal bytes become runs of 127 and 73.
      int run = 2;
      while (s + run < length && source[s + run] == source[s] && run < 127) ++run;
      destination[out++] = static_cast<uint8_t>(run);
      destination[out++] = source[s];
      s += run;
    } else {
      // The literal stops short of the byte that starts a repeat, which the next step takes.
      int count = 2;
      while (s + count < length && source[s + count] != source[s + count - 1] && count < 127) ++count;
      // The last byte counted is left for the next step, also when the cap or the end of the
      // source stopped the loop; hence a literal has at most 126 bytes.
      const int literal = count - 1;
      destination[out++] = static_cast<uint8_t>(-literal);
      std::memcpy(destination + out, source + s, static_cast<size_t>(literal));
      out += literal;
      s += literal;
    }
  }
  // A single byte left over has no neighbour to compare with, so it goes out as a literal of one:
  // 0xFF is the count -1.
  if (s + 1 == length) {
    destination[out++] = 0xFF;
    destination[out++] = source[s];
  }
  return out;
}

int Replay_Decode(const uint8_t* codes, int codeLength, uint8_t* destination, int length, int* consumed) {
  int in = 0, out = 0;
  while (out < length && in < codeLength) {
    // The count must be read as signed: 0x7F is a run of 127, 0xFE a literal of two. A zero code
    // is skipped and makes nothing.
    const int c = static_cast<int8_t>(codes[in++]);
    if (c > 0) {
      if (in >= codeLength) break;
      const int n = std::min(c, length - out);
      std::memset(destination + out, codes[in++], static_cast<size_t>(n));
      out += n;
    } else if (c < 0) {
      // Two limits apply in turn: what the codes still hold, then what the destination still
      // takes. The input moves on by the first, so a literal cut by a full destination still
      // counts as read to its end.
      const int available = std::min(-c, codeLength - in);
      const int n = std::min(available, length - out);
      std::memcpy(destination + out, codes + in, static_cast<size_t>(n));
      out += n;
      in += available;
    }
  }
  if (consumed) *consumed = in;
  return out;
}

bool Replay_HeaderIsValid(const tReplayHeader& header) {
  if (header.headerSize != kReplayHeaderSize) return false;
  return header.version == (header.kind == kReplayKindMotion ? kReplayVersionMotion : kReplayVersionControls);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool Replay_WriteSetupOnly(const char* path, const uint8_t* setup, int setupLength) {
  if (!path || !setup || setupLength < 0) return false;
  std::vector<uint8_t> coded(static_cast<size_t>(setupLength + setupLength / 126 + 2));
  const int codedLength = Replay_Encode(setup, setupLength, coded.data());
  tReplayHeader header{};
  header.kind = kReplayKindMotion;
  header.version = kReplayVersionMotion;
  header.headerSize = kReplayHeaderSize;
  header.setupOffset = 0;  // no motion data before it
  header.setupSize = codedLength;
  uint8_t bytes[kReplayHeaderSize];
  Replay_HeaderToBytes(header, bytes);
  File file(std::fopen(FILE_hostpath(path).c_str(), "wb"));
  if (!file) return false;
  bool ok = std::fwrite(bytes, sizeof bytes, 1, file.get()) == 1 &&
            std::fwrite(coded.data(), 1, static_cast<size_t>(codedLength), file.get()) == static_cast<size_t>(codedLength);
  // The file is closed by hand because the deleter cannot hand back fclose's result, and buffered
  // bytes may reach the disk only here. The call stands before `ok` so that it runs even after a
  // failed write.
  ok = std::fclose(file.release()) == 0 && ok;
  return ok;
}

// Fills `header` before it is tested and `setup` before the decoded length is known to match, so
// neither is to be relied on after a false return.
bool Replay_ReadSetup(const char* path, tReplayHeader* header, uint8_t* setup, int setupLength) {
  if (!path || !header || !setup) return false;
  File file(std::fopen(FILE_hostpath(path).c_str(), "rb"));
  uint8_t bytes[kReplayHeaderSize];
  if (!file || std::fread(bytes, sizeof bytes, 1, file.get()) != 1) return false;
  Replay_HeaderFromBytes(bytes, header);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  // A failed ftell gives -1, which makes the data size negative in Replay_HeaderFitsFile and is
  // refused there.
  const long end = std::ftell(file.get());
  if (!Replay_HeaderFitsFile(*header, end) || header->setupSize <= 0) return false;
  std::vector<uint8_t> coded(static_cast<size_t>(header->setupSize));
  if (std::fseek(file.get(), kReplayHeaderSize + header->setupOffset, SEEK_SET) != 0 ||
      std::fread(coded.data(), 1, coded.size(), file.get()) != coded.size())
    return false;
  return Replay_Decode(coded.data(), header->setupSize, setup, setupLength) == setupLength;
}

namespace {

void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The header's trailing arrays of six, in file order.
template <class H, class F>
void EachCarArray(H& header, F f) {
  auto arrays = {&header.partsOffset, &header.partsSize, &header.partsDecoded,
                  &header.damageOffset, &header.damageSize, &header.damageDecoded};
  // Six arrays of 24 bytes run from 1044 to 1188, the end of the header; the last one starts at
  // 1164.
  int at = 1044;
  for (auto* a : arrays) {
    for (int i = 0; i < kReplayCarBlocks; ++i) f((*a)[i], at + 4 * i);
    at += 4 * kReplayCarBlocks;
  }
}

}  // namespace

void Replay_HeaderToBytes(const tReplayHeader& h, uint8_t out[kReplayHeaderSize]) {
  Put16(out + 0, h.kind);
  Put16(out + 2, h.version);
  Put16(out + 4, h.headerSize);
  Put16(out + 6, h.chunkCount);
  Put32(out + 8, h.dataSize);
  for (int i = 0; i < kReplayMaxChunks; ++i) {
    // Chunk 127 starts at 12 + 8 * 127 = 1028 and ends at 1036, where the set-up offset follows.
    // All slots are written, whatever chunkCount says.
    Put32(out + 12 + 8 * i, h.chunks[i].offset);
    Put32(out + 16 + 8 * i, h.chunks[i].size);
  }
  Put32(out + 1036, h.setupOffset);
  Put32(out + 1040, h.setupSize);
  EachCarArray(h, [&](const int32_t& v, int at) { Put32(out + at, v); });
}

void Replay_HeaderFromBytes(const uint8_t in[kReplayHeaderSize], tReplayHeader* h) {
  h->kind = Get16(in + 0);
  h->version = Get16(in + 2);
  h->headerSize = Get16(in + 4);
  h->chunkCount = Get16(in + 6);
  h->dataSize = Get32(in + 8);
  for (int i = 0; i < kReplayMaxChunks; ++i) {
    h->chunks[i].offset = Get32(in + 12 + 8 * i);
    h->chunks[i].size = Get32(in + 16 + 8 * i);
  }
  h->setupOffset = Get32(in + 1036);
  h->setupSize = Get32(in + 1040);
  EachCarArray(*h, [&](int32_t& v, int at) { v = Get32(in + at); });
}

bool Replay_HeaderFitsFile(const tReplayHeader& h, int64_t fileSize) {
  if (!Replay_HeaderIsValid(h)) return false;
  const int64_t data = fileSize - kReplayHeaderSize;
  if (data < 0) return false;
  // The sum is made in 64 bits: two int32 values near their maximum would overflow in 32 and could
  // slip under the limit.
  auto inside = [data](int64_t offset, int64_t size) { return offset >= 0 && size >= 0 && offset + size <= data; };
  if (h.dataSize < 0 || h.dataSize > data) return false;
  if (h.kind == kReplayKindMotion) {
    if (h.chunkCount < 0 || h.chunkCount > kReplayMaxChunks) return false;
    for (int i = 0; i < h.chunkCount; ++i) {
      const auto& c = h.chunks[i];
      if (c.size < kReplayChunkHeadSize || c.size > kReplayChunkRoom || !inside(c.offset, c.size)) return false;
    }
  }
  // A size of zero means no block and its offset is ignored. A negative size is not zero, so it
  // reaches `inside` and fails there.
  if (h.setupSize && !inside(h.setupOffset, h.setupSize)) return false;
  for (int i = 0; i < kReplayCarBlocks; ++i) {
    if (h.partsSize[i] && (!inside(h.partsOffset[i], h.partsSize[i]) || h.partsDecoded[i] < 0)) return false;
    if (h.damageSize[i] && (!inside(h.damageOffset[i], h.damageSize[i]) || h.damageDecoded[i] < 0)) return false;
  }
  return true;
}

namespace {

// In millimetres the limits are 2097000 and 524000, just under 2^21 and 2^19: Replay_PackPosition
// has 21 bits for x and z and 19 for y, and a larger magnitude would lose its top bits.
constexpr float kLimitXZ = 2097.0f;
constexpr float kLimitY = 524.0f;

uint32_t Millimetres(float c, float limit) {
  float a = std::fabs(c);
  if (!(a <= limit)) a = limit;  // NaN lands at the limit too
  return static_cast<uint32_t>(std::lround(a * 1000.0f));
}

// Rounds at 1/65536 and shifts two bits away, which leaves units of 1/16384: 0.5 gives 32768 and
// then 8192. A NaN fails the first comparison and becomes -1.
int16_t QuatPart(float c) {
  if (!(c >= -1.0f)) c = -1.0f;
  if (c > 1.0f) c = 1.0f;
  return static_cast<int16_t>(static_cast<int32_t>(std::lround(c * 65536.0f)) >> 2);
}

}  // namespace

// Byte 0 holds the signs in bits 0 to 2, bit 20 of x and z in bits 3 and 4, and bits 16 to 18 of y
// above them; byte 1 holds bits 16 to 19 of x and z; the low words follow. An x of -70 m is 70000,
// or 0x11170: sign bit set, 1 in the low half of byte 1, then 0x70 0x11.
void Replay_PackPosition(const tVector3& p, uint8_t out[8]) {
  const uint32_t x = Millimetres(p.x, kLimitXZ), y = Millimetres(p.y, kLimitY), z = Millimetres(p.z, kLimitXZ);
  out[0] = static_cast<uint8_t>((p.x < 0 ? 1 : 0) | (p.y < 0 ? 2 : 0) | (p.z < 0 ? 4 : 0) | ((x >> 20) & 1) << 3 |
                                ((z >> 20) & 1) << 4 | ((y >> 16) & 7) << 5);
  out[1] = static_cast<uint8_t>(((x >> 16) & 15) | ((z >> 16) & 15) << 4);
  Put16(out + 2, static_cast<int32_t>(x & 0xFFFF));
  Put16(out + 4, static_cast<int32_t>(y & 0xFFFF));
  Put16(out + 6, static_cast<int32_t>(z & 0xFFFF));
}

// Does not clamp, so bytes from a file can give an x up to 2097.151 m. A sign bit on a zero
// magnitude gives -0.
tVector3 Replay_UnpackPosition(const uint8_t in[8]) {
  const uint32_t x = (in[2] | in[3] << 8) | (in[1] & 15u) << 16 | ((in[0] >> 3) & 1u) << 20;
  const uint32_t z = (in[6] | in[7] << 8) | (in[1] >> 4 & 15u) << 16 | ((in[0] >> 4) & 1u) << 20;
  const uint32_t y = (in[4] | in[5] << 8) | (in[0] >> 5 & 7u) << 16;
  auto value = [](uint32_t mm, bool negative) {
    const float v = static_cast<float>(mm) / 1000.0f;
    return negative ? -v : v;
  };
  return {value(x, in[0] & 1), value(y, in[0] & 2), value(z, in[0] & 4)};
}

void Replay_PackFullRecord(const tVector3& position, const tQuat& q, uint8_t out[kReplayFullRecordSize]) {
  Replay_PackPosition(position, out);
  Put16(out + 8, QuatPart(q.x));
  Put16(out + 10, QuatPart(q.y));
  Put16(out + 12, QuatPart(q.z));
  Put16(out + 14, QuatPart(q.w));
}

void Replay_UnpackFullRecord(const uint8_t in[kReplayFullRecordSize], tVector3* position, tQuat* q) {
  if (position) *position = Replay_UnpackPosition(in);
  if (q) {
    constexpr float kUnit = 1.0f / 16384.0f;
    *q = {Get16(in + 8) * kUnit, Get16(in + 10) * kUnit, Get16(in + 12) * kUnit, Get16(in + 14) * kUnit};
  }
}

// Large changes wrap instead of clamping: 5 m in x is 5000, whose low 12 bits are 904, and reads
// back as 0.904. Magnitudes survive below 4.095 in x and z and below 0.819 in y.
void Replay_PackDelta(const tVector3& d, uint8_t out[5]) {
  auto magnitude = [](float c, float scale, uint32_t mask) {
    const float a = std::fabs(c) * scale;
    // Beyond the kept bits only the low ones stay; a huge or broken value keeps none.
    if (!(a < 1.0e9f)) return 0u;
    return static_cast<uint32_t>(std::lround(a)) & mask;
  };
  const uint32_t x = magnitude(d.x, 1000.0f, 0xFFF), y = magnitude(d.y, 10000.0f, 0x1FFF),
                 z = magnitude(d.z, 1000.0f, 0xFFF);
  out[0] = static_cast<uint8_t>(x);
  out[1] = static_cast<uint8_t>(y);
  out[2] = static_cast<uint8_t>(z);
  out[3] = static_cast<uint8_t>((x >> 8 & 15) | (z >> 8 & 15) << 4);
  out[4] = static_cast<uint8_t>((d.x < 0 ? 1 : 0) | (d.y < 0 ? 2 : 0) | (d.z < 0 ? 4 : 0) | (y >> 8 & 31) << 3);
}

tVector3 Replay_UnpackDelta(const uint8_t in[5]) {
  const uint32_t x = in[0] | (in[3] & 15u) << 8, z = in[2] | (in[3] >> 4 & 15u) << 8, y = in[1] | (in[4] >> 3 & 31u) << 8;
  auto value = [](uint32_t m, float scale, bool negative) {
    const float v = static_cast<float>(m) / scale;
    return negative ? -v : v;
  };
  return {value(x, 1000.0f, in[4] & 1), value(y, 10000.0f, in[4] & 2), value(z, 1000.0f, in[4] & 4)};
}

namespace {

// The 29 columns of a key frame, 256 bytes each (the three 16-bit columns hold two bytes an
// object, of which the first `count` bytes are coded).
using KeyColumns = std::array<std::array<uint8_t, 2 * kReplayKeyObjectsMax>, kReplayKeyColumns>;

// Spreads each object over the columns so that like bytes of neighbouring objects lie side by
// side, where Replay_Encode can join them into runs. Columns 0 to 3 take the id, 4 the moving
// flag, 5 to 9 the packed position, 10 to 17 the quaternion, 18 to 23 the axis and 24 to 28 the
// spin.
void FillKeyColumns(const tReplayKeyObject* objects, int count, KeyColumns& c) {
  for (auto& column : c) column.fill(0);
  for (int i = 0; i < count; ++i) {
    const tReplayKeyObject& o = objects[i];
    for (int b = 0; b < 4; ++b) c[b][i] = static_cast<uint8_t>(o.id >> (24 - 8 * b));
    c[4][i] = o.moving ? 1 : 0;
    uint8_t packed[8];
    Replay_PackPosition(o.position, packed);
    c[5][i] = packed[0];
    c[6][i] = packed[1];
    for (int k = 0; k < 3; ++k) {
      c[7 + k][2 * i] = packed[2 + 2 * k];
      c[7 + k][2 * i + 1] = packed[3 + 2 * k];
    }
    const float q[4] = {o.orientation.x, o.orientation.y, o.orientation.z, o.orientation.w};
    for (int k = 0; k < 4; ++k) {
      const auto v = static_cast<uint16_t>(QuatPart(q[k]));
      c[10 + 2 * k][i] = static_cast<uint8_t>(v >> 8);
      c[11 + 2 * k][i] = static_cast<uint8_t>(v);
    }
    const float a[3] = {o.axis.x, o.axis.y, o.axis.z};
    for (int k = 0; k < 3; ++k) {
      float m = std::fabs(a[k]);
      if (!(m <= 1.0f)) m = 1.0f;
      const auto v = static_cast<uint32_t>(std::lround(m * 32767.0f));
      c[18 + k][i] = static_cast<uint8_t>(v);
      // The axis part is a 15-bit magnitude: -0.5 gives 16384, or 0x4000, so column 18 + k gets 0
      // and this one 0x81, the seven high bits above the sign.
      c[21 + k][i] = static_cast<uint8_t>((a[k] < 0 ? 1 : 0) | (v >> 8 & 0x7F) << 1);
    }
    uint8_t spin[5];
    Replay_PackDelta(o.spin, spin);
    for (int k = 0; k < 5; ++k) c[24 + k][i] = spin[k];
  }
}

void ReadKeyColumns(const KeyColumns& c, int count, tReplayKeyObject* objects) {
  for (int i = 0; i < count; ++i) {
    tReplayKeyObject& o = objects[i];
    o.id = static_cast<uint32_t>(c[0][i]) << 24 | static_cast<uint32_t>(c[1][i]) << 16 |
           static_cast<uint32_t>(c[2][i]) << 8 | c[3][i];
    o.moving = c[4][i] & 1;
    uint8_t packed[8] = {c[5][i], c[6][i]};
    for (int k = 0; k < 3; ++k) {
      packed[2 + 2 * k] = c[7 + k][2 * i];
      packed[3 + 2 * k] = c[7 + k][2 * i + 1];
    }
    o.position = Replay_UnpackPosition(packed);
    float q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = static_cast<int16_t>(c[10 + 2 * k][i] << 8 | c[11 + 2 * k][i]) / 16384.0f;
    o.orientation = {q[0], q[1], q[2], q[3]};
    float a[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = c[18 + k][i] | (c[21 + k][i] >> 1 & 0x7Fu) << 8;
      a[k] = (c[21 + k][i] & 1 ? -1.0f : 1.0f) * static_cast<float>(v) / 32767.0f;
    }
    o.axis = {a[0], a[1], a[2]};
    uint8_t spin[5];
    for (int k = 0; k < 5; ++k) spin[k] = c[24 + k][i];
    o.spin = Replay_UnpackDelta(spin);
  }
}

}  // namespace

int Replay_EncodeKeyFrame(const tReplayKeyObject* objects, int count, uint8_t* out, int room) {
  if (!objects || count <= 0 || count > kReplayKeyObjectsMax || !out) return -1;
  KeyColumns columns;
  FillKeyColumns(objects, count, columns);
  uint8_t coded[512];  // one column of 256 codes to at most 260 bytes
  int at = 0;
  for (const auto& column : columns) {
    // Each column is coded on its own, so no run crosses into the next. On -1 the columns that
    // fitted are already in `out`.
    const int n = Replay_Encode(column.data(), count, coded);
    if (n > room - at) return -1;
    std::memcpy(out + at, coded, static_cast<size_t>(n));
    at += n;
  }
  return at;
}

int Replay_DecodeKeyFrame(const uint8_t* codes, int length, int count, tReplayKeyObject* objects) {
  if (!codes || !objects || count <= 0 || count > kReplayKeyObjectsMax || length < 0) return -1;
  KeyColumns columns;
  // Replay_Decode fills only `count` bytes of a column, so the bytes of the two-byte columns past
  // that read as zero.
  for (auto& column : columns) column.fill(0);
  int at = 0;
  for (auto& column : columns) {
    int used = 0;
    // The codes carry no column lengths, so `used` is the only mark of where the next column
    // starts. A column that comes up short ends the call before `objects` is touched.
    if (Replay_Decode(codes + at, length - at, column.data(), count, &used) != count) return -1;
    at += used;
  }
  ReadKeyColumns(columns, count, objects);
  return at;
}

bool Replay_WriteCacheFile(const char* path, const uint8_t* parts, int partsLength, const uint8_t* damage,
                           int damageLength) {
  if (!path || partsLength < 0 || damageLength < 0 || (partsLength && !parts) || (damageLength && !damage))
    return false;
  // A lone byte codes to two, the worst growth Replay_Encode has, so twice the input holds both
  // blocks.
  std::vector<uint8_t> out(kReplayCacheHeadSize + 2 * static_cast<size_t>(partsLength + damageLength) + 8);
  // An empty block is not passed on, as its pointer may be null. The parts must be coded first,
  // because the damage codes start where they end.
  const int partsCoded = partsLength ? Replay_Encode(parts, partsLength, out.data() + kReplayCacheHeadSize) : 0;
  const int damageCoded =
      damageLength ? Replay_Encode(damage, damageLength, out.data() + kReplayCacheHeadSize + partsCoded) : 0;
  Put32(out.data(), partsCoded);
  Put32(out.data() + 4, partsLength);
  Put32(out.data() + 8, damageCoded);
  Put32(out.data() + 12, damageLength);
  const size_t total = static_cast<size_t>(kReplayCacheHeadSize + partsCoded + damageCoded);
  File file(std::fopen(FILE_hostpath(path).c_str(), "wb"));
  if (!file) return false;
  bool ok = std::fwrite(out.data(), 1, total, file.get()) == total;
  ok = std::fclose(file.release()) == 0 && ok;
  return ok;
}

// The target is emptied first and filled only at the very end, so a false return never leaves half
// a cache in it. The blocks stay coded; decoding is left to the caller.
bool Replay_ReadCacheFile(const char* path, tReplayCarBlocks* blocks) {
  if (!blocks) return false;
  *blocks = tReplayCarBlocks{};
  if (!path) return false;
  File file(std::fopen(FILE_hostpath(path).c_str(), "rb"));
  uint8_t head[kReplayCacheHeadSize];
  if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) return false;
  tReplayCarBlocks b;
  b.partsCoded = Get32(head);
  b.partsDecoded = Get32(head + 4);
  b.damageCoded = Get32(head + 8);
  b.damageDecoded = Get32(head + 12);
  // A decoded block is at most a few hundred kilobytes; anything larger is not a cache of ours.
  constexpr int32_t kMaxBlock = 1 << 22;
  // Both coded sizes are held to 4194304 before anything is allocated, so their sum fits an int32.
  // The decoded sizes are only range-checked, not compared with what the codes make.
  if (b.partsCoded < 0 || b.damageCoded < 0 || b.partsCoded > kMaxBlock || b.damageCoded > kMaxBlock ||
      b.partsDecoded < 0 || b.damageDecoded < 0 || b.partsDecoded > kMaxBlock || b.damageDecoded > kMaxBlock)
    return false;
  b.codes.resize(static_cast<size_t>(b.partsCoded + b.damageCoded));
  if (std::fread(b.codes.data(), 1, b.codes.size(), file.get()) != b.codes.size()) return false;
  *blocks = std::move(b);
  return true;
}
