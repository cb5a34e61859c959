/*
 * Chooses the replay cameras and runs two of them, the roadside and the rail camera. On a recheck
 * the director gives each candidate type a random score with bonuses, unless the track prescribes
 * a chase camera, then keeps the current camera or switches. Handlers place a camera on the enter
 * message and move it on ticks. A camera that can no longer follow its car sets kCamExpired, which
 * makes the director choose at once; with the director off, the handler enters again by itself.
 * The switch counters feed back into the scores to balance roadside shots against the rest.
 */
#include "render/director.h"

#include <cmath>
#include <cstdlib>

#include "cars/cars.h"
#include "cars/aislice.h"
#include "cars/interim.h"
#include "platform/math.h"
#include "shell/sim.h"
#include "render/camera.h"
#include "render/camvec.h"
#include "render/trackcam.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "track/bworldsm.h"
#include "track/frd.h"

using camvec::Add;
using camvec::Scale;
using camvec::Sub;

const int32_t kReplayCameraList[kReplayListSize] = {23, 5, 4, 9, 21, 22, 14, 12, 13};
// The order settles ties: the director replaces its best only on a strictly higher score, so the
// earlier type wins.
const int32_t kDirectorCandidateList[kDirectorCandidates] = {0,  1,  3,  2,  15, 16, 4,  5,  9,  7, 8,
                                                             6,  22, 12, 13, 14, 17, 18, 19, 20, 21};

namespace {

constexpr int32_t kRoadsideHold = 320, kRailHold = 256;
constexpr float kMovingSpeed = 2.23515f;  // 5 miles an hour
constexpr float kRailLift = 4.0f;
constexpr float kRailSlowest = 0.5f;  // m/s: the rail camera's steps per slice are bounded here

int32_t Now() { return gSimTicksDone; }

bool IsTrackType(int32_t type) {
  const Camera_tHandler h = Camera_HandlerForType(type);
  return h == Camera_TrackFixedHandler || h == Camera_TrackMovingHandler;
}

// The first kind whose camera type is `type`.
int32_t KindOfType(int32_t type) {
  for (int32_t k = 0; k < kTrackCamKinds; ++k)
    if (Camera_TypeOfKind(k) == type) return k;
  return -1;
}

const tTrackSlice* SliceOf(const Cars_tCar* car) { return Track_GetSlice(car->body.roadPos.slice); }

// Row 2 of the orientation is the car's forward axis, so the result is positive when the car
// points along the slice's direction, whichever way it is moving.
float ForwardDot(const Cars_tCar* car, const tTrackSlice* s) {
  const tMatrix3& m = car->body.orientation;
  return m.m[2][0] * s->forward.x + m.m[2][1] * s->forward.y + m.m[2][2] * s->forward.z;
}

// +1 when the car runs along the road's direction, else -1.
int32_t DirectionOnRoad(const Cars_tCar* car) {
  const tTrackSlice* s = SliceOf(car);
  return !s || ForwardDot(car, s) >= 0.0f ? 1 : -1;
}

int32_t RandomMod(uint32_t n) { return static_cast<int32_t>(Camera_Random16() % n); }

// The smallest slice distance from the followed car to any other race car, up to 7; -1 with no
// other car.
int32_t NearestRival(const Cars_tCar* car) {
  // The search starts at the cap, so a rival 12 slices away also gives 7, which the scoring treats
  // like having no rival.
  int32_t m = 7;
  bool any = false;
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i) {
    const Cars_tCar* other = gRaceCars.cars[i];
    if (!other || other == car || !other->present) continue;
    any = true;
    const int32_t d = std::abs(AiSlice_Difference(car->body.roadPos.slice, other->body.roadPos.slice));
    if (d < m) m = d;
  }
  return any ? m : -1;
}

// With a director running the expired flag is enough, as Camera_RunDirector reacts to it. Without
// one nobody else would replace the shot, so the handler gets a new enter message.
void Reenter(Camera_tCamera* c) {
  if (gCameraDirectorMode == kDirectorOff && c->handler) c->handler(c, kCameraEnter);
}

// ---- Roadside ----

// Whether the camera stands on the left of slice `s` for a car on slice `carSlice`.
bool RoadsideOnLeft(const Cars_tCar* car, int32_t carSlice, int32_t s) {
  if (AiSlice_IsUAtCentre(carSlice) || AiSlice_IsUAtCentre(s)) return car->sideSpeed >= 0.0f;
  const int32_t e = s - carSlice;
  if (std::abs(e) >= 30) return false;
  // The road's direction two slices beyond the camera's, on the side away from the car, is
  // compared with that at the car. The sign of the turn between them picks the side, so it follows
  // the bend.
  const tTrackSlice* cmp = Track_GetSlice(AiSlice_Offset(s, e >= 1 ? 2 : -2));
  const tTrackSlice* own = Track_GetSlice(carSlice);
  if (!cmp || !own) return false;
  const float origin[2] = {0.0f, 0.0f};
  const float a[2] = {cmp->forward.x, cmp->forward.z};
  const float b[2] = {own->forward.x, own->forward.z};
  return MATH_orient2d(origin, a, b) >= 1;
}

void RoadsideEnter(Camera_tCamera* c) {
  if (!Camera_EnterCommon(c)) return;
  const Cars_tCar* car = c->targetCar;
  c->holdUntilTick = Now() + kRoadsideHold;
  c->flags = kCamBodyDrawn | kCamFixed;
  c->direction = DirectionOnRoad(car);
  const int32_t carSlice = car->body.roadPos.slice;
  // Tries 15, 10, 5 and 0 slices ahead in the car's road direction and takes the first place with
  // a clear view. The car's own slice is accepted without the sight test, so the search has a last
  // resort.
  for (int32_t n : {15, 10, 5, 0}) {
    const int32_t s = AiSlice_Offset(carSlice, c->direction * n);
    const tTrackSlice* slice = Track_GetSlice(s);
    if (!slice) continue;
    tVector3 p = slice->position;
    // The camera stands at nine tenths of the lanes' width: two lanes of 4 put it 7.2 from the
    // slice's position.
    if (RoadsideOnLeft(car, carSlice, s))
      p = Sub(p, Scale(slice->right, static_cast<float>(slice->leftLanes) * slice->leftLaneWidth * 0.9f));
    else
      p = Add(p, Scale(slice->right, static_cast<float>(slice->rightLanes) * slice->rightLaneWidth * 0.9f));
    // Raises the camera by 0.5 to 5 in steps of 0.5.
    p = Add(p, Scale(slice->up, static_cast<float>(RandomMod(10) + 1) * 0.5f));
    c->position = p;
    if (n == 0 || !Camera_IsSightBlocked(c, &car->body.position)) break;
  }
  c->zoom = c->type == kCamRoadsideTele ? 5.0f + static_cast<float>(RandomMod(20)) * 0.2f : 1.0f;
  Camera_AvoidObjects(c);
  // RoadsideTick compares the car's slice with this road position, so it is brought up to date
  // after the camera has been placed.
  Camera_UpdateRoadPos(c);
}

void RoadsideTick(Camera_tCamera* c) {
  const Cars_tCar* car = c->targetCar;
  if (Sim_IsReplayHalted() || !car) return;
  const float dist = VEC3_distance(&car->body.position, &c->position);
  // The expiry tests run only on ticks divisible by 64, so a lost view may last up to 63 ticks
  // more.
  if (Now() % 64 == 0) {
    bool expire = false;
    if (dist > 90.0f) {
      // Multiplying by the stored direction makes the difference positive once the car is past the
      // camera, whichever way it drives. Within 90 of the camera a passing car does not end the
      // shot.
      const int32_t passed = AiSlice_Difference(car->body.roadPos.slice, c->roadPos.slice) * c->direction;
      expire = passed > 0 || DirectionOnRoad(car) != c->direction;
    }
    if (!expire) expire = Camera_IsSightBlocked(c, &car->body.position) != 0;
    if (expire) {
      c->flags |= kCamExpired;
      Reenter(c);
    }
  }
  // Zoom grows with distance to keep the car about the same size: 10 at a distance of 60, and no
  // less than 1. The telephoto type keeps the zoom drawn on entry.
  if (c->type == kCamRoadside) c->zoom = dist > 6.0f ? dist / 6.0f : 1.0f;
  Camera_LookAt(c, &car->body.position);
}

// ---- Rail ----

tVector3 RailPoint(int32_t slice, int32_t side) {
  tVector3 p;
  AiSlice_WaypointPos(&p, slice, side);
  p.y += kRailLift;
  return p;
}

// `mayReenter` is false when RailEnter makes the first step. Otherwise a camera that expires there
// would enter again, step again and recurse without end.
void RailTick(Camera_tCamera* c, bool mayReenter) {
  const Cars_tCar* car = c->targetCar;
  if (Sim_IsReplayHalted() || !car) return;
  const tTrackSlice* own = Track_GetSlice(c->roadPos.slice);
  if (std::abs(AiSlice_Difference(car->body.roadPos.slice, c->roadPos.slice)) > 9 || !own ||
      c->position.y - own->position.y > 9.0f) {
    c->flags |= kCamExpired;
    if (mayReenter) Reenter(c);
    return;
  }
  // A new velocity is worked out each time the count runs out: the way between two neighbouring
  // rail points, divided into stepsPerSlice equal moves. Entry sets the count to zero so that the
  // first tick does this.
  if (c->counter == 0) {
    c->counter = c->stepsPerSlice;
    const int32_t next = AiSlice_Offset(c->roadPos.slice, c->direction);
    c->velocity = Scale(Sub(RailPoint(next, c->railSide), RailPoint(c->roadPos.slice, c->railSide)),
                        1.0f / static_cast<float>(c->stepsPerSlice));
  }
  c->position = Add(c->position, c->velocity);
  --c->counter;
  Camera_ApplyConstraints(c);
  Camera_LookAt(c, &car->body.position);
  Camera_UpdateRoadPos(c);
}

void RailEnter(Camera_tCamera* c) {
  if (!Camera_EnterCommon(c)) return;
  const Cars_tCar* car = c->targetCar;
  c->holdUntilTick = Now() + kRailHold;
  c->flags = kCamBodyDrawn;
  // At a standstill the steps would be endless: below 0.5 m/s the camera moves as at 0.5 m/s.
  const float speed = car->speed >= kRailSlowest ? car->speed : kRailSlowest;
  // Aims at 1.25 times the car's speed: 48 m/s gives 384 / 60 = 6.4, so 6 steps per slice. The
  // floor of 0.5 m/s gives 614. The minimum of 1 below protects the division in RailTick.
  c->stepsPerSlice = static_cast<int32_t>(std::lrintf(384.0f / (speed * 1.25f)));
  if (c->stepsPerSlice < 1) c->stepsPerSlice = 1;
  c->counter = 0;
  c->direction = DirectionOnRoad(car);
  c->railSide = c->direction == -1 ? 1 : 0;
  // The camera starts three slices behind the car. The car's road position is copied first and
  // then corrected, with the section recomputed to match the new slice.
  const int32_t slice = AiSlice_Offset(car->body.roadPos.slice, -3 * c->direction);
  c->roadPos = car->body.roadPos;
  c->roadPos.slice = slice;
  c->roadPos.section = slice / 8;
  c->position = RailPoint(slice, c->railSide);
  RailTick(c, false);
}

}  // namespace

// ---- The replay camera list ----

void Camera_SelectReplayCamera(int n) {
  if (n < 0 || n >= kReplayListSize) return;
  gCameraReplayIndex = n;
  int32_t t = kReplayCameraList[n];
  if (t == kCamReplayMarker) {
    // Equal starting counts put the roadside share at 50 and damp the first switches: one roadside
    // shot makes it 11 of 21, or 52, instead of 100.
    gCameraSwitchCounters[0] = gCameraSwitchCounters[1] = 10;
    if (gReplayRace) {
      gCameraDirectorMode = GmeSetup_IsDragRace() ? kDirectorDrag : kDirectorReplay;
      t = kCamRoadside;
    } else {
      gCameraDirectorMode = kDirectorSpectate;
      t = kCamFar;
    }
  } else {
    gCameraDirectorMode = kDirectorOff;
  }
  Camera_Switch(t, Camera_HandlerForType(t), 0, 0);
}

void Camera_NextReplayCamera(int view) {
  if (view < 0 || view >= kCameraViews) return;
  const int32_t type = Camera_GetType();
  if (type == kCamReset || type == kCamPauseOrbit || type == kCamLost) return;
  const bool other = gCameraFollowed[view] != gCameraOwn[view];
  int n = gCameraReplayIndex;
  // Passes over the bumper camera while the view follows a car other than its own. The loop is
  // bounded by the list's length.
  for (int step = 0; step < kReplayListSize; ++step) {
    n = (n + 1) % kReplayListSize;
    if (!(other && kReplayCameraList[n] == kCamBumper)) break;
  }
  Camera_SelectReplayCamera(n);
}

// ---- The director ----

int32_t Camera_RoadsideShare() {
  const int32_t total = gCameraSwitchCounters[0] + gCameraSwitchCounters[1];
  return total > 0 ? gCameraSwitchCounters[0] * 100 / total : 0;
}

// The highest score wins and 0 rules a candidate out. The draw of 0 to 99 varies the choice among
// types with similar bonuses, while large bonuses override it.
void Camera_ScoreCandidate(const Camera_tCamera* current, Camera_tCandidate* cand, int straight, int32_t zone) {
  const int32_t r = RandomMod(100);
  const int32_t T = cand->type;
  const int32_t mode = gCameraDirectorMode;
  int32_t score = r;
  // In a chase zone the result is at least 2200. The best any other type can reach is 2199, for a
  // close rival, so the zone decides.
  auto chaseFamily = [&](int32_t base) {
    int32_t s = base + (mode == kDirectorReplay && Camera_RoadsideShare() > 70 ? 300 : 200);
    if (Camera_IsSmoothPair(current->type, T)) s += 100;
    if (zone == kTrackCamZoneChase) s += 2000;
    return s;
  };
  if (IsTrackType(T)) {
    // The entry index is kept in the candidate because Camera_KeepCurrent compares it and the
    // switch passes it on.
    cand->trackCamera = Camera_FindTrackCamera(current->view, KindOfType(T));
    // Without a covering entry the handler would have nothing to play: such a candidate is out.
    if (cand->trackCamera < 0) score = 0;
    else if (T == kCamTrackFly)
      score = current->type == kCamTrackFly && current->trackCamera == cand->trackCamera && current->travelState == 7
                  ? 0
                  : r + 1100;
    else if (T == kCamTrackDolly) score = 0;
    else score = r + 1000;
  } else if (T == kCamBumper || T == kCamHood) {
    score = mode == kDirectorDrag ? r + 200 : r;
  } else if (T == kCamLost) {
    score = 0;
  } else if (T == kCamRoadside || T == kCamRoadsideTele) {
    if (zone == kTrackCamZoneNoRoadside || mode == kDirectorSpectate) score = 0;
    else if (mode == kDirectorReplay) score = Camera_RoadsideShare() < 60 ? r + 300 : r + 200;
    else score = r + 200;
  } else if (T == kCamRail) {
    // Rail shots favour bends: 305 to 404 before the change bonus, against 100 to 199 on a
    // straight.
    score = r + 100 + (straight ? 0 : 205);
  } else if ((T >= kCamNearChase && T <= kCamFarLowest) || T == kCamSlowOrbit) {
    // The range tests depend on the order of the camera type values; a type inserted between the
    // two ends would be scored as a chase camera.
    score = chaseFamily(r);
  } else if (T >= kCamSideAheadLeft && T <= kCamSideBehindLeft) {
    score = chaseFamily(r + 5);
  } else if (T == kCamRival) {
    const Cars_tCar* car = current->targetCar;
    const int32_t m = car ? NearestRival(car) : -1;
    // A rival 1 slice away adds 2000, 3 slices away 500 and 5 slices away 100. At 7 or more, or
    // with no rival, the candidate is out.
    score = m < 0 || m >= 7 ? 0 : (m < 2 ? r + 2000 : (m <= 3 ? r + 500 : r + 100));
  }
  // Favours a change of camera type, but leaves a ruled-out candidate at 0.
  if (score != 0 && T != current->type) score += 100;
  cand->score = score;
}

// A winner of the same type is kept for rail and rival cameras, and for track cameras on the same
// entry. Other types answer false, so the switch starts them afresh, for example at a new roadside
// spot.
bool Camera_KeepCurrent(const Camera_tCamera* current, const Camera_tCandidate* cand) {
  if (cand->direct) return current->type == cand->type;
  if (current->type == cand->type) {
    if (cand->type == kCamRail || cand->type == kCamRival) return true;
    if (IsTrackType(cand->type)) return current->trackCamera == cand->trackCamera;
    return false;
  }
  // The hold time protects the current camera from other types, except that a track camera may cut
  // it short.
  if (current->holdUntilTick <= Now() || IsTrackType(cand->type)) return false;
  return true;
}

int Camera_IsRoadAheadStraight(const Camera_tCamera* camera) {
  const Cars_tCar* car = camera->targetCar;
  if (!car || !car->present || !car->body.active || !(car->directorSpeed > kMovingSpeed)) return 1;
  // Looks about four seconds ahead, taking a slice as 6 m: 30 m/s gives 20 slices. A car rolling
  // backwards looks the other way.
  int32_t n = static_cast<int32_t>(std::lrintf(car->directorSpeed * 4.0f / 6.0f));
  if (car->forwardSpeed <= 0.0f) n = -n;
  const tTrackSlice* s = SliceOf(car);
  const tTrackSlice* s2 = Track_GetSlice(AiSlice_Offset(car->body.roadPos.slice, n));
  if (!s || !s2) return 1;
  // For unit directions 0.8 is a bend of about 37 degrees. Height is left out, so a crest alone
  // does not count as a bend.
  return s->forward.x * s2->forward.x + s->forward.z * s2->forward.z < 0.8f ? 0 : 1;
}

void Camera_RunDirector() {
  Camera_tCamera* current = Camera_GetCurrent();
  const bool forced = (current->flags & kCamExpired) != 0;
  if (!forced && Now() <= current->recheckTick) return;
  // If no candidate scores above 0, this roadside camera remains the choice.
  Camera_tCandidate best{kCamRoadside, 0, -1, 0};
  const int32_t j = Camera_FindTrackCamera(current->view, -1);
  const int32_t directType = j >= 0 ? Camera_TypeOfKind(gCameraTable[j].kind) : -1;
  if (directType >= 0 && Camera_HandlerForType(directType) == Camera_ChaseHandler) {
    best = {directType, 2000, j, 1};
  } else {
    const int straight = Camera_IsRoadAheadStraight(current);
    const int32_t zone = Camera_FindZoneKind();
    for (int32_t type : kDirectorCandidateList) {
      Camera_tCandidate c{type, 0, -1, 0};
      Camera_ScoreCandidate(current, &c, straight, zone);
      if (c.score > best.score) best = c;
    }
  }
  if (Camera_KeepCurrent(current, &best)) {
    current->recheckTick = Now() + 90;
    // An expired camera goes on to the switch even when its type is kept, because it needs a new
    // start.
    if (!forced) return;
  }
  const Camera_tHandler handler = Camera_HandlerForType(best.type);
  Camera_Switch(best.type, handler, 0, best.trackCamera);
  // Slot 0 counts roadside and fixed track shots, slot 1 the others; Camera_RoadsideShare turns
  // them into the percentage used in scoring.
  ++gCameraSwitchCounters[handler == Camera_RoadsideHandler || handler == Camera_TrackFixedHandler ? 0 : 1];
}

void Camera_RoadsideHandler(Camera_tCamera* c, int32_t message) {
  if (message == kCameraEnter) RoadsideEnter(c);
  else if (message == kCameraTick) RoadsideTick(c);
}

void Camera_RailHandler(Camera_tCamera* c, int32_t message) {
  if (message == kCameraEnter) RailEnter(c);
  else if (message == kCameraTick) RailTick(c, true);
}
