#include "imagelib/fshwrite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "imagelib/blockenc.h"
#include "imagelib/dctenc.h"
#include "imagelib/imageinfo.h"
#include "imagelib/lzpack.h"
#include "imagelib/pixpack.h"
#include "platform/mem.h"
#include "platform/packdata.h"
#include "platform/sysabort.h"

namespace {

constexpr uint32_t kWriterTag = kImageShpi;
constexpr int kMaxSide = 32767;           // the shape header's sizes are signed 16-bit
constexpr int64_t kMaxPlain = 1 << 28;    // pixel bytes of one picture
constexpr int kMaxLevels = 16;            // the header's nibble counts the levels after the first
constexpr int kChainLimit = 0x800000;     // the 24-bit offset of the next record
constexpr char kPadText[] = "Buy VANT";

// Records of an entry, in chain order.
enum Slot { kImage, kPalette, kPoints, kCycles, kName, kComment, kMetal, kSlots };

enum : int {
  kRecordPoints = 0x7C, kRecordCycles = 0x6E, kRecordName = 0x70, kRecordComment = 0x6F, kRecordMetal = 0x69,
  kPalette1555 = 0x2D, kPalette565 = 0x29, kPalette666 = 0x22, kPalette888 = 0x24, kPaletteA555 = 0x2E,
  kPaletteA565 = 0x2C, kPalette8888 = 0x2A,
};

struct Record {
  uint8_t* data;
  int32_t size;  // a multiple of 16
};

struct Entry {
  char name[4];
  char twin[4];
  Record record[kSlots];
  uint32_t options;
};

}  // namespace

struct FSHWRITER {
  uint32_t tag;   // "SHPI"
  uint32_t size;  // of this record as the image library counts it: 24
  int32_t added;
  int32_t announced;
  STREAM* stream;
  Entry* entries;  // `announced` of them
};

namespace {

int Round16(int64_t n) { return static_cast<int>((n + 15) & ~int64_t{15}); }

void Put16(uint8_t* p, uint32_t v) { ENDIAN_putlittle(p, v, 2); }
void Put32(uint8_t* p, uint32_t v) { ENDIAN_putlittle(p, v, 4); }
uint32_t Get16(const uint8_t* p) { return ENDIAN_getlittle(p, 2); }

uint32_t Colour(const uint8_t* bgra) { return ENDIAN_getlittle(bgra, 4); }

// A record of `size` bytes (a multiple of 16) whose first byte is `code`, zeroed from byte
// `from` on (before it the caller fills every byte); null when the allocator has no room.
Record NewRecord(int code, int size, int from = 0) {
  auto* data = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(size)));
  if (!data) return {nullptr, 0};
  std::memset(data, 0, 16);
  std::memset(data + from, 0, static_cast<size_t>(size - from));
  data[0] = static_cast<uint8_t>(code);
  return {data, size};
}

void Free(Record& r) {
  if (r.data) MEM_libfree(r.data);
  r = {nullptr, 0};
}

void Clear(Entry& e) {
  for (Record& r : e.record) Free(r);
}

bool Empty(const Entry& e) {
  return std::none_of(std::begin(e.record), std::end(e.record), [](const Record& r) { return r.data != nullptr; });
}

bool PowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The type code of a picture (before the packed bit), or 0.
int CodeOf(const IMAGEINFO& info) {
  const int a = info.alphaBits, r = info.redBits, g = info.greenBits, b = info.blueBits;
  if (a == 0 && r == 2 && g == 8 && b == 2) return kFshCodeYuv;
  const int d = info.depth;
  if (d < 5) return kFshCode4;
  if (d < 9) return kFshCode8;
  if (d <= 16) return a >= 4 ? kFshCode4444 : g > 5 ? kFshCode565 : r < 6 ? kFshCode1555 : kFshCode655;
  return d < 25 ? kFshCode888 : kFshCode8888;
}

bool Indexed(int code) { return code == kFshCode4 || code == kFshCode8; }

// The reason a picture is refused, or null.
const char* Refusal(const IMAGEINFO& info, const void* pixels, ptrdiff_t rowStep) {
  if (info.size != kImageInfoSize && info.size != kImageInfoExtSize) return "UNKNOWN IMAGEINFO SIZE";
  if (info.colours < 0 || info.colours > 256) return "PALETTE COUNT OUT OF RANGE";
  if (info.pointCount < 0 || info.pointCount > kImageMaxPoints) return "POINT COUNT OUT OF RANGE";
  const IMAGEINFOEXT* ext = IMAGE_extension(&info);
  if (ext && (ext->rangeCount < 0 || ext->rangeCount > kImageMaxRanges)) return "RANGE COUNT OUT OF RANGE";
  if (info.options & kFshNoImage) return nullptr;
  if (info.width < 1 || info.height < 1 || info.width > kMaxSide || info.height > kMaxSide) return "SIZE OUT OF RANGE";
  if (info.depth < 1 || info.depth > 32) return "DEPTH OUT OF RANGE";
  const int code = CodeOf(info);
  if (info.bits != (Indexed(code) ? 8 : 32)) return "BUFFER BITS DO NOT FIT THE DEPTH";
  if (!pixels) return "NO PIXELS";
  if (rowStep < static_cast<ptrdiff_t>(info.width) * (info.bits / 8)) return "ROW STEP TOO SMALL";
  if (static_cast<int64_t>(info.height) * FSH_rowbytes(code, info.width) > kMaxPlain) return "TOO LARGE";
  return nullptr;
}

// ---------------------------------------------------------------- the picture's records

// LZ-packs the first `bytes` of an image record's pixel data in place of them (the code gets the
// packed bit); with `smallerOnly`, only when the stream takes fewer 16-byte blocks. Without memory
// for it the record stays as it was.
void PackImage(Record& image, int bytes, bool smallerOnly) {
  const size_t room = LZ_headerbytes(static_cast<size_t>(bytes)) + LZ_bound(static_cast<size_t>(bytes));
  auto* scratch = static_cast<uint8_t*>(MEM_liballoc(room));
  if (!scratch) return;
  const int packed = LZ_pack(image.data + 16, bytes, scratch, static_cast<int>(room));
  if (packed && (!smallerOnly || Round16(packed) < bytes)) {
    Record stream = NewRecord(image.data[0] | 0x80, 16 + Round16(packed));
    if (stream.data) {
      std::memcpy(stream.data + 1, image.data + 1, 15);
      std::memcpy(stream.data + 16, scratch, static_cast<size_t>(packed));
      Free(image);
      image = stream;
    }
  }
  MEM_libfree(scratch);
}

void PutHeader(uint8_t* h, const IMAGEINFO& info, uint32_t options) {
  Put16(h + 4, static_cast<uint32_t>(info.width));
  Put16(h + 6, static_cast<uint32_t>(info.height));
  Put16(h + 8, static_cast<uint32_t>(info.centreX));
  Put16(h + 10, static_cast<uint32_t>(info.centreY));
  uint32_t x = static_cast<uint32_t>(info.positionX) & 0xFFF;
  if (options & kFshHeaderBit15) x |= 0x8000;
  if (options & kFshHeaderBit14) x |= 0x4000;
  if (options & kFshSwizzle) x |= 0x2000;
  Put16(h + 12, x);
  Put16(h + 14, static_cast<uint32_t>(info.positionY) & 0xFFF);
}

// The image record of plain pixels under `code`: shape header and pixel data, LZ-packed when
// asked and smaller.
Record MakePlain(const IMAGEINFO& info, const uint8_t* pixels, ptrdiff_t rowStep, int code) {
  uint32_t options = static_cast<uint32_t>(info.options);
  if (!PowerOfTwo(info.width) || !PowerOfTwo(info.height)) options &= ~kFshSwizzle;
  const int64_t rows = static_cast<int64_t>(info.height) * FSH_rowbytes(code, info.width);
  const int plain = Round16(rows);
  // The packers write every byte of the rows (the planes of 0x6C may fill less of them).
  Record image = NewRecord(code, 16 + plain, code == kFshCodeYuv ? 16 : static_cast<int>(16 + rows));
  if (!image.data) return image;
  uint8_t* data = image.data + 16;
  // A swizzle that found no memory leaves the rows as they are, and the header says so.
  if (!FSH_packpixels(code, data, &info, pixels, rowStep, options)) options &= ~kFshSwizzle;
  PutHeader(image.data, info, options);
  if (info.compression == kFshCompressLz) PackImage(image, plain, true);
  return image;
}

// The record of an encoder's data: `room` bytes for it; `encode` fills them and gives the size
// (0 refused). `why` tells the print route when the encoder refused the picture; `refused` then
// says so and the record is empty.
template <typename Encode>
Record MakeEncoded(const IMAGEINFO& info, int code, int64_t room, Encode encode, bool* refused) {
  *refused = false;
  if (room > INT32_MAX - 64) {
    *refused = true;
    return {nullptr, 0};
  }
  Record image = NewRecord(code, static_cast<int>(16 + ((room + 15) & ~int64_t{15})));
  if (!image.data) return image;
  const int size = encode(image.data + 16, static_cast<size_t>(image.size - 16));
  if (size <= 0) {
    Free(image);
    *refused = true;
    return image;
  }
  // Swizzling does not apply to encoded data.
  PutHeader(image.data, info, static_cast<uint32_t>(info.options) & ~kFshSwizzle);
  image.size = 16 + Round16(size);
  return image;
}

// The plain code of a DCT picture of the depth its bits give: 32, 24 or 16 (1555) bits.
int PlainDctCode(const IMAGEINFO& deep) {
  return deep.depth == 32 ? kFshCode8888 : deep.depth == 24 ? kFshCode888 : kFshCode1555;
}

// The image record; colour blocks and the DCT stream through their encoders, stored plain (and
// said so) where the encoder refuses the picture.
Record MakeImage(const IMAGEINFO& info, const uint8_t* pixels, ptrdiff_t rowStep, int index) {
  const int code = CodeOf(info);
  if (Indexed(code) || (info.compression != kFshCompressBlocks && info.compression != kFshCompressDct))
    return MakePlain(info, pixels, rowStep, code);
  IMAGEINFO deep = info;
  bool refused = false;
  Record image;
  const int64_t plainRows = static_cast<int64_t>(info.height) * FSH_rowbytes(kFshCode565, info.width);
  if (info.compression == kFshCompressBlocks) {
    deep.depth = 16;
    const uint32_t flags = BLOCK_kindflags(info.alphaBits, kBlockTargetFsh);
    const bool stream = info.options & kFshBlockStream;
    const int blockCode = stream ? (kFshCode565 | 0x80)
                          : (flags & kBlockExplicit) ? 0x61 : (flags & kBlockInterpolated) ? 0x62 : 0x60;
    // The writer's room (1.2 x plain + 1024) does not always hold the tiles of a narrow picture.
    const int64_t room = std::max<int64_t>(Round16(plainRows) * 6 / 5 + 1024, BLOCK_streamroom(info.width, info.height, flags));
    image = MakeEncoded(info, blockCode, room, [&](uint8_t* out, size_t capacity) {
      return BLOCK_encodeimage(&info, rowStep, pixels, out, capacity, kBlockTargetFsh, !stream);
    }, &refused);
  } else {
    deep.depth = info.alphaBits > 1 ? 32 : (info.redBits > 5 || info.greenBits > 5) ? 24 : 16;
    const int plainCode = PlainDctCode(deep);
    const int64_t plain = Round16(static_cast<int64_t>(info.height) * FSH_rowbytes(plainCode, info.width));
    // The stream's length field stops at 1 MB: no more room than that is of use.
    image = MakeEncoded(info, plainCode | 0x80, std::min<int64_t>(4 * plain + 1024, 1 << 20), [&](uint8_t* out, size_t capacity) {
      return DCT_encodeshape(&info, rowStep, pixels, out, capacity);
    }, &refused);
  }
  if (!refused) return image;
  PRINT_printf(2, "FSH_write - PICTURE %d: %s DOES NOT FIT ITS ENCODER; STORED PLAIN\n", index,
               info.compression == kFshCompressBlocks ? "COLOUR-BLOCK PICTURE" : "DCT PICTURE");
  deep.compression = 0;
  return MakePlain(deep, pixels, rowStep, info.compression == kFshCompressDct ? PlainDctCode(deep) : CodeOf(deep));
}

int PaletteCode(const IMAGEINFO& info) {
  const int a = info.alphaBits, r = info.redBits, g = info.greenBits, b = info.blueBits;
  if (a <= 2 && r <= 5 && g <= 5 && b <= 5) return kPalette1555;
  if (a <= 2 && r <= 5 && g == 6 && b <= 5) return kPalette565;
  if (a <= 2 && r <= 6 && g <= 6 && b <= 6) return kPalette666;
  if (a <= 2 && r <= 8 && g <= 8 && b <= 8) return kPalette888;
  if (r <= 5 && g <= 5 && b <= 5) return kPaletteA555;
  if (r <= 5 && g <= 6 && b <= 5) return kPaletteA565;
  return kPalette8888;
}

Record MakePalette(const IMAGEINFO& info) {
  const int code = PaletteCode(info);
  const int count = info.colours;
  const int entry = code == kPalette1555 || code == kPalette565 ? 2
                    : code == kPalette666 || code == kPalette888 ? 3 : 4;
  Record r = NewRecord(code, Round16(16 + count * entry));
  if (!r.data) return r;
  Put16(r.data + 4, static_cast<uint32_t>(count));
  Put16(r.data + 6, 1);
  Put16(r.data + 8, static_cast<uint32_t>(count));
  if (const IMAGEINFOEXT* ext = IMAGE_extension(&info); ext && (info.format == kImageTim || info.format == kImageShpp)) {
    Put16(r.data + 12, ext->paletteValues[0]);
    Put16(r.data + 14, ext->paletteValues[1]);
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* bgra = info.palette[i];
    uint8_t* e = r.data + 16 + i * entry;
    switch (code) {
      case kPalette1555: Put16(e, PIX_to1555(Colour(bgra))); break;
      case kPalette565: Put16(e, PIX_to565(Colour(bgra))); break;
      case kPalette666:
        for (int c = 0; c < 3; ++c) e[c] = static_cast<uint8_t>(bgra[2 - c] >> 2);
        break;
      case kPalette888:
        for (int c = 0; c < 3; ++c) e[c] = bgra[2 - c];
        break;
      case kPaletteA555:
      case kPaletteA565:
        Put16(e, code == kPaletteA555 ? PIX_to1555(Colour(bgra)) : PIX_to565(Colour(bgra)));
        e[3] = bgra[3];
        break;
      default: std::memcpy(e, bgra, 4); break;
    }
  }
  return r;
}

// A text record: the text from byte `at`, at most `field` characters whether or not a NUL ends
// them, then a NUL.
Record MakeText(int code, const char* text, size_t field, int at) {
  const size_t length = strnlen(text, field);
  Record r = NewRecord(code, static_cast<int>((length + static_cast<size_t>(at) + 16) & ~size_t{15}));
  if (r.data) std::memcpy(r.data + at, text, length);
  return r;
}

void MakeAttachments(Entry& e, const IMAGEINFO& info) {
  const uint32_t options = static_cast<uint32_t>(info.options);
  if (info.colours >= 1 && !(options & kFshNoPalette)) e.record[kPalette] = MakePalette(info);
  if (info.pointCount > 0 && !(options & kFshNoPoints)) {
    Record r = NewRecord(kRecordPoints, Round16(8 + 8 * info.pointCount));
    if (r.data) {
      Put32(r.data + 4, static_cast<uint32_t>(info.pointCount));
      for (int i = 0; i < info.pointCount; ++i) {
        Put32(r.data + 8 + 8 * i, static_cast<uint32_t>(info.points[i][0]));
        Put32(r.data + 12 + 8 * i, static_cast<uint32_t>(info.points[i][1]));
      }
    }
    e.record[kPoints] = r;
  }
  const IMAGEINFOEXT* ext = IMAGE_extension(&info);
  const bool cycling = info.format == kImageIlbm || (info.format >> 8) == (kImageShpi >> 8);
  if (ext && cycling && ext->rangeCount > 0 && !(options & kFshNoCycles)) {
    const int n = ext->rangeCount;
    Record r = NewRecord(kRecordCycles, (8 * n + 23) & ~15);
    if (r.data) {
      Put32(r.data + 4, static_cast<uint32_t>(n));
      for (int i = 0; i < n; ++i)
        for (int v = 0; v < 4; ++v) r.data[8 + 4 * i + v] = static_cast<uint8_t>(ext->ranges[i][v]);
    }
    e.record[kCycles] = r;
  }
  if (!(options & kFshNoName)) e.record[kName] = MakeText(kRecordName, info.name, sizeof info.name, 4);
  if (info.comment[0] && !(options & kFshNoComment)) {
    Record r = MakeText(kRecordComment, info.comment, sizeof info.comment, 8);
    if (r.data) Put32(r.data + 4, static_cast<uint32_t>(r.size - 8));
    e.record[kComment] = r;
  }
  if (options & (kFshMetalFlags | kFshMetalBin)) {
    const bool bin = options & kFshMetalBin;
    Record r = NewRecord(kRecordMetal, bin ? 80 : 16);
    if (r.data) {
      Put16(r.data + 6, ((options >> 16) & 15) | (bin ? 0x10 : 0));
      if (bin) std::strcpy(reinterpret_cast<char*>(r.data + 16), "Metal Bin is a 64 byte attachment for a runtime OZGL structure");
    }
    e.record[kMetal] = r;
  }
}

void MakeNames(Entry& e, const IMAGEINFO& info, int index) {
  const size_t length = strnlen(info.name, sizeof info.name);
  char name[4] = {' ', ' ', ' ', ' '};
  if (length) {
    std::memcpy(name, info.name, std::min<size_t>(length, 4));
  } else {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", index % 10000);
    std::memcpy(name, digits, 4);
  }
  std::memcpy(e.name, name, 4);
  std::memset(e.twin, ' ', 4);
  if (length > 4) {
    std::memcpy(e.twin, info.name + 4, std::min<size_t>(length - 4, 4));
  } else {
    e.twin[0] = '!';
    std::memcpy(e.twin + 1, name + 1, 3);
  }
}

// ---------------------------------------------------------------- mip levels

bool IsLevel(const Entry& e) { return e.name[0] == 'm' && e.name[1] == 'm' && e.name[2] >= '0' && e.name[2] <= '9'; }

bool IsLz(const uint8_t* shape) {
  return (shape[0] & 0x80) && shape[17] == kPackTag && (shape[16] & ~(kPackLarge | kPackHasPackedSize)) == kPackLz;
}

// The first `bytes` of a record's pixel data into `out`; false when its LZ stream does not unpack.
bool PlainPixels(const Record& r, uint8_t* out, int bytes) {
  const uint8_t* data = r.data + 16;
  if (!(r.data[0] & 0x80)) {
    std::memcpy(out, data, static_cast<size_t>(bytes));
    return true;
  }
  if (!IsLz(r.data)) return false;
  const uint32_t size = static_cast<uint32_t>(PACK_sizen(data, static_cast<size_t>(r.size - 16)));
  if (size < static_cast<uint32_t>(bytes)) return false;
  auto* scratch = static_cast<uint8_t*>(MEM_liballoc(size));
  if (!scratch) return false;
  const bool ok = LZ_unpack(data, static_cast<size_t>(r.size - 16), nullptr, scratch, size) == static_cast<int>(size);
  if (ok) std::memcpy(out, scratch, static_cast<size_t>(bytes));
  MEM_libfree(scratch);
  return ok;
}

void DropLevels(Entry* levels, int count, const Entry& base, const char* why) {
  for (int i = 0; i < count; ++i) {
    PRINT_printf(2, "FSH_closewrite - MIP LEVEL %.4s OF %.4s DROPPED: %s\n", levels[i].name, base.name, why);
    Clear(levels[i]);
  }
}

// Colour-block data of an image record: plain blocks (codes 0x60-0x62) or a block stream; the
// offset of its tiles (8 after a stream's header), their bytes and the stream's tag (0 plain).
struct BlockData {
  int64_t at, bytes;
  int tag;
};

bool Blocks(const Record& r, BlockData* out) {
  if (!r.data) return false;
  const uint8_t* h = r.data;
  const int type = h[0] & 0x7F;
  const int width = static_cast<int>(Get16(h + 4)), height = static_cast<int>(Get16(h + 6));
  uint32_t flags;
  int tag = 0;
  if (!(h[0] & 0x80) && type >= 0x60 && type <= 0x62) {
    flags = type == 0x61 ? uint32_t{kBlockExplicit} : type == 0x62 ? uint32_t{kBlockInterpolated} : 0u;
  } else if ((h[0] & 0x80) && r.size >= 24 && h[17] == kPackTag &&
             ((h[16] & 0x7F) == kPackBlocks0 || (h[16] & 0x7F) == kPackBlocks1 || (h[16] & 0x7F) == kPackBlocks2)) {
    tag = (h[16] & 0x7F) << 8 | int{kPackTag};
    flags = tag == kBlockTagExplicit ? uint32_t{kBlockExplicit} : tag == kBlockTagInterpolated ? uint32_t{kBlockInterpolated} : 0u;
  } else {
    return false;
  }
  *out = {tag ? 8 : 0, BLOCK_tilebytes(width, height, flags), tag};
  return out->at + out->bytes <= r.size - 16;
}

// Folds colour-block levels: the base's data (a stream with its header), then each level's tiles
// without a header, back to back, a level never less than one tile.
void FoldBlockLevels(Entry& base, Entry* levels, int count, const BlockData& data) {
  const Record& image = base.record[kImage];
  const uint8_t* h = image.data;
  const int width = static_cast<int>(Get16(h + 4)), height = static_cast<int>(Get16(h + 6));
  int64_t offsets[kMaxLevels + 1] = {0};
  int64_t total = data.at + data.bytes;
  int fitting = 0;
  for (; fitting < count && fitting + 1 < kMaxLevels; ++fitting) {
    const int k = fitting + 1;
    const Record& level = levels[fitting].record[kImage];
    BlockData d{};
    if (!Blocks(level, &d) || level.data[0] != h[0] || d.tag != data.tag ||
        static_cast<int>(Get16(level.data + 4)) != width >> k || static_cast<int>(Get16(level.data + 6)) != height >> k ||
        (width >> k) < 1 || (height >> k) < 1)
      break;
    offsets[k] = total;
    total += d.bytes;
  }
  DropLevels(levels + fitting, count - fitting, base, "NOT HALF THE LEVEL BEFORE IT");
  if (!fitting) return;
  Record joined = NewRecord(h[0], 16 + Round16(total));
  if (!joined.data) return DropLevels(levels, fitting, base, "NO MEMORY");
  std::memcpy(joined.data, h, static_cast<size_t>(16 + data.at + data.bytes));
  for (int k = 1; k <= fitting; ++k) {
    const Record& level = levels[k - 1].record[kImage];
    BlockData d{};
    Blocks(level, &d);
    std::memcpy(joined.data + 16 + offsets[k], level.data + 16 + d.at, static_cast<size_t>(d.bytes));
  }
  Put16(joined.data + 14, (static_cast<uint32_t>(fitting) << 12) | (Get16(h + 14) & 0xFFF));
  // The stream's mode byte counts the levels after the first (the large form keeps a size byte there).
  if (data.tag && !(joined.data[16] & kPackLarge))
    joined.data[21] = static_cast<uint8_t>((joined.data[21] & 0x0F) | fitting << 4);
  Free(base.record[kImage]);
  base.record[kImage] = joined;
  for (int i = 0; i < fitting; ++i) Clear(levels[i]);
}

// Folds the run of levels after `base` into its image record: the base's pixel data and each
// level's after it, back to back, level k being the base's rows and row bytes shifted by k as
// the shape reader reads them. Levels that do not fit that, and those after them, are dropped.
void FoldLevels(Entry& base, Entry* levels, int count) {
  const Record& image = base.record[kImage];
  if (!image.data) return DropLevels(levels, count, base, "NO PICTURE TO JOIN");
  if (BlockData blocks{}; Blocks(image, &blocks)) return FoldBlockLevels(base, levels, count, blocks);
  const uint8_t* h = image.data;
  const int type = h[0] & 0x7F;
  const int width = static_cast<int>(Get16(h + 4)), height = static_cast<int>(Get16(h + 6));
  const int row = FSH_rowbytes(type, width);
  int64_t offsets[kMaxLevels + 1] = {0};
  int64_t total = static_cast<int64_t>(height) * row;
  int fitting = 0;
  for (; fitting < count && fitting + 1 < kMaxLevels; ++fitting) {
    const int k = fitting + 1;
    const uint8_t* l = levels[fitting].record[kImage].data;
    const int64_t bytes = static_cast<int64_t>(height >> k) * (row >> k);
    if (!l || (l[0] & 0x7F) != type || static_cast<int>(Get16(l + 4)) != width >> k ||
        static_cast<int>(Get16(l + 6)) != height >> k || FSH_rowbytes(type, width >> k) != row >> k || bytes <= 0 ||
        ((Get16(l + 12) ^ Get16(h + 12)) & 0x2000))
      break;
    offsets[k] = total;
    total += bytes;
  }
  DropLevels(levels + fitting, count - fitting, base, "NOT HALF THE LEVEL BEFORE IT");
  if (!fitting) return;
  Record joined = NewRecord(type, 16 + Round16(total));
  bool ok = joined.data != nullptr;
  if (ok) {
    std::memcpy(joined.data, h, 16);
    joined.data[0] = static_cast<uint8_t>(type);
    ok = PlainPixels(image, joined.data + 16, static_cast<int>(offsets[1]));
  }
  for (int k = 1; ok && k <= fitting; ++k)
    ok = PlainPixels(levels[k - 1].record[kImage], joined.data + 16 + offsets[k],
                     static_cast<int>((k < fitting ? offsets[k + 1] : total) - offsets[k]));
  if (!ok) {
    Free(joined);
    return DropLevels(levels, fitting, base, "NO MEMORY");
  }
  Put16(joined.data + 14, (static_cast<uint32_t>(fitting) << 12) | (Get16(h + 14) & 0xFFF));
  // A packed base stays packed, over all its levels.
  if (h[0] & 0x80) PackImage(joined, static_cast<int>(total), false);
  Free(base.record[kImage]);
  base.record[kImage] = joined;
  for (int i = 0; i < fitting; ++i) Clear(levels[i]);
}

void Fold(Entry* entries, int count) {
  for (int i = 0; i < count;) {
    // A level with no picture before it stays an entry of its own.
    if (IsLevel(entries[i])) {
      ++i;
      continue;
    }
    int j = i + 1;
    while (j < count && IsLevel(entries[j])) ++j;
    if (j > i + 1) FoldLevels(entries[i], entries + i + 1, j - i - 1);
    i = j;
  }
}

// ---------------------------------------------------------------- the file

bool Write(STREAM* out, const void* data, int64_t size) { return STREAM_write(out, data, size) == size; }

int WriteFile(FSHWRITER* w) {
  Entry* e = w->entries;
  int count = w->added;
  const bool twins = count > 0 && (e[0].options & kFshTwins);
  if (!(count > 0 && (e[0].options & kFshNoFold))) Fold(e, count);
  // Pictures that left nothing go; the entries after them move up.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (Empty(e[i])) continue;
    if (kept != i) {
      e[kept] = e[i];
      e[i] = Entry{};
    }
    ++kept;
  }
  count = kept;
  for (int i = 0; i < count; ++i) {
    Record* last = nullptr;
    for (Record& r : e[i].record) {
      if (!r.data) continue;
      if (last) Put32(last->data, last->data[0] | (last->size < kChainLimit ? static_cast<uint32_t>(last->size) << 8 : 0));
      last = &r;
    }
    Put32(last->data, last->data[0]);
  }
  STREAM* out = w->stream;
  const int slots = twins ? 2 * count : count;
  const int64_t directoryBytes = 8 * static_cast<int64_t>(slots);
  auto* directory = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(16 + directoryBytes)));
  if (!directory) return 0;
  std::memset(directory, 0, static_cast<size_t>(16 + directoryBytes));
  bool ok = Write(out, directory, 16 + directoryBytes);
  for (int i = 0; ok && i < count; ++i) {
    int64_t o = STREAM_size(out);
    const Record* first = std::find_if(std::begin(e[i].record), std::end(e[i].record),
                                       [](const Record& r) { return r.data != nullptr; });
    // The pixel data (after a packed stream's 8-byte header) starts on a 16-byte boundary.
    const int64_t pad = (first->data[0] & 0x80) ? ((o + 39) & ~int64_t{15}) - o - 24 : ((o + 31) & ~int64_t{15}) - o - 16;
    if (pad > 0) {
      char padding[16] = {};
      std::memcpy(padding, kPadText, std::min<int64_t>(pad, 8));
      ok = Write(out, padding, pad);
      o += pad;
    }
    uint8_t* d = directory + 16 + 8 * static_cast<int64_t>(i) * (twins ? 2 : 1);
    if (twins) {
      std::memcpy(d, e[i].twin, 4);
      Put32(d + 4, static_cast<uint32_t>(o + e[i].record[kImage].size));
      d += 8;
    }
    std::memcpy(d, e[i].name, 4);
    Put32(d + 4, static_cast<uint32_t>(o));
    for (const Record& r : e[i].record)
      if (ok && r.data) ok = Write(out, r.data, r.size);
  }
  if (ok) {
    std::memcpy(directory, "SHPI", 4);
    Put32(directory + 4, static_cast<uint32_t>(STREAM_size(out)));
    Put32(directory + 8, static_cast<uint32_t>(slots));
    std::memcpy(directory + 12, "G279", 4);
    ok = STREAM_seek(out, 0) && Write(out, directory, 16 + directoryBytes);
  }
  MEM_libfree(directory);
  return ok ? 1 : 0;
}

}  // namespace

int FSH_openwrite(FSHWRITER** writer, STREAM* stream, const char* name, int count) {
  if (!writer) return 0;
  *writer = nullptr;
  if (!stream || count < 0) return 0;
  auto* w = static_cast<FSHWRITER*>(MEM_liballoc(sizeof(FSHWRITER)));
  auto* entries = static_cast<Entry*>(MEM_liballoc(sizeof(Entry) * static_cast<size_t>(count ? count : 1)));
  if (!w || !entries) {
    if (w) MEM_libfree(w);
    if (entries) MEM_libfree(entries);
    return 0;
  }
  std::memset(entries, 0, sizeof(Entry) * static_cast<size_t>(count ? count : 1));
  *w = FSHWRITER{kWriterTag, 24, 0, count, stream, entries};
  *writer = w;
  return 1;
}

int FSH_write(FSHWRITER* writer, const IMAGEINFO* info, const void* pixels, ptrdiff_t rowStep) {
  if (!writer || !info || writer->added >= writer->announced) return 0;
  const int index = writer->added++;
  Entry& e = writer->entries[index];
  // Kept even for a refused picture: the first picture's options rule the whole file.
  e.options = static_cast<uint32_t>(info->options);
  if (const char* why = Refusal(*info, pixels, rowStep)) {
    PRINT_printf(2, "FSH_write - PICTURE %d REFUSED: %s\n", index, why);
    return 0;
  }
  if (!(e.options & kFshNoImage)) {
    e.record[kImage] = MakeImage(*info, static_cast<const uint8_t*>(pixels), rowStep, index);
    if (!e.record[kImage].data) {
      PRINT_printf(2, "FSH_write - NO MEMORY FOR PICTURE %d\n", index);
      return 0;
    }
  }
  MakeAttachments(e, *info);
  MakeNames(e, *info, index);
  return 1;
}

int FSH_closewrite(FSHWRITER* writer) {
  if (!writer) return 0;
  const int result = WriteFile(writer);
  for (int i = 0; i < writer->announced; ++i) Clear(writer->entries[i]);
  MEM_libfree(writer->entries);
  MEM_libfree(writer);
  return result;
}
