#include "graphics/loadshp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/gfxstart.h"
#include "platform/loadpack.h"
#include "platform/mem.h"
#include "platform/packdata.h"
#include "platform/settings.h"

#define SHAPE_REPORT(...) PLATFORM_REPORT("cmn\\loadshp", __LINE__, __VA_ARGS__)

namespace {

constexpr uint32_t kIdShpi = 0x53485049;  // "SHPI" read big-endian
constexpr uint32_t kIdShps = 0x53485053;  // "SHPS"
constexpr size_t kNameBuffer = 128;
// A packed shape claiming more than this is taken for a corrupt one: no shape of the game's comes
// near it, and the check must not be made to reserve gigabytes.
constexpr int kMaxUnpacked = 64 << 20;
// Chains of shapes made in memory are ours; the cap only stops a walk over a corrupt one.
constexpr int kMaxChain = 4096;

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bits per pixel by type & 0x7F.
constexpr uint8_t kBits[128] = {
    /*00*/ 0, 4, 8, 15, 24, 32, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*10*/ 4, 8, 8, 16, 16, 15, 32, 0, 4, 8, 16, 0, 12, 0, 4, 0,
    /*20*/ 15, 32, 24, 0, 24, 0, 0, 0, 0, 16, 32, 0, 32, 15, 32, 0,
    /*30*/ 16, 16, 15, 32, 0, 0, 0, 0, 32, 15, 0, 0, 0, 0, 0, 0,
    /*40*/ 4, 8, 15, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*50*/ 0, 0, 0, 0, 0, 0, 0, 0, 4, 8, 15, 16, 16, 24, 32, 0,
    /*60*/ 4, 8, 8, 0, 8, 16, 0, 16, 16, 0, 0, 0, 12, 16, 0, 0,
    /*70*/ 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 4, 8, 0, 32, 15, 24,
};

int FamilyOf(int type) {
  switch (type & 0x7F) {
    case 0x01: case 0x18: case 0x40: case 0x58: case 0x7A: return 0;
    case 0x02: case 0x19: case 0x41: case 0x59: case 0x7B: return 1;
    case 0x03: case 0x15: case 0x5A: case 0x7E: return 2;
    case 0x04: case 0x14: case 0x5B: case 0x78: return 3;
    case 0x05: case 0x16: case 0x43: case 0x5D: case 0x7F: return 4;
    case 0x5E: case 0x7D: return 5;
    case 0x5C: case 0x6D: return 6;
    case 0x42: return 7;
    default: return -1;
  }
}

int PlainTexFormat(int code) {
  switch (code) {
    case 0x01: case 0x18: case 0x2D: case 0x40: case 0x7A: return 1;
    case 0x02: case 0x19: case 0x23: case 0x29: case 0x31: case 0x41: case 0x7B: return 2;
    case 0x03: case 0x42: case 0x7E: return 3;
    case 0x14: case 0x21: case 0x2A: case 0x78: return 4;
    case 0x04: case 0x43: case 0x7F: return 5;
    case 0x05: case 0x16: case 0x20: case 0x7D: return 6;
    case 0x6D: return 7;
    case 0x32: return 9;
    case 0x1E: case 0x60: return 12;
    case 0x61: return 13;
    case 0x62: return 14;
    case 0x15: return 15;
    case 0x64: return 23;
    default: return 0;
  }
}

int PackedTexFormat(int code, int tag) {
  if ((code == 0x83 || code == 0xF8) && tag == 0x18FB) return 12;
  if (code == 0x94 && tag == 0x28FB) return 12;
  if ((code == 0xF8 || code == 0xFD) && tag == 0x1AFB) return 13;
  // The table also names 0x84 with 0x474D as format 20; the first rule that holds wins, as in
  // the table's order.
  if ((code == 0x83 || code == 0x84) && tag == 0x474D) return 19;
  return 0;
}

int PackTag(const uint8_t* data) { return (data[0] << 8) | data[1]; }

bool IsBlockStream(int tag) { return tag == 0x18FB || tag == 0x28FB; }

// Pixel bytes of an unpacked shape, all levels (the sum may exceed an int for a corrupt header).
int64_t LevelBytes(const uint8_t* shape) {
  tShapeView s{const_cast<uint8_t*>(shape)};
  if (s.width() <= 0 || s.height() <= 0) return 0;
  int64_t row = SHAPE_rowbytesof(s.type(), s.width()), total = 0;
  for (int i = 0; i <= s.mips(); ++i) total += static_cast<int64_t>(s.height() >> i) * (row >> i);
  return total;
}

// Tile bytes of a colour-block level: never less than one tile.
int64_t LevelTiles(int64_t unpacked) { return unpacked / 4 < 8 ? 8 : unpacked / 4; }

int ColourBlockMode(int type) { return type == 0x60 ? 1 : type == 0x61 ? 3 : 5; }

// Bytes of pixel data an unpacked copy of the shape holds, given `avail` bytes of its pixels;
// -1 when there is nothing to unpack.
int64_t UnpackedBytes(const uint8_t* shape, size_t avail) {
  tShapeView s{const_cast<uint8_t*>(shape)};
  if (s.packed()) {
    if (avail < 2) return 0;
    int64_t full = PACK_sizen(s.pixels(), avail);
    if (IsBlockStream(PackTag(s.pixels())) && s.mips() > 0) return full ? 2 * full + 16 : 0;
    return full;
  }
  if (s.type() >= 0x60 && s.type() <= 0x62) {
    if (s.width() <= 0 || s.height() <= 0) return 0;
    return static_cast<int64_t>(s.width()) * s.height() * 2;
  }
  return -1;
}

// Unpacks the pixels of `shape` (at most `avail` bytes read) into `out` (`bytes` long).
bool UnpackInto(const uint8_t* shape, size_t avail, uint8_t* out, int64_t bytes) {
  tShapeView s{const_cast<uint8_t*>(shape)};
  const uint8_t* data = s.pixels();
  if (bytes <= 0) return true;
  if (!s.packed())
    return PACK_decodeblocksn(data, avail, out, s.width(), static_cast<int>(bytes), ColourBlockMode(s.type())) != 0;
  const int tag = PackTag(data);
  if (!(IsBlockStream(tag) && s.mips() > 0)) return PACK_unpackn(data, avail, out, static_cast<size_t>(bytes)) > 0;
  // Block-compressed with mip levels: a whole stream, then each level's tiles without a header,
  // back to back; each level is half as wide and a quarter the size of the one before.
  const int64_t full = PACK_sizen(data, avail);
  if (PACK_unpackn(data, avail, out, static_cast<size_t>(full)) <= 0) return false;
  const int width = (data[6] << 8) | data[7];
  size_t at = 8 + static_cast<size_t>(LevelTiles(full));
  int64_t written = full;
  for (int i = 1; i <= s.mips(); ++i) {
    const int64_t size = full >> (2 * i);
    const int w = width >> i;
    if (size <= 0 || w <= 0) break;
    if (at > avail) return false;
    if (!PACK_decodeblocksn(data + at, avail - at, out + written, w, static_cast<int>(size), 0)) return false;
    written += size;
    at += static_cast<size_t>(LevelTiles(size));
  }
  return true;
}

// Checks the record at `at` of a file of `size` bytes, and its content for the codes the
// platform reads.
bool RecordFits(const uint8_t* file, size_t size, size_t at) {
  if (at + 4 > size) return false;
  const uint8_t* r = file + at;
  size_t need = 4;
  switch (r[0]) {
    case kClut666: case kClut888: case kClut1555Swapped: case kClut565: case kClut1555:
    case kClut8888: case kClutA565: case kClutA555: {
      if (at + 16 > size) return false;
      const size_t entry = (r[0] == kClut666 || r[0] == kClut888) ? 3
                           : (r[0] == kClut8888 || r[0] == kClutA565 || r[0] == kClutA555) ? 4 : 2;
      need = 16 + entry * Le16(r + 4);
      break;
    }
    case kAttachComment:
      return at + 8 < size && std::memchr(r + 8, 0, size - at - 8) != nullptr;
    case kAttachName:
      return std::memchr(r + 4, 0, size - at - 4) != nullptr;
    case kAttachPoints: {
      // The count word, then that many (x, y) pairs: a reader takes the pairs the count names.
      if (at + 8 > size) return false;
      const uint32_t count = static_cast<uint32_t>(r[4] | r[5] << 8 | r[6] << 16) | static_cast<uint32_t>(r[7]) << 24;
      if (count > (size - at - 8) / 8) return false;
      need = 8 + 8 * static_cast<size_t>(count);
      break;
    }
    case kAttachRuntime: need = 80; break;
    default: break;
  }
  return at + need <= size;
}

bool CheckShape(uint8_t* file, size_t size, size_t at, bool* cut) {
  if (at > size || size - at < 16) return false;
  uint8_t* shape = file + at;
  tShapeView s{shape};
  if (s.width() < 0 || s.height() < 0) return false;
  const size_t avail = size - at - 16;
  if (s.packed()) {
    // The stream's tag and header must lie inside the file: the size readers used later on a
    // checked file do not bound them. A header that reaches past the file reads differently
    // when what follows it is zeros or ones; one inside reads the same either way.
    if (avail < 2) return false;
    uint8_t zeros[16] = {}, ones[16];
    std::memset(ones, 0xFF, sizeof ones);
    std::memcpy(zeros, s.pixels(), std::min(avail, sizeof zeros));
    std::memcpy(ones, s.pixels(), std::min(avail, sizeof ones));
    const int size = PACK_sizen(s.pixels(), avail);
    if (size != PACK_sizen(zeros, sizeof zeros) || size != PACK_sizen(ones, sizeof ones)) return false;
  }
  const int64_t unpacked = UnpackedBytes(shape, avail);
  if (unpacked > kMaxUnpacked) return false;
  if (unpacked >= 0) {
    std::vector<uint8_t> scratch(static_cast<size_t>(unpacked) + 1);
    if (!UnpackInto(shape, avail, scratch.data(), unpacked)) return false;
  }
  // Colour-block shapes keep their own tile layout; the plain rule sizes the rest.
  if (!s.packed() && (s.type() < 0x60 || s.type() > 0x62) && LevelBytes(shape) > static_cast<int64_t>(avail))
    return false;
  // The chain: every step forward, and a step out of the file or onto a record that does not
  // fit ends it here.
  uint8_t* record = shape;
  for (int n = 0; n < kMaxChain; ++n) {
    const uint32_t step = tShapeView{record}.next();
    if (!step) break;
    const size_t next = static_cast<size_t>(record - file) + step;
    if (!RecordFits(file, size, next)) {
      tShapeView{record}.setNext(0);
      *cut = true;
      break;
    }
    record = file + next;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- files

int SHAPE_checkfile(uint8_t* file, size_t size) {
  if (!file || size < 16) return 0;
  const uint32_t id = Be32(file);
  if (id != kIdShpi && id != kIdShps) return 0;
  // Records may overlap in a corrupt file (even the header), so a cut can change what an earlier
  // check saw: the checks run again until a pass cuts nothing. Each cut clears a non-zero byte,
  // so this ends.
  for (bool cut = true; cut;) {
    cut = false;
    const int32_t count = static_cast<int32_t>(Le32(file + 8));
    if (count > 0 && static_cast<size_t>(count) > (size - 16) / 8) return 0;
    for (int32_t i = 0; i < count; ++i)
      if (!CheckShape(file, size, Le32(file + 16 + 8 * static_cast<size_t>(i) + 4), &cut)) return 0;
  }
  return 1;
}

uint8_t* SHAPE_loadfile(const char* name, uint32_t memoryFlags, int report) {
  if (!name) return nullptr;
  char path[kNameBuffer];
  const size_t length = std::strlen(name);
  bool extension = false;
  for (size_t i = length; i-- > 0;) {
    if (name[i] == ':' || name[i] == '/' || name[i] == '\\') break;
    if (name[i] == '.') {
      extension = true;
      break;
    }
  }
  uint8_t* file = nullptr;
  // A name that does not fit the buffer is refused as a missing file would be.
  if (length + (extension ? 0 : 4) < sizeof path) {
    std::snprintf(path, sizeof path, "%s%s", name, extension ? "" : ".fsh");
    file = static_cast<uint8_t*>(FILE_loadpackbody(path, memoryFlags));
    if (file) {
      if (!SHAPE_checkfile(file, static_cast<size_t>(MEM_size(file)))) {
        MEM_free(file);
        return nullptr;
      }
      return file;
    }
  }
  if (report) SHAPE_REPORT("SHAPE_loadfile - UNABLE TO LOAD FILE %s%s\n", name, extension ? "" : ".fsh");
  return nullptr;
}

uint8_t* SHAPE_loadfilereport(const char* name, uint32_t memoryFlags) { return SHAPE_loadfile(name, memoryFlags, 1); }
uint8_t* SHAPE_loadfilequiet(const char* name, uint32_t memoryFlags) { return SHAPE_loadfile(name, memoryFlags, 0); }

int SHAPE_count(const uint8_t* file) { return file ? static_cast<int32_t>(Le32(file + 8)) : 0; }

uint8_t* SHAPE_at(uint8_t* file, int index) {
  if (!file || index < 0 || index >= SHAPE_count(file)) return nullptr;
  return file + Le32(file + 16 + 8 * static_cast<size_t>(index) + 4);
}

int SHAPE_getname(const uint8_t* file, int index, uint32_t* name) {
  if (!file || index < 0 || index >= SHAPE_count(file)) {
    if (name) *name = 0;
    return 0;
  }
  if (name) *name = Le32(file + 16 + 8 * static_cast<size_t>(index));
  return 1;
}

uint8_t* SHAPE_find(uint8_t* file, const char* name) {
  const int count = SHAPE_count(file);
  for (int i = 0; i < count; ++i) {
    uint8_t* shape = SHAPE_at(file, i);
    const char* text = SHAPE_nametext(shape);
    char directory[5] = {};
    if (!text) {
      std::memcpy(directory, file + 16 + 8 * static_cast<size_t>(i), 4);
      text = directory;
    }
    if (std::strcmp(text, name) == 0) return shape;
  }
  return nullptr;
}

uint8_t* SHAPE_locate(uint8_t* file, const char* name) { return file && name ? SHAPE_find(file, name) : nullptr; }

// ---------------------------------------------------------------- attachments

uint8_t* SHAPE_attachment(uint8_t* shape, int code) {
  if (!shape) return nullptr;
  uint8_t* record = shape;
  for (int n = 0; n < kMaxChain; ++n) {
    const uint32_t step = tShapeView{record}.next();
    if (!step) return nullptr;
    record += step;
    if (record[0] == code) return record;
  }
  return nullptr;
}

const char* SHAPE_comment(uint8_t* shape) {
  uint8_t* r = SHAPE_attachment(shape, kAttachComment);
  return r ? reinterpret_cast<const char*>(r + 8) : nullptr;
}

const char* SHAPE_nametext(uint8_t* shape) {
  uint8_t* r = SHAPE_attachment(shape, kAttachName);
  return r ? reinterpret_cast<const char*>(r + 4) : nullptr;
}

const uint8_t* SHAPE_points(uint8_t* shape) {
  uint8_t* r = SHAPE_attachment(shape, kAttachPoints);
  return r ? r + 8 : nullptr;
}

// ---------------------------------------------------------------- pixel types

int SHAPE_typebits(int type) { return kBits[type & 0x7F]; }
int SHAPE_typefamily(int type) { return FamilyOf(type); }

int SHAPE_rowbytesof(int type, int width) {
  if ((type & 0x7F) == 0x7B) return width;
  int bits = SHAPE_typebits(type);
  if (bits == 15) bits = 16;
  return (width * bits + 7) >> 3;
}

int SHAPE_bpp(const uint8_t* shape) { return shape ? SHAPE_typebits(shape[0]) : 0; }

int SHAPE_rowbytes(const uint8_t* shape) {
  return shape ? SHAPE_rowbytesof(shape[0], tShapeView{const_cast<uint8_t*>(shape)}.width()) : 0;
}

int SHAPE_texformat(const uint8_t* shape) {
  if (!shape) return 0;
  tShapeView s{const_cast<uint8_t*>(shape)};
  const int format = s.packed() ? PackedTexFormat(s.code(), PackTag(s.pixels())) : PlainTexFormat(s.code());
  if (format && (s.position() & (1u << 13))) return static_cast<int>(static_cast<uint32_t>(format) | 0x80000000u);
  return format;
}

int SHAPE_typeoftexformat(int format) {
  switch (format & 0x7FFFFFFF) {
    case 1: return 0x7A;
    case 2: return 0x7B;
    case 3: case 11: return 0x7E;
    case 4: return 0x78;
    case 5: return 0x7F;
    case 6: return 0x7D;
    case 7: return 0x6D;
    case 12: return 0x60;
    case 13: return 0x61;
    case 14: return 0x62;
    case 23: return 0x64;
    default: return 0;
  }
}

int SHAPE_typeforbpp(int depth) {
  switch (depth) {
    case 4: return 0x7A;
    case 8: return 0x7B;
    case 15: case 555: case 1555: return 0x7E;
    case 16: case 565: return 0x78;
    case 24: case 888: return 0x7F;
    case 32: case 8888: return 0x7D;
    case 4444: return 0x6D;
    default: return 0;
  }
}

int SHAPE_clutforbpp(int depth) {
  switch (depth) {
    case 16: return kClut565;
    case 18: return kClut666;
    case 24: return kClut888;
    case 32: return kClut8888;
    default: return 0;
  }
}

void SHAPE_setheader(uint8_t* h, int type, int width, int height) {
  std::memset(h, 0, 16);
  h[0] = static_cast<uint8_t>(type);
  Put16(h + 4, static_cast<uint32_t>(width));
  Put16(h + 6, static_cast<uint32_t>(height));
}

// ---------------------------------------------------------------- making and unpacking

uint8_t* SHAPE_alloc(int width, int height, int depth, uint32_t memoryFlags) {
  if (depth == 0) depth = GFX_globals().depth ? GFX_globals().depth : 16;
  const int type = SHAPE_typeforbpp(depth);
  if (!type || width < 1 || width > 16384 || height < 1 || height > 8192) return nullptr;
  const int bits = SHAPE_typebits(type);
  const int32_t pixels = height * SHAPE_rowbytesof(type, width);
  const bool palette = bits <= 8;
  const int32_t size = 16 + pixels + (palette ? 1040 : 0) + 80;
  char name[32];
  std::snprintf(name, sizeof name, "SHP%dx%dx%d", width, height, depth);
  auto* shape = static_cast<uint8_t*>(MEM_alloc(name, size, memoryFlags));
  if (!shape) return nullptr;
  std::memset(shape, 0, static_cast<size_t>(size));
  SHAPE_setheader(shape, type, width, height);
  uint8_t* last = shape;
  uint8_t* record = shape + 16 + pixels;
  if (palette) {
    tShapeView{last}.setNext(static_cast<uint32_t>(record - last));
    record[0] = kClut8888;
    Put16(record + 4, 256);
    Put16(record + 6, 1);
    for (int i = 0; i < 256; ++i) Put32(record + 16 + 4 * i, 0xFF000000u | static_cast<uint32_t>(i) * 0x010101u);
    last = record;
    record += 1040;
  }
  tShapeView{last}.setNext(static_cast<uint32_t>(record - last));
  record[0] = kAttachRuntime;
  Put16(record + 8, 16);
  return shape;
}

uint8_t* SHAPE_unpack(uint8_t* shape) {
  if (!shape) return nullptr;
  tShapeView s{shape};
  // A loaded file was checked whole, and shapes made in memory are ours: the streams are trusted.
  const size_t trusted = SIZE_MAX / 2;
  const int64_t bytes = UnpackedBytes(shape, trusted);
  if (bytes < 0) return shape;
  const bool colourBlocks = !s.packed();
  uint8_t header[16];
  std::memcpy(header, shape, 16);
  if (colourBlocks || PackTag(s.pixels()) == 0x1AFB) header[0] = 0x78;
  header[0] &= 0x7F;
  tShapeView{header}.setNext(0);
  // The copy holds every row its header claims, zero where the stream gave less.
  const int64_t block = std::max(bytes, LevelBytes(header));
  if (block > kMaxUnpacked) return nullptr;
  auto* copy = static_cast<uint8_t*>(
      MEM_alloc(colourBlocks ? "undxt" : "unshp", static_cast<int32_t>(16 + block), gMemDefaultFlags));
  if (!copy) return nullptr;
  std::memcpy(copy, header, 16);
  std::memset(copy + 16, 0, static_cast<size_t>(block));
  if (!UnpackInto(shape, trusted, copy + 16, bytes)) std::memset(copy + 16, 0, static_cast<size_t>(block));
  return copy;
}

int SHAPE_datasize(const uint8_t* shape) {
  if (!shape) return 0;
  tShapeView s{const_cast<uint8_t*>(shape)};
  const int64_t sum = s.packed() ? PACK_getsize(s.pixels()) : LevelBytes(shape);
  return sum > 0 ? static_cast<int>(sum + 16) : 0;
}
