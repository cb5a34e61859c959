// The mixer's inner routines in two families, portable C++ and SSE, chosen once at set-up. Each
// member of a family computes the same single-precision operations in the same order, so the two
// give equal results (the build forbids contraction into fused multiply-adds).
#include <xmmintrin.h>

#include <cstring>

#include "platform/soundlib.h"

namespace snd {

namespace {

constexpr float kFraction = 1.0f / 65536.0f;

// ---- Portable ----
void MixAddPortable(float* out, const float* in, float gain, int count) {
  for (int k = 0; k < count; ++k) out[k] += gain * in[k];
}

inline float Linear(float s0, float s1, float t) { return s0 + (s1 - s0) * t; }

inline float Cubic(float sm1, float s0, float s1, float s2, float t) {
  const float a = (s1 - sm1) * 0.5f;
  const float b = (sm1 + 2.0f * s1) - (s2 + 5.0f * s0) * 0.5f;
  const float c = ((3.0f * (s0 - s1) - sm1) + s2) * 0.5f;
  const float t2 = t * t;
  const float t3 = t2 * t;
  return ((s0 + t * a) + t2 * b) + t3 * c;
}

// The source position of output k: `in` holds s-1 at index (p >> 16), s0, s1 and s2 after it.
void LinearPortable(const float* in, uint32_t fraction, uint32_t step, float* out, int count) {
  for (int k = 0; k < count; ++k) {
    const uint32_t p = fraction + static_cast<uint32_t>(k) * step;
    const float* s = in + (p >> 16);
    out[k] = Linear(s[1], s[2], static_cast<float>(p & 0xFFFF) * kFraction);
  }
}

void CubicPortable(const float* in, uint32_t fraction, uint32_t step, float* out, int count) {
  for (int k = 0; k < count; ++k) {
    const uint32_t p = fraction + static_cast<uint32_t>(k) * step;
    const float* s = in + (p >> 16);
    out[k] = Cubic(s[0], s[1], s[2], s[3], static_cast<float>(p & 0xFFFF) * kFraction);
  }
}

// ---- SSE ----
void MixAddSse(float* out, const float* in, float gain, int count) {
  int k = 0;
  // Singly up to the output's 16-byte boundary, then 16 at a time.
  while (k < count && (reinterpret_cast<uintptr_t>(out + k) & 15)) {
    out[k] += gain * in[k];
    ++k;
  }
  const __m128 g = _mm_set1_ps(gain);
  const bool aligned = (reinterpret_cast<uintptr_t>(in + k) & 15) == 0;
  for (; k + 16 <= count; k += 16) {
    __m128 i0, i1, i2, i3;
    if (aligned) {
      i0 = _mm_load_ps(in + k);
      i1 = _mm_load_ps(in + k + 4);
      i2 = _mm_load_ps(in + k + 8);
      i3 = _mm_load_ps(in + k + 12);
    } else {
      i0 = _mm_loadu_ps(in + k);
      i1 = _mm_loadu_ps(in + k + 4);
      i2 = _mm_loadu_ps(in + k + 8);
      i3 = _mm_loadu_ps(in + k + 12);
    }
    _mm_store_ps(out + k, _mm_add_ps(_mm_load_ps(out + k), _mm_mul_ps(g, i0)));
    _mm_store_ps(out + k + 4, _mm_add_ps(_mm_load_ps(out + k + 4), _mm_mul_ps(g, i1)));
    _mm_store_ps(out + k + 8, _mm_add_ps(_mm_load_ps(out + k + 8), _mm_mul_ps(g, i2)));
    _mm_store_ps(out + k + 12, _mm_add_ps(_mm_load_ps(out + k + 12), _mm_mul_ps(g, i3)));
  }
  for (; k < count; ++k) out[k] += gain * in[k];
}

// Four outputs at a time: their taps are gathered, then the formula runs on all four.
struct Taps {
  __m128 sm1, s0, s1, s2, t;
};

inline Taps Gather(const float* in, uint32_t fraction, uint32_t step, int k) {
  alignas(16) float a[4], b[4], c[4], d[4], t[4];
  for (int i = 0; i < 4; ++i) {
    const uint32_t p = fraction + static_cast<uint32_t>(k + i) * step;
    const float* s = in + (p >> 16);
    a[i] = s[0];
    b[i] = s[1];
    c[i] = s[2];
    d[i] = s[3];
    t[i] = static_cast<float>(p & 0xFFFF);
  }
  return {_mm_load_ps(a), _mm_load_ps(b), _mm_load_ps(c), _mm_load_ps(d),
          _mm_mul_ps(_mm_load_ps(t), _mm_set1_ps(kFraction))};
}

void LinearSse(const float* in, uint32_t fraction, uint32_t step, float* out, int count) {
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const Taps x = Gather(in, fraction, step, k);
    _mm_storeu_ps(out + k, _mm_add_ps(x.s0, _mm_mul_ps(_mm_sub_ps(x.s1, x.s0), x.t)));
  }
  if (k < count) LinearPortable(in, fraction + static_cast<uint32_t>(k) * step, step, out + k, count - k);
}

void CubicSse(const float* in, uint32_t fraction, uint32_t step, float* out, int count) {
  const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f),
               five = _mm_set1_ps(5.0f);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const Taps x = Gather(in, fraction, step, k);
    const __m128 a = _mm_mul_ps(_mm_sub_ps(x.s1, x.sm1), half);
    const __m128 b =
        _mm_sub_ps(_mm_add_ps(x.sm1, _mm_mul_ps(two, x.s1)), _mm_mul_ps(_mm_add_ps(x.s2, _mm_mul_ps(five, x.s0)), half));
    const __m128 c =
        _mm_mul_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(x.s0, x.s1)), x.sm1), x.s2), half);
    const __m128 t2 = _mm_mul_ps(x.t, x.t);
    const __m128 t3 = _mm_mul_ps(t2, x.t);
    _mm_storeu_ps(out + k, _mm_add_ps(_mm_add_ps(_mm_add_ps(x.s0, _mm_mul_ps(x.t, a)), _mm_mul_ps(t2, b)),
                                      _mm_mul_ps(t3, c)));
  }
  if (k < count) CubicPortable(in, fraction + static_cast<uint32_t>(k) * step, step, out + k, count - k);
}

}  // namespace

const Routines kPortableRoutines{MixAddPortable, LinearPortable, CubicPortable};
const Routines kSseRoutines{MixAddSse, LinearSse, CubicSse};

void PcmToFloat(const uint8_t* le16, float* out, int count) {
  for (int k = 0; k < count; ++k)
    out[k] = static_cast<float>(static_cast<int16_t>(le16[2 * k] | (le16[2 * k + 1] << 8)));
}

void FloatToPcm(const float* in, int16_t* out, int stride, int count) {
  for (int k = 0; k < count; ++k) {
    float v = in[k];
    // NaN falls to the bottom with the values below it.
    if (!(v >= -32768.0f)) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    // Adding 1.5 x 2^23 leaves the value rounded to nearest in the low bits of the mantissa.
    const float shifted = v + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    out[k * stride] = static_cast<int16_t>((bits & 0x7FFFFF) - 0x400000);
  }
}

}  // namespace snd
