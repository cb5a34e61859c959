// Lane queries on the track's road slices: slice arithmetic on a ring or a point-to-point course,
// and the lanes of a slice from its lane widths, extra lanes and lane mask (the track's slice
// table). Lanes are numbered 0..13 across the road: 7 + r is the r-th lane right of the centre
// line, 6 - l the l-th lane left of it.
#pragma once
#include <cstdint>

// s + n on the loaded track: wrapped once on a ring, kept within 0..count - 1 point to point.
int32_t AiSlice_Offset(int32_t s, int32_t n);
// The lane (0..13) under a lateral offset (m, positive right) at slice s; 7 or 6 for a slice the
// track lacks or a lane width of 0.
int32_t AiSlice_LaneFromOffset(int32_t s, float offset);
// The lateral offset of a lane at slice s: its centre, or for the outermost lane of a side its
// inner edge moved `margin` towards the centre line. 0 for a slice the track lacks.
float AiSlice_LaneOffset(int32_t lane, int32_t s, float margin);
// The lane's bit in the slice's lane mask; false for a slice the track lacks.
bool AiSlice_IsLaneMarked(int32_t s, int32_t lane);
