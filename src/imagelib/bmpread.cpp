// The BMP reader: OS/2 (12-byte header), Windows 3 (40 bytes, with bit-field masks after it) and
// version 4 and 5 headers; palette pictures of 1, 4 and 8 bits, also run-length coded (RLE4,
// RLE8), read as indices; 16, 24 and 32 bits read as B, G, R, A, each channel taken through its
// mask and scaled to 8 bits.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "imagelib/readshared.h"
#include "platform/mem.h"

using namespace imageread;

namespace {

constexpr int kFileHeader = 14;
constexpr int kOs2Header = 12;
constexpr int kWindowsHeader = 40;
constexpr int kV4Header = 108;
constexpr int kLargestHeader = 124;  // version 5; larger headers are read that far
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;
enum { kVariantWindows = 0, kVariantOs2 = 1, kVariantV4 = 2, kVariantBitFields = 3 };

constexpr IMAGEABOUT kAbout =
    About(kImageBmp, kAboutCapsBmp, {".bmp", nullptr, nullptr, nullptr}, "1.25", "BMP", "Windows BMP");

// What the headers say, checked.
struct Header {
  int variant = kVariantWindows;
  int width = 0, height = 0;
  bool topDown = false;
  int bitCount = 0;
  int depth = 0;
  uint32_t compression = kRgb;
  int64_t dataOffset = 0;
  int colours = 0;
  int alphaBits = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha; above 8 bits but 24
  float dpi = 0;
  uint8_t palette[256][4] = {};
};

bool Allowed(int bitCount, uint32_t compression) {
  switch (compression) {
    case kRgb: return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
    case kRle8: return bitCount == 8;
    case kRle4: return bitCount == 4;
    case kBitFields: return bitCount == 16 || bitCount == 32;
    default: return false;
  }
}

// Reads and checks the headers and the palette. False for anything this reader cannot take: the
// signature, a header size or compression it does not know, sides out of range, a data offset
// outside the file, or a short read.
bool ReadHeader(STREAM* s, Header& h) {
  uint8_t b[kFileHeader + kLargestHeader] = {};
  if (!ReadStart(s, b, kFileHeader + 4) || b[0] != 'B' || b[1] != 'M') return false;
  const int64_t fileSize = STREAM_size(s);
  const uint32_t headerSize = Le32(b + kFileHeader);
  if (headerSize != kOs2Header && (headerSize < kWindowsHeader || headerSize > 4096)) return false;
  const int read = static_cast<int>(std::min<uint32_t>(headerSize, kLargestHeader)) - 4;
  if (!ReadAll(s, b + kFileHeader + 4, read)) return false;
  const uint8_t* i = b + kFileHeader;
  int64_t width, height;
  int64_t paletteAt = kFileHeader + headerSize;
  int entryBytes = 4;
  if (headerSize == kOs2Header) {
    h.variant = kVariantOs2;
    width = Le16(i + 4);
    height = Le16(i + 6);
    h.bitCount = static_cast<int>(Le16(i + 10));
    entryBytes = 3;
  } else {
    width = static_cast<int32_t>(Le32(i + 4));
    height = static_cast<int32_t>(Le32(i + 8));
    h.bitCount = static_cast<int>(Le16(i + 14));
    h.compression = Le32(i + 16);
    h.dpi = static_cast<float>(static_cast<int32_t>(Le32(i + 24)) * 0.0254);
    h.colours = static_cast<int>(std::min<uint32_t>(Le32(i + 32), 256));
    if (headerSize >= kV4Header) h.variant = kVariantV4;
    else if (h.compression == kBitFields) h.variant = kVariantBitFields;
    // The masks: inside a header of 52 bytes or more (alpha from 56), else after a 40-byte one.
    if (headerSize == kWindowsHeader && h.compression == kBitFields) {
      uint8_t m[12];
      if (!ReadAll(s, m, 12)) return false;
      for (int c = 0; c < 3; ++c) h.masks[c] = Le32(m + 4 * c);
      paletteAt += 12;
    } else {
      for (int c = 0; c < 4; ++c)
        if (headerSize >= 52u + 4u * (c == 3)) h.masks[c] = Le32(i + 40 + 4 * c);
    }
  }
  if (height < 0) {
    height = -height;
    h.topDown = true;
  }
  if (h.bitCount == 0 && h.compression == kRgb) h.bitCount = 8;
  if (!SizeOk(width, height) || !Allowed(h.bitCount, h.compression)) return false;
  h.width = static_cast<int>(width);
  h.height = static_cast<int>(height);
  h.depth = h.bitCount;

  if (h.bitCount <= 8) {
    if (h.variant == kVariantOs2 || h.colours == 0) h.colours = 1 << h.bitCount;
    uint8_t entries[256 * 4];
    if (!STREAM_seek(s, paletteAt) || !ReadAll(s, entries, static_cast<int64_t>(h.colours) * entryBytes)) return false;
    bool alpha = false;
    for (int c = 0; c < h.colours; ++c) {
      std::memcpy(h.palette[c], entries + c * entryBytes, 3);
      h.palette[c][3] = entryBytes == 4 ? entries[c * entryBytes + 3] : 255;
      alpha |= entryBytes == 4 && h.palette[c][3] != 0;
    }
    // Most writers leave the fourth byte 0: then it says nothing and every colour is opaque.
    if (entryBytes == 4 && !alpha)
      for (int c = 0; c < h.colours; ++c) h.palette[c][3] = 255;
    h.alphaBits = alpha ? 8 : 0;
  } else {
    h.colours = 0;
    // Masks given in a header count only where the pixels are bit fields, or in a version 4 or 5
    // header that names them for plain pixels (as ours does for 32 bits with alpha).
    const bool given = h.compression == kBitFields || (h.variant == kVariantV4 && (h.masks[0] | h.masks[1] | h.masks[2]));
    if (h.bitCount == 24) {
      std::fill(std::begin(h.masks), std::end(h.masks), 0);
    } else if (!given) {
      const bool sixteen = h.bitCount == 16;
      h.masks[0] = sixteen ? 0x7C00 : 0xFF0000;
      h.masks[1] = sixteen ? 0x03E0 : 0x00FF00;
      h.masks[2] = sixteen ? 0x001F : 0x0000FF;
      h.masks[3] = 0;
      if (sixteen) h.depth = 15;
    }
    if (h.bitCount == 16) for (uint32_t& m : h.masks) m &= 0xFFFF;
    h.alphaBits = std::popcount(h.masks[3]);
  }

  int64_t offset = Le32(b + 10);
  if (offset == 0) offset = paletteAt + static_cast<int64_t>(h.colours) * entryBytes;
  if (offset >= fileSize) return false;
  h.dataOffset = offset;
  return true;
}

// ---------------------------------------------------------------- rows

// A channel taken out of a pixel through its mask and scaled from its bits to 8.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;  // from the lowest set bit of the mask to its highest
  uint8_t Of(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    if (bits == 1) return v ? 255 : 0;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>(((top + 1) / 2 + v * 255) / top);
  }
};

Channel ChannelOf(uint32_t mask) {
  Channel c;
  if (!mask) return c;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  c.bits = 32 - std::countl_zero(mask) - c.shift;
  return c;
}

struct Unpacker {
  const Header& h;
  Channel c[4];
  explicit Unpacker(const Header& header) : h(header) {
    for (int i = 0; i < 4; ++i) c[i] = ChannelOf(h.masks[i]);
  }
  void Row(const uint8_t* s, uint8_t* d) const {
    const int w = h.width;
    switch (h.bitCount) {
      case 1:
        for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case 4:
        for (int x = 0; x < w; ++x) d[x] = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        break;
      case 8:
        std::memcpy(d, s, static_cast<size_t>(w));
        break;
      case 24:
        for (int x = 0; x < w; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 255;
        }
        break;
      default: {
        const int bytes = h.bitCount / 8;
        for (int x = 0; x < w; ++x, s += bytes, d += 4) {
          const uint32_t p = bytes == 2 ? Le16(s) : Le32(s);
          d[0] = c[2].Of(p);
          d[1] = c[1].Of(p);
          d[2] = c[0].Of(p);
          d[3] = h.masks[3] ? c[3].Of(p) : 255;
        }
        break;
      }
    }
  }
};

bool ReadPlain(STREAM* s, const Header& h, void* pixels, ptrdiff_t rowStep) {
  const int64_t rowBytes = (static_cast<int64_t>(h.width) * h.bitCount + 31) / 32 * 4;
  auto* row = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(rowBytes)));
  if (!row) return false;
  const Unpacker unpack(h);
  bool ok = true;
  for (int r = 0; ok && r < h.height; ++r) {
    ok = ReadAll(s, row, rowBytes);
    if (ok) unpack.Row(row, Row(pixels, rowStep, h.topDown ? r : h.height - 1 - r));
  }
  MEM_libfree(row);
  return ok;
}

// Run-length coded rows, from the coded bytes in memory. A row ends at its end-of-line code;
// runs and literals are cut at the row's end (ImageMagick pads a row's runs to an even width). A
// delta moves right and down, leaving index 0 behind; the end of the bitmap leaves the rows not
// reached at 0.
bool DecodeRle(const uint8_t* d, int64_t size, const Header& h, void* pixels, ptrdiff_t rowStep) {
  const bool four = h.compression == kRle4;
  for (int y = 0; y < h.height; ++y) std::memset(Row(pixels, rowStep, y), 0, static_cast<size_t>(h.width));
  int64_t at = 0;
  int x = 0, r = 0;
  auto rowOf = [&](int fileRow) { return Row(pixels, rowStep, h.topDown ? fileRow : h.height - 1 - fileRow); };
  while (r < h.height) {
    if (at + 2 > size) return false;
    const int count = d[at], value = d[at + 1];
    at += 2;
    if (count > 0) {
      uint8_t* out = rowOf(r);
      for (int k = 0; k < count && x < h.width; ++k, ++x)
        out[x] = static_cast<uint8_t>(four ? ((k & 1) ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++r;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (at + 2 > size) return false;
      x = std::min(x + d[at], h.width);
      r += d[at + 1];
      at += 2;
    } else {
      const int64_t bytes = four ? (value + 1) / 2 : value;
      if (at + bytes > size) return false;
      uint8_t* out = rowOf(r);
      for (int k = 0; k < value && x < h.width; ++k, ++x)
        out[x] = four ? ((k & 1) ? d[at + k / 2] & 15 : d[at + k / 2] >> 4) : d[at + k];
      at += (bytes + 1) & ~int64_t{1};
    }
  }
  return true;
}

bool ReadRle(STREAM* s, const Header& h, void* pixels, ptrdiff_t rowStep) {
  const int64_t size = STREAM_size(s) - h.dataOffset;
  if (size > 0x7FFFFFFF) return false;
  auto* coded = static_cast<uint8_t*>(MEM_liballoc(static_cast<size_t>(size)));
  if (!coded) return false;
  const bool ok = ReadAll(s, coded, size) && DecodeRle(coded, size, h, pixels, rowStep);
  MEM_libfree(coded);
  return ok;
}

}  // namespace

const IMAGEABOUT* BMP_about() { return &kAbout; }

int BMP_identify(STREAM* stream) {
  uint8_t b[2];
  return ReadStart(stream, b, 2) && b[0] == 'B' && b[1] == 'M' ? 100 : 0;
}

int BMP_open(IMAGEREADER** reader, STREAM* stream, const char*, int) {
  if (!reader) return 0;
  *reader = nullptr;
  Header h;
  if (!ReadHeader(stream, h)) return 0;
  *reader = NewReader(kImageBmp, stream, 1, 0, nullptr);
  return *reader ? 1 : 0;
}

IMAGEINFO* BMP_info(IMAGEREADER* reader, int image) {
  if (!reader || image != 0) return nullptr;
  Header h;
  if (!ReadHeader(reader->stream, h)) return nullptr;
  IMAGEINFO* info = NewInfo(kImageBmp, 0, h.width, h.height, h.bitCount <= 8 ? 8 : 32, h.depth);
  if (!info) return nullptr;
  info->colours = h.colours;
  std::memcpy(info->palette, h.palette, sizeof h.palette);
  info->options = h.variant;
  info->compression = h.compression == kRle8 || h.compression == kRle4;
  info->alphaBits = h.alphaBits;
  if (h.bitCount <= 8 || h.bitCount == 24) {
    info->redBits = info->greenBits = info->blueBits = 8;
  } else {
    info->redBits = std::popcount(h.masks[0]);
    info->greenBits = std::popcount(h.masks[1]);
    info->blueBits = std::popcount(h.masks[2]);
  }
  info->dpi = h.dpi;
  return info;
}

int BMP_read(IMAGEREADER* reader, IMAGEINFO* info, void* pixels, ptrdiff_t rowStep) {
  if (!reader) return 0;
  Header h;
  STREAM* s = reader->stream;
  if (!ReadHeader(s, h) || !RowsFit(info, h.width, h.height, h.bitCount <= 8 ? 8 : 32, pixels, rowStep)) return 0;
  if (!STREAM_seek(s, h.dataOffset)) return 0;
  const bool ok = h.compression == kRle8 || h.compression == kRle4 ? ReadRle(s, h, pixels, rowStep)
                                                                  : ReadPlain(s, h, pixels, rowStep);
  return ok ? 1 : 0;
}

int BMP_close(IMAGEREADER* reader) {
  if (!reader) return 0;
  FreeReader(reader);
  return 1;
}
