/*
 * Implements the platform's math as small free functions over caller-owned data. Float angles are
 * scaled from turns to radians at the call into the C library and scaled back on return, so the
 * vector, matrix and quaternion code handles turns throughout. The state kept here is the random
 * generator gRand, which MATH_srand resets and MATH_rand steps without a lock, and the
 * integer-angle tables, built on first use and constant afterwards. Euler angles, packed words and
 * quaternions meet in the 3x3 matrix: packing and QUAT_toangles both go through MATRIX_toangles,
 * unpacking through MATRIX_fromangles.
 */
#include "platform/math.h"

#include "platform/transform.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;

// --- Random generator: a 192-bit state stepped by a carry chain and a counter. ---
struct RandState {
  // s[0] is the word handed out. s[5] is the lowest word of the counter and enters the sums first.
  uint32_t s[6];
};

// Replaces all six words, so a seed restarts its sequence wherever the generator stood. The
// additions wrap modulo 2^32, so any seed is valid.
void seedState(RandState& r, uint32_t seed) {
  r.s[0] = seed + 0xF22D0E56u;
  r.s[1] = seed + 0x883126E9u;
  r.s[2] = seed + 0xC624DD2Fu;
  r.s[3] = seed + 0x0702C49Cu;
  r.s[4] = seed + 0x9E353F7Du;
  r.s[5] = seed + 0x6FDF3B64u;
}

RandState makeSeeded(uint32_t seed) {
  RandState r;
  seedState(r, seed);
  return r;
}

// Draws made before the first MATH_srand follow the sequence of seed 0.
RandState gRand = makeSeeded(0);

// --- Tables, built from their rules once. ---
struct AngleTables {
  // Arctangent of i/256 in 1024ths of a turn, from 0 up to 128 (an eighth turn) at i = 256.
  uint8_t atanBytes[257];
  // The same arctangent in 65536ths of a turn, up to 8192 at i = 256.
  uint16_t atanWords[258];
  // Sine over a quarter turn in 16.16. Entry 128 is 46341 (0.7071) and entry 256 exactly 65536;
  // the mirrored quadrants need that last entry when they read 256 - i with i = 0.
  int32_t quarterSine[257];

  AngleTables() {
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int i = 0; i <= 256; ++i) {
      const double a = std::atan(i / 256.0);
      atanBytes[i] = static_cast<uint8_t>(std::lround(a * 1024.0 / twoPi));
      atanWords[i] = static_cast<uint16_t>(std::lround(a * 65536.0 / twoPi));
      quarterSine[i] = static_cast<int32_t>(std::lround(std::sin(i / 256.0 * twoPi / 4.0) * 65536.0));
    }
    atanWords[257] = 0;
  }
};

// The local static is built by the first caller; the language makes concurrent first calls wait
// for it.
const AngleTables& tables() {
  static const AngleTables t;
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Random numbers

uint32_t MATH_randstep(uint32_t s[6]) {
  // Each word takes in the new value of the word after it plus the carry. An unsigned sum smaller
  // than its operand has wrapped. The test stays exact with the carry added: a wrapped sum is at
  // most 0xFFFFFFFE, so sum plus carry still fits a word.
  const uint32_t t4 = s[4] + s[5];
  uint32_t c = t4 < s[4] ? 1u : 0u;
  s[4] = t4;
  const uint32_t t3 = s[3] + t4 + c;
  c = t3 < s[3] ? 1u : 0u;
  s[3] = t3;
  const uint32_t t2 = s[2] + t3 + c;
  c = t2 < s[2] ? 1u : 0u;
  s[2] = t2;
  const uint32_t t1 = s[1] + t2 + c;
  c = t1 < s[1] ? 1u : 0u;
  s[1] = t1;
  s[0] = s[0] + t1 + c;
  // Adds one to the state as a 192-bit number, s[5] lowest, going on to the next word only when
  // one wraps to 0. This also moves an all-zero state, which the sums alone would leave at zero.
  for (int i = 5; i >= 0; --i) {
    if (++s[i] != 0) break;
  }
  return s[0];
}

uint32_t MATH_rand() { return MATH_randstep(gRand.s); }

void MATH_srand(uint32_t seed) { seedState(gRand, seed); }

// Uses the low 16 bits of one draw. The largest result is 65535/65536, which a float holds
// exactly, so 1.0 cannot come out.
float MATH_randfloat() { return static_cast<float>(MATH_rand() & 0xFFFFu) / 65536.0f; }

// ---------------------------------------------------------------------------------------------
// Scalars

int32_t MATH_clamp(int32_t value, int32_t low, int32_t high) {
  // The upper bound is tested last, so it wins if low is greater than high.
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

float MATH_sqrt(float x) { return std::sqrt(x); }
float MATH_sin(float turns) { return std::sin(turns * kTwoPi); }
float MATH_cos(float turns) { return std::cos(turns * kTwoPi); }
// At a quarter turn the float cosine is about -4e-8 rather than 0, so the result is huge but
// finite.
float MATH_tan(float turns) { return MATH_sin(turns) / MATH_cos(turns); }

void MATH_sincos(const float* turns, float* sine, float* cosine) {
  // The angle is read before either output is written, so an output may be the angle's own
  // variable.
  const float a = *turns;
  *sine = MATH_sin(a);
  *cosine = MATH_cos(a);
}

float MATH_atan2(float y, float x) { return std::atan2(y, x) * kInvTwoPi; }

// For a = (0,0), b = (1,0), c = (0,1) the cross product is 1, so a positive result puts c
// counter-clockwise of a->b with y up. Rounding turns products within half a unit of zero into 0,
// which reads as collinear.
int32_t MATH_orient2d(const float* a, const float* b, const float* c) {
  const float cross = (c[1] - a[1]) * (b[0] - a[0]) - (b[1] - a[1]) * (c[0] - a[0]);
  const float r = std::nearbyint(cross);
  // Out-of-range or NaN inputs only need the sign to stay meaningful; never convert UB.
  if (!(r > -2147483648.0f)) return r < 0 ? INT32_MIN : 0;
  // INT32_MAX has no exact float, so the bound is 2^31, the first value that would not convert.
  if (!(r < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

int32_t MATH_fixdiv(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // Whole part and remainder are scaled separately. For 7 / 2, q = 3 and r = 1 give 196608 + 32768
  // = 229376, which is 3.5 in 16.16. C++ gives the remainder the dividend's sign, so negative
  // quotients truncate towards zero too. A quotient beyond 16.16 keeps its low 32 bits.
  const int64_t q = int64_t(a) / b;
  const int64_t r = int64_t(a) % b;
  return static_cast<int32_t>(static_cast<uint32_t>(q << 16) + static_cast<uint32_t>(r * 65536 / b));
}

int32_t MATH_fixdiv64(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // The product stays within 2^47 in magnitude, so one 64-bit division is enough; the result
  // equals that of MATH_fixdiv.
  return static_cast<int32_t>(static_cast<uint64_t>(int64_t(a) * 65536 / b));
}

// The nearest 16.16 number to the root: the root of a << 16, rounded. A straight line per octave
// was up to 1.5 % out (0.8 % high at 4.0), enough to leave a quaternion made from an exact
// rotation visibly off unit length.
uint32_t MATH_fixsqrt(uint32_t a) {
  if (a == 0) return 0;
  const uint64_t x = uint64_t(a) << 16;  // below 2^48: a double holds it and its root exactly enough
  // The double root is only a first guess; the loops below settle r on the exact integer floor.
  // For 2.0, x is 2^33 and r is 92681; the remainder 166831 exceeds r, so the result rounds up to
  // 92682.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (r * r > x) --r;
  while ((r + 1) * (r + 1) <= x) ++r;
  // Round half up: x above r^2 + r means the root lies past r + 0.5.
  if (x - r * r > r) ++r;
  return static_cast<uint32_t>(r);
}

// ---------------------------------------------------------------------------------------------
// Integer angles

const uint8_t* MATH_atanbytes() { return tables().atanBytes; }
const uint16_t* MATH_atanwords() { return tables().atanWords; }
const int32_t* MATH_quartersine() { return tables().quarterSine; }

// Folds the vector into the first octant, looks up the angle there and unfolds it as base plus or
// minus value. For y = 2, x = 1 the swap sets base to 256 and negate; the ratio 1/2 reads entry
// 128, which is 76, giving 180. The zero vector gives 128.
int32_t MATH_iatan2(int32_t y, int32_t x) {
  int32_t base = 0;
  bool negate = false;
  // Magnitudes as unsigned so that the most negative integer has one too.
  uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  if (x < 0) {
    ux = 0u - ux;
    negate = true;
    base = 512;
  }
  if (y < 0) {
    uy = 0u - uy;
    negate = !negate;
    // Mirroring across the x axis negates the whole angle, so both base and the sign of value
    // flip.
    base = -base;
  }
  if (uy > ux) {
    const uint32_t t = uy;
    uy = ux;
    ux = t;
    base += negate ? -256 : 256;
    negate = !negate;
  }
  int32_t value;
  // Equal magnitudes are settled first: the 32-bit fraction below would overflow to 0, and two
  // zeros would divide by zero. Past this point ux is greater than uy, hence non-zero.
  if (uy == ux) {
    value = 128;
  } else {
    uint32_t index;
    // Both branches round the ratio to the nearest 256th. A ratio just under 1 can round to index
    // 256, the table's last entry.
    if (uy >= (1u << 23)) {
      const uint32_t f = static_cast<uint32_t>((uint64_t(uy) << 32) / ux);
      index = (f >> 24) + ((f >> 23) & 1);
    } else {
      index = static_cast<uint32_t>((uint64_t(uy) * 256 + ux / 2) / ux);
    }
    value = tables().atanBytes[index];
  }
  return negate ? base - value : base + value;
}

int32_t MATH_iatan2_16(int32_t y, int32_t x) {
  uint32_t ax = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  uint32_t ay = y < 0 ? 0u - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
  // Bit 1 marks negative x and bit 2 negative y; bit 0 is set below when y has the larger
  // magnitude.
  int octant = (x < 0 ? 2 : 0) | (y < 0 ? 4 : 0);
  int32_t r;
  if (ax == ay) {
    r = 8192;
  } else {
    uint32_t f;
    if (ax < ay) {
      octant |= 1;
      f = static_cast<uint32_t>((uint64_t(ax) << 32) / ay);
    } else {
      f = static_cast<uint32_t>((uint64_t(ay) << 32) / ax);
    }
    const uint16_t* t = tables().atanWords;
    // The top 8 bits of the fraction choose the entry and the next 16 interpolate towards the
    // following one. As f is below 1, i + 1 is at most 256.
    const uint32_t i = f >> 24;
    const int32_t d = int32_t(t[i + 1]) - int32_t(t[i]);
    r = int32_t(t[i]) + ((d * int32_t((f >> 8) & 0xFFFF)) >> 16);
  }
  // Unfolds the first-octant angle. For y = 2 the ratio 1/2 gives r = 4836: with x = 1 that is
  // octant 1 and 16384 - 4836 = 11548, with x = -1 octant 3 and 4836 + 16384 = 21220.
  switch (octant) {
    case 0: return r;
    case 1: return 16384 - r;
    case 2: return 32768 - r;
    case 3: return r + 16384;
    case 4: return -r;
    case 5: return r - 16384;
    case 6: return r - 32768;
    default: return -r - 16384;
  }
}

int32_t MATH_isin1024(int32_t a) {
  const int32_t* s = tables().quarterSine;
  const int32_t i = a & 255;
  // Bits 8 and 9 are the quadrant, so any integer wraps to one turn, negatives included: -1 gives
  // quadrant 3 with i = 255 and reads -s[1].
  switch ((a >> 8) & 3) {
    case 0: return s[i];
    case 1: return s[256 - i];
    case 2: return -s[i];
    default: return -s[256 - i];
  }
}

// The quarter turn is added unsigned so that angles near INT32_MAX wrap instead of overflowing.
int32_t MATH_icos1024(int32_t a) { return MATH_isin1024(static_cast<int32_t>(static_cast<uint32_t>(a) + 256)); }

int32_t MATH_isin(int32_t a) {
  // First-order interpolation: sine of the coarse angle plus cosine times the remainder in
  // radians. For a = 32, step is 25735 and (16384 * 25735) >> 21 adds 201. The cosine is shifted
  // down by 2 first because the full product would not fit 32 bits.
  const int32_t step = ((a & 63) * 411774) >> 9;
  return MATH_isin1024(a >> 6) + (((MATH_icos1024(a >> 6) >> 2) * step) >> 21);
}

int32_t MATH_icos(int32_t a) {
  const int32_t step = ((a & 63) * 411774) >> 9;
  // The slope of the cosine is minus the sine, hence the negation before the shift.
  return MATH_icos1024(a >> 6) + (((-MATH_isin1024(a >> 6) >> 2) * step) >> 21);
}

// ---------------------------------------------------------------------------------------------
// Vectors

const tVector3* VEC3_add(const tVector3* a, const tVector3* b, tVector3* out) {
  *out = {a->x + b->x, a->y + b->y, a->z + b->z};
  // Returns the element after a, so a caller can walk an array. The braced value is complete
  // before it is stored, so out may be a or b; the subtraction and cross product work alike.
  return a + 1;
}

const tVector3* VEC3_sub(const tVector3* a, const tVector3* b, tVector3* out) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
  return a + 1;
}

const tVector3* VEC3_cross(const tVector3* a, const tVector3* b, tVector3* out) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  return a + 1;
}

void VEC3_crossnormal(const tVector3* a, const tVector3* b, tVector3* out) {
  tVector3 c;
  VEC3_cross(a, b, &c);
  // Parallel inputs have a zero cross product and so give the zero vector.
  VEC3_normalize(&c, out);
}

void VEC3_normalize(const tVector3* src, tVector3* dst) {
  // The length comes from squares, so a vector whose squares all underflow also counts as zero.
  const float length = VEC3_length(src);
  // No direction to give: the zero vector back rather than infinities that spread through a frame.
  if (length == 0.0f) {
    *dst = {0.0f, 0.0f, 0.0f};
    return;
  }
  const float k = 1.0f / length;
  *dst = {src->x * k, src->y * k, src->z * k};
}

// A negative length reverses the direction; a zero vector stays zero whatever the length.
void VEC3_setlength(const tVector3* v, float length, tVector3* out) {
  tVector3 n;
  VEC3_normalize(v, &n);
  *out = {n.x * length, n.y * length, n.z * length};
}

float VEC3_dot(const tVector3* a, const tVector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void VEC3_dotarray(int32_t count, const tVector3* vectors, const tVector3* v, float* out) {
  // The same sum as VEC3_dot, written out: a call per element costs more than the products.
  const tVector3 w = *v;
  for (int32_t i = 0; i < count; ++i) out[i] = vectors[i].x * w.x + vectors[i].y * w.y + vectors[i].z * w.z;
}

float VEC3_length(const tVector3* v) { return std::sqrt(VEC3_dot(v, v)); }

float VEC3_distance(const tVector3* a, const tVector3* b) {
  tVector3 d;
  VEC3_sub(b, a, &d);
  return VEC3_length(&d);
}

// The result lies between 0 and 0.5, without a sense of rotation. A zero vector makes the dot
// product 0, which reads as a quarter turn.
float VEC3_angle(const tVector3* a, const tVector3* b) {
  tVector3 na, nb;
  VEC3_normalize(a, &na);
  VEC3_normalize(b, &nb);
  return std::acos(VEC3_dot(&na, &nb)) * kInvTwoPi;
}

void VEC3_addarray(int32_t count, const tVector3* vectors, const tVector3* v, tVector3* out) {
  // v is read again for every element, so it must not lie inside out; out may be the input array
  // itself. VEC3_subarray has the same rule.
  for (int32_t i = 0; i < count; ++i) VEC3_add(&vectors[i], v, &out[i]);
}

void VEC3_subarray(int32_t count, const tVector3* vectors, const tVector3* v, tVector3* out) {
  for (int32_t i = 0; i < count; ++i) VEC3_sub(&vectors[i], v, &out[i]);
}

void VEC3_scalearray(int32_t count, const tVector3* vectors, float s, tVector3* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = {vectors[i].x * s, vectors[i].y * s, vectors[i].z * s};
}

const tVector3* VEC3_mulmatrix(const tVector3* v, const tMatrix3* m, tVector3* out) {
  // The copy lets out be v itself.
  const tVector3 p = *v;
  const auto& a = m->m;
  *out = {p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0], p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1],
          p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2]};
  return v + 1;
}

// ---------------------------------------------------------------------------------------------
// Matrices

void MATRIX_mult(const tMatrix3* a, const tMatrix3* b, tMatrix3* out) {
  // Both inputs are copied because out may be either, and the loop would otherwise read elements
  // it had already replaced. With row vectors the product applies a first, then b.
  const tMatrix3 x = *a, y = *b;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out->m[r][c] = x.m[r][0] * y.m[0][c] + x.m[r][1] * y.m[1][c] + x.m[r][2] * y.m[2][c];
}

void MATRIX_transpose(const tMatrix3* src, tMatrix3* dst) {
  const tMatrix3 s = *src;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) dst->m[r][c] = s.m[c][r];
}

void MATRIX_scale(const tMatrix3* src, const tVector3* s, tMatrix3* dst) {
  // Scales whole rows, which for row vectors stretches a point along its own axes before the
  // matrix turns it.
  const float k[3] = {s->x, s->y, s->z};
  const tMatrix3 m = *src;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) dst->m[r][c] = m.m[r][c] * k[r];
}

void MATRIX_rotx(tMatrix3* out, float turns) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  *out = {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

void MATRIX_roty(tMatrix3* out, float turns) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  *out = {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

void MATRIX_rotz(tMatrix3* out, float turns) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  *out = {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

void MATRIX_rotaxis(const tVector3* axis, float turns, tMatrix3* out) {
  // No turn gives an exact identity without looking at the axis. Any other turn needs a non-zero
  // axis: a zero one would leave only the cosine on the diagonal.
  if (turns == 0.0f) {
    *out = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return;
  }
  tVector3 n;
  VEC3_normalize(axis, &n);
  // The axis-angle formula laid out for row vectors; with the axis (1,0,0) it reduces to the
  // matrix of MATRIX_rotx.
  const float c = MATH_cos(turns), s = MATH_sin(turns), t = 1.0f - c;
  const float x = n.x, y = n.y, z = n.z;
  *out = {{{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
           {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
           {t * x * z + s * y, t * y * z - s * x, t * z * z + c}}};
}

namespace {
// dst rows (i, j) = (c*ri + s*rj, c*rj - s*ri), the third row kept.
void rotateRows(const tMatrix3* src, float turns, tMatrix3* dst, int i, int j) {
  const float c = MATH_cos(turns), s = MATH_sin(turns);
  // Each new row needs both old ones, so they are read from a copy; dst may be src.
  const tMatrix3 m = *src;
  *dst = m;
  for (int k = 0; k < 3; ++k) {
    dst->m[i][k] = c * m.m[i][k] + s * m.m[j][k];
    dst->m[j][k] = c * m.m[j][k] - s * m.m[i][k];
  }
}
}  // namespace

void MATRIX_rotatex(const tMatrix3* src, float turns, tMatrix3* dst) { rotateRows(src, turns, dst, 1, 2); }
// Row 0 = c*row0 - s*row2, row 2 = c*row2 + s*row0: the same pair turned the other way.
void MATRIX_rotatey(const tMatrix3* src, float turns, tMatrix3* dst) { rotateRows(src, turns, dst, 2, 0); }
void MATRIX_rotatez(const tMatrix3* src, float turns, tMatrix3* dst) { rotateRows(src, turns, dst, 0, 1); }

// Each step multiplies from the left, so a row vector is turned about z first, then y, then x.
// MATRIX_toangles and QUAT_fromangles depend on this order.
void MATRIX_fromangles(float ax, float ay, float az, tMatrix3* out) {
  MATRIX_rotx(out, ax);
  MATRIX_rotatey(out, ay, out);
  MATRIX_rotatez(out, az, out);
}

void MATRIX_toangles(const tMatrix3* m, float* ax, float* ay, float* az) {
  const auto& a = m->m;
  // A rounded rotation can carry |m20| a hair above 1: treat that as straight up or down rather
  // than taking the root of a negative number.
  float cb2 = 1.0f - a[2][0] * a[2][0];
  if (cb2 < 0.0f) cb2 = 0.0f;
  // In the product built by MATRIX_fromangles, row 2 is (sin y, -cos y sin x, cos y cos x), so
  // this is the size of cos y. Taking it as positive confines y to a quarter turn either side of
  // zero; other inputs come back as an equivalent triple.
  const float cb = std::sqrt(cb2);
  float x, z;
  if (cb != 0.0f) {
    x = -MATH_atan2(a[2][1] / cb, a[2][2] / cb);
    z = -MATH_atan2(a[1][0] / cb, a[0][0] / cb);
  } else {
    // With y straight up or down, x and z turn about the same line and cannot be told apart. z is
    // set to zero and x carries the whole turn.
    x = -MATH_atan2(-a[1][2], a[1][1]);
    z = -MATH_atan2(0.0f, 1.0f);
  }
  float y = -MATH_atan2(-a[2][0], cb);
  // Negative angles move up by a full turn: -0.25 becomes 0.75.
  if (x < 0.0f) x += 1.0f;
  if (y < 0.0f) y += 1.0f;
  if (z < 0.0f) z += 1.0f;
  *ax = x;
  *ay = y;
  *az = z;
}

namespace {
// Round to nearest into the low bits of a word; a non-finite angle packs as 0.
uint32_t packUnits(float units) {
  const float r = std::nearbyint(units);
  // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
  if (!(r > -4096.0f && r < 4096.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(r));
}
}  // namespace

void MATRIX_packangles(const tMatrix3* m, uint32_t* out) {
  float ax, ay, az;
  MATRIX_toangles(m, &ax, &ay, &az);
  // An angle just under a full turn can round to 2048, one past its field. The shift drops that
  // bit here, and the masks below do so for the other two, so it wraps to 0.
  const uint32_t a = packUnits(ax * 2048.0f);
  const uint32_t b = packUnits(ay * 2048.0f);
  const uint32_t c = packUnits(az * 1024.0f);
  *out = (a << 21) | ((b << 10) & 0x1FFFFFu) | (c & 0x3FFu);
}

void MATRIX_unpackangles(uint32_t word, tMatrix3* out) {
  // The factors lie a few units in the last place below 1/2048 and 1/1024. Giving them as bit
  // patterns fixes them exactly; another rounding would change the low bits of unpacked matrices.
  const float k11 = std::bit_cast<float>(0x39FFFFF7u);
  const float k10 = std::bit_cast<float>(0x3A7FFFF7u);
  MATRIX_fromangles(static_cast<float>(word >> 21) * k11, static_cast<float>((word >> 10) & 0x7FF) * k11,
                    static_cast<float>(word & 0x3FF) * k10, out);
}

// ---------------------------------------------------------------------------------------------
// Quaternions

void QUAT_tomatrix(const tQuat* q, tMatrix3* out) {
  // Expects a unit quaternion; nothing here normalizes it, and another length would scale or skew
  // the result.
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = {{{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w},
           {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w},
           {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}}};
}

void QUAT_frommatrix(const tMatrix3* mat, tQuat* out) {
  const auto& m = mat->m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    // r is twice w, so k is 1 / (4w). The identity has trace 3, giving r = 2 and w = 1.
    const float r = std::sqrt(trace + 1.0f), k = 0.5f / r;
    *out = {(m[2][1] - m[1][2]) * k, (m[0][2] - m[2][0]) * k, (m[1][0] - m[0][1]) * k, r / 2};
    return;
  }
  // A matrix that is not quite a rotation can bring the root to zero; the other components then
  // become 0 instead of infinite.
  auto half = [](float r) { return r != 0.0f ? 0.5f / r : 0.0f; };
  // Without a positive trace w may be near zero, so the component with the largest diagonal entry
  // is found first and used as divisor. A half turn about z has the diagonal -1, -1, 1, so r = 2
  // and z = 1.
  if (m[2][2] > m[0][0] && m[2][2] > m[1][1]) {
    const float r = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f), k = half(r);
    *out = {(m[2][0] + m[0][2]) * k, (m[2][1] + m[1][2]) * k, r / 2, (m[1][0] - m[0][1]) * k};
  } else if (m[1][1] > m[0][0]) {
    const float r = std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0f), k = half(r);
    *out = {(m[1][0] + m[0][1]) * k, r / 2, (m[2][1] + m[1][2]) * k, (m[0][2] - m[2][0]) * k};
  } else {
    const float r = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f), k = half(r);
    *out = {r / 2, (m[1][0] + m[0][1]) * k, (m[2][0] + m[0][2]) * k, (m[2][1] - m[1][2]) * k};
  }
}

void QUAT_toangles(const tQuat* q, float* ax, float* ay, float* az) {
  tMatrix3 m;
  QUAT_tomatrix(q, &m);
  MATRIX_toangles(&m, ax, ay, az);
}

// Half-angle products for the same z, y, x order as MATRIX_fromangles. The negative w is needed
// for QUAT_tomatrix to give the same matrix; three zero angles yield (0, 0, 0, -1), which is the
// identity.
void QUAT_fromangles(float ax, float ay, float az, tQuat* out) {
  const float sa = MATH_sin(ax / 2), ca = MATH_cos(ax / 2);
  const float sb = MATH_sin(ay / 2), cb = MATH_cos(ay / 2);
  const float sc = MATH_sin(az / 2), cc = MATH_cos(az / 2);
  *out = {sa * cb * cc + ca * sb * sc, ca * sb * cc - sa * cb * sc, sa * sb * cc + ca * cb * sc,
          sa * sb * sc - ca * cb * cc};
}

// ---------------------------------------------------------------------------------------------
// 64-bit integers

uint64_t INT64_umul(uint32_t a, uint32_t b) { return uint64_t(a) * b; }

int64_t INT64_mul(int32_t a, int32_t b) { return int64_t(a) * b; }

uint64_t INT64_udiv(uint64_t value, uint32_t divisor) {
  // Long division in binary, starting with the high word as remainder, which must be below the
  // divisor for the quotient to fit. For 10 / 3 the last four steps bring in 1, 0, 1, 0 and yield
  // quotient bits 0, 0, 1, 1. The 64-bit remainder has room for the bit shifted out of 32.
  uint64_t rem = value >> 32;
  uint32_t low = static_cast<uint32_t>(value), quotient = 0;
  for (int i = 0; i < 32; ++i) {
    rem = (rem << 1) | (low >> 31);
    low <<= 1;
    quotient <<= 1;
    if (rem >= divisor) {
      rem -= divisor;
      quotient |= 1;
    }
  }
  return quotient;
}

int64_t INT64_div(int64_t value, int32_t divisor) {
  // Magnitudes are taken unsigned so that the most negative values have one.
  const uint64_t mv = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const uint32_t md = divisor < 0 ? 0u - static_cast<uint32_t>(divisor) : static_cast<uint32_t>(divisor);
  // The magnitude is read as a signed 32-bit number, so it must stay below 2^31. The sign is
  // applied afterwards, which truncates towards zero: -7 / 2 gives -3.
  const int64_t q = static_cast<int64_t>(static_cast<int32_t>(INT64_udiv(mv, md)));
  return ((value < 0) != (divisor < 0)) ? -q : q;
}

// A zero divisor cancels the product and returns the value itself.
uint64_t INT64_umod(uint64_t value, uint32_t divisor) { return value - INT64_udiv(value, divisor) * divisor; }

int64_t INT64_mod(int64_t value, int32_t divisor) {
  // The remainder takes the dividend's sign: -7 mod 2 is -7 + 6 = -1. Unsigned arithmetic keeps
  // the intermediate steps free of signed overflow.
  return static_cast<int64_t>(static_cast<uint64_t>(value) -
                              static_cast<uint64_t>(INT64_div(value, divisor)) * static_cast<uint64_t>(int64_t(divisor)));
}

int64_t INT64_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The most negative value wraps to itself.
int64_t INT64_neg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

// The count is taken modulo 64, since a shift by the full width is undefined in C++; 64 therefore
// shifts by nothing.
uint64_t INT64_shl(uint64_t value, uint32_t count) { return value << (count & 63); }
uint64_t INT64_shr(uint64_t value, uint32_t count) { return value >> (count & 63); }
int64_t INT64_sar(int64_t value, uint32_t count) { return value >> (count & 63); }

int64_t INT64_fromint(int32_t value, uint32_t count) {
  return static_cast<int64_t>(static_cast<uint64_t>(int64_t(value)) << (count & 63));
}

// ---------------------------------------------------------------------------------------------
// SSE control

void MATH_initsse() {
#if defined(__x86_64__) || defined(__i386__)
  const tCpuFeatures cpu = TRANSFORM_cpufeatures();
  if (!cpu.sse) return;
  uint32_t control = 0x9F80;  // all exceptions masked, flush to zero
  if (cpu.sse2) {
    // Denormals-are-zero only where the processor's MXCSR mask admits it; writing an unsupported
    // bit would fault.
    alignas(16) unsigned char area[512];
    // FXSAVE needs a 512-byte area on a 16-byte boundary. Clearing it first makes a mask the
    // processor does not write read as zero.
    std::memset(area, 0, sizeof area);
    __asm__ volatile("fxsave %0" : "=m"(area));
    uint32_t mask;
    std::memcpy(&mask, area + 28, 4);
    // A zero mask stands for the default, which has bit 0x40 clear, so denormals-are-zero stays
    // off.
    if (mask == 0) mask = 0xFFBF;
    if (mask & 0x40) control = 0x9FC0;
  }
  // Replaces the whole register for this thread: rounding returns to nearest and pending exception
  // flags are cleared.
  _mm_setcsr(control);
#endif
}
