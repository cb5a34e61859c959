// BM_CollidePass: one 32 Hz pass of the collision task on the demo oval for 12 car-sized bodies
// and 256 loose bodies of knock-over size crowded on the road, near enough that most have
// neighbours inside the pair tests' reach, against the object physics' step over the same bodies
// in the same run (the peer). Each pass starts from the same placed bodies, the copy made on both
// sides. Counters: "vs_step" is our time over the peer's (target at most 10), "frame_share" our
// time as a share of the 15.6 ms frame (target at most 0.1); medians of five.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "physics/newton.h"
#include "physics/psimsuspension.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "shell/sim.h"
#include "demo_oval.h"
#include "support/ratio.h"
#include "track/bwinit.h"
#include "track/bworld.h"
#include "track/bworldsm.h"
#include "track/collide.h"

namespace {

constexpr double kFrameSeconds = 0.0156;
constexpr int kCars = 12;
constexpr int kLoose = 256;

// A body on the road at (across, along) metres from slice 8's centre-line point.
bool Place(Newton_tObject* o, int32_t id, float mass, tVector3 half, float across, float along) {
  if (Newton_InitObjectShape(o, id, mass, half.x, half.y, half.z, kShapeBox, 2) != 0) return false;
  const tTrackSlice* s = Track_GetSlice(8);
  if (!s) return false;
  const tVector3 at = {s->position.x + s->right.x * across + s->forward.x * along, s->position.y,
                       s->position.z + s->right.z * across + s->forward.z * along};
  if (!Newton_PlaceOnSlice(o, 8, &at, kPlaceWorldPoint)) return false;
  o->collisionFlags = kCollideTrackObjects | kCollideWalls;
  Newton_StepObject(o);
  return true;
}

void BM_CollidePass(benchmark::State& state) {
  if (!LoadDemoOval()) {
    state.SkipWithError("the demo oval could not be loaded (build the demo first)");
    return;
  }
  PSimSuspension_Install();
  std::vector<Newton_tObject> placed(kCars + kLoose);
  bool ok = true;
  for (int i = 0; i < kCars; ++i)
    ok &= Place(&placed[i], i, 1200.0f, {0.9f, 0.65f, 2.2f}, -4.0f + 2.5f * static_cast<float>(i % 4),
                -12.0f + 5.0f * static_cast<float>(i / 4));
  // Sixteen rows of sixteen, 0.9 m apart: neighbours within each other's reach.
  for (int i = 0; i < kLoose; ++i) {
    Newton_tObject& o = placed[kCars + i];
    ok &= Place(&o, kNewtonObjectId, 25.0f, {0.25f, 0.4f, 0.25f}, -6.75f + 0.9f * static_cast<float>(i % 16),
                6.0f + 0.9f * static_cast<float>(i / 16));
    o.velocity = {static_cast<float>(i % 5) - 2.0f, 0.0f, static_cast<float>(i % 3) - 1.0f};
    o.movingTicks = static_cast<int16_t>(i % 2);
  }
  if (!ok) {
    state.SkipWithError("the bodies could not be placed");
    return;
  }
  std::vector<Newton_tObject> bodies = placed;
  auto ours = [&] {
    bodies = placed;
    Collide_ClearPairList();
    for (Newton_tObject& o : bodies) Collide_ObjectTask(&o);
  };
  auto peer = [&] {
    bodies = placed;
    for (Newton_tObject& o : bodies) Newton_StepObject(&o);
  };
  for (auto _ : state) ours();
  state.counters["vs_step"] = 1.0 / benchratio::MedianRatio(peer, ours);
  state.counters["frame_share"] = benchratio::SecondsPerCall(ours) / kFrameSeconds;
}
BENCHMARK(BM_CollidePass)->Unit(benchmark::kMicrosecond);

}  // namespace
