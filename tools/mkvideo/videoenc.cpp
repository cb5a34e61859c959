/*
 * Turns RGB pictures into the bits of intra and predicted video frames, and runs the VIDEO_
 * decoder on such bits to get the frame that later ones refer to. FromRgb makes 7-bit planes with
 * chroma at half size; the two encoders cut these into 16 x 16 macroblocks of six 8 x 8 blocks and
 * write them through a BitWriter. EncodePredicted needs the packed frame that Decode returned, not
 * the source picture, or encoder and decoder would drift apart. Width and height must be multiples
 * of 16.
 */
#include "videoenc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "graphics/video.h"
#include "graphics/videocodes.h"

namespace videoenc {

namespace {

using namespace videocodes;

// No level in kAcCodes may be higher, as CodeFor uses it as an index into a table of this size.
constexpr int kMaxTableLevel = 40;
constexpr int kEscapeMin = -512, kEscapeMax = 511;
// A predicted block is taken while its error is at most this much above the intra block's (it
// costs a few bits against dozens).
constexpr int kPredictSlack = 48;
// PutSmall can write -16 to 16, so a wider search would need another vector code.
constexpr int kSearch = 16;

// (run, level) -> its code in the table, or null.
const AcCode* CodeFor(int run, int level) {
  // Filled on the first call; pairs without a code stay null. Levels are absolute values here, as
  // the sign is written as a bit of its own.
  static const auto* table = [] {
    static const AcCode* t[64][kMaxTableLevel + 1] = {};
    for (const AcCode& c : kAcCodes) t[c.run][c.level] = &c;
    return &t;
  }();
  return run < 64 && level <= kMaxTableLevel ? (*table)[run][level] : nullptr;
}

// Orthonormal DCT basis: coefficient k at sample n.
double Basis(int k, int n) {
  // Kept as a table because PutIntraBlock reads it 128 times for each coefficient.
  static const auto* table = [] {
    static double t[8][8];
    for (int kk = 0; kk < 8; ++kk)
      for (int nn = 0; nn < 8; ++nn)
        t[kk][nn] = (kk ? 0.5 : std::sqrt(0.125)) * std::cos((2 * nn + 1) * kk * std::numbers::pi / 16.0);
    return &t;
  }();
  return (*table)[k][n];
}

uint8_t Clamp7(long v) { return static_cast<uint8_t>(std::clamp<long>(v, 0, 127)); }

// Sample (x, y) of the frame before, addressed as the decoder addresses it.
uint8_t PreviousLuma(const uint8_t* frame, int width, int x, int y) {
  // Two pixels share four bytes: Cr, Cb, second luma, first luma. Pixel 5 is the second of pair 2,
  // so its luma is at byte 10 of the row.
  return frame[static_cast<size_t>(y) * width * 2 + (x >> 1) * 4 + ((x & 1) ? 2 : 3)];
}
uint8_t PreviousChroma(const uint8_t* frame, int width, int x, int y, bool cb) {
  return frame[static_cast<size_t>(y) * width * 2 + (x >> 1) * 4 + (cb ? 1 : 0)];
}

// The 8 x 8 samples of block k (0-3 luma, 4 Cb, 5 Cr) of the macroblock at (mx, my).
void BlockOf(const Picture& p, int mx, int my, int k, uint8_t out[64]) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      if (k < 4) {
        // Bit 0 of k picks the right half and bit 1 the lower half, so block 3 starts at (mx + 8,
        // my + 8).
        out[r * 8 + c] = p.y[static_cast<size_t>(my + (k >> 1) * 8 + r) * p.width + mx + (k & 1) * 8 + c];
      } else {
        const std::vector<uint8_t>& plane = k == 4 ? p.cb : p.cr;
        out[r * 8 + c] = plane[static_cast<size_t>(my / 2 + r) * (p.width / 2) + mx / 2 + c];
      }
    }
}

// What the decoder takes for block k when it is predicted with vector (vx, vy), before the delta.
void PredictionOf(const uint8_t* previous, int width, int mx, int my, int vx, int vy, int k, uint8_t out[64]) {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      if (k < 4) {
        out[r * 8 + c] = PreviousLuma(previous, width, mx + (k & 1) * 8 + c + vx, my + (k >> 1) * 8 + r + vy);
      } else {
        // Vectors count luma pixels, and the shift in PreviousChroma drops the odd one: a vx of 5
        // moves chroma by 2 samples, a vx of -5 by -3.
        out[r * 8 + c] = PreviousChroma(previous, width, mx + 2 * c + vx, my + 2 * r + vy, k == 4);
      }
    }
}

// Sum of absolute differences over the 256 luma samples. Nothing is checked against the frame's
// edges here; Search keeps the area inside.
long LumaCost(const Picture& p, const uint8_t* previous, int mx, int my, int vx, int vy) {
  long cost = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      cost += std::abs(p.y[static_cast<size_t>(my + r) * p.width + mx + c] -
                       PreviousLuma(previous, p.width, mx + c + vx, my + r + vy));
  return cost;
}

// The vector within reach whose area matches the macroblock's luma best: every second position,
// then its neighbours.
void Search(const Picture& p, const uint8_t* previous, int mx, int my, int* bestX, int* bestY) {
  // At the left edge minX is 0; in a picture 320 wide the macroblock at 304 has a maxX of 0.
  const int minX = std::max(-kSearch, -mx), maxX = std::min(kSearch, p.width - 16 - mx);
  const int minY = std::max(-kSearch, -my), maxY = std::min(kSearch, p.height - 16 - my);
  // The zero vector is the starting point and only a strictly lower cost replaces it, so on a tie
  // it stays, at one bit a component instead of six.
  long best = LumaCost(p, previous, mx, my, 0, 0);
  *bestX = *bestY = 0;
  auto consider = [&](int vx, int vy) {
    if (vx < minX || vx > maxX || vy < minY || vy > maxY) return;
    const long cost = LumaCost(p, previous, mx, my, vx, vy);
    if (cost < best) best = cost, *bestX = vx, *bestY = vy;
  };
  // The coarse pass tries at most 17 x 17 = 289 vectors instead of 1089.
  for (int vy = minY; vy <= maxY; vy += 2)
    for (int vx = minX; vx <= maxX; vx += 2) consider(vx, vy);
  // Copied because consider moves the best vector while the loops below run, which would shift
  // their centre.
  const int cx = *bestX, cy = *bestY;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) consider(cx + dx, cy + dy);
}

long Error(const uint8_t a[64], const uint8_t b[64]) {
  long e = 0;
  for (int i = 0; i < 64; ++i) e += std::abs(a[i] - b[i]);
  return e;
}

}  // namespace

// ---- bit streams

void BitWriter::Put(uint32_t bits, int count) {
  // Bits enter each 16-bit word from the highest down, but the word is stored low byte first:
  // 0x1234 becomes 34 12.
  for (int i = count - 1; i >= 0; --i) {
    word_ = (word_ << 1) | ((bits >> i) & 1);
    if (++used_ == 16) {
      out_.push_back(static_cast<uint8_t>(word_));
      out_.push_back(static_cast<uint8_t>(word_ >> 8));
      word_ = 0;
      used_ = 0;
    }
  }
}

// Zero takes one bit. Others take a leading 1, a sign bit and four bits: 5 is 10 0100 and -5 is 11
// 1011. Values outside -16 to 16 would spill into the leading bits.
void BitWriter::PutSmall(int v) {
  if (v == 0) Put(0, 1);
  else if (v > 0) Put((0x2u << 4) | static_cast<uint32_t>(v - 1), 6);
  else Put((0x3u << 4) | static_cast<uint32_t>(v + 16), 6);
}

// Fills the last word with zero bits and moves the bytes out, so it is the last call on a writer.
Bytes BitWriter::Finish() {
  if (used_) Put(0, 16 - used_);
  return std::move(out_);
}

// ---- blocks

void PutIntraBlock(BitWriter& out, const uint8_t samples[64], uint32_t quantiser, uint8_t decoded[64]) {
  // The decoder keeps the integer part of its results: half a level up makes that a rounding.
  double t[64];
  for (int i = 0; i < 64; ++i) t[i] = samples[i] - 64 + 0.5;
  int32_t z[64] = {};
  // A flat block of 80 has 16.5 in every place; the sum 1056 divided by 32 gives a dc of 33.
  const int dc = static_cast<int>(std::clamp<long>(std::lround([&] {
    double s = 0;
    for (int i = 0; i < 64; ++i) s += t[i];
    return s / 8.0 / 4.0;  // F(0, 0) / 4
  }()), -128, 127));
  out.Put(static_cast<uint32_t>(dc) & 0xFF, 8);
  int last = 0;
  bool any = false;
  for (int n = 1; n < 64; ++n) {
    const int p = kScan[n];
    // The horizontal frequency is in the upper three bits, so coefficients lie transposed against
    // the samples at y * 8 + x. Position 10 is u = 1, v = 2.
    const int u = p >> 3, v = p & 7;  // horizontal and vertical frequency
    double f = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) f += Basis(v, y) * Basis(u, x) * t[y * 8 + x];
    const int64_t dequantiser = Dequantiser(quantiser, p);
    // Brings the orthonormal coefficient to the scale of the dequantiser, with the AAN factors
    // taken out, so that the division below yields the level.
    const double scaled = f * 8192.0 / (AanFactor(u) * AanFactor(v));
    const int level = static_cast<int>(std::clamp<long>(std::lround(scaled / static_cast<double>(dequantiser)),
                                                        kEscapeMin, kEscapeMax));
    // A zero writes nothing and is counted in the next run: after a level at 1, one at 5 has run
    // 3.
    if (!level) continue;
    const int run = n - last - 1;
    if (const AcCode* c = CodeFor(run, std::abs(level))) {
      out.Put(c->bits, c->length);
      out.Put(level < 0 ? 1 : 0, 1);
    } else {
      out.Put(kEscape, kEscapeLength);
      // The escape carries its sign within the ten bits, -3 as 0x3FD, so no sign bit follows. The
      // run is at most 62 and fits six bits.
      out.Put(static_cast<uint32_t>(level) & 0x3FF, 10);
      out.Put(static_cast<uint32_t>(run), 6);
    }
    // Rebuilt from the level as written, not from f, so that decoded shows the loss of quantising.
    // The 64-bit product cannot overflow before it is clamped.
    z[p] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{level} * dequantiser, -kCoefficientLimit, kCoefficientLimit));
    last = n;
    any = true;
  }
  out.Put(kEndOfBlock, kEndOfBlockLength);
  if (!any) {
    // Without other coefficients the block is flat, so the inverse transform is skipped.
    std::fill(decoded, decoded + 64, SampleOf(dc * kDcFactor));
    return;
  }
  z[0] = dc * kDcFactor;
  VIDEO_idct(z);
  for (int i = 0; i < 64; ++i) decoded[i] = SampleOf(z[i]);
}

// ---- pictures

Picture BlankPicture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(width / 2) * (height / 2));
  p.cr.resize(p.cb.size());
  return p;
}

Picture FromRgb(const uint8_t* rgb, int width, int height) {
  Picture p = BlankPicture(width, height);
  std::vector<double> xb(p.y.size()), xr(p.y.size());
  for (size_t i = 0; i < p.y.size(); ++i) {
    // The display makes 2 (Y + chroma terms) + 1 (red, blue) or + 11 (green).
    const double r = (rgb[3 * i] - 1) / 2.0, g = (rgb[3 * i + 1] - 11) / 2.0, b = (rgb[3 * i + 2] - 1) / 2.0;
    // White gives r = b = 127 and g = 122, so y is 124.065 and is stored as 124. Black comes out
    // below zero and is clamped to 0.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    p.y[i] = Clamp7(std::lround(y));
    xb[i] = (b - y) / 1.772;
    xr[i] = (r - y) / 1.402;
  }
  for (int cy = 0; cy < height / 2; ++cy)
    for (int cx = 0; cx < width / 2; ++cx) {
      // The four differences are averaged before rounding, so chroma is rounded only once.
      double sb = 0, sr = 0;
      for (int k = 0; k < 4; ++k) {
        const size_t i = static_cast<size_t>(2 * cy + (k >> 1)) * width + 2 * cx + (k & 1);
        sb += xb[i];
        sr += xr[i];
      }
      const size_t c = static_cast<size_t>(cy) * (width / 2) + cx;
      // 63.5 is the middle of 0 to 127; a grey area, with no difference, is stored as 64.
      p.cb[c] = Clamp7(std::lround(sb / 4 + 63.5));
      p.cr[c] = Clamp7(std::lround(sr / 4 + 63.5));
    }
  return p;
}

// Undoes ToFrame; chroma is read from the even rows alone, because ToFrame writes the same values
// into the odd ones.
Picture FromFrame(const uint8_t* frame, int width, int height) {
  Picture p = BlankPicture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.y[static_cast<size_t>(y) * width + x] = PreviousLuma(frame, width, x, y);
  for (int cy = 0; cy < height / 2; ++cy)
    for (int cx = 0; cx < width / 2; ++cx) {
      const size_t c = static_cast<size_t>(cy) * (width / 2) + cx;
      p.cb[c] = PreviousChroma(frame, width, 2 * cx, 2 * cy, true);
      p.cr[c] = PreviousChroma(frame, width, 2 * cx, 2 * cy, false);
    }
  return p;
}

Bytes ToFrame(const Picture& p) {
  Bytes frame(static_cast<size_t>(p.width) * p.height * 2);
  for (int y = 0; y < p.height; ++y)
    for (int j = 0; j < p.width / 2; ++j) {
      uint8_t* w = &frame[(static_cast<size_t>(y) * (p.width / 2) + j) * 4];
      const size_t c = static_cast<size_t>(y / 2) * (p.width / 2) + j;
      w[0] = p.cr[c];
      w[1] = p.cb[c];
      w[2] = p.y[static_cast<size_t>(y) * p.width + 2 * j + 1];
      w[3] = p.y[static_cast<size_t>(y) * p.width + 2 * j];
    }
  return frame;
}

// ---- frames

Bytes EncodeIntra(const Picture& p, uint32_t quantiser) {
  BitWriter out;
  uint8_t block[64], decoded[64];
  // Nothing in the stream marks where a macroblock or block begins, so this order is part of the
  // format.
  for (int my = 0; my < p.height; my += 16)
    for (int mx = 0; mx < p.width; mx += 16)
      for (int k = 0; k < 6; ++k) {
        BlockOf(p, mx, my, k, block);
        PutIntraBlock(out, block, quantiser, decoded);
      }
  return out.Finish();
}

Bytes EncodePredicted(const Picture& p, const uint8_t* previous, uint32_t quantiser) {
  BitWriter out;
  for (int my = 0; my < p.height; my += 16)
    for (int mx = 0; mx < p.width; mx += 16) {
      int vx, vy;
      Search(p, previous, mx, my, &vx, &vy);
      uint8_t block[6][64];
      int delta[6] = {};
      int mask = 0;
      for (int k = 0; k < 6; ++k) {
        BlockOf(p, mx, my, k, block[k]);
        uint8_t predicted[64], decoded[64];
        PredictionOf(previous, p.width, mx, my, vx, vy, k, predicted);
        long sum = 0;
        for (int i = 0; i < 64; ++i) sum += block[k][i] - predicted[i];
        // One offset serves the whole block: if it is 3 brighter everywhere, the sum is 192 and
        // delta is 3.
        delta[k] = static_cast<int>(std::clamp<long>(std::lround(sum / 64.0), kSmallMin, kSmallMax));
        for (int i = 0; i < 64; ++i) predicted[i] = Clamp7(predicted[i] + delta[k]);
        BitWriter scratch;
        // Coded only to learn the intra error. These bits are dropped, since the mask and vector
        // must be written before any block.
        PutIntraBlock(scratch, block[k], quantiser, decoded);
        // With an intra error of 100, prediction is taken up to an error of 148.
        if (Error(block[k], predicted) <= Error(block[k], decoded) + kPredictSlack) mask |= 1 << k;
      }
      // The macroblock starts with 1 when all six blocks are predicted, 01 and a six-bit mask
      // (block 5 first) when some are, and 00 when none is.
      if (mask == 0x3F) {
        out.Put(1, 1);
      } else if (mask) {
        out.Put(1, 2);
        out.Put(static_cast<uint32_t>(mask), 6);
      } else {
        out.Put(0, 2);
      }
      // An all-intra macroblock has no vector in the stream.
      if (mask) {
        out.PutSmall(vx);
        out.PutSmall(vy);
      }
      for (int k = 0; k < 6; ++k) {
        uint8_t decoded[64];
        if (mask & (1 << k)) out.PutSmall(delta[k]);
        else PutIntraBlock(out, block[k], quantiser, decoded);
      }
    }
  return out.Finish();
}

Bytes Decode(const Bytes& coded, bool predicted, uint32_t quantiser, const uint8_t* previous, int width, int height) {
  Bytes frame(static_cast<size_t>(width) * height * 2);
  // Must come before the loop: VIDEO_decode is given no bit position, so the macroblocks have to
  // be asked for in coded order.
  VIDEO_setframe(coded.data(), coded.size(), predicted ? 1 : 0, quantiser, previous, width, height);
  for (int y = 0; y < height; y += 16)
    for (int x = 0; x < width; x += 16) {
      // Two bytes a pixel: at (16, 16) in a picture 320 wide, o is 2 * (5120 + 16) = 10272.
      const size_t o = 2 * (static_cast<size_t>(width) * y + x);
      // A key frame has no previous, so the output frame itself is passed as the source, which
      // avoids an offset from null.
      VIDEO_decode((previous ? previous : frame.data()) + o, frame.data() + o, width);
    }
  return frame;
}

}  // namespace videoenc
