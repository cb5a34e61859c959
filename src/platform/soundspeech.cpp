// The library's speech codec: frames of 432 samples, each a set of 12 reflection coefficients
// and four sub-frames of excitation on a two-phase grid with a long-term predictor, synthesized
// by an all-pole filter whose coefficients glide from frame to frame. Bits come from the low end
// of a shift register filled a byte at a time.
#include <algorithm>
#include <cstring>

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
  bool overrun;
  bool ready;
  int threshold;
  float gain[64];
  float k[kOrder];
  float y[kOrder + kSpeechFrame];    // the filter's last 12 outputs, then this frame's
  float u[kHistory + kSpeechFrame];  // excitation history, then this frame's
};

namespace {

inline uint32_t Bits(SpeechDecoder* d, int n) {
  while (d->bits < n) {
    uint32_t byte = 0;
    if (d->p < d->end) byte = *d->p++;
    else d->overrun = true;
    d->reg |= byte << d->bits;
    d->bits += 8;
  }
  const uint32_t v = d->reg & ((1u << n) - 1);
  d->reg >>= n;
  d->bits -= n;
  return v;
}

void Start(SpeechDecoder* d, const uint8_t* data, uint32_t bytes) {
  d->p = data;
  d->end = data + bytes;
  d->reg = 0;
  d->bits = 0;
  d->overrun = false;
}

// One excitation value of a voiced sub-frame; a zero run returns its length through *run.
int VoicedValue(SpeechDecoder* d, int* context, int* run) {
  *run = 0;
  if (*context == 0) {
    const uint32_t a = Bits(d, 1), b = Bits(d, 1);
    if (!(a && b)) return a ? -1 : (b ? 1 : 0);
    int ones = 0;
    while (ones < 6 && Bits(d, 1)) ++ones;
    if (ones <= 4) {
      *context = 1;
      return (Bits(d, 1) ? 1 : -1) * (2 + ones);
    }
    if (ones == 6) {
      *context = 0;
      *run = -1;
      return 0;
    }
  } else {
    const uint32_t a = Bits(d, 1), b = Bits(d, 1);
    if (!a && !b) {
      *context = 0;
      return 0;
    }
    if (!a || !b) {
      const int magnitude = a ? 2 : 1;
      const int sign = Bits(d, 1) ? 1 : -1;
      *context = magnitude == 2 ? 1 : 0;
      return sign * magnitude;
    }
    int ones = 0;
    while (ones < 5 && Bits(d, 1)) ++ones;
    if (ones <= 3) {
      *context = 1;
      return (Bits(d, 1) ? 1 : -1) * (3 + ones);
    }
    if (ones == 5) {
      *context = 0;
      *run = -1;
      return 0;
    }
  }
  // Escape: 7 and one more for every 1 bit, then the sign.
  *context = 1;
  int magnitude = 7;
  while (Bits(d, 1) && !d->overrun && magnitude < 32767) ++magnitude;
  return Bits(d, 1) ? magnitude : -magnitude;
}

void SubFrame(SpeechDecoder* d, bool voiced, float* u) {
  const int lag = static_cast<int>(Bits(d, 8));
  const float gp = static_cast<float>(Bits(d, 4)) / 15.0f;
  float gc = d->gain[Bits(d, 6)];
  const int phase = static_cast<int>(Bits(d, 1));
  const bool single = Bits(d, 1) != 0;
  float x[kSub] = {};
  int context = 0;
  for (int j = 0; j < kGrid;) {
    if (!voiced) {
      x[phase + 2 * j++] = Bits(d, 1) ? (Bits(d, 1) ? 2.0f : -2.0f) : 0.0f;
      continue;
    }
    int run = 0;
    const int value = VoicedValue(d, &context, &run);
    if (run < 0) {
      const int zeros = static_cast<int>(Bits(d, 6)) + 7;
      j = std::min(kGrid, j + zeros);
      continue;
    }
    x[phase + 2 * j++] = static_cast<float>(value);
  }
  if (!single) {
    auto at = [&](int n) { return n >= 0 && n < kSub ? x[n] : 0.0f; };
    for (int n = 1 - phase; n < kSub; n += 2)
      x[n] = kTap1 * (at(n - 1) + at(n + 1)) + kTap3 * (at(n - 3) + at(n + 3)) + kTap5 * (at(n - 5) + at(n + 5));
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
      // The terms that do not wait for the previous output are summed first.
      float rest = 0.0f;
      for (int i = kOrder; i >= 2; --i) rest += a[i] * y[n - i];
      y[n] = Limit(u[n] - (rest + a[1] * y[n - 1]));
    }
  }
  std::memcpy(d->k, k, sizeof k);
  std::memcpy(out, y, sizeof(float) * kSpeechFrame);
  std::memmove(d->y, d->y + kSpeechFrame, sizeof(float) * kOrder);
  std::memmove(d->u, d->u + kSpeechFrame, sizeof(float) * kHistory);
  return 1;
}

}  // namespace snd
