// The small vector steps the cameras and their handlers share: sums, scales and car space (x along
// a matrix's right row, y up, z forward) turned into the world. Single precision.
#pragma once
#include "platform/math.h"

namespace camvec {

inline tVector3 Add(const tVector3& a, const tVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline tVector3 Scale(const tVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline tVector3 ToWorld(const tVector3& local, const tMatrix3& rows) {
  tVector3 out;
  VEC3_mulmatrix(&local, &rows, &out);
  return out;
}

}  // namespace camvec
