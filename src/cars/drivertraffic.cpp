// The traffic drivers, and the placing and light flashes every driver shares.
#include <algorithm>
#include <cmath>

#include "cars/aidebug.h"
#include "cars/aislice.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/driver.h"
#include "cars/parts.h"
#include "host/crand.h"
#include "physics/timing.h"
#include "physics/racerules.h"
#include "shell/fastrand.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bworldsm.h"
#include "track/cars.h"
#include "track/frd.h"

namespace {

// Index into aheadCar and aheadGap; only this column is read here for following a car and for
// flashing at one.
constexpr int kCentreColumn = 4;
constexpr float kCruise = 15.64605f;       // 35 mph
constexpr float kTurnCruise = 6.70545f;    // 15 mph
// Metres per second like the speeds around it; used while a wait runs and again as the ceiling
// while a car comes round after turning back.
constexpr float kWaitCruise = 4.4703f;     // 10 mph
constexpr float kEdgeSpeed = 13.4109f;     // 30 mph
constexpr float kWetCap = 17.8812f;        // 40 mph
constexpr float kCap = 37.99755f;          // 85 mph
// Compared with the traffic count less gParkedTraffic, so parked cars take no place.
constexpr int32_t kMaxActiveTraffic = 8;
constexpr int32_t kRespawnAfterStart = 1408;
constexpr float kPlaceSearch = 40.0f;      // metres a placement may move sideways

bool RaceBackward() { return GmeSetup_Get32(kRsBackward) != 0; }
bool Oncoming(const Cars_tCar* car) { return (car->aiFlags & kAiAgainstRace) != 0; }
// A standing car (speed 0) counts as going the positive way.
bool SameWay(const Cars_tCar* a, const Cars_tCar* b) { return (a->signedSpeed < 0.0f) == (b->signedSpeed < 0.0f); }
// Sections are eight slices long and the visibility test works on them: slices 16 to 23 are all
// section 2.
int32_t Section(int32_t slice) { return slice / 8; }

// The player car's direction along the track: it faces against it when its wrong-way mark and
// its own direction of the course disagree.
bool AgainstTrack(const Cars_tCar* car) { return ((car->aiFlags & kCarReversed) != 0) != (car->wrongWay != 0); }

// How far ahead of a closed stretch a traffic car turns back (slices): room to slow to the turning
// speed and come round on open road.
constexpr int32_t kTurnBackSlices = 16;
// A car that turned back is coming round until it heads within 45 degrees of its new way.
constexpr float kComingRound = 0.7071f;

// The first closed slice within kTurnBackSlices of `slice` in the direction `step` (+1 or -1), as a
// distance; kTurnBackSlices + 1 when there is none.
int32_t ClosedWithin(int32_t slice, int32_t step) {
  for (int32_t k = 1; k <= kTurnBackSlices; ++k)
    if (!AiSlice_TrafficAllowed(AiSlice_Offset(slice, step * k))) return k;
  // One more than the longest distance found, so the caller can compare two results without a
  // special case for open road.
  return kTurnBackSlices + 1;
}

// Slices from start to finish, counted forwards and across the end of the track: with 1000 slices,
// start 900 and finish 100 give 200. Equal start and finish give one less than the whole track,
// and an empty track gives 0 before the remainder could divide by zero.
int32_t CourseLength() {
  const int32_t count = Track_SliceCount();
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  if (count <= 0) return 0;
  const int32_t n = ((finish - start) % count + count) % count;
  return n == 0 ? count - 1 : n;
}

}  // namespace

// ---- What every driver has: placing on the road and light flashes ----

void AiDriver::PlaceOnRoad() {
  Cars_tCar* car = car_;
  const int32_t slice = car->roadSlice;
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return;
  auto pointAt = [&](float offset) {
    return tVector3{s->position.x + s->right.x * offset, s->position.y + s->right.y * offset,
                    s->position.z + s->right.z * offset};
  };
  tVector3 point = pointAt(car->targetOffset);
  // Sideways, alternately left and right, one metre further each time; a slice with no road
  // within reach keeps its centre.
  const float wanted = car->targetOffset;
  bool found = BWorldSm_FindPolygonAt(&point) != nullptr;
  // The offsets tried are -1, +1, -2, +2 and so on up to +40, each measured from the wanted offset
  // and not from the last try.
  for (int32_t k = 1; !found; ++k) {
    const float d = static_cast<float>((k + 1) / 2) * ((k & 1) ? -1.0f : 1.0f);
    if (std::fabs(d) > kPlaceSearch) {
      car->targetOffset = 0.0f;
      point = pointAt(0.0f);
      break;
    }
    car->targetOffset = wanted + d;
    point = pointAt(car->targetOffset);
    found = BWorldSm_FindPolygonAt(&point) != nullptr;
  }
  // The body must be placed before its orientation is read below: the velocity is laid along the
  // third row, the way the car now faces, so roadSpeedAbs needs no sign even for a reversed car.
  Newton_PlaceOnSlice(&car->body, slice, &point, Backward() ? kPlaceWorldPoint | kPlaceReversed : kPlaceWorldPoint);
  const tMatrix3& m = car->body.orientation;
  car->body.velocity = {m.m[2][0] * car->roadSpeedAbs, m.m[2][1] * car->roadSpeedAbs, m.m[2][2] * car->roadSpeedAbs};
  car->body.angularVelocity = {0.0f, 0.0f, 0.0f};
  car->body.movingTicks = 0;
  car->stallTicks = 0;
}

// The mark lasts through 64 more ticks, and the light mode moves one on, as from 0 to 1. React
// starts no new flash while the mark is set, so the mode does not move again meanwhile.
void AiDriver::StartFlash() {
  car_->aiFlags |= kAiFlashing;
  car_->flashUntil = gRaceTicks + 64;
  car_->lightMode = (car_->lightMode + 1) % 3;
}

void AiDriver::ExpireFlash() {
  // The end tick itself still belongs to the flash; it is over from the tick after.
  if (!(car_->aiFlags & kAiFlashing) || car_->flashUntil >= gRaceTicks) return;
  car_->aiFlags &= ~kAiFlashing;
  if (car_->lightMode > 0) --car_->lightMode;
}

// ---- AiTrafficDriver ----

void AiTrafficDriver::Reset() {
  AiDriver::Reset();
  // State 0 makes the next SpawnStep place the car or park it.
  state = 0;
  playerCar = Carload_LocalCar();
}

float AiTrafficDriver::SpeedCap() {
  // The cruising, turning and edge speeds all lie below the wet cap, so either cap only holds back
  // what FollowSpeed returns.
  return GmeSetup_Get32(kRsRain) && car_->headlightView.lightSet == 0 ? kWetCap : kCap;
}

// A running wait comes before a turn ahead. The result carries no direction; PlaceAt and
// ComputeTargetSpeed give it a sign.
float AiTrafficDriver::CruiseSpeed() {
  if (gRaceTicks < car_->waitUntil) return kWaitCruise;
  if (AiSlice_TurnAhead(car_)) return kTurnCruise;
  return kCruise;
}

float AiTrafficDriver::FollowSpeed(const Cars_tCar* a) {
  const int32_t g = aheadGap[kCentreColumn];
  const float speed = a->roadSpeedAbs;
  // Facing traffic: a crawl while there is room, slower at a gap of 2, and a full stop at 1 or
  // less.
  if (!SameWay(a, car_)) return g <= 1 ? 0.0f : g == 2 ? 2.23515f : 6.2584205f;
  if (g <= 2) return 0.9f * speed;
  // targetSpeed is still the one from the last computation here, since ComputeTargetSpeed stores
  // the new one only after this returns.
  if (std::fabs(car_->targetSpeed) - speed <= 0.0f) return kCruise;
  // The distance at which following begins grows with the other car's speed and is at least 5,
  // which also keeps the division below from zero. At speed 20 it is 11; with a gap of 5 the
  // result is 20 - 6 x 10 / 11, about 14.5.
  const int32_t e = std::max(std::abs(static_cast<int32_t>(std::nearbyint(a->signedSpeed * 0.5793743f - 0.5f))), 5);
  if (e >= g && speed >= 3.0f) return speed - static_cast<float>(e - g) * 10.0f / static_cast<float>(e);
  return kCruise;
}

bool AiTrafficDriver::AtRoadEdge() {
  const tTrackSlice* s = Track_GetSlice(car_->roadSlice);
  if (!s) return false;
  // The offset is negative to the left. With two left lanes 4 wide the road ends at -8, and the
  // edge begins beyond -6.
  return car_->lateralOffset < 2.0f - static_cast<float>(s->leftLanes) * s->leftLaneWidth ||
         car_->lateralOffset > static_cast<float>(s->rightLanes) * s->rightLaneWidth - 2.0f;
}

bool AiTrafficDriver::NeedsStop() {
  // With any other damage mode no amount of damage makes a traffic car pull over.
  if (gRaceDamageMode != 0) return false;
  const tVehicleStatus& v = car_->status;
  return v.chassisDamage > 0.4f || v.engineDamage > 0.5f || v.bodyDamage > 0.5f;
}

// State 0 is not placed yet, 1 is parked and 2 is on the road. True lets Update drive the car on
// this tick; the tick that first places or parks it gives false.
bool AiTrafficDriver::SpawnStep() {
  Cars_tCar* car = car_;
  switch (state) {
    case 0: {
      state = 2;
      if (car->aiFlags & kAiTrafficRespawn) {
        const tVector3 high = {0.0f, 100.0f, 0.0f};
        Newton_PlaceOnSlice(&car->body, 0, &high, RaceBackward() ? kPlaceReversed : 0);
        Park();
        state = 1;
        // Added after Park, which sets the count afresh. It spreads the first returns: car 2 waits
        // 1536 counts longer than its random life.
        car->trafficLife += 768 * car->carIndex;
        return false;
      }
      // Each car goes 50 slices past a car of lower index, the last such in the list, so those
      // must have their slices already. With none, the search starts at slice 100.
      int32_t c = 100;
      for (int i = 0; i < gCarLists.traffic.count; ++i) {
        const Cars_tCar* o = gCarLists.traffic.cars[i];
        if (o && o->carIndex < car->carIndex) c = AiSlice_Offset(o->roadSlice, 50);
      }
      const int32_t count = Track_SliceCount();
      const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
      // One pass over the track at most.
      for (int32_t n = 0; n < count && (!AiSlice_TrafficAllowed(c) || AiSlice_NearUAtCentre(c)); ++n) {
        // Leaving the course ends the search with a fixed slice by index: car 3 gets 200.
        if (!AiSlice_InRange(c, start, CourseLength())) {
          c = 50 * car->carIndex + 50;
          break;
        }
        c = (c + 1) % count;
      }
      PlaceAt(c, car->carIndex < 2);
      return false;
    }
    case 1:
      if (ShouldRespawn()) {
        if (Respawn()) {
          state = 2;
          return true;
        }
        // ShouldRespawn has just counted down to 0, and at 0 it would refuse for good. Four more
        // counts bring another try soon.
        car->trafficLife += 4;
        return false;
      }
      car->targetSpeed = 0.0f;
      return false;
    default:
      if (OutOfSight()) {
        Park();
        state = 1;
      }
      return true;
  }
}

bool AiTrafficDriver::OutOfSight() {
  Cars_tCar* car = car_;
  if (!(car->aiFlags & kAiTrafficRespawn)) return false;
  // Respawn prefers places out of sight, so without this grace a returning car could be parked
  // again at once. It is counted in calls, not race ticks.
  if (car->trafficGrace > 0) {
    --car->trafficGrace;
    return false;
  }
  if (!playerCar) return false;
  return !BWorldSm_IsSectionVisibleFrom(Section(car->roadSlice), Section(playerCar->roadSlice));
}

// The life is a random share of LifeSpan: a draw of 32768 with a span of 960 gives 481. The added
// 1 matters, as a life of 0 would never count down. SpawnStep parks a car only on its way into
// state 1, so gParkedTraffic counts it once.
void AiTrafficDriver::Park() {
  Cars_tCar* car = car_;
  const uint32_t r = FastRand_Next();
  car->trafficLife = static_cast<int32_t>(static_cast<int64_t>(LifeSpan()) * r / 65536) + 1;
  car->body.active = 0;
  car->aiFlags |= kAiParked;
  ++gParkedTraffic;
}

int32_t AiTrafficDriver::LifeSpan() {
  int32_t life = GmeSetup_Get32(kRsNight) ? 1060 : 960;
  if (GmeSetup_Get32(kRsRain)) life += 200;
  return life;
}

// Asking also counts: each call that passes the checks above the decrement takes one from
// trafficLife. The count stands still before the start delay is over or while the player is on a
// slice closed to traffic.
bool AiTrafficDriver::ShouldRespawn() {
  Cars_tCar* car = car_;
  if (!(car->aiFlags & kAiTrafficRespawn)) return false;
  if (!playerCar || !AiSlice_TrafficAllowed(playerCar->roadSlice)) return false;
  const Cars_tCar* first = gRaceCars.count > 0 ? gRaceCars.cars[0] : nullptr;
  if (gRaceTicks <= Race_GetCarStartTime(first) + kRespawnAfterStart) return false;
  if (car->trafficLife <= 0) return false;
  --car->trafficLife;
  return car->trafficLife == 0 && gCarLists.traffic.count - gParkedTraffic < kMaxActiveTraffic;
}

bool AiTrafficDriver::Respawn() {
  Cars_tCar* car = car_;
  const Cars_tCar* p = playerCar;
  if (!p) return false;
  bool oncoming;
  int32_t side, step;
  // Near a fast player 70 of 100 cars are oncoming, and the steps are longer. Near a slow one, 49
  // of 100 come from the side behind going the race's way and 51 from ahead against it.
  if (p->roadSpeedAbs > 13.4109f) {
    oncoming = !(host::CrtRand() % 100 > 69);
    side = p->wrongWay ? -1 : 1;
    step = 8;
  } else if (host::CrtRand() % 100 > 50) {
    side = -1;
    step = 4;
    oncoming = false;
  } else {
    side = 1;
    step = 4;
    oncoming = true;
  }
  const int32_t sign = AgainstTrack(p) ? -side : side;
  int32_t chosen = -1;
  // Tries distances 40 to 88 in steps of 8, or 40 to 96 in steps of 4, nearest first.
  for (int32_t k = 0; 40 + (k + 1) * step <= 100; ++k) {
    const int32_t l = AiSlice_Offset(p->roadSlice, sign * (40 + k * step));
    if (AiSlice_NearUAtCentre(l) || !AiSlice_TrafficAllowed(l)) continue;
    bool crowded = false;
    for (int i = 0; i < gCarLists.traffic.count && !crowded; ++i) {
      const Cars_tCar* o = gCarLists.traffic.cars[i];
      // Parked cars keep an old roadSlice, which must not block a place.
      if (!o || o == car || !o->body.active || (o->aiFlags & kAiParked)) continue;
      crowded = std::abs(AiSlice_Difference(o->roadSlice, l)) < 6;
    }
    if (crowded) continue;
    // Only the nearer places, up to 56 or 64 slices away by step, must be hidden from every human
    // player; farther ones are taken unseen or not.
    if (40 + (k + 1) * step <= 69 && gCarLists.humans.count > 0) {
      bool seen = false;
      for (int i = 0; i < gCarLists.humans.count && !seen; ++i) {
        const Cars_tCar* h = gCarLists.humans.cars[i];
        seen = h && BWorldSm_IsSectionVisibleFrom(Section(l), Section(h->roadSlice));
      }
      if (seen) continue;
    }
    chosen = l;
    break;
  }
  if (chosen < 1) return false;
  PlaceAt(chosen, oncoming);
  car->trafficGrace = 40;
  // Mark and counter change together, undoing Park; PlaceAt has already made the body active.
  car->aiFlags &= ~kAiParked;
  --gParkedTraffic;
  return true;
}

void AiTrafficDriver::PlaceAt(int32_t slice, bool oncoming) {
  Cars_tCar* car = car_;
  if (oncoming) car->aiFlags |= kAiAgainstRace;
  else car->aiFlags &= ~kAiAgainstRace;
  car->roadSlice = slice;
  const tTrackSlice* s = Track_GetSlice(slice);
  float v = CruiseSpeed();
  if (oncoming) {
    // A little over half a lane from the centre line: 2.4 to the left for a lane 4 wide.
    car->targetOffset = -0.6f * (s ? s->leftLaneWidth : 0.0f);
    v = -v;
  } else {
    car->targetOffset = 0.6f * (s ? s->rightLaneWidth : 0.0f);
  }
  car->targetSpeed = car->signedSpeed = v;
  car->roadSpeedAbs = std::fabs(v);
  if (car->parts && car->parts->mBodyTexSetCount > 0) {
    const int32_t n = std::min(car->parts->mBodyTexSetCount, 4);
    // One of the first four textures at most; an empty entry leaves the pending one as it was.
    if (tDtexTexture* t = car->parts->mBodyTexSet[host::CrtRand() % n]) car->pendingBodyTexture = t;
  }
  car->body.active = 1;
  // Last, because it reads the slice, offset and speed set above.
  PlaceOnRoad();
}

void AiTrafficDriver::ScanNeighbours() {
  Cars_tCar* car = car_;
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const int32_t s = car->roadSlice;
  bool turn = false;
  // Equal start and finish mean the course has no ends to turn back at.
  if (start != finish) {
    if (RaceBackward()) turn = Oncoming(car) ? AiSlice_IsAhead(s, start) : AiSlice_IsBehind(s, finish);
    else turn = Oncoming(car) ? AiSlice_IsBehind(s, start) : AiSlice_IsAhead(s, finish);
  }
  if (!AiSlice_TrafficAllowed(s)) {
    // The nearest open slice, alternately behind and ahead, within one pass over the track.
    const int32_t count = Track_SliceCount();
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t offset = ((k + 1) / 2) * ((k & 1) ? -1 : 1);
      if (AiSlice_TrafficAllowed(AiSlice_Offset(s, offset))) {
        // The car turns only if the nearest open slice lies behind its heading; at equal distances
        // the lower slice wins, being tried first.
        turn = Backward() ? offset > 0 : offset < 0;
        break;
      }
    }
  } else if (!turn) {
    // Turned back only once it stood on a closed slice, a car at cruising speed would come round
    // deep inside the closed stretch: it turns while the stretch still lies ahead, unless closed
    // road lies as near behind it (a short open stretch, where it would turn back and forth).
    const int32_t ahead = ClosedWithin(s, Backward() ? -1 : 1);
    // Closed road 5 ahead and none near behind (17) turns the car; 5 on both sides does not.
    turn = ahead <= kTurnBackSlices && ahead < ClosedWithin(s, Backward() ? 1 : -1);
  }
  // Flipped before the base scan, so the neighbours are gathered with the new direction already
  // set.
  if (turn) car->aiFlags ^= kAiAgainstRace;
  AiDriver::ScanNeighbours();
}

void AiTrafficDriver::React() {
  Cars_tCar* car = car_;
  if (car->aiFlags & kAiFlashing) {
    ExpireFlash();
  } else if (Oncoming(car)) {
    const Cars_tCar* a = aheadCar[kCentreColumn];
    if (a && aheadGap[kCentreColumn] == 7 && !SameWay(a, car) && (a->carFlags & kCarPerson)) {
      // The signed speeds have opposite signs here, so their difference is the closing speed:
      // -15.6 against 6 gives 21.6, enough for the lights but not the horn.
      const float d = std::fabs(car->signedSpeed - a->signedSpeed);
      if (d > 20.0f) StartFlash();
      if (d > 23.0f) AiHorn_Queue(car, "MBT");
    }
  }
  if (gRaceTicks < car->waitUntil) AiHorn_Queue(car, "GBL");
}

bool AiTrafficDriver::FacesBack() const {
  const tTrackSlice* s = Track_GetSlice(car_->roadSlice);
  if (!s) return false;
  const tMatrix3& m = car_->body.orientation;
  // The cosine of the angle between the car's nose and the track's forward direction: 1 along it,
  // -1 against it.
  const float facing = m.m[2][0] * s->forward.x + m.m[2][1] * s->forward.y + m.m[2][2] * s->forward.z;
  return (Backward() ? -facing : facing) < kComingRound;
}

// ---- AiTrafficCar ----

void AiTrafficCar::Reset() {
  AiTrafficDriver::Reset();
  phase = 1;
}

// Phase 1 is normal driving, 2 takes a damaged car to the road edge, and 3 holds it there. Horn
// events run first, so they go on while the car is parked.
void AiTrafficCar::Update() {
  RunHornEvents();
  if (!SpawnStep()) return;
  switch (phase) {
    case 1:
      // The scan must precede React and ComputeTargetSpeed, which read the neighbours it finds.
      ScanNeighbours();
      React();
      Evaluate();
      ChooseAndAim();
      Steer();
      ComputeTargetSpeed();
      SetGains();
      if (NeedsStop()) phase = 2;
      break;
    case 2:
      ScanNeighbours();
      Evaluate();
      ChooseAndAim();
      ComputeTargetSpeed();
      Steer();
      SetGains();
      if (!NeedsStop()) phase = 1;
      else if (AtRoadEdge()) phase = 3;
      break;
    default:
      // A car no longer at the edge goes back to phase 2 and heads there again; one whose damage
      // is gone drives on.
      if (AtRoadEdge()) {
        car_->targetSpeed = 0.0f;
        StallReset();
        if (!NeedsStop()) phase = 1;
      } else {
        phase = 2;
      }
      break;
  }
}

void AiTrafficCar::Evaluate() {
  AiDriver::Evaluate();
  ScoreOncoming();
  CheckTurnAhead();
  ScoreCells();
  ScoreSlowCars();
  ScoreStoppedCars();
  Evaluator24();
  ScorePCells();
}

// Works on plain magnitudes and signs them last: min on negative speeds would pick the faster one.
// An oncoming car in a backward race is negated twice and ends up positive.
void AiTrafficCar::ComputeTargetSpeed() {
  float v;
  if (phase == 1) {
    const Cars_tCar* a = aheadCar[kCentreColumn];
    v = a ? FollowSpeed(a) : CruiseSpeed();
  } else {
    v = kEdgeSpeed;
  }
  // Coming round after turning back: at cruising speed the turn would run wider than the road.
  if (FacesBack()) v = std::min(v, kWaitCruise);
  v = std::min(v, SpeedCap());
  if (RaceBackward()) v = -v;
  if (Oncoming(car_)) v = -v;
  car_->targetSpeed = v;
}
