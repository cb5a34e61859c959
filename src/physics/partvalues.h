// Reading a part's physics values the way the parameter build and its range checks take them:
// values numbered from 1, whole numbers to the nearest (halves to even) or truncated, and ranges
// that a value that is not a number never meets.
#pragma once
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "cars/parts.h"

namespace psimvalues {

inline float Val(const tPartInfo* part, int k) { return part->mPhysValues[k - 1]; }
inline float Mass(const tPartInfo* part) { return part->mPhys[3]; }
inline float Duty(const tPartInfo* part) { return part->mPhys[4]; }

// Inclusive; NaN fails.
inline bool In(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Whole numbers out of catalogue values that may be anything: NaN gives 0 and out-of-range values
// saturate, so a stored field never comes from an undefined conversion.
inline int32_t Saturate(float r) {
  if (std::isnan(r)) return 0;
  if (r >= 2147483520.0f) return INT32_MAX;
  if (r <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(r);
}
inline int32_t Trunc(float v) { return Saturate(std::trunc(v)); }
inline int32_t Nint(float v) { return Saturate(std::nearbyint(v)); }
// The value to the nearest whole number lies in a..b.
inline bool IntIn(float v, int32_t a, int32_t b) {
  const float r = std::nearbyint(v);
  return r >= static_cast<float>(a) && r <= static_cast<float>(b);
}
// A duty class that is one of the four.
inline bool DutyOk(const tPartInfo* part) { return IntIn(Duty(part), 0, 3); }
// A material code 0..9 without the codes given.
inline bool MaterialOk(float v, std::initializer_list<int32_t> excluded) {
  if (!IntIn(v, 0, 9)) return false;
  for (int32_t e : excluded)
    if (Nint(v) == e) return false;
  return true;
}

}  // namespace psimvalues
