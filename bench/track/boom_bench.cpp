// BM_BoomAndEffects: one 32 Hz pass of the knock-over objects' five tasks (step, turn, collision,
// behaviours with their sounds and effects, rest and waking) for 256 objects crowded awake on the
// demo oval, against the object physics' step and the collision task over the same bodies in the
// same run (the peer); then the whole with the track effects' pass over the sections the camera
// sees, every emitter there firing (its effect id moved on each pass, so that all 26 effects take
// their turn). Particles and sounds go to a counting sink: what is measured is this code, not the
// particle system's. Counters: "vs_peer" our tasks' time over the peer's (target at most 1.5);
// shares of the 15.6 ms frame: "frame_share" the whole with the 256 objects at rest, as a race
// has them (target at most 0.03), "frame_share_awake" the whole with all of them crowded awake,
// "effects_share" the effects' pass alone; medians of five.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "demo_oval.h"
#include "physics/newton.h"
#include "physics/psimsuspension.h"
#include "render/camera.h"
#include "shell/sim.h"
#include "support/ratio.h"
#include "track/boom.h"
#include "track/bworld.h"
#include "track/collide.h"
#include "track/trackfx.h"

namespace {

constexpr double kFrameSeconds = 0.0156;
constexpr int kObjects = 256;

int gParticles = 0;
tParticle gParticle{};
tParticle* CountParticle(tParticleType*, const tVector3*, float, const tVector3*, const tVector3*, const tVector3*,
                         int) {
  ++gParticles;
  return &gParticle;
}
tParticleType gKinds[25];
tParticleType* Kind(int32_t kind) { return kind >= 1 && kind <= 24 ? &gKinds[kind] : nullptr; }
void Sound(const AudioClc_tWorldSound*) {}

void PutF(uint8_t* d, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  commlib::StoreLE32(d, bits);
}

// Object i: sixteen rows of sixteen, 0.9 m apart round slice 8, of every behaviour, awake.
void Describe(int i, uint8_t* d) {
  const tTrackSlice* s = Track_GetSlice(8);
  const float across = -6.75f + 0.9f * static_cast<float>(i % 16), along = 6.0f + 0.9f * static_cast<float>(i / 16);
  std::memset(d, 0, kKnockOverDescriptionSize);
  PutF(d, s->position.x + s->right.x * across + s->forward.x * along);
  PutF(d + 4, s->position.y + 0.4f);
  PutF(d + 8, s->position.z + s->right.z * across + s->forward.z * along);
  PutF(d + 12, 25.0f);
  for (int k = 0; k < 3; ++k) PutF(d + 20 + 16 * k, 1.0f);
  PutF(d + 56, 0.25f);
  PutF(d + 60, 0.4f);
  PutF(d + 64, 0.25f);
  commlib::StoreLE32(d + 68, 8);
  commlib::StoreLE32(d + 80, static_cast<uint32_t>(1 + i % 10));
  commlib::StoreLE32(d + 84, 4);  // a counter for the effects that spend one
  PutF(d + 128, 1.0f);
  PutF(d + 132, 0.3333f);
  std::strcpy(reinterpret_cast<char*>(d + 136), "BARREL");
}

void BM_BoomAndEffects(benchmark::State& state) {
  if (!LoadDemoOval()) {
    state.SkipWithError("the demo oval could not be loaded (build the demo first)");
    return;
  }
  PSimSuspension_Install();
  const tWorldFx fx = {CountParticle, Kind, nullptr, nullptr, nullptr, nullptr, Sound, nullptr, nullptr, nullptr};
  WorldFx_Set(&fx);
  TrackFx_LoadFile(std::string(CALDREVO_BUILD_DIR) + "/demo/Data/Tracks/Oval/Tr.ini");
  Collide_Reset();
  gBoomCount = kObjects;
  for (int i = 0; i < kObjects; ++i) {
    Describe(i, gBoomObjects[i].description);
    Boom_InitObject(&gBoomObjects[i]);
    tBoomObject& o = gBoomObjects[i];
    o.body.active = 1;
    o.body.collisionFlags = kCollideTrackObjects | kCollideWalls;
    o.body.velocity = {static_cast<float>(i % 5) - 2.0f, 0.0f, static_cast<float>(i % 3) - 1.0f};
    o.body.movingTicks = static_cast<int16_t>(i % 2);
    o.visible = 1;
  }
  std::vector<tBoomObject> placed(gBoomObjects, gBoomObjects + kObjects);
  Camera_tCamera* camera = Camera_GetCurrent();
  camera->roadPos.slice = 8;
  camera->roadPos.section = 1;
  camera->position = Track_GetSlice(8)->position;
  gSimTicksDone = 2;

  auto restore = [&] { std::memcpy(gBoomObjects, placed.data(), sizeof(tBoomObject) * kObjects); };
  auto ours = [&] {
    restore();
    Boom_StepObjects();
    Boom_TurnObjects();
    Collide_ClearPairList();
    Boom_CollideObjects();
    Boom_Behave();
    Boom_WakeObjects();
  };
  auto peer = [&] {
    restore();
    Collide_ClearPairList();
    for (int i = 0; i < kObjects; ++i) {
      Newton_StepObject(&gBoomObjects[i].body);
      Collide_ObjectTask(&gBoomObjects[i].body);
    }
  };
  // Every emitter of the sections in view names the next effect each pass.
  static constexpr int16_t kIds[26] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 200, 201, 202,
                                       203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215};
  int turn = 0;
  auto effects = [&] {
    const tFrdSection* home = Track_GetSection(camera->roadPos.section);
    int k = turn++;
    for (const auto& entry : home->record->visible) {
      const tFrdSection* s = entry.section < 0 ? nullptr : Track_GetSection(entry.section);
      for (int32_t j = 0; s && j < s->record->lightCount; ++j) s->lights[j].effect = kIds[k++ % 26];
    }
    gSimTicksDone += 2;
    TrackFx_RunTick();
  };
  auto whole = [&] {
    ours();
    effects();
  };
  for (auto _ : state) ours();
  state.counters["vs_peer"] = 1.0 / benchratio::MedianRatio(peer, ours);
  state.counters["frame_share_awake"] = benchratio::SecondsPerCall(whole) / kFrameSeconds;
  state.counters["effects_share"] = benchratio::SecondsPerCall(effects) / kFrameSeconds;
  // As a race has them: the 256 at rest where they stand, the effects in view firing.
  for (tBoomObject& o : placed) {
    o.body.active = 0;
    o.body.velocity = {0.0f, 0.0f, 0.0f};
    o.body.movingTicks = 0;
  }
  state.counters["frame_share"] = benchratio::SecondsPerCall(whole) / kFrameSeconds;
  WorldFx_Set(nullptr);
  gBoomCount = 0;
}
BENCHMARK(BM_BoomAndEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
