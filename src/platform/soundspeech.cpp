// The library's speech codec: frames of 432 samples, each a set of 12 reflection coefficients
// and four sub-frames of excitation on a two-phase grid with a long-term predictor, synthesized
// by an all-pole filter whose coefficients glide from frame to frame. Bits come from the low end
// of a shift register filled a byte at a time.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/soundlib.h"

namespace snd {

namespace {

constexpr int kSub = 108;
constexpr int kGrid = 54;
// Excitation history: one sub-frame plus the longest lag an 8-bit lag field can give.
constexpr int kHistory = kSub + 255;
constexpr int kOrder = 12;
// Hostile bit streams can drive the filter towards infinity; nothing real comes near this.
constexpr float kLimit = 1.0e7f;

struct Reflections {
  float q[64];
  constexpr Reflections() : q{} {
    constexpr float kHalf[32] = {0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f,
                                 -0.958085f, -0.951637f, -0.930754f, -0.904960f, -0.879167f, -0.853373f, -0.827579f,
                                 -0.801786f, -0.775992f, -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f,
                                 -0.567460f, -0.515873f, -0.464286f, -0.412698f, -0.361111f, -0.309524f, -0.257937f,
                                 -0.206349f, -0.154762f, -0.103175f, -0.051587f};
    for (int i = 0; i < 32; ++i) q[i] = kHalf[i];
    q[32] = 0.0f;
    for (int j = 1; j < 32; ++j) q[32 + j] = -kHalf[32 - j];
  }
};
constexpr Reflections kQ;

// Interpolation taps of the other grid at distances 1, 3 and 5.
constexpr float kTap1 = 0.59738594f, kTap3 = -0.11459156f, kTap5 = 0.01803268f;

inline float Limit(float v) { return std::min(std::max(v, -kLimit), kLimit); }

}  // namespace

struct SpeechDecoder {
  const uint8_t* p;
  const uint8_t* end;
  uint32_t reg;
  int bits;
  int phantom;  // bits of the register that lie past the data
  bool overrun;
  bool ready;
  int threshold;
  float gain[64];
  float k[kOrder];
  float y[kOrder + kSpeechFrame];    // the filter's last 12 outputs, then this frame's
  float u[kHistory + kSpeechFrame];  // excitation history, then this frame's
};

namespace {

// The register is filled a byte at a time; past the data it takes zero bytes, and a read that
// consumes any of them is an overrun.
inline void Fill(SpeechDecoder* d, int n) {
  while (d->bits < n) {
    uint32_t byte = 0;
    if (d->p < d->end) byte = *d->p++;
    else d->phantom += 8;
    d->reg |= byte << d->bits;
    d->bits += 8;
  }
}

inline void Skip(SpeechDecoder* d, int n) {
  d->reg >>= n;
  d->bits -= n;
  if (d->bits < d->phantom) {
    d->overrun = true;
    d->phantom = d->bits;
  }
}

inline uint32_t Bits(SpeechDecoder* d, int n) {
  Fill(d, n);
  const uint32_t v = d->reg & ((1u << n) - 1);
  Skip(d, n);
  return v;
}

void Start(SpeechDecoder* d, const uint8_t* data, uint32_t bytes) {
  d->p = data;
  d->end = data + bytes;
  d->reg = 0;
  d->bits = 0;
  d->phantom = 0;
  d->overrun = false;
}

// The voiced excitation's code: two contexts, each code given by its bits in the order they
// arrive, its value and the context after it.
enum Action : uint8_t { kValue, kEscape, kZeroRun };
struct Code {
  const char* bits;
  int8_t value;
  Action action;
  uint8_t next;
};
constexpr Code kContext0[] = {
    {"00", 0, kValue, 0},        {"10", -1, kValue, 0},       {"01", 1, kValue, 0},
    {"1100", -2, kValue, 1},     {"1101", 2, kValue, 1},      {"11100", -3, kValue, 1},
    {"11101", 3, kValue, 1},     {"111100", -4, kValue, 1},   {"111101", 4, kValue, 1},
    {"1111100", -5, kValue, 1},  {"1111101", 5, kValue, 1},   {"11111100", -6, kValue, 1},
    {"11111101", 6, kValue, 1},  {"11111110", 0, kEscape, 1}, {"11111111", 0, kZeroRun, 0},
};
constexpr Code kContext1[] = {
    {"00", 0, kValue, 0},       {"010", -1, kValue, 0},     {"011", 1, kValue, 0},
    {"100", -2, kValue, 1},     {"101", 2, kValue, 1},      {"1100", -3, kValue, 1},
    {"1101", 3, kValue, 1},     {"11100", -4, kValue, 1},   {"11101", 4, kValue, 1},
    {"111100", -5, kValue, 1},  {"111101", 5, kValue, 1},   {"1111100", -6, kValue, 1},
    {"1111101", 6, kValue, 1},  {"1111110", 0, kEscape, 1}, {"1111111", 0, kZeroRun, 0},
};

// Every code is at most 8 bits: the next 8 bits (the first to arrive in bit 0) find it.
struct Entry {
  uint8_t length;
  int8_t value;
  Action action;
  uint8_t next;
};
struct CodeTables {
  Entry entry[2][256];
  CodeTables() : entry{} {
    const Code* tables[2] = {kContext0, kContext1};
    const size_t counts[2] = {std::size(kContext0), std::size(kContext1)};
    for (int c = 0; c < 2; ++c)
      for (size_t k = 0; k < counts[c]; ++k) {
        const Code& code = tables[c][k];
        const int length = static_cast<int>(std::strlen(code.bits));
        uint32_t pattern = 0;
        for (int i = 0; i < length; ++i) pattern |= static_cast<uint32_t>(code.bits[i] == '1') << i;
        for (uint32_t rest = 0; rest < (1u << (8 - length)); ++rest)
          entry[c][pattern | (rest << length)] = {static_cast<uint8_t>(length), code.value, code.action, code.next};
      }
  }
};
const CodeTables kCodes;

inline uint32_t Peek8(SpeechDecoder* d) {
  Fill(d, 8);
  return d->reg & 0xFF;
}

void SubFrame(SpeechDecoder* d, bool voiced, float* u) {
  const int lag = static_cast<int>(Bits(d, 8));
  const float gp = static_cast<float>(Bits(d, 4)) / 15.0f;
  float gc = d->gain[Bits(d, 6)];
  const int phase = static_cast<int>(Bits(d, 1));
  const bool single = Bits(d, 1) != 0;
  // The grid with 5 zeros either side, for the interpolation's taps beyond the sub-frame's ends.
  float padded[5 + kSub + 5] = {};
  float* x = padded + 5;
  int context = 0;
  for (int j = 0; j < kGrid;) {
    if (!voiced) {
      x[phase + 2 * j++] = Bits(d, 1) ? (Bits(d, 1) ? 2.0f : -2.0f) : 0.0f;
      continue;
    }
    const Entry& e = kCodes.entry[context][Peek8(d)];
    Skip(d, e.length);
    context = e.next;
    if (e.action == kZeroRun) {
      const int zeros = static_cast<int>(Bits(d, 6)) + 7;
      j = std::min(kGrid, j + zeros);
      continue;
    }
    int value = e.value;
    if (e.action == kEscape) {
      // 7 and one more for every 1 bit, then the sign.
      value = 7;
      while (Bits(d, 1) && !d->overrun && value < 32767) ++value;
      if (!Bits(d, 1)) value = -value;
    }
    x[phase + 2 * j++] = static_cast<float>(value);
  }
  if (!single) {
    for (int n = 1 - phase; n < kSub; n += 2)
      x[n] = kTap1 * (x[n - 1] + x[n + 1]) + kTap3 * (x[n - 3] + x[n + 3]) + kTap5 * (x[n - 5] + x[n + 5]);
    gc *= 0.5f;
  }
  for (int n = 0; n < kSub; ++n) u[n] = Limit(gc * x[n] + gp * u[n - kSub - lag]);
}

// Direct-form coefficients a[1..12] of reflection coefficients k[0..11].
void StepUp(const float* k, float* a) {
  a[1] = k[0];
  for (int m = 1; m < kOrder; ++m) {
    float previous[kOrder + 1];
    std::memcpy(previous, a, sizeof previous);
    a[m + 1] = k[m];
    for (int i = 1; i <= m; ++i) a[i] = previous[i] + k[m] * previous[m + 1 - i];
  }
}

}  // namespace

uint32_t SpeechStateBytes() { return sizeof(SpeechDecoder); }

void SpeechReset(SpeechDecoder* d) { std::memset(d, 0, sizeof *d); }

int SpeechHeader(SpeechDecoder* d, const uint8_t* data, uint32_t bytes) {
  Start(d, data, bytes);
  Bits(d, 1);
  d->threshold = 32 - static_cast<int>(Bits(d, 4));
  d->gain[0] = 8.0f * static_cast<float>(Bits(d, 4) + 1);
  const float growth = 1.04f + 0.001f * static_cast<float>(Bits(d, 6));
  for (int i = 1; i < 64; ++i) d->gain[i] = d->gain[i - 1] * growth;
  std::memset(d->k, 0, sizeof d->k);
  std::memset(d->y, 0, sizeof d->y);
  std::memset(d->u, 0, sizeof d->u);
  d->ready = !d->overrun;
  return d->ready ? 1 : 0;
}

void SpeechContinue(SpeechDecoder* d, const uint8_t* data, uint32_t bytes) { Start(d, data, bytes); }

int SpeechFrame(SpeechDecoder* d, float* out) {
  if (!d->ready) return 0;
  float k[kOrder];
  const uint32_t first = Bits(d, 6);
  k[0] = kQ.q[first];
  const bool voiced = static_cast<int>(first) < d->threshold;
  for (int i = 1; i < 4; ++i) k[i] = kQ.q[Bits(d, 6)];
  for (int i = 4; i < kOrder; ++i) k[i] = kQ.q[16 + Bits(d, 5)];
  float* u = d->u + kHistory;
  for (int s = 0; s < 4; ++s) SubFrame(d, voiced, u + s * kSub);
  if (d->overrun) return 0;

  float* y = d->y + kOrder;
  int n = 0;
  for (int step = 0; step < 4; ++step) {
    const float t = static_cast<float>(step + 1) * 0.25f;
    float kk[kOrder];
    for (int i = 0; i < kOrder; ++i) kk[i] = d->k[i] + (k[i] - d->k[i]) * t;
    float a[kOrder + 1] = {};
    StepUp(kk, a);
    const int stop = step < 3 ? n + 12 : kSpeechFrame;
    for (; n < stop; ++n) {
      // Only the newest output's term waits for the sample before; the others are summed in
      // parallel pairs meanwhile.
      const float* p = y + n;
      const float rest = ((a[2] * p[-2] + a[3] * p[-3]) + (a[4] * p[-4] + a[5] * p[-5])) +
                         ((a[6] * p[-6] + a[7] * p[-7]) + (a[8] * p[-8] + a[9] * p[-9])) +
                         ((a[10] * p[-10] + a[11] * p[-11]) + a[12] * p[-12]);
      y[n] = u[n] - (rest + a[1] * p[-1]);
    }
  }
  // Reflection coefficients below 1 keep the filter stable within a frame; its outputs, and so
  // its memory, are held to the limit afterwards.
  for (n = 0; n < kSpeechFrame; ++n) y[n] = Limit(y[n]);
  std::memcpy(d->k, k, sizeof k);
  std::memcpy(out, y, sizeof(float) * kSpeechFrame);
  std::memmove(d->y, d->y + kSpeechFrame, sizeof(float) * kOrder);
  std::memmove(d->u, d->u + kSpeechFrame, sizeof(float) * kHistory);
  return 1;
}

}  // namespace snd
