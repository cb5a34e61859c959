// Showing decoded movie frames (see video.h): into the current 2D window as 15-, 16- or 32-bit
// pixels, and packed for a YUY2 overlay.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/video.h"
#include "graphics/window2d.h"

namespace {

enum Format { kNoFormat = 0, k15Bit, k16Bit, k32Bit };

// Above this many screen pixels the current window is let go between the two passes of the
// doubled modes, so that a locked page does not stay locked for the whole picture.
constexpr int64_t kReleaseArea = 153600;

// Colour conversion: the chroma of a pixel pair gives one word holding the red, green and blue
// contributions in 10-bit fields (biased by 128); adding Y to each field gives the channel's index
// into the output tables, which hold the pixel's bits for the left pixel (rounded) and the right
// one (truncated).
constexpr uint32_t kLumaToFields = 1u | (1u << 10) | (1u << 20);
constexpr int kFieldSize = 512;  // fields stay below 128 + 128 + 113

struct ColourTables {
  int format = kNoFormat;
  uint32_t cr[128], cb[128];
  uint32_t r[2][kFieldSize], g[2][kFieldSize], b[2][kFieldSize];
};
ColourTables gColour;

void BuildTables(ColourTables& t, int format) {
  for (int c = 0; c < 128; ++c) {
    const double x = c - 63.5;
    const auto field = [](double v, int bias) { return static_cast<uint32_t>(std::lround(v) + bias); };
    t.cr[c] = field(1.402 * x, 128) | (field(-0.7141 * x, 64) << 10);
    t.cb[c] = (field(-0.3441 * x, 64) << 10) | (field(1.772 * x, 128) << 20);
  }
  for (int f = 0; f < kFieldSize; ++f) {
    const int v = f - 128;
    const int red = std::clamp(2 * v + 1, 0, 255), green = std::clamp(2 * v + 11, 0, 255),
              blue = std::clamp(2 * v + 1, 0, 255);
    const auto five = [](int c, int side) { return static_cast<uint32_t>(side ? c >> 3 : std::min(31, (c + 4) >> 3)); };
    const auto six = [](int c, int side) { return static_cast<uint32_t>(side ? c >> 2 : std::min(63, (c + 2) >> 2)); };
    for (int side = 0; side < 2; ++side) {
      switch (format) {
        case k15Bit:
          t.r[side][f] = five(red, side) << 10;
          t.g[side][f] = five(green, side) << 5;
          t.b[side][f] = five(blue, side);
          break;
        case k16Bit:
          t.r[side][f] = five(red, side) << 11;
          t.g[side][f] = six(green, side) << 5;
          t.b[side][f] = five(blue, side);
          break;
        default:
          t.r[side][f] = static_cast<uint32_t>(red) << 16;
          t.g[side][f] = static_cast<uint32_t>(green) << 8;
          t.b[side][f] = static_cast<uint32_t>(blue);
          break;
      }
    }
  }
  t.format = format;
}

inline uint32_t PixelOf(const ColourTables& t, uint32_t chroma, uint32_t y, int side) {
  const uint32_t f = chroma + y * kLumaToFields;
  return t.r[side][f & (kFieldSize - 1)] | t.g[side][(f >> 10) & (kFieldSize - 1)] |
         t.b[side][(f >> 20) & (kFieldSize - 1)];
}

inline uint32_t WordAt(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Turns `n` frame words (pixel pairs) into screen pixels at `dst`.
void Convert(const ColourTables& t, const uint32_t* words, int n, uint8_t* dst) {
  for (int i = 0; i < n; ++i) {
    const uint32_t w = words[i];
    const uint32_t chroma = t.cr[w & 0x7F] + t.cb[(w >> 8) & 0x7F];
    const uint32_t left = PixelOf(t, chroma, w >> 24 & 0x7F, 0), right = PixelOf(t, chroma, (w >> 16) & 0x7F, 1);
    if (t.format == k32Bit) {
      const uint32_t pair[2] = {left, right};
      std::memcpy(dst + 8 * i, pair, 8);
    } else {
      const uint32_t pair = left | (right << 16);
      std::memcpy(dst + 4 * i, &pair, 4);
    }
  }
}

// Per-byte floor((a + b) / 2).
inline uint32_t Average(uint32_t a, uint32_t b) { return ((a & 0xFEFEFEFE) >> 1) + ((b & 0xFEFEFEFE) >> 1) + (a & b & 0x01010101); }

// One frame row with each pixel doubled across: pixel i becomes the pair word `out[i - first]`.
// Averaging across makes the right pixel of each pair the mean of pixel i and pixel i + 1.
void Doubled(const uint8_t* row, int width, int first, int count, bool across, uint32_t* out) {
  for (int k = 0; k < count; ++k) {
    const int i = first + k;
    const uint32_t w = WordAt(row + (i >> 1) * 4);
    const uint32_t y = (i & 1) ? (w >> 16) & 0xFF : w >> 24;
    uint32_t chroma = w & 0xFFFF, right = y;
    if (across && i + 1 < width) {
      const uint32_t next = (i & 1) ? WordAt(row + ((i >> 1) + 1) * 4) : w;
      const uint32_t nextY = (i & 1) ? next >> 24 : (w >> 16) & 0xFF;
      right = (y + nextY) >> 1;
      chroma = Average(chroma, next & 0xFFFF);
    }
    out[k] = chroma | (right << 16) | (y << 24);
  }
}

int FormatOf(const tWindow& w) {
  switch (w.pixelType) {
    case 0x7E: return k15Bit;
    case 0x78: return k16Bit;
    case 0x7D: return k32Bit;
    default: return kNoFormat;
  }
}

}  // namespace

int VIDEO_yuvtorgb(int x, int y, const void* frameData, int width, int height, int mode) {
  if (mode < 0 || mode > 3) return -1;
  const tWindow* w = WINDOW_current();
  const int format = FormatOf(*w);
  if (format == kNoFormat || (format == k32Bit && mode != 0)) return -2;
  if (!w->pixels || !frameData || width < 2 || height < 1) return 0;
  if (gColour.format != format) BuildTables(gColour, format);
  const ColourTables& t = gColour;
  const auto* frame = static_cast<const uint8_t*>(frameData);
  const int bytes = format == k32Bit ? 4 : 2;
  // Pixel pairs fall on 4-byte boundaries.
  x = (x & ~1) | ((reinterpret_cast<uintptr_t>(w->pixels) & 3) ? 1 : 0);
  const int scale = mode ? 2 : 1;
  const int64_t areaWidth = int64_t{width & ~1} * scale, areaHeight = int64_t{height} * scale;
  // Whole pairs inside the clip rectangle, in pairs from the area's left edge; rows from its top.
  const int64_t firstPair = std::max<int64_t>(0, (int64_t{w->clipLeft} - x + 1) >> 1);
  const int64_t endPair = std::min<int64_t>(areaWidth / 2, (int64_t{w->clipRight} - x) >> 1);
  const int64_t firstRow = std::max<int64_t>(0, int64_t{w->clipTop} - y);
  const int64_t endRow = std::min<int64_t>(areaHeight, int64_t{w->clipBottom} - y);
  if (endPair - firstPair <= 1 || endRow <= firstRow) return 0;
  const int first = static_cast<int>(firstPair), pairs = static_cast<int>(endPair - firstPair);
  const size_t frameStride = static_cast<size_t>(width) * 2;
  uint8_t* pixels = w->pixels;
  int32_t stride = w->stride;
  auto target = [&](int64_t row) {
    return pixels + (y + row) * stride + (x + 2 * firstPair) * bytes;
  };

  if (mode == 0) {
    thread_local std::vector<uint32_t> words;
    words.resize(static_cast<size_t>(pairs));
    for (int64_t r = firstRow; r < endRow; ++r) {
      std::memcpy(words.data(), frame + static_cast<size_t>(r) * frameStride + static_cast<size_t>(first) * 4,
                  static_cast<size_t>(pairs) * 4);
      Convert(t, words.data(), pairs, target(r));
    }
    return 0;
  }

  thread_local std::vector<uint32_t> above, below;
  above.resize(static_cast<size_t>(pairs));
  below.resize(static_cast<size_t>(pairs));
  const bool across = mode == 3;
  auto frameRow = [&](int64_t r) { return frame + static_cast<size_t>(std::min<int64_t>(r, height - 1)) * frameStride; };
  for (int64_t r = firstRow + (firstRow & 1); r < endRow; r += 2) {
    Doubled(frameRow(r / 2), width, first, pairs, across, above.data());
    Convert(t, above.data(), pairs, target(r));
  }
  if (mode == 1) return 0;
  if ((endRow - firstRow) * pairs * 2 > kReleaseArea && w->driverWindow) {
    const int page = w->driverWindow;
    WINDOW_unset();
    WINDOW_set(page == 1 ? WINDOW_displaypage() : WINDOW_hiddenpage());
    w = WINDOW_current();
    if (!w->pixels || FormatOf(*w) != format) return 0;
    pixels = w->pixels;
    stride = w->stride;
  }
  // The rows between: the mean of the frame rows above and below (the last row repeats).
  for (int64_t r = firstRow + 1 - (firstRow & 1); r < endRow; r += 2) {
    Doubled(frameRow(r / 2), width, first, pairs, across, above.data());
    Doubled(frameRow(r / 2 + 1), width, first, pairs, across, below.data());
    for (int i = 0; i < pairs; ++i) above[i] = Average(above[i], below[i]);
    Convert(t, above.data(), pairs, target(r));
  }
  return 0;
}

void VIDEO_packoverlayrow(const void* row, void* destination, int words) {
  const auto* in = static_cast<const uint8_t*>(row);
  auto* out = static_cast<uint8_t*>(destination);
  const auto pack = [](uint8_t v) {
    const int x = v & 0x7F;
    return static_cast<uint8_t>(2 * x - (x >> 2) + 16);
  };
  for (int i = 0; i < words; ++i, in += 4, out += 4) {
    out[0] = pack(in[3]);
    out[1] = pack(in[1]);
    out[2] = pack(in[2]);
    out[3] = pack(in[0]);
  }
}
