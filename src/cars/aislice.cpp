#include "cars/aislice.h"

#include <algorithm>
#include <cmath>

#include "shell/gmesetup.h"
#include "track/frd.h"

namespace {

bool PointToPoint() { return GmeSetup_Get32(kRsPointToPoint) != 0; }

// The slice record of s: wrapped (repeatedly) on a ring, clamped point to point.
const tTrackSlice* SliceOf(int32_t s) {
  const int32_t count = Track_SliceCount();
  if (count <= 0) return nullptr;
  s = PointToPoint() ? std::clamp(s, 0, count - 1) : ((s % count) + count) % count;
  return Track_GetSlice(s);
}

int32_t Nearest(float x) { return static_cast<int32_t>(std::nearbyint(x)); }

}  // namespace

int32_t AiSlice_Offset(int32_t s, int32_t n) {
  const int32_t count = Track_SliceCount();
  const int32_t r = s + n;
  if (count <= 0) return r;
  if (PointToPoint()) return std::clamp(r, 0, count - 1);
  if (n < 0 && r < 0) return r + count;
  if (n >= 0 && r >= count) return r - count;
  return r;
}

int32_t AiSlice_LaneFromOffset(int32_t s, float offset) {
  const tTrackSlice* slice = SliceOf(s);
  if (offset >= 0.0f) {
    const float w = slice ? slice->rightLaneWidth : 0.0f;
    if (!(w > 0.0f)) return 7;
    return std::clamp(7 + Nearest((offset - w / 2) / w), 0, 13);
  }
  const float w = slice ? slice->leftLaneWidth : 0.0f;
  if (!(w > 0.0f)) return 6;
  return std::clamp(6 + Nearest((offset + w / 2) / w), 0, 13);
}

float AiSlice_LaneOffset(int32_t lane, int32_t s, float margin) {
  const tTrackSlice* slice = SliceOf(s);
  if (!slice) return 0.0f;
  lane = std::clamp(lane, 0, 13);
  const float wr = slice->rightLaneWidth, wl = slice->leftLaneWidth;
  if (lane >= 7) {
    const float inner = static_cast<float>(lane - 7) * wr;
    return lane == 7 + slice->rightLanes ? inner - margin : inner + wr / 2;
  }
  const float inner = static_cast<float>(lane - 6) * wl;
  return lane == 6 - slice->leftLanes ? margin + inner : inner - wl / 2;
}

bool AiSlice_IsLaneMarked(int32_t s, int32_t lane) {
  const tTrackSlice* slice = SliceOf(s);
  if (!slice) return false;
  return (slice->laneMask >> (15 - std::clamp(lane + 1, 0, 15))) & 1u;
}
