/*
 * Writes one uncompressed or RLE8 bitmap to a stream from 8-bit index or 32-bit B, G, R, A pixels.
 * BMP_write first has Refusal check the picture, then Choose turns its channel bits and options
 * into a Layout. That Layout drives everything after it: header fields, masks, palette size, row
 * packing and buffer size. Rows go out bottom first, as the positive height in the header says,
 * either packed in batches by PackRow or coded beforehand by RleRow. The writer object holds just
 * the stream, so BMP_openwrite must succeed before BMP_write, and BMP_closewrite frees the object.
 */
#include "imagelib/bmpwrite.h"

#include <algorithm>
#include <cstring>

#include "imagelib/imageinfo.h"
#include "imagelib/vectorloop.h"
#include "platform/mem.h"
#include "platform/sysabort.h"

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;
constexpr int kInfoHeaderV4 = 108;
constexpr uint32_t kRgb = 0, kRle8 = 1, kBitFields = 3;
constexpr int64_t kMaxFile = 0x7FFFFFFF;
constexpr int64_t kWriteBytes = 65536;

// How the rows are written: bits, compression, masks, and the channel bits a pixel is packed
// with (blue in the lowest bits, then green, red and alpha).
struct Layout {
  // Refusal makes 32-bit buffers end above 8 bits here and 8-bit buffers at 8 or below, which is
  // what lets PackRow tell from this field whether a source pixel is one byte or four.
  int bits = 0;
  uint32_t compression = kRgb;
  int header = kInfoHeader;
  int maskBytes = 0;        // 12 after a 40-byte header
  uint32_t masks[4] = {};   // red, green, blue, alpha
  int a = 0, r = 0, g = 0, b = 0;
  int colours = 0;
};

void Channels(Layout& l, int a, int r, int g, int b) {
  l.a = a;
  l.r = r;
  l.g = g;
  l.b = b;
}
void Masks(Layout& l, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  l.masks[0] = r;
  l.masks[1] = g;
  l.masks[2] = b;
  l.masks[3] = a;
}

Layout Choose(const IMAGEINFO& info) {
  Layout l;
  const int a = info.alphaBits, r = info.redBits, g = info.greenBits, b = info.blueBits;
  const int sum = info.bits > 8 ? a + r + g + b : std::min(info.depth, 8);
  // Rounds up to the next size the format has: a depth of 2 becomes 4, a depth of 5 becomes 8, and
  // 5+6+5 channel bits become 16.
  l.bits = sum <= 1 ? 1 : sum <= 4 ? 4 : sum <= 8 ? 8 : sum <= 16 ? 16 : sum <= 24 ? 24 : 32;
  // A palette longer than the indices can reach is cut: 256 colours at 4 bits leave 16.
  if (l.bits <= 8) l.colours = std::min(info.colours, 1 << l.bits);
  // The plain layouts of 16 and 32 bits; the variants below replace them.
  if (l.bits == 16) Channels(l, 1, 5, 5, 5);
  if (l.bits == 32) Channels(l, 8, 8, 8, 8);
  switch (info.options) {
    case 2:
      l.header = kInfoHeaderV4;
      // Alpha needs a mask of its own, so even a 1-5-5-5 picture is widened to 32 bits here.
      // Compression stays plain; the version 4 masks alone announce the alpha.
      if (a > 0 && l.bits > 8) {
        l.bits = 32;
        Channels(l, 8, 8, 8, 8);
        Masks(l, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
      } else if (l.bits == 16 && r <= 5 && g <= 6 && b <= 5) {
        l.compression = kBitFields;
        if (g > 5) {
          Channels(l, 0, 5, 6, 5);
          Masks(l, 0xF800, 0x07E0, 0x001F, 0);
        } else {
          Masks(l, 0x7C00, 0x03E0, 0x001F, 0);
        }
      } else if (l.bits == 24) {
        Masks(l, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
      }
      break;
    case 3:
      if (l.bits > 8) {
        // Source pixels have 8 bits a channel, so wider counts gain nothing, and the cap keeps the
        // four together within 32 bits.
        const int ca = std::min(a, 8), cr = std::min(r, 8), cg = std::min(g, 8), cb = std::min(b, 8);
        // Bit fields exist at 16 and 32 bits only.
        l.bits = ca + cr + cg + cb <= 16 ? 16 : 32;
        l.compression = kBitFields;
        l.maskBytes = 12;
        Channels(l, ca, cr, cg, cb);
        // The masks follow the packing order in PackRow. With 5-6-5 they come to 0xF800, 0x07E0
        // and 0x001F. Alpha gets no mask because just three follow a 40-byte header.
        Masks(l, ((1u << cr) - 1) << (cg + cb), ((1u << cg) - 1) << cb, (1u << cb) - 1, 0);
      }
      break;
    case 4:
      if (l.bits == 16) {
        // 5-6-5 said in bit fields: without them every reader takes 16-bit rows for 5-5-5.
        l.compression = kBitFields;
        l.maskBytes = 12;
        Channels(l, 0, 5, 6, 5);
        Masks(l, 0xF800, 0x07E0, 0x001F, 0);
        break;
      }
      [[fallthrough]];
    default:
      if (l.bits == 8 && info.compression != 0) l.compression = kRle8;
      break;
  }
  return l;
}

// Rows are padded to whole 4-byte units: 3 pixels at 24 bits are 72 bits, so the row takes 12
// bytes.
int64_t RowBytes(int bits, int width) { return (static_cast<int64_t>(width) * bits + 31) / 32 * 4; }

// Rounds 0..255 to the nearest value of the narrower range: 128 at 5 bits gives (128 x 31 + 128) /
// 255 = 16, and 255 gives 31. A channel without bits gives 0, so it adds nothing to the packed
// pixel.
uint32_t Scale(uint32_t v, int bits) { return bits <= 0 ? 0 : (v * ((1u << bits) - 1) + 128) / 255; }

// B, G, R of each pixel.
IMAGELIB_VECTOR_LOOP void Row24(uint8_t* __restrict d, const uint8_t* __restrict s, int width) {
  for (int x = 0; x < width; ++x) {
    d[3 * x] = s[4 * x];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + 2];
  }
}

void PackRow(const Layout& l, const uint8_t* s, int width, uint8_t* d) {
  switch (l.bits) {
    case 1:
      // The leftmost pixel goes to the highest bit. Bits are merged with OR, so the caller must
      // clear the row first.
      for (int x = 0; x < width; ++x) d[x >> 3] = static_cast<uint8_t>(d[x >> 3] | ((s[x] & 1) << (7 - (x & 7))));
      break;
    case 4:
      for (int x = 0; x < width; ++x) d[x >> 1] = static_cast<uint8_t>(d[x >> 1] | ((s[x] & 15) << ((x & 1) ? 0 : 4)));
      break;
    case 8: std::memcpy(d, s, static_cast<size_t>(width)); break;
    case 24: Row24(d, s, width); break;
    default: {
      const int bytes = l.bits / 8;
      for (int x = 0; x < width; ++x, s += 4, d += bytes) {
        // Pure red in 5-6-5 becomes 31 << 11 = 0xF800, stored low byte first as 00 F8.
        const uint32_t v = (Scale(s[3], l.a) << (l.r + l.g + l.b)) | (Scale(s[2], l.r) << (l.g + l.b)) |
                           (Scale(s[1], l.g) << l.b) | Scale(s[0], l.b);
        for (int i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(v >> (8 * i));
      }
      break;
    }
  }
}

// One run-length coded row, ended by 0, 0; the bytes written (at most 2 x width + 2).
size_t RleRow(const uint8_t* s, int width, uint8_t* d) {
  uint8_t* o = d;
  // Length of the run of equal indices at a position, capped at 255 because the count is one byte;
  // 0 past the row's end, so looking ahead to a second run is harmless there.
  auto run = [&](int at) {
    if (at >= width) return 0;
    int n = 1;
    while (at + n < width && n < 255 && s[at + n] == s[at]) ++n;
    return n;
  };
  for (int i = 0; i < width;) {
    const int left = width - i;
    // One or two last pixels must be written as runs: after a 0 byte, the values 1 and 2 mean end
    // of bitmap and delta, not a literal length. The row 7 7 7 7 5 6 becomes 4,7 1,5 1,6 and then
    // 0,0.
    if (left < 3) {
      const int n = left == 2 && s[i] == s[i + 1] ? 2 : 1;
      *o++ = static_cast<uint8_t>(n);
      *o++ = s[i];
      i += n;
      continue;
    }
    const int r1 = run(i), r2 = run(i + r1);
    if (r1 + r2 >= 4) {
      *o++ = static_cast<uint8_t>(r1);
      *o++ = s[i];
      i += r1;
      continue;
    }
    // A literal block grows by two until a run worth coding begins.
    int length = 4;
    // The limit of 254 keeps the length in one byte. A run breaks the block if it is longer than
    // 4, or at least 3 with another run of 2 or more behind it; shorter ones cost less inside the
    // literal.
    while (length < left && length + 2 <= 254) {
      const int ra = run(i + length), rb = run(i + length + ra);
      if (ra > 4 || (ra >= 3 && rb >= 2)) break;
      length += 2;
    }
    length = std::min(length, left);
    // Takes a tail of one or two pixels into the block instead of coding it separately. With 255
    // left, 254 grows to 255; with 256 left it stays 254, since 256 would not fit the byte.
    if (left - length <= 2 && left <= 255) length = left;
    *o++ = 0;
    *o++ = static_cast<uint8_t>(length);
    std::memcpy(o, s + i, static_cast<size_t>(length));
    o += length;
    // Literal data is padded to an even byte count, which decoders skip; without the pad the next
    // code would be read one byte off.
    if (length & 1) *o++ = 0;
    i += length;
  }
  *o++ = 0;
  *o++ = 0;
  return static_cast<size_t>(o - d);
}

void Put16(uint8_t* p, uint32_t v) { ENDIAN_putlittle(p, v, 2); }
void Put32(uint8_t* p, uint32_t v) { ENDIAN_putlittle(p, v, 4); }

// Returns the reason a picture cannot be written, or null. The checks that follow in BMP_write and
// Choose rely on it, such as a width of at least 1 before dividing by the row size.
const char* Refusal(const IMAGEINFO& info, const void* pixels, ptrdiff_t rowStep) {
  if (info.size != kImageInfoSize && info.size != kImageInfoExtSize) return "UNKNOWN IMAGEINFO SIZE";
  if (!pixels) return "NO PIXELS";
  if (info.width < 1 || info.height < 1) return "BAD SIZE";
  if (info.bits != 8 && info.bits != 32) return "BUFFER NOT 8 OR 32 BITS";
  if (info.bits == 8 && (info.depth < 1 || info.colours < 1 || info.colours > 256)) return "BAD DEPTH OR PALETTE COUNT";
  if (info.bits == 32 && (info.alphaBits < 0 || info.redBits < 0 || info.greenBits < 0 || info.blueBits < 0 ||
                          info.alphaBits + info.redBits + info.greenBits + info.blueBits <= 8))
    return "BAD CHANNEL BITS";
  if (rowStep < static_cast<ptrdiff_t>(info.width) * (info.bits / 8)) return "ROW STEP TOO SMALL";
  // Measured with the largest header, a full palette and 32-bit rows, so it also bounds the
  // narrower layouts and run-length rows, whose 2 x width + 2 bytes never exceed 4 x width.
  if (kFileHeader + kInfoHeaderV4 + 1024 + RowBytes(32, info.width) * info.height > kMaxFile) return "TOO LARGE";
  return nullptr;
}

}  // namespace

int BMP_openwrite(BMPWRITER** writer, STREAM* stream) {
  if (!writer) return 0;
  auto* w = static_cast<BMPWRITER*>(MEM_liballoc(sizeof(BMPWRITER)));
  *writer = w;
  if (!w) return 0;
  w->stream = stream;
  return 1;
}

int BMP_closewrite(BMPWRITER* writer) {
  if (!writer) return 0;
  MEM_libfree(writer);
  return 1;
}

int BMP_write(BMPWRITER* writer, const IMAGEINFO* info, const void* pixels, ptrdiff_t rowStep) {
  if (!writer || !info) return 0;
  if (const char* why = Refusal(*info, pixels, rowStep)) {
    PRINT_printf(2, "BMP_write - %s\n", why);
    return 0;
  }
  const Layout l = Choose(*info);
  const int width = info->width, height = info->height;
  const auto* src = static_cast<const uint8_t*>(pixels);
  const int64_t rowBytes = RowBytes(l.bits, width);
  const int64_t offset = kFileHeader + l.header + l.maskBytes + 4 * l.colours;

  // Run-length rows are coded first, so that the header gives their true size.
  // The row buffer: packed rows, as many as make up a write of about 64 KB, or every run-length
  // coded row.
  const int batch = static_cast<int>(std::clamp<int64_t>(kWriteBytes / rowBytes, 1, height));
  const size_t buffer = l.compression == kRle8 ? static_cast<size_t>(height) * (2 * static_cast<size_t>(width) + 2) + 2
                                               : static_cast<size_t>(rowBytes * batch);
  auto* row = static_cast<uint8_t*>(MEM_liballoc(buffer));
  if (!row) {
    PRINT_printf(2, "BMP_write - NO MEMORY FOR %zu BYTES\n", buffer);
    return 0;
  }
  size_t coded = 0;
  if (l.compression == kRle8) {
    for (int y = height - 1; y >= 0; --y) coded += RleRow(src + y * rowStep, width, row + coded);
    // The end of the bitmap: strict readers refuse a stream without it.
    row[coded++] = 0;
    row[coded++] = 1;
  }
  const int64_t imageSize = l.compression == kRle8 ? static_cast<int64_t>(coded) : rowBytes * height;

  uint8_t head[kFileHeader + kInfoHeaderV4 + 12] = {};
  head[0] = 'B';
  head[1] = 'M';
  Put32(head + 2, static_cast<uint32_t>(offset + imageSize));
  Put32(head + 10, static_cast<uint32_t>(offset));
  uint8_t* h = head + kFileHeader;
  // Dots per inch to dots per metre, rounded: 96 becomes 3780.
  const auto resolution = static_cast<uint32_t>(static_cast<int32_t>(info->dpi * 39.37008 + 0.5));
  Put32(h + 0, static_cast<uint32_t>(l.header));
  Put32(h + 4, static_cast<uint32_t>(width));
  Put32(h + 8, static_cast<uint32_t>(height));
  Put16(h + 12, 1);
  Put16(h + 14, static_cast<uint32_t>(l.bits));
  Put32(h + 16, l.compression);
  Put32(h + 20, static_cast<uint32_t>(imageSize));
  Put32(h + 24, resolution);
  Put32(h + 28, resolution);
  Put32(h + 32, static_cast<uint32_t>(l.colours));
  if (l.header == kInfoHeaderV4) {
    for (int i = 0; i < 4; ++i) Put32(h + 40 + 4 * i, l.masks[i]);
    Put32(h + 56, 1);  // colour-space type; end points and gamma stay 0
  } else if (l.maskBytes) {
    for (int i = 0; i < 3; ++i) Put32(h + 40 + 4 * i, l.masks[i]);
  }
  STREAM* out = writer->stream;
  const int64_t headBytes = kFileHeader + l.header + l.maskBytes;
  // Each later write runs only while this is nonzero, so a short write ends the output. The result
  // is the size of the last block written, not of the file; callers can rely on zero against
  // nonzero.
  int64_t last = STREAM_write(out, head, headBytes) == headBytes ? headBytes : 0;
  if (last && l.colours) last = STREAM_write(out, info->palette, 4 * l.colours) == 4 * l.colours ? 4 * l.colours : 0;
  if (last && l.compression == kRle8) {
    last = STREAM_write(out, row, static_cast<int64_t>(coded)) == static_cast<int64_t>(coded) ? coded : 0;
  } else {
    // Packers below 8 bits merge into zeroed bytes; the others leave only the padding to clear.
    const int64_t packed = (static_cast<int64_t>(width) * l.bits + 7) / 8;
    for (int y = height - 1; last && y >= 0;) {
      uint8_t* d = row;
      for (int n = 0; n < batch && y >= 0; ++n, --y, d += rowBytes) {
        if (l.bits < 8) std::memset(d, 0, static_cast<size_t>(rowBytes));
        PackRow(l, src + y * rowStep, width, d);
        // The buffer is reused and not cleared at allocation, so stale bytes would otherwise reach
        // the file: 3 pixels at 24 bits fill 9 of 12 bytes, and 3 are cleared.
        std::memset(d + packed, 0, static_cast<size_t>(rowBytes - packed));
      }
      const int64_t bytes = d - row;
      last = STREAM_write(out, row, bytes) == bytes ? bytes : 0;
    }
  }
  MEM_libfree(row);
  return static_cast<int>(last);
}
