#include "slicegen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTopSpeed = 55.0f;   // m/s on the straights
constexpr float kLowSpeed = 12.0f;
constexpr float kCornering = 7.0f;   // m/s^2 of lateral acceleration a bend is taken at
constexpr float kBraking = 5.0f;     // m/s^2 of braking ahead of a bend
constexpr float kAccel = 3.0f;       // m/s^2 a car gains out of a bend, to find its braking point
constexpr int kLineLead = 12;        // slices either side the driving line looks at
constexpr int kCoastSlices = 3;      // lifted before the braking starts

float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const tVector3& v) { return std::sqrt(Dot(v, v)); }

// The code of cell c (c..c+1 m out) on a side whose road edge lies `edge` m from the centre line.
uint8_t CellCode(int c, float edge) {
  const float from = static_cast<float>(c), to = from + 1.0f;
  if (to <= edge - 1.0f) return kCellP;
  if (from < edge) return kCellS;
  if (from < edge + 3.0f) return kCellO;
  return kCellU;
}

}  // namespace

tSliceData SliceGen_Make(const std::vector<tTrackSlice>& slices) {
  tSliceData out;
  const int n = static_cast<int>(slices.size());
  out.records.assign(static_cast<size_t>(n), AiSlice_tInfo{});
  if (n == 0) return out;
  auto at = [&](int i) -> const tTrackSlice& { return slices[static_cast<size_t>(((i % n) + n) % n)]; };
  auto wrap = [&](int i) { return ((i % n) + n) % n; };

  // Bend speeds from the radius: the heading change across a slice against its length.
  std::vector<float> step(static_cast<size_t>(n)), bend(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    step[i] = std::max(Length(Sub(at(i + 1).position, at(i).position)), 0.1f);
    const float turn = std::fabs(Dot(at(i).right, Sub(at(i + 1).forward, at(i - 1).forward))) / 2.0f;
    const float radius = turn > 1e-5f ? step[i] / turn : 1e9f;
    bend[i] = std::clamp(std::sqrt(kCornering * radius), kLowSpeed, kTopSpeed);
  }
  // Slower into the bends: a speed no higher than what brakes down to the next slices' speeds,
  // walking against each direction (twice round, for a ring).
  std::vector<float> f = bend, b = bend;
  for (int k = 2 * n - 1; k >= 0; --k) {
    const int i = k % n;
    f[i] = std::min(f[i], std::sqrt(f[wrap(i + 1)] * f[wrap(i + 1)] + 2.0f * kBraking * step[i]));
  }
  for (int k = 0; k < 2 * n; ++k) {
    const int i = k % n;
    b[i] = std::min(b[i], std::sqrt(b[wrap(i - 1)] * b[wrap(i - 1)] + 2.0f * kBraking * step[wrap(i - 1)]));
  }

  for (int i = 0; i < n; ++i) {
    AiSlice_tInfo& r = out.records[i];
    const tTrackSlice& s = at(i);
    for (int c = 0; c < 32; ++c) {
      AiSlice_SetCellCode(&r, 0, c, CellCode(c, s.rightEdge - 0.5f));
      AiSlice_SetCellCode(&r, 1, c, CellCode(c, s.leftEdge - 0.5f));
    }
    r.speed[0] = static_cast<uint8_t>(std::lround(f[i]));
    r.speed[1] = static_cast<uint8_t>(std::lround(b[i]));
    // Toward the inside of the bend around the slice, whichever way it is driven; kept 2.5 m
    // inside the edges.
    const float room = std::max(std::min(s.rightEdge, s.leftEdge) - 3.0f, 0.0f);
    const float inside = Dot(s.right, Sub(at(i + kLineLead).forward, at(i - kLineLead).forward)) / 2.0f;
    r.waypoint[0] = r.waypoint[1] = std::round(std::clamp(8.0f * inside, -room, room) * 1000.0f) / 1000.0f;
  }
  // Coast just before the braking point, in each direction: where a car that left the last bend at
  // its speed, gaining kAccel, meets the speed that brakes down into the next one.
  std::vector<float> fa = bend, ba = bend;
  for (int k = 0; k < 2 * n; ++k) {
    const int i = k % n;
    fa[i] = std::min(fa[i], std::sqrt(fa[wrap(i - 1)] * fa[wrap(i - 1)] + 2.0f * kAccel * step[wrap(i - 1)]));
  }
  for (int k = 2 * n - 1; k >= 0; --k) {
    const int i = k % n;
    ba[i] = std::min(ba[i], std::sqrt(ba[wrap(i + 1)] * ba[wrap(i + 1)] + 2.0f * kAccel * step[i]));
  }
  for (int i = 0; i < n; ++i) {
    const bool fPoint = fa[i] < f[i] - 0.5f && fa[wrap(i + 1)] >= f[wrap(i + 1)] - 0.5f;
    const bool bPoint = ba[i] < b[i] - 0.5f && ba[wrap(i - 1)] >= b[wrap(i - 1)] - 0.5f;
    for (int k = 0; k < kCoastSlices; ++k) {
      if (fPoint) out.records[wrap(i - k)].flags |= kAiSliceFCoast;
      if (bPoint) out.records[wrap(i + k)].flags |= kAiSliceBCoast;
    }
  }
  // Traffic keeps off the stretch opposite the start, and off the start with its grid, where cars
  // stand still at the countdown; it turns back before either.
  out.traffic.max = 4;
  out.traffic.life = 600;
  out.traffic.numRanges = 3;
  out.traffic.start[0] = n / 2 - n / 16;
  out.traffic.end[0] = n / 2 + n / 16;
  out.traffic.start[1] = n - n / 16;
  out.traffic.end[1] = n - 1;
  out.traffic.start[2] = 0;
  out.traffic.end[2] = n / 16;
  return out;
}
