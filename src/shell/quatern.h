// Orientations as quaternions and rotation matrices, both ways, and blends between two of them.
// Two families: a fixed-point one on the compact tQuat16 and 16.16 matrices (animation key tracks,
// replay and network car states) that uses integer arithmetic only, and a float one on tQuat and
// tMatrix3 (blending bodies towards a target, cleaning a drifted matrix). Matrices hold the body
// axes as rows and vectors are row vectors, so these matrices are the transposes of the column
// convention's. Pure functions over caller-owned records; an output may be one of the inputs.
#pragma once
#include <cstdint>

#include "platform/math.h"

// 2.14 fixed point: 1.0 = 0x4000. Stored in replays and car-state packets in this order.
struct tQuat16 {
  int16_t x, y, z, w;
};

// 16.16 fixed point (1.0 = 0x10000); element (r, c) is m[3r + c].
struct tFixMatrix3 {
  int32_t m[9];
};

struct tFixVector3 {
  int32_t x, y, z;
};

static_assert(sizeof(tQuat16) == 8 && sizeof(tFixMatrix3) == 36 && sizeof(tFixVector3) == 12 && sizeof(tQuat) == 16);

// Fixed blends take t in 0..0x10000 (1.0): 0 gives a exactly, 0x10000 gives b exactly.
constexpr uint32_t kQuatFixedOne = 0x10000;

// ---- Fixed point ----
void Quatern_FixedToMatrix(const tQuat16* q, tFixMatrix3* out);
void Quatern_FixedFromMatrix(const tFixMatrix3* m, tQuat16* out);
// Componentwise, neither normalised nor sign-aligned: q and -q blend to about zero.
void Quatern_LerpFixed(const tQuat16* a, const tQuat16* b, uint32_t t, tQuat16* out);
void Quatern_LerpFixedWithPosition(const tQuat16* a, const tQuat16* b, const tFixVector3* pa,
                                   const tFixVector3* pb, uint32_t t, tQuat16* out, tFixVector3* outPosition);
// Negates b in place when -b lies nearer to a; measures that differ only in their low 14 bits
// leave b as it is.
void Quatern_AlignFixed(const tQuat16* a, tQuat16* b);
void Quatern_LerpFixedMatrix(const tFixMatrix3* a, const tFixMatrix3* b, uint32_t t, tFixMatrix3* out);

// ---- Float ----
tMatrix3* Quatern_ToMatrix(const tQuat* q, tMatrix3* out);  // q is used as it is, not normalised
void Quatern_FromMatrix(const tMatrix3* m, tQuat* out);
void Quatern_Lerp(const tQuat* a, const tQuat* b, float t, tQuat* out);
void Quatern_LerpWithPosition(const tQuat* a, const tQuat* b, const tVector3* pa, const tVector3* pb, float t,
                              tQuat* out, tVector3* outPosition);
void Quatern_Align(const tQuat* a, tQuat* b);
// Takes the shorter way (a negated copy of b when a . b < 0); nearly equal orientations
// (1 - cosine no more than 0.0001) blend linearly. Not renormalised.
void Quatern_Slerp(const tQuat* a, const tQuat* b, float t, tQuat* out);
void Quatern_SlerpMatrixAligned(const tMatrix3* a, const tMatrix3* b, float t, tMatrix3* out);
tMatrix3* Quatern_SlerpMatrix(const tMatrix3* a, const tMatrix3* b, float t, tMatrix3* out);
void Quatern_LerpMatrix(const tMatrix3* a, const tMatrix3* b, float t, tMatrix3* out);
// Removes the drift that repeated small turns leave: m = m (m^T m)^(-1/2), by nine terms of the
// binomial series. Every caller passes order 10; it always runs the nine terms.
void Quatern_Orthonormalize(tMatrix3* m, int32_t order);
// Each row to unit length (a zero row stays zero); the rows are not made orthogonal.
void Quatern_NormalizeRows(const tMatrix3* in, tMatrix3* out);
// A quarter turn of the frame about its row-0 axis: row 1 = old row 2, row 2 = -old row 1.
tMatrix3* Quatern_TurnRowsQuarter(tMatrix3* m);
