// The figures' pool, their per-tick update and their reactions to the cars.
#include "track/sceneanim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include <immintrin.h>

#include "audio/audioclc.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "host/crand.h"
#include "host/msgbox.h"
#include "render/camera.h"
#include "render/render.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bamanim.h"
#include "track/bamdef.h"
#include "track/bworldsm.h"
#include "track/cars.h"
#include "track/sceneanim_local.h"

namespace sceneanim {

AnimFigure gPool[kSceneAnimPoolSize];
int32_t gCount = 0;
AnimFigure gTuning;
float gClock = 0.0f;
bool gPoolFullLogged = false;
bool gSieveOff = false;

namespace {
Cars_tCar* const* gDriven = nullptr;
const int32_t* gDrivenCount = nullptr;
uint32_t (*gPlatformRand)() = nullptr;
int (*gGeneralRand)() = nullptr;
}  // namespace

uint32_t PlatformRand() { return gPlatformRand ? gPlatformRand() : MATH_rand(); }
int GeneralRand() { return gGeneralRand ? gGeneralRand() : host::CrtRand(); }

int32_t DrivenCount() { return gDriven && gDrivenCount ? std::min(*gDrivenCount, kCarsMax) : 0; }
Cars_tCar* Driven(int32_t i) { return gDriven[i]; }

Cars_tCar* PlayerCar() {
  const int32_t own = static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
  return own >= 0 && own < gRaceCars.count ? gRaceCars.cars[own] : nullptr;
}

tVector3 CameraPosition() { return Camera_GetCurrent()->position; }

bool WorldDetailOn() { return Render_AnimationsAllowed() != 0; }

bool CarRacing(const Cars_tCar* car) { return car->raceOver == 0; }
int32_t CarLaps(const Cars_tCar* car) { return car->laps; }

}  // namespace sceneanim

using namespace sceneanim;

namespace {

float Length(const tVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
tVector3 Scale(const tVector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
tVector3 Unit(const tVector3& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : tVector3{0.0f, 0.0f, 0.0f};
}

// The target heading that looks from the figure towards a point.
float HeadingTowards(const tVector3& from, const tVector3& to) {
  const tVector3 u = Unit(Sub(to, from));
  return MATH_atan2(-u.x, -u.z);
}

// A move's heading: facing along the direction.
float MoveHeading(const tVector3& dir) { return MATH_atan2(dir.z, -dir.x); }

struct Threat {
  bool found = false;
  bool urgent = false;
  tVector3 escape{};
};

float ClosingSpeed(const tVector3& d, const tVector3& velocity, float dist) {
  return dist > 0.0f ? std::max(0.0f, Dot(velocity, d) / dist) : 0.0f;
}

// What every figure of one pass asks of the cars, gathered once a pass: the driven cars' position,
// velocity and speed, and the player's car (its look-up takes the set-up block's lock). The race
// task's pass fills it once for all figures; a figure updated on its own fills it for itself.
// Positions and velocities are kept by axis, four cars to a vector, for the first sieve below.
struct Pass {
  alignas(16) float px[kCarsMax], py[kCarsMax], pz[kCarsMax];
  alignas(16) float vx[kCarsMax], vy[kCarsMax], vz[kCarsMax];
  alignas(16) float speed[kCarsMax];  // Length(velocity), as the distance from the line of travel takes it
  alignas(16) float ax[kCarsMax], ay[kCarsMax], az[kCarsMax];  // velocity / speed when the car moves, else 0
  int32_t count = 0;
  bool playerKnown = false;
  const Cars_tCar* player = nullptr;
};
static_assert(kCarsMax % 4 == 0);

Pass gPass;
bool gInPass = false;

// Where a definition's sequence stands at a time, as the per-tick update asks it. Figures of one
// definition placed together tick in step (spectators from the race start, pedestrians restarted
// together), so within the race task's pass most figures ask what the one before asked: the
// answers are kept for the pass by definition, tag and time, and each is the definition's own
// look-up, made once. The entries are dropped at the start of each pass (a definition may be
// reloaded between passes); a figure updated on its own looks up afresh.
struct StepAt {
  const tBamDef* def = nullptr;
  int32_t tag = 0;
  float time = 0.0f;
  bool running = false;
  int32_t step = 0;
  int32_t stepCount = 0;
  float duration = 0.0f;
  int64_t loop = 0;
  // The loop at the time of the tick before, as the step change compares it.
  float lastTime = 0.0f;
  int64_t lastLoop = 0;
  bool lastKnown = false;
};
constexpr int kStepMemo = 8;
StepAt gStepMemo[kStepMemo];
int gStepMemoUsed = 0;
int gStepMemoNext = 0;
bool gDetailOn = false;  // the world detail, read once a pass

int64_t LoopAt(float duration, float time) { return duration > 0.0f ? static_cast<int64_t>(time / duration) : 0; }

void LookUp(StepAt& e, const tBamDef* def, int32_t tag, float time) {
  e.def = def;
  e.tag = tag;
  e.time = time;
  e.running = BamDef_IsRunning(def, tag, time);
  e.step = BamDef_StepAtPhase(def, tag, BamDef_GetPhase(def, tag, time));
  e.stepCount = BamDef_GetStepCount(def, tag);
  e.duration = BamDef_GetDuration(def, tag);
  e.loop = LoopAt(e.duration, time);
  e.lastKnown = false;
}

StepAt& StepAtTime(const tBamDef* def, int32_t tag, float time) {
  static StepAt single;
  if (!gInPass) {
    LookUp(single, def, tag, time);
    return single;
  }
  for (int k = 0; k < gStepMemoUsed; ++k) {
    StepAt& e = gStepMemo[k];
    if (e.def == def && e.tag == tag && e.time == time) return e;
  }
  StepAt& e = gStepMemo[gStepMemoNext];
  gStepMemoNext = (gStepMemoNext + 1) % kStepMemo;
  gStepMemoUsed = std::max(gStepMemoUsed, gStepMemoNext == 0 ? kStepMemo : gStepMemoNext);
  LookUp(e, def, tag, time);
  return e;
}

int64_t LastLoop(StepAt& e, float lastTime) {
  if (!e.lastKnown || e.lastTime != lastTime) {
    e.lastTime = lastTime;
    e.lastLoop = LoopAt(e.duration, lastTime);
    e.lastKnown = true;
  }
  return e.lastLoop;
}

void GatherPass() {
  gPass.count = 0;
  gPass.playerKnown = false;
  gPass.player = nullptr;
  const int32_t n = DrivenCount();
  for (int32_t i = 0; i < n; ++i) {
    const Cars_tCar* car = Driven(i);
    if (!car) continue;
    const int32_t k = gPass.count++;
    const tVector3 p = car->body.position, v = car->body.velocity;
    gPass.px[k] = p.x;
    gPass.py[k] = p.y;
    gPass.pz[k] = p.z;
    gPass.vx[k] = v.x;
    gPass.vy[k] = v.y;
    gPass.vz[k] = v.z;
    gPass.speed[k] = Length(v);
    const tVector3 along = gPass.speed[k] < 1e-6f ? tVector3{} : Scale(v, 1.0f / gPass.speed[k]);
    gPass.ax[k] = along.x;
    gPass.ay[k] = along.y;
    gPass.az[k] = along.z;
  }
  for (int32_t k = gPass.count; k < kCarsMax; ++k) {
    gPass.px[k] = gPass.py[k] = gPass.pz[k] = 0.0f;
    gPass.vx[k] = gPass.vy[k] = gPass.vz[k] = 0.0f;
    gPass.ax[k] = gPass.ay[k] = gPass.az[k] = 0.0f;
    gPass.speed[k] = 0.0f;
  }
}

tVector3 CarPosition(int32_t k) { return {gPass.px[k], gPass.py[k], gPass.pz[k]}; }
tVector3 CarVelocity(int32_t k) { return {gPass.vx[k], gPass.vy[k], gPass.vz[k]}; }

// The cars that can matter to a figure at one spot, one bit a car in list order. The sieve makes
// the threat's and the dive's tests (distance and closing speed, distance from the car's line of
// travel) on squares, four cars at once, without a square root or a division: with d the figure
// less the car, dist^2 = d.d, closing = v.d (dist times the closing speed) and off^2 the square of
// d less its projection on the line of travel, the same sums the exact tests make. Each bound has
// a margin (1.001, or 0.01 on 20^2 and 3^2) well above the rounding of the exact tests, which then
// decide each car left exactly as they would over the whole list; NaN compares keep a car.
struct NearCars {
  uint32_t threat = 0;
  uint32_t dive = 0;
};

NearCars Sieve(const tVector3& at) {
  NearCars near;
  const __m128 ax = _mm_set1_ps(at.x), ay = _mm_set1_ps(at.y), az = _mm_set1_ps(at.z);
  const __m128 zero = _mm_setzero_ps(), margin = _mm_set1_ps(1.001f), lower = _mm_set1_ps(1.5f),
               upper = _mm_set1_ps(4.5f), soon = _mm_set1_ps(1.1f), line = _mm_set1_ps(2.25f * 1.001f),
               reach = _mm_set1_ps(400.01f), close = _mm_set1_ps(9.01f);
  for (int32_t k = 0; k < gPass.count; k += 4) {
    const __m128 dx = _mm_sub_ps(ax, _mm_load_ps(gPass.px + k));
    const __m128 dy = _mm_sub_ps(ay, _mm_load_ps(gPass.py + k));
    const __m128 dz = _mm_sub_ps(az, _mm_load_ps(gPass.pz + k));
    const __m128 closing = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(gPass.vx + k), dx),
                                                 _mm_mul_ps(_mm_load_ps(gPass.vy + k), dy)),
                                      _mm_mul_ps(_mm_load_ps(gPass.vz + k), dz));
    const __m128 squared =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    // A car that stands has a zero direction: off^2 is then dist^2, as OffLine takes it.
    const __m128 lx = _mm_load_ps(gPass.ax + k), ly = _mm_load_ps(gPass.ay + k), lz = _mm_load_ps(gPass.az + k);
    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, lx), _mm_mul_ps(dy, ly)), _mm_mul_ps(dz, lz));
    const __m128 rx = _mm_sub_ps(dx, _mm_mul_ps(lx, t)), ry = _mm_sub_ps(dy, _mm_mul_ps(ly, t)),
                 rz = _mm_sub_ps(dz, _mm_mul_ps(lz, t));
    const __m128 off = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)), _mm_mul_ps(rz, rz));
    const __m128 onLine = _mm_cmpnge_ps(off, line);
    // Threat: closing in, 1.5 s < dist < 4.5 s, on the line of travel.
    const __m128 threat = _mm_and_ps(
        _mm_and_ps(_mm_cmpgt_ps(closing, zero), _mm_cmpnge_ps(_mm_mul_ps(lower, closing), _mm_mul_ps(squared, margin))),
        _mm_and_ps(_mm_cmpngt_ps(squared, _mm_mul_ps(_mm_mul_ps(upper, closing), margin)), onLine));
    // Dive: within 20, and within 3 or both closer than 1.1 s and on the line.
    const __m128 within3 = _mm_cmpnge_ps(squared, close);
    const __m128 coming = _mm_cmpnge_ps(squared, _mm_mul_ps(_mm_mul_ps(soon, closing), margin));
    const __m128 dive =
        _mm_and_ps(_mm_cmpngt_ps(squared, reach), _mm_or_ps(within3, _mm_and_ps(coming, onLine)));
    near.threat |= static_cast<uint32_t>(_mm_movemask_ps(threat)) << k;
    near.dive |= static_cast<uint32_t>(_mm_movemask_ps(dive)) << k;
  }
  const uint32_t used = (1u << gPass.count) - 1u;
  near.threat &= used;
  near.dive &= used;
  return near;
}

// The sieve of a figure's spot, made when a test first asks for it.
class Nearby {
 public:
  explicit Nearby(const AnimFigure& f) : f_(f) {}
  const NearCars& Get() {
    if (!known_) {
      if (gSieveOff) cars_.threat = cars_.dive = (1u << gPass.count) - 1u;
      else cars_ = Sieve(f_.position);
      known_ = true;
    }
    return cars_;
  }

 private:
  const AnimFigure& f_;
  NearCars cars_;
  bool known_ = false;
};

const Cars_tCar* PassPlayerCar() {
  if (!gPass.playerKnown) {
    gPass.player = PlayerCar();
    gPass.playerKnown = true;
  }
  return gPass.player;
}

// Distance of d from the car's line of travel; d's length for a car that stands.
float OffLine(const tVector3& d, int32_t k, float dist) {
  if (gPass.speed[k] < 1e-6f) return dist;
  const tVector3 along{gPass.ax[k], gPass.ay[k], gPass.az[k]};
  const tVector3 projection = Scale(along, Dot(d, along));
  return Length(Sub(d, projection));
}

}  // namespace

// ---- AnimObject ----

AnimObject::~AnimObject() = default;
void AnimObject::SetPosition(const tVector3* at) { position = *at; }
void AnimObject::Draw(const tRenderView*, float, float) {}
void AnimObject::Update() { time += kSceneAnimTick; }
void AnimObject::AdvanceTime(float seconds) { time += seconds; }

// ---- AnimFigure: small helpers ----

AnimFigure::~AnimFigure() = default;
void AnimFigure::SetPosition(const tVector3* at) { position = *at; }
void AnimFigure::AdvanceTime(float seconds) { time += seconds; }

bool AnimFigure::HasSequence(int32_t t) const {
  // BamDef_GetStepCount's count, read in place: the behaviour asks this several times a figure.
  return definition && t >= 0 && t < definition->sequenceCount && definition->sequences[t].stepCount != 0;
}

bool AnimFigure::FollowsPath() const { return definition && definition->followPath != 0; }

void AnimFigure::SwitchTo(int32_t newTag, float length, bool resetMove) {
  previousTag = tag;
  previousTime = time;
  blendElapsed = 0.0f;
  blendLength = length;
  time = 0.0f;
  tag = newTag;
  if (resetMove) moveStart = position;
}

void AnimFigure::SetLightColour(uint32_t rgb) { lightColour = rgb | 0xFF000000u; }

void* AnimFigure::GetTexture() const {
  return definition && definition->texture ? definition->texture->texture.texture : nullptr;
}

void AnimFigure::SetTexture(void* texture) {
  if (!definition || !definition->texture) return;
  definition->texture->texture.texture = static_cast<tDtexTexture*>(texture);
  definition->texture->handle = texture;
}

void AnimFigure::Place(tBamDef* def, const tVector3* at, float h, int32_t isProtected, uint32_t light, uint32_t added,
                       const tVector3* direction, float ambientLevel, int32_t startHidden) {
  definition = def;
  home = *at;
  SetPosition(at);
  lightGiven = 1;
  lightDirection = direction ? *direction : tVector3{0.0f, 1.0f, 0.0f};
  lightColour = light | 0xFF000000u;
  addedColour = added | 0xFF000000u;
  ambient = ambientLevel;
  heading = placedHeading = h;
  Restart(0);  // a slot used before starts its new figure on MAIN
  if (SceneAnim_Loading()) {
    tRoadPos pos{};
    BWorldSm_InitRoadPos(0, &pos);
    offRoad = BWorldSm_FindRoadPolygon(&position, &pos) ? 0 : 1;
    roadSlice = pos.slice;
  }
  hidden = startHidden ? 1 : 0;
  if (!hidden && !isProtected && def && def->appearanceProbability < 1.0f) {
    const float r = static_cast<float>(PlatformRand() & 0xFFFF) / 65536.0f;
    hidden = r < def->appearanceProbability ? 0 : 1;
  }
  path = nullptr;
  pathLength = 0;
  emitter = -1;
  // No step has sounded yet: the first update starts the first step's sound.
  step = -1;
  lastTag = tag;
  lastTime = time;
  placed = 1;
}

void AnimFigure::Remove() {
  if (definition) BamDef_Release(definition);
  definition = nullptr;
  path = nullptr;
  pathLength = 0;
  placed = 0;
}

void AnimFigure::Restart(int32_t withIdle) {
  if (!withIdle && tag == kBamMain) return;
  counter = 0;
  time = 0.0f;
  tag = kBamMain;
  flags = 0;
  step = -1;
  if (withIdle && FollowsPath() && !HasUsablePath()) SwitchTo(kBamIdle, 0.4f);
}

// ---- The pool ----

AnimFigure* SceneAnim_CreateFigure(tBamDef* def, const tVector3* at, float heading, int32_t isProtected,
                                   uint32_t lightColour, uint32_t addedColour, const tVector3* lightDirection,
                                   float ambient, int32_t startHidden) {
  if (!def || !at) return nullptr;
  int32_t free = -1;
  for (int32_t i = 0; i < gCount; ++i) {
    const AnimFigure& f = gPool[i];
    if (!f.placed) {
      if (free < 0) free = i;
      continue;
    }
    if (f.definition == def && f.home.x == at->x && f.home.y == at->y && f.home.z == at->z &&
        f.placedHeading == heading)
      return nullptr;
  }
  if (free < 0) {
    // The pool is fixed; a track that lists more figures loses the rest, said once per race.
    if (gCount >= kSceneAnimPoolSize) {
      if (!gPoolFullLogged) host::DebugOutput("SceneAnim: all 1024 figure slots are taken; further figures are left out\n");
      gPoolFullLogged = true;
      return nullptr;
    }
    free = gCount++;
  }
  AnimFigure& f = gPool[free];
  f.Place(def, at, heading, isProtected, lightColour, addedColour, lightDirection, ambient, startHidden);
  return &f;
}

int32_t SceneAnim_FigureCount() { return gCount; }
AnimFigure* SceneAnim_Figure(int32_t index) { return index >= 0 && index < gCount ? &gPool[index] : nullptr; }
AnimFigure* SceneAnim_TuningFigure() { return &gTuning; }
float SceneAnim_Clock() { return gClock; }

void SceneAnim_UpdateAll() {
  gClock += kSceneAnimTick;
  GatherPass();
  gStepMemoUsed = gStepMemoNext = 0;
  gDetailOn = WorldDetailOn();
  gInPass = true;
  for (int32_t i = 0; i < gCount; ++i) gPool[i].Update();
  gInPass = false;
}

void SceneAnim_RaceStart() {
  for (int32_t i = 0; i < gCount; ++i) gPool[i].Restart(1);
}

void SceneAnim_SetDrivenCars(Cars_tCar* const* cars, const int32_t* count) {
  gDriven = cars;
  gDrivenCount = cars ? count : nullptr;
}

void SceneAnim_SetRandom(uint32_t (*platform)(), int (*general)()) {
  gPlatformRand = platform;
  gGeneralRand = general;
}

int32_t SceneAnim_ChooseSound(int32_t base, int32_t range) {
  if (range <= 1) return base;
  if (range <= 10) return base + GeneralRand() % range;
  const int32_t units = range % 10;
  if (GeneralRand() % 1000 <= 10 * (range / 10)) return base + units;
  // A range that is a whole multiple of 10 leaves nothing to choose from: the base itself.
  return units == 0 ? base : base + GeneralRand() % units;
}

// ---- The behaviour ----

namespace {

void PlaySound(const AnimFigure& f, int32_t kind, int32_t eventId, int32_t sample) {
  AudioClc_tWorldSound e{};
  e.position = f.position;
  e.eventId = eventId;
  e.kind = kind;
  e.strength = 1.0f;
  e.sample = sample;
  e.range = 25.0f;
  AudioClc_PlayObjectSound(&e);
}

Threat FindThreat(const AnimFigure& f, Nearby& nearby) {
  Threat t;
  for (uint32_t m = nearby.Get().threat; m; m &= m - 1) {
    const int32_t k = std::countr_zero(m);
    const tVector3 v = CarVelocity(k);
    const tVector3 d = Sub(f.position, CarPosition(k));
    const float dist = Length(d);
    const float s = ClosingSpeed(d, v, dist);
    if (!(1.5f * s < dist && dist < 4.5f * s)) continue;
    if (OffLine(d, k, dist) >= 1.5f) continue;
    t.found = true;
    t.escape = Unit(d);
    const bool calm = dist >= 4.0f && dist / s >= 2.0f && (f.tag != kBamRun || (dist / s >= 3.5f && dist >= 25.0f));
    t.urgent = !calm;
    return t;
  }
  return t;
}

// 0 none, 1 dive to the quarter-turn side, 2 to the three-quarter side, 3 freak out.
int32_t FindDive(const AnimFigure& f, Nearby& nearby, tVector3* direction) {
  for (uint32_t m = nearby.Get().dive; m; m &= m - 1) {
    const int32_t k = std::countr_zero(m);
    const tVector3 v = CarVelocity(k);
    const tVector3 d = Sub(f.position, CarPosition(k));
    const float dist = Length(d);
    if (dist > 20.0f) continue;
    const float s = ClosingSpeed(d, v, dist);
    if (!(dist < 3.0f || dist < 0.3f * s || dist < 1.1f * s)) continue;
    if (!(dist < 3.0f || OffLine(d, k, dist) < 1.5f)) continue;
    if (dist < 0.3f * s || dist < 3.0f) {
      const tVector3 u = Unit({v.x, 0.0f, v.z});
      const tVector3 quarter{u.z, 0.0f, -u.x}, threeQuarter{-u.z, 0.0f, u.x};
      const float dq = Length(Sub(d, quarter)), dt = Length(Sub(d, threeQuarter));
      if (dq < dt) {
        *direction = quarter;
        return 1;
      }
      *direction = threeQuarter;
      return 2;
    }
    return 3;
  }
  return 0;
}

bool UnloadNear(const AnimFigure& f) {
  const tBamDef* def = f.definition;
  for (int32_t k = 0; k < gPass.count; ++k) {
    const tVector3 d = Sub(f.position, CarPosition(k));
    const float dist = Length(d);
    if (dist < ClosingSpeed(d, CarVelocity(k), dist) * def->unloadSpeed + def->unloadDistance) return true;
  }
  return false;
}

bool AnyRaceCarWithin(const tVector3& at, float distance) {
  for (int32_t i = 0; i < gRaceCars.count; ++i)
    if (gRaceCars.cars[i] && Length(Sub(gRaceCars.cars[i]->body.position, at)) < distance) return true;
  return false;
}

void TurnSmoothly(AnimFigure& f, float target) {
  if (target - f.heading > 0.5f) target -= 1.0f;
  else if (f.heading - target > 0.5f) target += 1.0f;
  f.heading += (target - f.heading) * 0.1f;
}

void TurnToPlayer(AnimFigure& f, bool atOnce) {
  const Cars_tCar* player = PassPlayerCar();
  if (!player) return;
  const float target = HeadingTowards(f.position, player->body.position);
  if (atOnce) f.heading = target;
  else TurnSmoothly(f, target);
}

void FaceCamera(AnimFigure& f) { f.heading = HeadingTowards(f.position, CameraPosition()); }

// A move away from a car: a sequence, a target `distance` along the direction on the figure's
// level, facing where it goes. A move into the sequence the figure already plays is ignored.
void MoveAway(AnimFigure& f, const tVector3& dir, int32_t tag, float blend, float distance, int32_t counter) {
  if (f.tag == tag) return;
  f.SwitchTo(tag, blend);
  f.moveTarget = {f.position.x + distance * dir.x, f.position.y, f.position.z + distance * dir.z};
  f.heading = MoveHeading(dir) - 0.75f;
  f.counter = counter;
}
void Run(AnimFigure& f, const tVector3& dir) { MoveAway(f, dir, kBamRun, 0.4f, 6.0f, 128); }
void WalkAway(AnimFigure& f, const tVector3& dir) { MoveAway(f, dir, kBamWalkAway, 0.1f, 3.0f, 96); }

void KeepWalking(AnimFigure& f) {
  if (f.tag == kBamWalkAway) return;
  const tVector3 dir = Unit(Sub(f.moveTarget, f.moveStart));
  f.SwitchTo(kBamWalkAway, 0.15f);
  f.moveTarget = {f.position.x + 3.0f * dir.x, f.position.y, f.position.z + 3.0f * dir.z};
  f.counter = 64;
  f.flags |= kFigureWalkingOn;
}

void Dive(AnimFigure& f, int32_t side, const tVector3& dir) {
  const int32_t newTag = side == 1 ? kBamDiveLeft : kBamDiveRight;
  if (f.tag == newTag) return;
  f.SwitchTo(newTag, 0.1f);
  f.moveTarget = {f.position.x + 7.0f * dir.x, f.position.y, f.position.z + 7.0f * dir.z};
  f.heading = MoveHeading(dir) + 0.25f;
  const uint32_t r = PlatformRand();
  const int32_t sample = f.definition->female ? 20 + static_cast<int32_t>(r % 7) : 9 + static_cast<int32_t>(r % 10);
  PlaySound(f, 7, 0, sample);
}

// `now` is where the figure's sequence stands at its time. The step change is the definition's
// (BamDef_StepChanged) on the looked-up values.
void Sounds(AnimFigure& f, StepAt& now) {
  tBamDef* def = f.definition;
  const bool same = f.tag == f.lastTag && now.loop == LastLoop(now, f.lastTime);
  const bool changed = !same || now.step != f.step;
  f.step = now.step;
  if (f.step < 0 || f.step >= now.stepCount || !def->steps[f.tag]) return;
  const tBamStep& st = def->steps[f.tag][f.step];
  if (!changed) {
    if (st.soundKind == kBamSoundLoop && f.emitter >= 0) PlaySound(f, 8, f.emitter * 65536, f.soundId);
    return;
  }
  if (st.soundKind == kBamSoundOnce) {
    PlaySound(f, 7, 0, SceneAnim_ChooseSound(st.soundId, st.soundRange));
  } else if (st.soundKind == kBamSoundLoop) {
    if (f.emitter < 0) f.emitter = AudioClc_NewEventId();
    f.soundId = SceneAnim_ChooseSound(st.soundId, st.soundRange);
    PlaySound(f, 8, f.emitter * 65536, f.soundId);
  }
}

void ReturnToStart(AnimFigure& f) {
  if (f.FollowsPath() && f.path && f.pathLength > 0) {
    const tVector3 at{f.path[0].x, f.path[0].y, f.path[0].z};
    f.SetPosition(&at);
    f.heading = f.placedHeading = f.path[0].heading;
  } else if (f.FollowsPath()) {
    f.SetPosition(&f.home);
  }
}

void Behave(AnimFigure& f) {
  const tBamDef* def = f.definition;
  // Hugging a wall: held while a car is close, then idle.
  if (f.tag == kBamHugWall) {
    if (f.counter == 0) {
      f.flags |= kFigureIdleAfterStop;
      f.SwitchTo(kBamIdle, 0.25f);
    } else {
      f.counter = AnyRaceCarWithin(f.position, 5.0f) ? 128 : f.counter - 1;
    }
  }
  if (f.tag == kBamIdle || f.tag == kBamFreakOutBeforeDive) TurnToPlayer(f, false);
  if (def->alwaysFacePlayerCar && (f.tag == kBamMain || (f.tag == kBamUnload && !def->noFaceUnload))) {
    if (def->followPath) {
      TurnToPlayer(f, false);
    } else if (f.tag == kBamMain) {
      if (def->faceTriggerCarDuringUnload) f.flags &= ~kFigureFacedTrigger;
      FaceCamera(f);
    } else if (!def->faceTriggerCarDuringUnload) {
      FaceCamera(f);
    } else if (!(f.flags & kFigureFacedTrigger)) {
      f.flags |= kFigureFacedTrigger;
      TurnToPlayer(f, true);
    }
  }

  // Threats.
  Nearby nearby(f);
  const bool idleAfterStop = f.tag == kBamIdle && (f.flags & kFigureIdleAfterStop);
  if ((f.tag == kBamMain || (f.tag == kBamIdle && !idleAfterStop)) && f.HasSequence(kBamRun) && !f.offRoad) {
    const Threat t = FindThreat(f, nearby);
    if (!t.found) {
      if (f.counter > 0) --f.counter;
    } else if (!f.HasSequence(kBamWalkAway) || t.urgent) {
      Run(f, t.escape);
    } else {
      if (f.tag == kBamMain && f.counter < 64) ++f.counter;
      if (f.counter >= 64) WalkAway(f, t.escape);
    }
  } else if (f.tag == kBamWalkAway) {
    const Threat t = FindThreat(f, nearby);
    if (t.found && t.urgent) Run(f, t.escape);
    if (f.tag == kBamWalkAway && f.HasSequence(kBamIdle)) {
      if (f.counter <= 0) {
        f.flags &= ~kFigureWalkingOn;
        f.SwitchTo(kBamIdle, 0.4f);
      } else {
        --f.counter;
      }
    }
  } else if (f.tag == kBamRun && f.HasSequence(kBamIdle)) {
    if (f.counter > 0) --f.counter;
    if (f.counter == 0) {
      const Threat t = FindThreat(f, nearby);
      if (!t.found || !t.urgent) KeepWalking(f);
    }
  } else if ((f.tag == kBamDiveLeft || f.tag == kBamDiveRight) && f.HasSequence(kBamIdle)) {
    if (f.time >= BamDef_GetDuration(def, f.tag)) f.SwitchTo(kBamIdle, 0.4f);
  }

  // Dives, and the unload when cars come near.
  const bool diveTag = f.tag == kBamMain || f.tag == kBamRun || f.tag == kBamWalkAway || f.tag == kBamIdle ||
                       (f.tag == kBamFreakOutBeforeDive && !f.offRoad);
  if (!diveTag) return;
  const bool stopped = f.tag == kBamIdle && (f.flags & kFigureIdleAfterStop);
  if (f.HasBothDives()) {
    tVector3 dir{};
    const int32_t r = FindDive(f, nearby, &dir);
    if (r == 1 || r == 2) Dive(f, r, dir);
    else if (r == 3 && f.tag != kBamFreakOutBeforeDive) f.SwitchTo(kBamFreakOutBeforeDive, 0.25f);
    else if (r == 0 && f.tag == kBamFreakOutBeforeDive) f.SwitchTo(kBamIdle, 0.4f);
  } else if (!stopped && def->playUnloadSequenceAt && f.tag != kBamUnload && UnloadNear(f)) {
    f.SwitchTo(kBamUnload, 0.0f);
    if (def->followPath && def->alwaysFacePlayerCar && def->noFaceUnload) FaceCamera(f);
  }
}

void RestartAtDistance(AnimFigure& f) {
  const tBamDef* def = f.definition;
  if (!def->restartAtDistance || f.offRoad) return;
  if (!(f.tag == kBamUnload || (f.tag != kBamMain && f.FollowsPath()))) return;
  const float distance = def->restartDistance;
  if (AnyRaceCarWithin(f.position, distance)) return;
  if (f.FollowsPath() && f.HasUsablePath()) {
    const tVector3 first{f.path[0].x, f.path[0].y, f.path[0].z};
    if (Length(Sub(CameraPosition(), first)) < distance) return;
  }
  ReturnToStart(f);
  f.Restart(1);
}

}  // namespace

void AnimFigure::Update() {
  if (hidden || !placed) return;
  tBamDef* def = definition;
  if (!def || def->sequenceCount == 0) return;
  if (!(gInPass ? gDetailOn : WorldDetailOn()) && !def->ignoreLod) return;
  StepAt& now = StepAtTime(def, tag, time);
  if (!now.running) return;
  Sounds(*this, now);
  lastTime = time;
  lastTag = tag;
  if (blendElapsed < blendLength) blendElapsed += kSceneAnimTick;
  if ((gRaceTicks & 3) == 0) {
    if (!gInPass) GatherPass();
    Behave(*this);
    RestartAtDistance(*this);
  }
  time += kSceneAnimTick;
}

// ---- Moving ----

namespace {

// A road polygon that a figure may stand on lies under the point.
bool Standable(const tVector3& at, int32_t slice) {
  tRoadPos pos{};
  BWorldSm_InitRoadPos(slice, &pos);
  if (!BWorldSm_FindRoadPolygon(&at, &pos) || !pos.poly) return false;
  const int32_t surface = pos.poly->flags & 0x1F;
  return surface != 0 && surface != 14;
}

void MoveAlongPath(AnimFigure& f) {
  const SceneAnim_tPathPoint* p = f.path;
  const int32_t n = f.pathLength;
  float total = 0.0f;
  for (int32_t i = 0; i + 1 < n; ++i)
    total += Length({p[i + 1].x - p[i].x, p[i + 1].y - p[i].y, p[i + 1].z - p[i].z});
  const float distance = f.time * kSceneAnimWalkSpeed;
  float s = std::fabs(total) < 1e-5f ? distance : std::fmod(distance, total);
  for (int32_t i = 0; i + 1 < n; ++i) {
    const tVector3 a{p[i].x, p[i].y, p[i].z}, b{p[i + 1].x, p[i + 1].y, p[i + 1].z};
    const float length = Length(Sub(b, a));
    if (s > length && i + 2 < n) {
      s -= length;
      continue;
    }
    const float w = length > 0.0f ? std::min(s / length, 1.0f) : 1.0f;
    const tVector3 at{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
    f.SetPosition(&at);
    float h = p[i + 1].heading;
    if (s < 0.5f) {
      const float blend = length == 0.0f ? 1.0f : (length <= 0.5f ? s / length : 2.0f * s);
      h = p[i].heading + (p[i + 1].heading - p[i].heading) * blend;
    }
    f.heading = f.placedHeading = h;
    return;
  }
}

}  // namespace

void AnimFigure::Move() {
  if (tag == kBamMain) {
    if (HasUsablePath()) MoveAlongPath(*this);
    return;
  }
  tVector3 candidate;
  const tVector3 d = Sub(moveTarget, moveStart);
  if (tag == kBamRun) {
    candidate = {moveStart.x + d.x * time * 1.7646022f, moveStart.y + d.y * time * 1.7646022f,
                 moveStart.z + d.z * time * 1.7646022f};
  } else if (tag == kBamWalkAway) {
    candidate = {moveStart.x + d.x * time, moveStart.y + d.y * time, moveStart.z + d.z * time};
  } else if (tag == kBamDiveLeft || tag == kBamDiveRight) {
    const float w = std::min(time / 3.0f, 1.0f), e = (1.0f - w) * (1.0f - w);
    candidate = {moveStart.x * e + moveTarget.x * (1.0f - e), moveStart.y * e + moveTarget.y * (1.0f - e),
                 moveStart.z * e + moveTarget.z * (1.0f - e)};
  } else {
    return;
  }
  tRoadPos pos{};
  BWorldSm_SnapToRoad(&pos, &candidate, 0);
  roadSlice = pos.slice;
  candidate.y += 0.02f;
  if (Standable(candidate, roadSlice)) {
    SetPosition(&candidate);
    return;
  }
  // Blocked: back off towards where the figure stands, then half a unit further.
  tVector3 chosen = candidate;
  for (int k = 0; k < 100; ++k) {
    const float w = static_cast<float>(k) * 0.01f;
    const tVector3 q{candidate.x * (1.0f - w) + position.x * w, candidate.y * (1.0f - w) + position.y * w,
                     candidate.z * (1.0f - w) + position.z * w};
    if (!Standable(q, roadSlice)) continue;
    const tVector3 back = Unit({position.x - candidate.x, 0.0f, position.z - candidate.z});
    chosen = {q.x + back.x * 0.5f, q.y, q.z + back.z * 0.5f};
    break;
  }
  SetPosition(&chosen);
  tVector3 unused{};
  GatherPass();  // drawing moves figures between the race task's passes: the cars as they stand now
  Nearby nearby(*this);
  if (FindDive(*this, nearby, &unused) == 0) {
    if (tag != kBamIdle) {
      flags |= kFigureIdleAfterStop;
      SwitchTo(kBamIdle, 0.25f);
    }
  } else if (tag != kBamHugWall) {
    SwitchTo(kBamHugWall, 0.5f);
    counter = 128;
    FaceCamera(*this);
  }
}
