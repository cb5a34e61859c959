/*
 * Converts between quaternions and 3x3 rotation matrices and blends two orientations, once in
 * integer arithmetic and once in float. The matrix blends turn both inputs into quaternions, blend
 * those and convert the result back. From a matrix, the sign of the trace picks which component
 * comes from a square root, and the others are divided by that root. No blend renormalises its
 * result; the last three functions clean or turn a float matrix.
 */
#include "shell/quatern.h"

#include <cmath>

namespace {

// The fixed family works as 32-bit machine words: sums and products wrap at 32 bits (a modular
// conversion), and 64-bit products are taken only where the rounding rule asks for them.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(v); }

// floor((P + 0x8000) / 65536): the rounded 16.16 product, halves up.
inline int64_t Round16(int64_t product) { return (product + 0x8000) >> 16; }

// Drops two fraction bits, rounding down: 1.0 goes from 0x10000 to 0x4000.
inline int16_t To2_14(int64_t v16_16) { return static_cast<int16_t>(Wrap(v16_16) >> 2); }

// The axis after each one in the cycle x, y, z: i = 1 gives j = 2 and k = 0. Only this cyclic
// order gives the differences of mirrored elements the right sign for w.
constexpr int kNext[3] = {1, 2, 0};

// Walks n consecutive 16-bit members, so the records' field order matters. Each product is rounded
// before the sum: with both inputs 3 and t = 0x8000, each half rounds up to 2 and the result is 4.
void BlendFixed(const int16_t* a, const int16_t* b, uint32_t t, int16_t* out, int n) {
  const int64_t ta = int64_t(kQuatFixedOne) - t, tb = t;
  for (int c = 0; c < n; ++c) out[c] = static_cast<int16_t>(Round16(a[c] * ta) + Round16(b[c] * tb));
}

float* Parts(tQuat& q) { return &q.x; }
const float* Parts(const tQuat& q) { return &q.x; }

// The matrix blends: both inputs become quaternions before anything is written, so out may be
// one of them.
template <typename Blend>
tMatrix3* BlendMatrices(const tMatrix3* a, const tMatrix3* b, tMatrix3* out, Blend blend) {
  tQuat qa, qb, q;
  Quatern_FromMatrix(a, &qa);
  Quatern_FromMatrix(b, &qb);
  blend(&qa, &qb, &q);
  return Quatern_ToMatrix(&q, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fixed point

void Quatern_FixedToMatrix(const tQuat16* q, tFixMatrix3* out) {
  const int64_t x = q->x, y = q->y, z = q->z, w = q->w;
  // Doubled products, 1.0 = 2^28.
  const int32_t zz = Wrap(2 * z * z), yy = Wrap(2 * y * y), xx = Wrap(2 * x * x);
  const int32_t xy = Wrap(2 * x * y), xz = Wrap(2 * x * z), yz = Wrap(2 * y * z);
  const int32_t wx = Wrap(2 * w * x), wy = Wrap(2 * w * y), wz = Wrap(2 * w * z);
  const int64_t one = 0x10000000;
  const int64_t e[9] = {one - yy - zz, int64_t(xy) + wz, int64_t(xz) - wy,
                        int64_t(xy) - wz, one - xx - zz, int64_t(yz) + wx,
                        int64_t(xz) + wy, int64_t(yz) - wx, one - xx - yy};
  // Back from 28 fraction bits to 16. A quarter turn about z, z = w = 11585, gives m[0] = 11006 >>
  // 12 = 2 and m[1] = 65533, within a few units of 0 and 65536.
  for (int i = 0; i < 9; ++i) out->m[i] = Wrap(e[i]) >> 12;
}

void Quatern_FixedFromMatrix(const tFixMatrix3* mat, tQuat16* out) {
  const int32_t* m = mat->m;
  auto at = [m](int r, int c) -> int64_t { return m[3 * r + c]; };
  int64_t q[4];  // x, y, z, w in 16.16
  const int32_t trace = Wrap(int64_t(m[0]) + m[4] + m[8]);
  if (trace > 0) {
    // For a rotation, trace + 1 is 4ww, so the root s is 2w. 0x80000000 is 0.5 with 32 fraction
    // bits, which makes r equal to 0.5 / s in 16.16: s = 0x20000 gives r = 0x4000, a quarter.
    const uint32_t s = MATH_fixsqrt(static_cast<uint32_t>(trace) + 0x10000u);
    const int64_t r = s ? 0x80000000u / s : 0;
    q[3] = s >> 1;
    // Element (1, 2) less element (2, 1) is 4wx; times 0.5 / s, with s = 2w, that leaves x.
    q[0] = Round16(Wrap(at(1, 2) - at(2, 1)) * r);
    q[1] = Round16(Wrap(at(2, 0) - at(0, 2)) * r);
    q[2] = Round16(Wrap(at(0, 1) - at(1, 0)) * r);
  } else {
    // The largest diagonal element; ties keep the lower index.
    int i = 0;
    if (m[4] > m[0]) i = 1;
    if (m[8] > m[4 * i]) i = 2;
    const int j = kNext[i], k = kNext[j];
    // With the trace not positive, starting from the largest diagonal element keeps the value
    // under the root at 1.0 or more, short of a 32-bit wrap, so s is not a tiny divisor.
    const uint32_t s = MATH_fixsqrt(static_cast<uint32_t>(Wrap(at(i, i) - at(j, j) - at(k, k) + 0x10000)));
    const int64_t r = s ? 0x80000000u / s : 0;
    q[i] = s >> 1;
    q[3] = Round16(Wrap(at(j, k) - at(k, j)) * r);
    q[j] = Round16(Wrap(at(j, i) + at(i, j)) * r);
    q[k] = Round16(Wrap(at(k, i) + at(i, k)) * r);
  }
  *out = {To2_14(q[0]), To2_14(q[1]), To2_14(q[2]), To2_14(q[3])};
}

void Quatern_LerpFixed(const tQuat16* a, const tQuat16* b, uint32_t t, tQuat16* out) {
  BlendFixed(&a->x, &b->x, t, &out->x, 4);
}

void Quatern_LerpFixedWithPosition(const tQuat16* a, const tQuat16* b, const tFixVector3* pa,
                                   const tFixVector3* pb, uint32_t t, tQuat16* out, tFixVector3* outPosition) {
  Quatern_LerpFixed(a, b, t, out);
  const int64_t ta = int64_t(kQuatFixedOne) - t, tb = t;
  const int32_t* p = &pa->x;
  const int32_t* q = &pb->x;
  int32_t blended[3];
  for (int c = 0; c < 3; ++c) blended[c] = Wrap(Round16(p[c] * ta) + Round16(q[c] * tb));
  *outPosition = {blended[0], blended[1], blended[2]};
}

void Quatern_AlignFixed(const tQuat16* a, tQuat16* b) {
  const int16_t* pa = &a->x;
  int16_t* pb = &b->x;
  int64_t sums = 0, diffs = 0;
  for (int c = 0; c < 4; ++c) {
    // Over all parts, the sum of s * s less that of d * d is four times the dot product, so
    // comparing them tests its sign. The squares need 64 bits: s can be -65536, whose square is
    // 2^32.
    const int64_t s = int64_t(pa[c]) + pb[c], d = int64_t(pa[c]) - pb[c];
    sums += s * s;
    diffs += d * d;
  }
  constexpr int64_t kMask = ~int64_t(0x3FFF);
  if ((diffs & kMask) > (sums & kMask))
    for (int c = 0; c < 4; ++c) pb[c] = static_cast<int16_t>(-pb[c]);
}

void Quatern_LerpFixedMatrix(const tFixMatrix3* a, const tFixMatrix3* b, uint32_t t, tFixMatrix3* out) {
  tQuat16 qa, qb, q;
  Quatern_FixedFromMatrix(a, &qa);
  Quatern_FixedFromMatrix(b, &qb);
  Quatern_LerpFixed(&qa, &qb, t, &q);
  Quatern_FixedToMatrix(&q, out);
}

// ---------------------------------------------------------------------------------------------
// Float

tMatrix3* Quatern_ToMatrix(const tQuat* q, tMatrix3* out) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = {{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)},
           {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
           {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)}}};
  return out;
}

void Quatern_FromMatrix(const tMatrix3* mat, tQuat* out) {
  const auto& m = mat->m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  tQuat q = {};
  float* c = Parts(q);
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f), k = 0.5f / s;
    q = {(m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k, 0.5f * s};
  } else {
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = kNext[i], k = kNext[j];
    const float s = std::sqrt(m[i][i] - (m[k][k] + m[j][j]) + 1.0f);
    const float f = s != 0.0f ? 0.5f / s : 0.0f;
    c[i] = 0.5f * s;
    c[3] = (m[j][k] - m[k][j]) * f;
    c[j] = (m[j][i] + m[i][j]) * f;
    c[k] = (m[k][i] + m[i][k]) * f;
  }
  *out = q;
}

void Quatern_Lerp(const tQuat* a, const tQuat* b, float t, tQuat* out) {
  const float u = 1.0f - t;
  *out = {u * a->x + t * b->x, u * a->y + t * b->y, u * a->z + t * b->z, u * a->w + t * b->w};
}

void Quatern_LerpWithPosition(const tQuat* a, const tQuat* b, const tVector3* pa, const tVector3* pb, float t,
                              tQuat* out, tVector3* outPosition) {
  Quatern_Lerp(a, b, t, out);
  const float u = 1.0f - t;
  *outPosition = {u * pa->x + t * pb->x, u * pa->y + t * pb->y, u * pa->z + t * pb->z};
}

void Quatern_Align(const tQuat* a, tQuat* b) {
  const float* pa = Parts(*a);
  float* pb = Parts(*b);
  float sums = 0.0f, diffs = 0.0f;
  for (int c = 0; c < 4; ++c) {
    const float s = pa[c] + pb[c], d = pa[c] - pb[c];
    sums += s * s;
    diffs += d * d;
  }
  if (sums < diffs)
    for (int c = 0; c < 4; ++c) pb[c] = -pb[c];
}

void Quatern_Slerp(const tQuat* a, const tQuat* b, float t, tQuat* out) {
  tQuat to = *b;
  float cosine = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
  if (cosine < 0.0f) {
    to = {-b->x, -b->y, -b->z, -b->w};
    cosine = -cosine;
  }
  float wa, wb;
  // A difference of 0.0001 is an angle of about 0.014 radians; below it the sine divisor nears
  // zero. A cosine rounded to just above 1 also takes the linear branch, so acos never gets it.
  if (1.0f - cosine > 0.0001f) {
    const float angle = std::acos(cosine), k = 1.0f / std::sin(angle);
    wa = std::sin((1.0f - t) * angle) * k;
    wb = std::sin(t * angle) * k;
  } else {
    wa = 1.0f - t;
    wb = t;
  }
  *out = {wb * to.x + wa * a->x, wb * to.y + wa * a->y, wb * to.z + wa * a->z, wb * to.w + wa * a->w};
}

void Quatern_SlerpMatrixAligned(const tMatrix3* a, const tMatrix3* b, float t, tMatrix3* out) {
  BlendMatrices(a, b, out, [t](tQuat* qa, tQuat* qb, tQuat* q) {
    Quatern_Align(qa, qb);
    Quatern_Slerp(qa, qb, t, q);
  });
}

tMatrix3* Quatern_SlerpMatrix(const tMatrix3* a, const tMatrix3* b, float t, tMatrix3* out) {
  return BlendMatrices(a, b, out, [t](tQuat* qa, tQuat* qb, tQuat* q) { Quatern_Slerp(qa, qb, t, q); });
}

// The result is not quite a rotation between the ends: halfway from the identity to a quarter turn
// about z, the quaternion is (0, 0, 0.354, 0.854) and row 0 is about (0.75, 0.60, 0), of length
// 0.96.
void Quatern_LerpMatrix(const tMatrix3* a, const tMatrix3* b, float t, tMatrix3* out) {
  BlendMatrices(a, b, out, [t](tQuat* qa, tQuat* qb, tQuat* q) { Quatern_Lerp(qa, qb, t, q); });
}

void Quatern_Orthonormalize(tMatrix3* m, int32_t order) {
  // Coefficients of (1 + x)^(-1/2).
  static constexpr float kSeries[9] = {-0.5f,          0.375f,        -0.3125f,
                                       0.2734375f,     -0.24609375f,  0.2255859375f,
                                       -0.20947265625f, 0.196380615234375f, -0.1854705810546875f};
  const tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  int32_t terms = (order < 10 ? 10 : order) - 1;
  if (terms > 9) terms = 9;
  tMatrix3 x, s = identity, p = identity;
  // x becomes m^T m - 1, which is zero for an exact rotation, so that m stays as it is. The series
  // needs x well below 1: for 1.01 times the identity x is 0.0201 and the sum about 0.990099,
  // which is 1 / 1.01.
  MATRIX_transpose(m, &x);
  MATRIX_mult(&x, m, &x);
  for (int i = 0; i < 3; ++i) x.m[i][i] -= 1.0f;
  for (int32_t n = 0; n < terms; ++n) {
    // At index n, p holds x to the power n + 1, the power kSeries[n] belongs to.
    MATRIX_mult(&p, &x, &p);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s.m[r][c] = s.m[r][c] + kSeries[n] * p.m[r][c];
  }
  MATRIX_mult(m, &s, m);
}

void Quatern_NormalizeRows(const tMatrix3* in, tMatrix3* out) {
  for (int r = 0; r < 3; ++r) {
    tVector3 row = {in->m[r][0], in->m[r][1], in->m[r][2]};
    if (VEC3_length(&row) != 0.0f) VEC3_normalize(&row, &row);
    out->m[r][0] = row.x;
    out->m[r][1] = row.y;
    out->m[r][2] = row.z;
  }
}

tMatrix3* Quatern_TurnRowsQuarter(tMatrix3* m) {
  for (int c = 0; c < 3; ++c) {
    // Saved before row 1 is overwritten. The minus on one row keeps the frame's handedness, which
    // a plain swap would mirror.
    const float row1 = m->m[1][c];
    m->m[1][c] = m->m[2][c];
    m->m[2][c] = -row1;
  }
  return m;
}
