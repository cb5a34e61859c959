// The platform's math: vectors, 3x3 matrices, angles in turns, the race's reproducible random
// generator, integer angles through tables, 16.16 fixed point and 64-bit integer helpers.
// Float angles are in turns (1.0 is a full circle); integer angles use 1024 or 65536 units per
// turn. Points are row vectors multiplied from the left: x' = x*m00 + y*m10 + z*m20.
#pragma once
#include <cstdint>

struct tVector3 {
  float x, y, z;
};

struct tMatrix3 {
  float m[3][3];  // m[row][column], row 0 first
};

struct tTransform {
  tMatrix3 m;
  tVector3 t;
};

struct tQuat {
  float x, y, z, w;
};

static_assert(sizeof(tVector3) == 12 && sizeof(tMatrix3) == 36 && sizeof(tTransform) == 48);

// --- Random numbers: every peer and every replay seeds alike and draws the same sequence. ---
uint32_t MATH_rand();
// One step of the same generator over a state of one's own (six words).
uint32_t MATH_randstep(uint32_t state[6]);
void MATH_srand(uint32_t seed);
float MATH_randfloat();  // [0, 1) in steps of 1/65536

// --- Scalars ---
int32_t MATH_clamp(int32_t value, int32_t low, int32_t high);
float MATH_sqrt(float x);
float MATH_sin(float turns);
float MATH_cos(float turns);
float MATH_tan(float turns);
void MATH_sincos(const float* turns, float* sine, float* cosine);
float MATH_atan2(float y, float x);  // turns in [-0.5, 0.5]
// Sign of the 2D cross product tells on which side of a->b the point c lies; each point is x, y.
int32_t MATH_orient2d(const float* a, const float* b, const float* c);
int32_t MATH_fixdiv(int32_t a, int32_t b);  // 16.16 quotient; 0 when b is 0
int32_t MATH_fixdiv64(int32_t a, int32_t b);
uint32_t MATH_fixsqrt(uint32_t a);  // 16.16 root of a 16.16 value, rounded to nearest

// --- Integer angles ---
int32_t MATH_iatan2(int32_t y, int32_t x);     // 1024ths of a turn, -512..512
int32_t MATH_iatan2_16(int32_t y, int32_t x);  // 65536ths of a turn, -32768..32768
int32_t MATH_isin1024(int32_t a);              // 16.16
int32_t MATH_icos1024(int32_t a);
int32_t MATH_isin(int32_t a);  // a in 65536ths of a turn, interpolated
int32_t MATH_icos(int32_t a);

// The tables behind the integer angles, for checking their rules.
const uint8_t* MATH_atanbytes();    // 257 entries
const uint16_t* MATH_atanwords();   // 258 entries, the last 0
const int32_t* MATH_quartersine();  // 257 entries

// --- Vectors ---
const tVector3* VEC3_add(const tVector3* a, const tVector3* b, tVector3* out);
const tVector3* VEC3_sub(const tVector3* a, const tVector3* b, tVector3* out);
const tVector3* VEC3_cross(const tVector3* a, const tVector3* b, tVector3* out);
void VEC3_crossnormal(const tVector3* a, const tVector3* b, tVector3* out);
void VEC3_normalize(const tVector3* src, tVector3* dst);  // a zero vector gives the zero vector
void VEC3_setlength(const tVector3* v, float length, tVector3* out);
float VEC3_dot(const tVector3* a, const tVector3* b);
void VEC3_dotarray(int32_t count, const tVector3* vectors, const tVector3* v, float* out);
float VEC3_length(const tVector3* v);
float VEC3_distance(const tVector3* a, const tVector3* b);
float VEC3_angle(const tVector3* a, const tVector3* b);  // turns
void VEC3_addarray(int32_t count, const tVector3* vectors, const tVector3* v, tVector3* out);
void VEC3_subarray(int32_t count, const tVector3* vectors, const tVector3* v, tVector3* out);
void VEC3_scalearray(int32_t count, const tVector3* vectors, float s, tVector3* out);
const tVector3* VEC3_mulmatrix(const tVector3* v, const tMatrix3* m, tVector3* out);

// --- Matrices (an output may also be an input) ---
void MATRIX_mult(const tMatrix3* a, const tMatrix3* b, tMatrix3* out);
void MATRIX_transpose(const tMatrix3* src, tMatrix3* dst);
void MATRIX_scale(const tMatrix3* src, const tVector3* s, tMatrix3* dst);
void MATRIX_rotx(tMatrix3* out, float turns);
void MATRIX_roty(tMatrix3* out, float turns);
void MATRIX_rotz(tMatrix3* out, float turns);
void MATRIX_rotaxis(const tVector3* axis, float turns, tMatrix3* out);
void MATRIX_rotatex(const tMatrix3* src, float turns, tMatrix3* dst);  // rotx(turns) x src
void MATRIX_rotatey(const tMatrix3* src, float turns, tMatrix3* dst);
void MATRIX_rotatez(const tMatrix3* src, float turns, tMatrix3* dst);
void MATRIX_fromangles(float ax, float ay, float az, tMatrix3* out);  // Rz x Ry x Rx
void MATRIX_toangles(const tMatrix3* m, float* ax, float* ay, float* az);  // each in [0, 1)
// The 32-bit orientation of network records: 11 bits x, 11 bits y, 10 bits z.
void MATRIX_packangles(const tMatrix3* m, uint32_t* out);
void MATRIX_unpackangles(uint32_t word, tMatrix3* out);

// --- Quaternions ---
void QUAT_tomatrix(const tQuat* q, tMatrix3* out);
void QUAT_frommatrix(const tMatrix3* m, tQuat* out);
void QUAT_toangles(const tQuat* q, float* ax, float* ay, float* az);
void QUAT_fromangles(float ax, float ay, float az, tQuat* out);

// --- 64-bit integers ---
uint64_t INT64_umul(uint32_t a, uint32_t b);
int64_t INT64_mul(int32_t a, int32_t b);
// Quotients come from 32 shift-and-subtract steps: they must fit 32 bits, and a zero divisor
// gives all ones rather than a trap.
uint64_t INT64_udiv(uint64_t value, uint32_t divisor);
int64_t INT64_div(int64_t value, int32_t divisor);
uint64_t INT64_umod(uint64_t value, uint32_t divisor);
int64_t INT64_mod(int64_t value, int32_t divisor);
int64_t INT64_add(int64_t a, int64_t b);
int64_t INT64_neg(int64_t a);
uint64_t INT64_shl(uint64_t value, uint32_t count);
uint64_t INT64_shr(uint64_t value, uint32_t count);
int64_t INT64_sar(int64_t value, uint32_t count);
int64_t INT64_fromint(int32_t value, uint32_t count);

// Sets the calling thread's SSE control for simulation and transforms: exceptions masked, flush
// to zero, and denormal inputs read as zero where the processor has it. Every thread that runs
// simulation or transforms calls it once.
void MATH_initsse();
