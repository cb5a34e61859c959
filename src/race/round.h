// The race's one rounding of single-precision results to whole numbers: to the nearest, halves to
// the even neighbour, as the race's float-to-integer conversions have always rounded. Every
// "rounded" value of the race rules, the HUD's time gap and the results goes through it, so that
// all machines of an online race agree to the tick.
#pragma once
#include <cmath>
#include <cstdint>

inline int32_t Race_Round(float value) { return static_cast<int32_t>(std::lrintf(value)); }
