/*
 * Runs the per-car side of a race: placing cars at the start, resets, laps, progress, race orders,
 * and the events and effects a car gives off. Cars_RaceInit fills the constants and loads the
 * cars, Cars_RaceStart places them, and Cars_RaceShutdown releases them. During the race
 * Cars_UpdateAll refreshes the road values of the whole table, counts laps and sorts the orders,
 * while Cars_UpdateCar takes a single car through stuck check, damage and effects. Both work on
 * the car record, where lapSlice, lapDebt and roadProgress carry the lap state between ticks and a
 * small event queue holds the sounds. Drawing and particle work goes through optional function
 * pointers in gCarEffectServices.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/carload.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "cars/parts.h"
#include "mesh/damage.h"
#include "physics/psimcalc.h"
#include "physics/psimpart.h"
#include "physics/psimcar.h"
#include "physics/psimbrke.h"
#include "physics/psimengine.h"
#include "physics/frontarea.h"
#include "physics/psimsuspension.h"
#include "platform/mem.h"
#include "shell/force.h"
#include "shell/krv.h"
#include "cars/aidebug.h"
#include "commlib/crc.h"
#include "cars/aislice.h"
#include "cars/aivehicl.h"
#include "mesh/fce.h"
#include "physics/psimdamage.h"
#include "platform/math.h"
#include "shell/input.h"
#include "shell/racerules.h"
#include "shell/sim.h"
#include "track/bworldsm.h"
#include "track/bumpness.h"
#include "track/frd.h"

void Cars_ResetIntegrity();

namespace {

constexpr int32_t kTrafficStartSlice = 100;

// The car's place among the racers; -1 when it is none.
int32_t RacerPlace(const Cars_tCar* car) {
  // Pointer comparison against the registration-ordered racer list; the index found also selects
  // the car's entry in the set-up's grid table.
  for (int32_t i = 0; i < gCarLists.racers.count; ++i)
    if (gCarLists.racers.cars[i] == car) return i;
  return -1;
}

}  // namespace

void Cars_RaceInit() {
  // The constants come before the cars, because the resets read their rest times, grace time and
  // lift from them. Clearing the integrity state makes the monitor's first run in this race take
  // new reference values.
  Cars_InitConstants();
  Cars_ResetIntegrity();
  // Both failure results, -1 for a failed load and -2 for the player's abort, end in the same
  // abort request.
  if (Carload_LoadCars() != 0) Krv_RequestAbort(0);
}

// Rebuilds the body from the parameter block, sets it on its start slice and clears the race
// state. The body has to be made first, since the placement works on it, and the lap fields come
// after the placement because they copy the slice it found.
void Cars_PlaceOnGrid(Cars_tCar* car) {
  if (!car->params) return;
  Carload_MakeBody(car);
  const bool reverse = GmeSetup_Get32(kRsBackward) != 0;
  int32_t slice = kTrafficStartSlice;
  tVector3 point{0.0f, 0.0f, 0.0f};
  if (!(car->carFlags & kCarTraffic)) {
    const int32_t place = RacerPlace(car);
    int32_t slot = place >= 0 ? static_cast<int32_t>(GmeSetup_Get32(kRsGrid + 4 * place)) : 0;
    // A slot outside the grid falls back to the car's own place, and to slot 0 if that is outside
    // too. With 6 grid slots, a car at place 2 whose set-up entry says 9 takes slot 2.
    if (slot < 0 || slot >= gCarGrid.count) slot = place >= 0 && place < gCarGrid.count ? place : 0;
    if (gCarGrid.count > 0) {
      slice = gCarGrid.slot[slot].slice;
      point = {gCarGrid.slot[slot].lateral, 0.5f, 0.0f};
    }
  }
  Newton_PlaceOnSlice(&car->body, slice, &point, reverse ? kPlaceReversed : 0);
  // The track's start and finish camera animations are laid out in the car's frame on the grid.
  car->bodyFrame = car->body.orientation;

  // Starting with equal slices means the first update sees no slice change, so the placement
  // itself cannot count as crossing a line.
  car->body.lapSlice = car->body.slice;
  car->laps = 0;
  car->lapCount = 0;
  // The grid lies before the start line, so a car begins one crossing in debt: its first forward
  // crossing pays the debt instead of counting a lap, and its progress is negative until then.
  car->lapDebt = 1;
  car->roadProgress = 0;
  car->stuckCountdown = 0;
  car->resetGrace = 0;
  car->autoResetCount = 0;
  car->placeCount = 0;
  car->trackOrder = 0;
  car->wrongWay = 0;
  car->wrongWayTick = 0;
  car->fxFlags = 0;
  PSimEngine_Reset(car);
  PSimBrake_Init(car);
  PSimSuspension_Reset(car);
  PSimCar_Reset(car);
  car->raceData = Race_tCarData{};
  // The race reset of the damage: a database car comes back as the race start committed it, any
  // other car new and undented.
  if (!gReplayRace && GmeSetup_IsOnline() && car->playerSlot && car->playerSlot->car.instanceId != 0 && car->parts) {
    Parts_RestoreDamage(car->parts);
    car->status.Restore();
  } else if (!gReplayRace) {
    // A replay race takes neither branch and keeps the damage it has. Otherwise the body's
    // vertices are put back between the model lock and unlock, so any new exit added here must
    // still unlock.
    if (auto* body = car->parts ? static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts)) : nullptr) {
      Parts_LockModels();
      Mrc_RestoreVertices(body);
      Parts_UnlockModels();
    }
    car->status.Clear();
  }
}

void Cars_RaceStart() {
  Cars_tCar* local = Carload_LocalCar();
  // Both sorted lists are refilled from the car table in registration order. Cars_SortOrders only
  // reorders what is in them, so a car left out here would have no place for the whole race.
  gCarLists.trackOrder = {};
  gCarLists.standings = {};
  const int32_t limit = static_cast<int32_t>(GmeSetup_Get32(kRsHumans) + GmeSetup_Get32(kRsDrivers));
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    gCarLists.trackOrder.cars[gCarLists.trackOrder.count++] = car;
    gCarLists.standings.cars[gCarLists.standings.count++] = car;
    Cars_PlaceOnGrid(car);
    // Cars beyond the set-up's humans and drivers are placed like the others but keep the kind
    // flags they were registered with.
    if (i >= limit) continue;
    if (car == local) {
      // The local car ends as a person without the computer flag, which is exactly what LocalCar()
      // tests. Other person cars in this range get the computer flag as well, so they fail that
      // test.
      car->carFlags = (car->carFlags | kCarRacer | kCarPerson) & ~kCarComputer;
    } else if (car->carFlags & kCarPerson) {
      car->carFlags |= kCarRacer | kCarComputer;
    }
  }
  Carload_SetNetworkFlags();
}

void Cars_RaceShutdown() {
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    // The driver goes while the car still has its parts, then the parts are freed and the pointers
    // nulled. The model pointer is only cleared, because freeing the parts has already released
    // it.
    Driver_Destroy(car);
    // The body model goes with the parts that own it.
    if (car->parts) Parts_FreeCar(car->parts);
    car->parts = nullptr;
    car->model = nullptr;
    car->present = 0;
  }
  gRaceCars.count = 0;
  gRaceCars.participantCount = 0;
}

// ---- Per-car effects of impacts, wheels, engine bay and headlight beam ----

tCarEffectServices gCarEffectServices;

namespace {

constexpr float kSpeed30Mph = 13.4109f;

// Each entry may be null and is tested before it is called, so the race logic runs unchanged with
// no effects installed.
const tCarEffectServices& Fx() { return gCarEffectServices; }

Cars_tSurfaceRow SurfaceRow(int32_t wetness, int32_t kind) {
  // Without a lookup the row stays all zero. Skid kind 0 then means no marks, and zero dust values
  // mean no dust.
  Cars_tSurfaceRow row{};
  if (Fx().surfaceRow) Fx().surfaceRow(wetness, kind, &row);
  return row;
}

// An event whose intensity is already on the queue's 0..10 scale.
void PushEvent(Cars_tCar* car, int32_t type, int32_t channel, int32_t kind, int32_t value, float intensity10) {
  // A full queue drops the event silently. Cars_UpdateCar empties the queue at the start of each
  // call, so the limit applies to the events gathered between two such calls.
  if (car->eventCount < 0 || car->eventCount >= kCarEventsMax) return;
  int32_t* e = car->events[car->eventCount++];
  const float v = std::clamp(intensity10, 0.0f, 10.0f);
  e[0] = type;
  e[1] = channel;
  e[2] = kind;
  e[3] = value;
  // The intensity is stored as 16.16 fixed point after clamping: 2.5 becomes 163840 and the
  // maximum of 10 becomes 655360.
  e[4] = static_cast<int32_t>(std::lround(v * 65536.0f));
  e[5] = 0;
}

void WheelEffect(Cars_tCar* car, int32_t wheel, int32_t kind, float intensity) {
  if (Fx().wheelEffect) Fx().wheelEffect(car, wheel, kind, intensity);
}
void EngineEffect(Cars_tCar* car, int32_t kind, float intensity) {
  if (Fx().engineEffect) Fx().engineEffect(car, kind, intensity);
}
void SprayAt(int32_t kind, const tVector3& point, const tVector3* velocity, float strength) {
  if (Fx().sprayAtPoint) Fx().sprayAtPoint(kind, &point, velocity, strength);
}
// The surface's spray: kind 2 follows the car's effect, any other kind is thrown at the point.
void SurfaceSpray(Cars_tCar* car, int32_t kind, const tVector3& point, float strength) {
  if (kind == 2) {
    if (Fx().sprayFromEffect) Fx().sprayFromEffect(car, &point, strength);
  } else {
    SprayAt(kind, point, nullptr, 1.0f);
  }
}

// Closes a wheel's running mark with a last segment of zero width and strength, flagged as final,
// from the last stored point to the given one. The stored kind is cleared even with no mark drawer
// installed, so calling it again does nothing.
void EndMark(Cars_tCar* car, int32_t w, const tVector3& at) {
  if (car->wheelSkid[w] && Fx().skidMark) Fx().skidMark(car, w, &car->markPoint[w], &at, 0.0f, 0.0f, car->wheelSkid[w], 1);
  car->wheelSkid[w] = 0;
}

float Upright(const Cars_tCar* car) { return car->body.axisUp.y; }

// Sliding intensity 0..1 of a wheel.
float SlideIntensity(const Cars_tCar* car, int32_t w) {
  const tSimWheel& wh = car->wheel[w];
  // A network-driven car has no wheel slip to measure here, so its flags say whether the front or
  // rear pair slides and the speed gives the strength. At 22.35 m/s that is 0.5, and it reaches 1
  // at about 44.7 m/s; flag 0x10 makes the rear pair 2.5 times stronger.
  if ((car->carFlags & kCarNetworkDriven) && GmeSetup_Get32(kRsOnline) != 0) {
    const bool front = w < 2;
    const uint32_t bit = front ? 0x20 : 0x40;
    if (!(car->netFlags & bit)) return 0.0f;
    float v = std::min(1.0f, car->body.horizontalSpeed * 0.022369863f);
    if (!front && (car->netFlags & 0x10)) v = std::min(1.0f, v * 2.5f);
    return v;
  }
  if (!wh.onGround) return 0.0f;
  // Comes before the load test, so a driven wheel on the ground shows the start hold even while it
  // carries no load.
  if (wh.driven && car->startHold > 0.0f) return std::min(car->startHold, 1.0f);
  if (wh.load <= 0.0f) return 0.0f;
  const float along = wh.surfaceSpeed - wh.groundSpeed;
  const float l = std::sqrt(along * along + wh.lateralSpeed * wh.lateralSpeed);
  if (l <= 1.0f) return 0.0f;
  // Slip up to 1 counts as grip, and beyond that the intensity grows with the square: a slip of 10
  // gives 0.25, and 20 or more gives the full 1.
  const float q = 0.05f * l;
  return std::min(1.0f, q * q);
}

}  // namespace

void Cars_AddEffectEvent(Cars_tCar* car, int32_t type, int32_t channel, int32_t kind, int32_t value, float intensity) {
  // Callers outside give 0..1, which is scaled here to the 0..10 the queue works with.
  PushEvent(car, type, channel, kind, value, intensity * 10.0f);
}

// Turns this tick's collision notice into force feedback, sprays and queued sounds, then handles
// the body scraping along the ground. It reads surfaceUnder, which Cars_UpdateCar must have set
// first.
void Cars_ImpactEffects(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  const tContact& n = b.collisionNotice;
  const int32_t K = n.kind, T = n.detail;
  const tVector3 P = n.point;
  const Cars_tSurfaceRow surface = SurfaceRow(b.wetness, b.surfaceKind);
  // Dividing the impulse by the mass gives a change of speed, so the thresholds below hold for
  // light and heavy cars alike. When the notice carries no effective mass, the car's own inverse
  // mass is used.
  const float s = n.effectiveMass != 0.0f ? n.strength / n.effectiveMass : n.strength * b.inverseMass;
  if (s != 0.0f && K != 5 && (car->carFlags & kCarPerson) && !(car->carFlags & kCarComputer))
    Force_Collision(car, &P, s);
  if (s > 5.0f) {
    // The later factor of 10 puts this on the queue's scale: s of 20 gives 0.5 and an event of 5,
    // and from 40 on it is full. Kind 4 doubles it, so there 20 is already full.
    float i = 0.025f * s;
    int32_t sound = 0;
    switch (K) {
      case 1:
        if (car->surfaceUnder) SurfaceSpray(car, surface.sprayKind, P, s);
        sound = surface.slideSound;
        break;
      case 2:
        sound = surface.slideSound;
        break;
      case 3: {
        static const int32_t kSound[8] = {23, 23, 23, 42, 23, 43, 42, 42};
        static const int32_t kSpray[8] = {0, 2, 2, 1, 2, 1, 0, 1};
        // The contact detail indexes both eight-entry tables, so it is clamped first. A detail of
        // 3, for example, gives sound 42 and spray kind 1.
        const int32_t t = std::clamp(T, 0, 7);
        sound = kSound[t];
        if (car->surfaceUnder) SprayAt(kSpray[t], P, nullptr, 1.0f);
        break;
      }
      case 4: {
        i *= 2.0f;
        const int32_t m = n.other ? n.other->material : 0;
        sound = m == 0 ? 6 : (m == 4 || m == 6) ? 24 : m == 5 ? 23 : 25;
        if (car->surfaceUnder) {
          if (m != 0 && m != 5)
            SprayAt(1, P, nullptr, 1.0f);
          else if (Fx().sprayFromEffect)
            Fx().sprayFromEffect(car, &P, 2.0f * s);
        }
        break;
      }
      case 5:
        sound = T;
        if (T != 24 && T != 26 && car->surfaceUnder) SprayAt(1, P, nullptr, 1.0f);
        break;
      default:
        return;  // an impact of no known kind shows nothing more this tick
    }
    // Sound 0 means silence: the sprays above have been thrown, but nothing is queued.
    if (sound != 0) PushEvent(car, 1, 71, 6, sound, 10.0f * i);
  }
  const float hs = b.horizontalSpeed;
  const bool slides = n.frictionState == 2;
  if (s != 0.0f && car->surfaceUnder) {
    const tCarParams* p = car->params;
    const float a = p ? 0.5f * std::max(p->chassisVal31, p->chassisVal32) : 0.0f;
    const float halfLength = std::max(b.halfExtents.z, 1e-3f), halfWidth = std::max(b.halfExtents.x, 1e-3f);
    // The angle at which the body's end or side reaches the ground, in turns to match bodyPitch
    // and bodyRoll. With a of 0.3 and a half length of 2.2 it is about 0.0216 turns, or 7.8
    // degrees. The lower limit of 1e-3 on the half sizes keeps a body without extents from giving
    // a zero divisor.
    const float pitchTurns = std::atan2(a, halfLength) / (2.0f * 3.14159265f);
    const float rollTurns = std::atan2(a, halfWidth) / (2.0f * 3.14159265f);
    const bool touches = std::fabs(car->bodyPitch) > pitchTurns || (K == 2 && std::fabs(car->bodyRoll) > rollTurns);
    if (touches && slides && hs > kSpeed30Mph) {
      SurfaceSpray(car, surface.sprayKind, P, 0.5f * hs);
      PushEvent(car, 1, 71, 6, 45, 0.0f);
    }
    if (K == 3) {
      const bool fastSlide = slides && hs > kSpeed30Mph;
      // A hard or quick touch that is not a fast slide gets a single burst; the fast slide has its
      // own spray and sound just below.
      if (!fastSlide && (hs > 15.0f || s > 15.0f)) SprayAt(5, P, nullptr, 1.0f);
      if (fastSlide) {
        if (b.lowestClearance >= 3.0f) {
          SprayAt(1, P, nullptr, 1.0f);
        } else {
          static const int32_t kSpray[8] = {0, 2, 2, 1, 2, 1, 0, 1};
          SurfaceSpray(car, kSpray[std::clamp(T, 0, 7)], P, 0.5f * hs);
          PushEvent(car, 1, 71, 6, 44, 0.0f);
        }
      }
      // The slower slides, from 8 to 30 mph, scale with speed: 0.07456621 is 1 divided by 13.411,
      // so 6.7 m/s gives an intensity of about 4 and 30 mph gives 8.
      if (slides && hs > 3.57624f && hs <= kSpeed30Mph) PushEvent(car, 1, 4, 6, 1, hs * 0.07456621f * 0.8f * 10.0f);
    }
  }
  // The body scraping along the ground.
  if (b.lowestClearance < 0.2f && Upright(car) < 0.9f && hs > 2.0f && car->surfaceUnder) {
    bool havePoint = false;
    tVector3 point{};
    if (slides && K != 2) {
      // A slide against something other than contact kind 2 may have its contact point anywhere on
      // the body, so the scrape is shown on the ground below the car's centre instead.
      point = {b.position.x, b.groundHeight, b.position.z};
      havePoint = true;
    } else if (K == 2 && (slides || s != 0.0f)) {
      point = P;
      havePoint = true;
    }
    if (!havePoint) {
      // skidFlags[2] remembers that the scrape sound is running, so the stop event is sent once
      // and not on every tick without a scrape.
      if (car->skidFlags[2]) PushEvent(car, 5, 3, 6, 1, 1.0f);
      car->skidFlags[2] = 0;
      return;
    }
    if (surface.sprayKind == 2) {
      if (Fx().sprayFromEffect) Fx().sprayFromEffect(car, &point, hs);
    } else {
      SprayAt(surface.sprayKind, point, &b.velocity, std::min(0.1f * hs, 1.0f));
    }
    // The speed serves directly as the intensity, and the queue's clamp makes it full from 10 m/s.
    PushEvent(car, 4, 3, 6, surface.slideSound, hs);
    car->skidFlags[2] = 1;
    return;
  }
  if (car->skidFlags[2]) PushEvent(car, 5, 3, 6, 1, 0.0f);
  car->skidFlags[2] = 0;
}

void Cars_DisplayAngles(Cars_tCar* car) {
  // The front wheels show the mean steering of the pair; a person's car without a ramp at once.
  const float target = 0.5f * (car->wheel[0].steer + car->wheel[1].steer);
  if ((car->carFlags & kCarPerson) && car->steerRamp == 0)
    car->steerAngle = target;
  else
    car->steerAngle += std::clamp(target - car->steerAngle, -0.02f, 0.02f);
  if (car->carFlags & kCarTraffic) return;
  float angle = 0.0f;
  tVector3 at;
  if (Fx().lookAtPoint && Fx().lookAtPoint(car, &at)) {
    const tMatrix3& o = car->body.orientation;
    const tVector3 d = {at.x - car->body.position.x, at.y - car->body.position.y, at.z - car->body.position.z};
    // The rows of the orientation are the car's axes, so these dot products give how far the point
    // lies to the side and ahead. A point behind the car leaves the angle at 0, which keeps the
    // head from turning backwards.
    const float x = d.x * o.m[0][0] + d.y * o.m[0][1] + d.z * o.m[0][2];
    const float z = d.x * o.m[2][0] + d.y * o.m[2][1] + d.z * o.m[2][2];
    if (z > 0.0f) angle = std::atan2(x, z) / (2.0f * 3.14159265f);
  }
  if (car->localVel.z > 3.0f) angle += static_cast<float>(car->steerPos) * 24.0f / 65536.0f;
  // The look angle is in turns. It moves by at most 0.01 a call and stays within 0.2, which is 72
  // degrees to either side.
  car->lookAngle += std::clamp(angle - car->lookAngle, -0.01f, 0.01f);
  car->lookAngle = std::clamp(car->lookAngle, -0.2f, 0.2f);
}

// Works out marks, dust, landing effects and the sound and strength of each wheel. The sound and
// strength arrays must be complete for all four wheels before Cars_SkidSounds runs at the end,
// because it compares the wheels of a pair.
void Cars_WheelEffects(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  const float hs = b.horizontalSpeed;
  // Nothing here sets the landing watch; while it is off the landing state stays clear.
  if (car->aiFlags & 0x100) {
    ++car->landingTicks;
  } else {
    car->landingMask = 0;
    car->landingTicks = 0;
  }
  const bool restingUpright = b.movingTicks == 0 && Upright(car) > 0.9f;
  if (car->landingMask && car->landingTicks < 3 && restingUpright) {
    if (car->landingTicks == 1) PushEvent(car, 1, 71, 21, 46, 10.0f);
    for (int32_t w = 0; w < 4; ++w)
      if (car->landingMask & (1u << w)) WheelEffect(car, w, 12, 1.0f);
  }
  for (int32_t w = 0; w < 4; ++w) {
    tSimWheel& wh = car->wheel[w];
    const Cars_tSurfaceRow surface = SurfaceRow(b.wetness, wh.surface);
    car->wheelSound[w] = 0;
    if (car->blastTicks != 0) {
      // The countdown sits inside the wheel loop and so drops by up to four a call: a value of 64
      // lasts 16 calls, fading from 63/64 to 0.
      --car->blastTicks;
      WheelEffect(car, w, 24, static_cast<float>(car->blastTicks) / 64.0f);
    }
    // A wheel in the air, or a car leaning past the 0.9 limit, closes its mark here. Without that
    // the next contact would draw a strip across the gap.
    if (!wh.onGround || Upright(car) < 0.9f) {
      EndMark(car, w, wh.contactPoint);
      car->wheelSlide[w] = 0.0f;
      continue;
    }
    const float intensity = SlideIntensity(car, w);
    car->wheelSlide[w] = intensity;
    const int32_t k = surface.skidKind;
    // Skid kind 3 leaves a mark even from a wheel that only rolls; the other kinds need some
    // sliding.
    if (k == 0 || (intensity == 0.0f && k != 3)) {
      EndMark(car, w, wh.contactPoint);
      car->wheelSound[w] = 0;
    } else {
      // Maps the range 0.125..1 onto 0..1, so the effect starts from nothing at the threshold
      // instead of jumping in.
      if (k == 1 && intensity > 0.125f) WheelEffect(car, w, 5, (intensity - 0.125f) * 1.1428572f);
      // A strip has a single kind, so a wheel passing onto a surface with another kind ends the
      // old strip before a new one begins.
      if (car->wheelSkid[w] && car->wheelSkid[w] != k) EndMark(car, w, wh.contactPoint);
      const float slip = std::sin(wh.slipAngle * 2.0f * 3.14159265f);
      float width = car->wheelSize[w].x * (1.0f + 0.5f * std::fabs(slip));
      float strength = intensity;
      if (k == 2) width *= 2.25f, strength = 1.0f;
      else if (k == 4) width *= 1.5f;
      else if (k == 3) strength = 1.0f;
      // A segment needs two points. The first tick of a mark therefore only stores its point
      // below, and drawing starts with the next tick.
      if (car->wheelSkid[w] && Fx().skidMark) Fx().skidMark(car, w, &car->markPoint[w], &wh.contactPoint, width, strength, k, 0);
      car->markPoint[w] = wh.contactPoint;
      car->wheelSkid[w] = static_cast<uint8_t>(k);
      car->wheelSound[w] = static_cast<uint8_t>(surface.slideSound);
    }
    if (car->surfaceUnder && (surface.dustEffect || surface.dustSpeed != 0.0f || surface.dustRange != 0.0f)) {
      const float m = surface.dustSpeed, r = surface.dustRange;
      if (intensity <= 0.125f) {
        if (m != 0.0f && r != 0.0f && hs > m) {
          car->wheelSound[w] = static_cast<uint8_t>(surface.rollSound);
          // Dust from plain rolling grows above dustSpeed and stops at half strength: with a speed
          // of 10, a range of 20 and the car at 20, it is 0.25. It is stored as the wheel's slide
          // so that the rolling sound gets the same strength.
          car->wheelSlide[w] = std::clamp((hs - m) / r * 0.5f, 0.0f, 0.5f);
          WheelEffect(car, w, surface.dustEffect, car->wheelSlide[w]);
        }
      } else {
        WheelEffect(car, w, surface.dustEffect, (intensity - 0.125f) * 1.1428572f);
        // Needed for surfaces of skid kind 0, where the mark branch above cleared the sound
        // although the wheel is sliding.
        if (k != 1) car->wheelSound[w] = static_cast<uint8_t>(surface.slideSound);
      }
    }
    if ((car->landingMask & (1u << w)) && restingUpright) {
      if (hs > 5.0f) WheelEffect(car, w, 5, 1.0f);
      if (hs > 20.0f) WheelEffect(car, w, 8, 1.0f);
      if (hs > 10.0f) {
        SurfaceSpray(car, surface.sprayKind, wh.contactPoint, 0.5f * hs);
        PushEvent(car, 1, 71, 6, 44, 0.0f);
      }
    }
  }
  Cars_SkidSounds(car);
}

// Sends one event per axle, since a pair shares a sound channel: the stronger wheel of the two
// speaks for both. skidFlags[0] and [1] remember a running sound, so the stop event goes out once,
// on the first silent tick.
void Cars_SkidSounds(Cars_tCar* car) {
  const uint8_t* sound = car->wheelSound;
  const float* slide = car->wheelSlide;
  // Front pair, channel 2.
  if (sound[0] && sound[1]) {
    const int32_t w = slide[0] > slide[1] ? 0 : 1;
    PushEvent(car, 2, 2, 21, sound[w], 10.0f * slide[w]);
    car->skidFlags[0] = 1;
  } else if (sound[0] || sound[1]) {
    const int32_t w = sound[0] ? 0 : 1;
    PushEvent(car, 2, 2, 21, sound[w], 10.0f * slide[w]);
    car->skidFlags[0] = 1;
  } else if (car->skidFlags[0]) {
    PushEvent(car, 3, 2, 21, 0, 0.0f);
    car->skidFlags[0] = 0;
  }
  // Rear pair, channel 3.
  if (sound[2] && sound[3]) {
    const int32_t w = slide[3] > slide[2] ? 3 : 2;
    PushEvent(car, 2, 3, 21, sound[w], 10.0f * slide[w]);
    car->skidFlags[1] = 1;
  } else if (sound[2] || sound[3]) {
    const int32_t w = sound[2] ? 2 : 3;
    PushEvent(car, 4, 3, 21, sound[w], 10.0f * slide[w]);
    car->skidFlags[1] = 1;
  } else if (car->skidFlags[1]) {
    PushEvent(car, 5, 3, 21, 0, 0.0f);
    car->skidFlags[1] = 0;
  }
}

void Cars_EngineBayEffects(Cars_tCar* car) {
  car->flameValue = 0.0f;
  // Clears only the low seven bits; 0x100 lies outside the mask and stays set until the car is
  // next placed on the grid.
  car->fxFlags &= ~0x7Fu;
  if (!car->surfaceUnder) return;
  const tVehicleStatus& st = car->status;
  const float* D = st.slotDamage;
  const float temp = car->engine.tempGauge;
  // The tests run from the worst state down and only the first that holds is shown, so an engine
  // on fire does not also show its oil leak or steam.
  if (temp >= 1.0f && st.oilLost >= 1.0f && D[17] >= 0.8f && D[18] >= 0.5f && D[21] > 0.25f) {
    if (D[17] == 1.0f && D[18] == 1.0f && D[21] >= 0.5f) {
      tVector3 at;
      // The offset is in the car's frame; it is turned by the orientation and then moved to the
      // car's position to give a world point.
      VEC3_mulmatrix(&car->engineOffset, &car->body.orientation, &at);
      at = {at.x + car->body.position.x, at.y + car->body.position.y, at.z + car->body.position.z};
      if (Fx().fireAt) Fx().fireAt(car, &at);
    } else {
      EngineEffect(car, 16, D[18]);
    }
    car->fxFlags |= 0x140;
  } else if (st.oilLeak > 0.35f) {
    EngineEffect(car, 14, std::min(st.oilLeak, 1.0f));
    car->fxFlags |= 0x100;
  } else if (temp >= 1.0f || (temp > 0.75f && st.coolantLeak > 0.1f)) {
    // The effect grows from 0 at a gauge of 0.75 to 1 at a gauge of 1: at 0.9 it is 0.6.
    EngineEffect(car, 15, (temp - 0.75f) * 4.0f);
    car->fxFlags |= 0x20;
  }
  float l = 1.0f;
  if (const tCarParams* p = car->params) {
    const float span = static_cast<float>(p->redlineRpm - p->idleRpm);
    // l is 1 at idle and falls to 0 at the redline: with idle at 1000 and the redline at 7000,
    // 4000 rpm gives 0.5. The guard on span avoids dividing by zero and leaves l at 1.
    if (span > 0.0f) l = std::clamp(1.0f - static_cast<float>(car->engine.rpm - p->idleRpm) / span, 0.0f, 1.0f);
    if (p->tipsVal3 == 1 && 1.0f - l > 0.2f) {
      EngineEffect(car, 20, 1.0f - l);
      car->flameValue = 1.0f - l;
    }
  }
  int32_t smoke = 0;
  // Later tests overwrite the effect, so 18 wins over 17 and 17 over 19, but the flags of all that
  // hold are gathered. At the redline l is 0 and no smoke is shown.
  if (D[17] > 0.05f) smoke = 19, car->fxFlags |= 0x11;
  if (D[16] >= 0.35f) smoke = 17, car->fxFlags |= 0x9;
  if (D[18] > 0.5f) smoke = 18, car->fxFlags |= 0x7;
  if (smoke && l != 0.0f) {
    EngineEffect(car, smoke, l);
    car->fxFlags |= 0x100;
  }
  if (car->nitrousOn) {
    EngineEffect(car, 21, 1.0f);
    // Consumed on use: whoever turns the nitrous on must set this again for every tick in which
    // the effect should show.
    car->nitrousOn = 0;
  }
}

void Cars_StopWheelSounds(Cars_tCar* car) {
  for (int32_t w = 0; w < 4; ++w) {
    EndMark(car, w, car->wheel[w].contactPoint);
    car->wheelSound[w] = 0;
  }
  // Type, channel, kind and value of the stop event for each skidFlags entry: front pair, rear
  // pair and body scrape. A row must match the channel and kind its sound was started with, or
  // that sound would go on.
  static const int32_t kStop[3][4] = {{3, 2, 21, 1}, {5, 3, 21, 1}, {5, 3, 6, 1}};
  for (int32_t i = 0; i < 3; ++i) {
    if (!car->skidFlags[i]) continue;
    PushEvent(car, kStop[i][0], kStop[i][1], kStop[i][2], kStop[i][3], 0.0f);
    car->skidFlags[i] = 0;
  }
}

void Cars_UpdateViewFrame(Cars_tCar* car) {
  Cars_tHeadlightView& v = car->headlightView;
  if (car->lightMode == 0 || !Fx().lightProjection || !Fx().lightProjection()) {
    v.lightSet = 0;
    v.beam = nullptr;
    return;
  }
  const Newton_tObject& b = car->body;
  const bool full = car->lightMode == 2;
  const tMatrix3& o = b.orientation;
  const float quarter = 0.25f * b.halfExtents.z;
  const float up = Upright(car);
  v.eye = {b.position.x + o.m[1][0] * up + v.matrix.m[2][0] * quarter,
           b.position.y + o.m[1][1] * up + v.matrix.m[2][1] * quarter,
           b.position.z + o.m[1][2] * up + v.matrix.m[2][2] * quarter};
  MATRIX_rotatex(&o, full ? 1.0f / 32.0f : 1.0f / 16.0f, &v.matrix);
  const bool lit = Fx().lightingOption && Fx().lightingOption();
  if (lit) {
    v.nearDistance = full ? 20.0f : 10.0f;
    v.farDistance = full ? 60.0f : 40.0f;
    const uint32_t byte = Fx().beamBrightness ? Fx().beamBrightness(full) : (full ? 224 : 176);
    // Multiplying by 0x01010101 repeats the byte in all four channels: 224 becomes 0xE0E0E0E0.
    v.colour = byte * 0x01010101u;
  } else {
    v.nearDistance = full ? 40.0f : 20.0f;
    v.farDistance = full ? 60.0f : 40.0f;
    v.colour = 0xFFFFFFFFu;
  }
  v.one = 1.0f;
  // The transpose of a rotation is its inverse, so it takes world points into the beam's frame.
  // The eye turned the same way and negated then serves as the projector's origin.
  MATRIX_transpose(&v.matrix, &v.transpose);
  VEC3_mulmatrix(&v.eye, &v.transpose, &v.eyeInBeam);
  // The unbroken head lamps (and, on full beam, the high-beam lamps) choose the light set.
  bool left = false, right = false;
  for (int32_t i = 0; i < car->lightCount && i < kR3dMaxLights; ++i) {
    const R3dCar_tLight& l = car->lights[i];
    if (l.kind != 'H' && !(full && l.kind == 'I')) continue;
    // The index test keeps the damage lookup to the first 100 lights; one beyond that counts as
    // whole.
    if (car->parts && i < 100 && car->parts->mDamageLive[i] != 0) continue;
    (l.position.x < 0.0f ? left : right) = true;
  }
  if (!left && !right) {
    v.lightSet = 0;
    v.beam = nullptr;
    return;
  }
  // Set 1 is the pair and set 2 a single lamp, with side telling which one is left: 1 for the
  // right, 0 for the left.
  v.lightSet = left && right ? 1 : 2;
  v.side = left && right ? 0 : (right ? 1 : 0);
  tLightProjector& pr = v.projector;
  pr.matrix = v.transpose;
  pr.origin = {-v.eyeInBeam.x, -v.eyeInBeam.y, -v.eyeInBeam.z};
  pr.nearClip = 0.1f;
  pr.fadeStart = v.nearDistance;
  pr.range = v.farDistance;
  pr.colour = v.colour;
  pr.flip = v.side;
  // The beam points into the car's own record, so it is valid only as long as that record is and
  // follows it on the next update.
  v.beam = &pr;
}

namespace {
void (*gReplayUpdate)(Cars_tCar*) = nullptr;
}  // namespace

void Cars_SetReplayUpdate(void (*update)(Cars_tCar*)) { gReplayUpdate = update; }

namespace {
int32_t (*gGapFunction)(const Cars_tCar*, const Cars_tCar*);
}  // namespace
void Cars_SetGapFunction(int32_t (*gap)(const Cars_tCar* a, const Cars_tCar* b)) { gGapFunction = gap; }

// ---- Per-car race tasks: resets, the stuck check, laps, progress and the orders ----

Cars_tConstants gCarsConstants;

namespace {

// Three seconds at 32 updates a second, counted only while the car stands still.
constexpr int32_t kStuckTicks = 96;
constexpr float kStillSpeed = 0.89406f;  // 2 mph
constexpr uint32_t kNoticeNewImpact = 0x04, kNoticeResetA = 0x40, kNoticeResetB = 0x80, kAiLandingWatch = 0x100;
constexpr uint32_t kAiCountAtFinish = 0x400;

int32_t NearestInt(float x) { return static_cast<int32_t>(std::nearbyint(x)); }
bool Traffic(const Cars_tCar* car) { return (car->carFlags & kCarTraffic) != 0; }
bool NetworkDriven(const Cars_tCar* car) { return (car->carFlags & kCarNetworkDriven) != 0; }
bool Backwards(const Cars_tCar* car) { return (car->aiFlags & kCarReversed) != 0; }
bool LocalCar(const Cars_tCar* car) { return (car->carFlags & (kCarPerson | kCarComputer)) == kCarPerson; }
bool Rules(int32_t q, Cars_tCar* car) { return RaceRules_Query(q, car) != 0; }
// Resets are part of every race type we run; the rules refuse them at moments (query 8).
bool RaceAllowsResets() { return true; }
float Uprightness(const Cars_tCar* car) { return car->body.axisUp.y; }
bool OffRoadSurface(int32_t kind) { return kind == 0 || kind == 14; }

// The place among the racers, 1 the leader; 0 none.
int32_t Place(const Cars_tCar* car) { return car->raceData.position; }

float RacerShare(const Cars_tCar* car) {
  const int32_t racers = gCarLists.racers.count;
  if (racers <= 1 || Place(car) <= 0) return -1.0f;
  // 0 for the leader and 1 for the last, so second of four gives 0.333. The -1 above means there
  // is no usable place, which callers must test before scaling with it.
  return std::clamp(static_cast<float>(Place(car) - 1) / static_cast<float>(racers - 1), 0.0f, 1.0f);
}

// The crossing of line L between the old and the new slice: +1 forward, -1 backward, 0 none.
int32_t Crossing(int32_t oldSlice, int32_t newSlice, int32_t line, int32_t n) {
  if (n <= 0) return 0;
  const int32_t h = n / 3;
  int32_t d1 = newSlice - line, d0 = oldSlice - line;
  if (d1 < 0) d1 += n;
  if (d0 < 0) d0 += n;
  if (d1 < h && d0 > 2 * h) return 1;
  if (d1 > 2 * h && d0 < h) return -1;
  return 0;
}

void Finish(Cars_tCar* car) { car->aiFlags |= kCarFinished; }

}  // namespace

// The values follow the declaration order of Cars_tConstants, so reordering its fields means
// reordering these.
void Cars_InitConstants() { gCarsConstants = {128, 128, 64, 256, 32, 0.5f}; }

// With ask 0 the rules are not consulted, but the grace time, parking and traffic checks still
// hold. A network-driven car may always be reset, because that decision is made before any of the
// checks.
int Cars_CanReset(Cars_tCar* car, int ask) {
  if (NetworkDriven(car)) return 1;
  if (ask != 0 && !Rules(kRqMayReset, car)) return 0;
  if (car->resetGrace > 0 || car->parked || Traffic(car)) return 0;
  return RaceAllowsResets() ? 1 : 0;
}

// Brings a car that has just been placed to rest. The callers place and lift it first, because the
// lateral offset, lane, laps and progress are all worked out from its new position and slice.
void Cars_ResetState(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  car->yawRadius = car->pitchRadius = 100000.0f;
  b.angularVelocity = {0.0f, 0.0f, 0.0f};
  b.angAccel = {0.0f, 0.0f, 0.0f};
  car->localAngVel = car->localAngAccel = car->localAccel = tVector3{0.0f, 0.0f, 0.0f};
  if (const tTrackSlice* s = Track_GetSlice(b.roadPos.slice)) {
    const tVector3 d = {b.position.x - s->position.x, b.position.y - s->position.y, b.position.z - s->position.z};
    car->lateralOffset = d.x * s->right.x + d.y * s->right.y + d.z * s->right.z;
    car->lane = AiSlice_LaneFromOffset(b.roadPos.slice, car->lateralOffset);
  }
  b.collisionNotice = tContact{};
  b.movingTicks = 1;
  b.resyncTicks = b.auxWord = gCarsConstants.restTicks;
  car->noticeFlags &= ~(kNoticeResetA | kNoticeResetB);
  car->aiFlags &= ~kAiLandingWatch;
  car->landingMask = 0;
  car->landingTicks = 0;
  car->blastTicks = 0;
  if (!Traffic(car)) car->aimAhead = 1;
  PSimCar_Reset(car);
  const int32_t slice = b.roadPos.slice;
  if (slice != b.lapSlice && slice >= 0) {
    // The jump may have passed a line, so it is counted now. Moving lapSlice along keeps
    // Cars_UpdateAll from counting the same crossing again.
    Cars_UpdateLaps(car, b.lapSlice, slice);
    b.lapSlice = slice;
  }
  Cars_UpdateProgress(car);
  car->resetGrace = gCarsConstants.resetGrace;
  if (Rules(kRqAltTimer, car)) {
    b.resyncTicks = b.auxWord = gCarsConstants.rollingRestTicks;
    // A rolling restart takes a quarter of the next slice's speed, at most 40 mph, and then 75% of
    // it for the leader up to all of it for the last car. A slice speed of 60 gives 15, so the
    // leader gets 11.25 and the last 15.
    float v = std::min(std::fabs(AiSlice_GetSpeed(AiSlice_Step(slice, 1), Backwards(car) ? 1 : 0)) * 0.25f, 17.8812f);
    const float t = RacerShare(car);
    if (t >= 0.0f) v *= 0.75f + 0.25f * t;
    PSimCar_ResetWithSpeed(car, v);
  } else {
    car->gear = car->gearReq = 2;
    car->drive.currentGear = 2;
    if (car->params) car->engine.rpm = car->params->idleRpm;
  }
  if (LocalCar(car)) Input_RecentreMouse();
}

int Cars_IsSpotFree(Cars_tCar* car, int32_t slice, float offset) {
  const int32_t lane = AiSlice_LaneFromOffset(slice, offset);
  if (!AiSlice_IsLaneMarked(slice, lane) || AiSlice_IsClosed(slice)) return 0;
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    const Cars_tCar* other = gRaceCars.cars[i];
    if (!other || other == car || !other->active) continue;
    // A car blocks the spot when it is within one slice and one lane of it. Inactive cars and the
    // car being placed do not count.
    if (std::abs(AiSlice_Difference(other->body.roadPos.slice, slice)) <= 1 && std::abs(other->lane - lane) <= 1)
      return 0;
  }
  const tTrackSlice* s = Track_GetSlice(slice);
  if (!s) return 0;
  tVector3 point = {s->position.x + s->right.x * offset, s->position.y + s->right.y * offset,
                    s->position.z + s->right.z * offset};
  tRoadPos pos{};
  if (!BWorldSm_SnapToRoad(&pos, &point, slice) || !pos.poly) return 0;
  // On the drag strip a road polygon is enough; the flag, surface and slope tests below are left
  // out.
  if (Rules(kRqDragStrip, car)) return 1;
  const uint8_t flags = pos.poly->flags;
  if (flags & 0xC0) return 0;
  // The low five bits of the flags are the surface kind. An up.y of 0.8 allows slopes up to about
  // 37 degrees.
  return !OffRoadSurface(flags & 0x1F) && pos.up.y >= 0.8f ? 1 : 0;
}

void Cars_PlaceNear(Cars_tCar* car, int32_t slice) {
  ++car->placeCount;
  const int32_t flags = Backwards(car) ? kPlaceReversed : 0;
  const tTrackSlice* s = Track_GetSlice(slice);
  float offset = 0.0f;
  bool found = false;
  if (s && Rules(kRqDragStrip, car)) {
    // Car 0 goes to the left and the others to the right, trying 0.8 and then 1.6 lane widths out:
    // 3.2 and 6.4 for a lane 4 wide.
    const float d = car->carIndex != 0 ? 0.8f * s->rightLaneWidth : -0.8f * s->leftLaneWidth;
    for (float o : {d, 2.0f * d})
      if (!found && Cars_IsSpotFree(car, slice, o)) offset = o, found = true;
  } else if (s) {
    const int32_t n = Track_SliceCount();
    const int32_t step = AiSlice_IsAhead(slice, car->body.roadPos.slice) ? -1 : 1;
    int32_t at = slice;
    // Walks in one direction, at most once round the track, and tries the middle of each lane from
    // the centre outwards, right before left. With lanes 4 wide the offsets are 2, -2, 6, -6. A
    // hit also moves slice, which the placement at the end uses.
    for (int32_t k = 0; k < n && !found; ++k, at = AiSlice_Step(at, step)) {
      const tTrackSlice* t = Track_GetSlice(at);
      if (!t) break;
      const int32_t most = std::max(t->rightLanes, t->leftLanes);
      for (int32_t i = 0; i < most && !found; ++i) {
        if (i < t->rightLanes) {
          const float o = static_cast<float>(i) * t->rightLaneWidth + t->rightLaneWidth * 0.5f;
          if (Cars_IsSpotFree(car, at, o)) offset = o, slice = at, found = true;
        }
        if (!found && i < t->leftLanes) {
          const float o = -(static_cast<float>(i) * t->leftLaneWidth + t->leftLaneWidth * 0.5f);
          if (Cars_IsSpotFree(car, at, o)) offset = o, slice = at, found = true;
        }
      }
    }
  }
  // With no free spot the car goes to the waypoint of the slice asked for, without checking
  // whether another car is there.
  if (!found) offset = AiSlice_GetWaypointOffset(slice, Backwards(car) ? 1 : 0);
  const tVector3 point = {offset, 0.0f, 0.0f};
  Newton_PlaceOnSlice(&car->body, slice, &point, flags);
}

namespace {
// Lifts a placed car clear of the road: half as much under cover.
void Lift(Cars_tCar* car) {
  const float lift = gCarsConstants.resetLift * (car->body.covered ? 0.5f : 1.0f);
  car->body.position.y += lift;
}
}  // namespace

void Cars_AutoReset(Cars_tCar* car) {
  // Counts the attempts, including those that find the car settled and leave it where it is.
  ++car->autoResetCount;
  const Newton_tObject& b = car->body;
  const bool settled = Uprightness(car) > 0.75f && std::fabs(car->localAngVel.x) < 1.0f &&
                       std::fabs(car->localAngVel.z) < 1.0f && !OffRoadSurface(b.surfaceKind) && b.roadPos.poly &&
                       b.movingTicks <= 5 && b.lowestClearance < 0.6f;
  if (settled) return;
  Cars_PlaceNear(car, b.roadPos.slice);
  Lift(car);
  Cars_ResetState(car);
}

// Returns 0 when the car was reset and 1 when it was refused, the opposite sense of Cars_CanReset.
// A network-driven car skips the checks.
int Cars_ManualReset(Cars_tCar* car, int slices) {
  if (!NetworkDriven(car)) {
    if (!Rules(kRqMayReset, car) || car->resetGrace > 0 || car->parked || Traffic(car) || !RaceAllowsResets())
      return 1;
    if (car->carFlags & kCarComputer) AiVehicle_SetReverse(car, kReverseStop, 0, "ManualResetCar");
  }
  // The slices are counted along the car's own direction, so the sign turns for a car that runs
  // the course backwards.
  const int32_t target = AiSlice_Step(car->body.roadPos.slice, Backwards(car) ? -slices : slices);
  Cars_PlaceNear(car, target);
  Lift(car);
  Cars_ResetState(car);
  return 0;
}

int Cars_PlaceScore(const Cars_tCar* car) {
  const int32_t racers = gCarLists.racers.count;
  if (racers <= 1 || Place(car) <= 0 || car->roadProgress <= 10) return -10;
  const float t = RacerShare(car);
  // From -10 for the leader to 0 for the last: third of five gives -5. Cars without a place or
  // hardly past the line also get -10.
  return NearestInt((1.0f - t) * -10.0f);
}

int32_t Cars_SliceHeading(int32_t slice) {
  const tTrackSlice* s = Track_GetSlice(slice);
  const tTrackSlice* next = Track_GetSlice(AiSlice_Step(slice, 1));
  if (!s || !next) return 0;
  // Uses the same scale of 1024 as car->heading, so the two can be compared directly.
  return NearestInt(MATH_atan2(next->position.x - s->position.x, next->position.z - s->position.z) * 1024.0f);
}

void Cars_ApplyPendingTextures() {
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !Traffic(car) || !car->pendingBodyTexture || !car->parts) continue;
    // The new texture goes into the parts and into page 0 of the body model, so the two stay in
    // step. It remains pending while the car has no parts.
    car->parts->mBodyTex = car->pendingBodyTexture;
    if (auto* body = static_cast<Mrc_tModel*>(Parts_GetBodyModel(car->parts))) body->pages[0] = car->pendingBodyTexture;
    car->pendingBodyTexture = nullptr;
  }
}

// Counts crossings with a debt: backing over the line adds one, and each forward crossing pays one
// off before laps count again. Driving back and forth across the line therefore gains nothing.
void Cars_UpdateLaps(Cars_tCar* car, int32_t oldSlice, int32_t newSlice) {
  const int32_t n = Track_SliceCount();
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const int32_t total = static_cast<int32_t>(GmeSetup_Get32(kRsLaps));
  if (LocalCar(car) && !gReplayRace) AiSlice_MarkTravel(newSlice, car->laps);
  const int32_t sign = Backwards(car) ? -1 : 1;
  // The sign turns a crossing along the track into one along the car's own direction, so the rules
  // below need no case for reversed cars.
  int32_t A = sign * Crossing(oldSlice, newSlice, start, n);
  int32_t B = finish == start ? A : sign * Crossing(oldSlice, newSlice, finish, n);
  if (A == 0 && B == 0) return;
  if (car->aiFlags & kCarFinished) return;
  if (GmeSetup_Get32(kRsPointToPoint) == 1) {
    // On a leg that sets out from the finish slice the two lines change roles: A is the line the
    // leg starts from and B the line that ends it.
    if (car->aiFlags & kAiCountAtFinish) std::swap(A, B);
    if (car->lapDebt > 0) {
      if (A < 0) ++car->lapDebt;
      else if (A > 0) --car->lapDebt;
    } else if (B > 0) {
      ++car->laps;
      if (car->laps >= total) {
        Finish(car);
      } else {
        // The turned car is now just past its new starting line and has to cross it again, so it
        // takes on a debt before its direction is flipped.
        car->lapDebt = 1;
        AiDriver_FlipDirection(car);
      }
    } else if (A < 0) {
      car->lapDebt = 1;
    }
  } else {
    if (A > 0) {
      if (car->lapDebt > 0) {
        --car->lapDebt;
      } else {
        ++car->laps;
        if (car->laps >= total) Finish(car);
      }
    } else if (A < 0) {
      ++car->lapDebt;
    }
    // With a separate finish line the race ends in the middle of a lap: for 3 laps a car needs 2
    // counted and no debt when it crosses.
    if (B > 0 && finish != start && car->laps - car->lapDebt == total - 1) Finish(car);
  }
  car->lapCount = car->laps;
}

void Cars_UpdateProgress(Cars_tCar* car) {
  const int32_t n = Track_SliceCount();
  const bool p2p = GmeSetup_Get32(kRsPointToPoint) == 1;
  const int32_t d = p2p ? static_cast<int32_t>(GmeSetup_Get32(kRsRaceSpan)) : n;
  if (car->aiFlags & kCarFinished) {
    // A finished car is frozen at a fixed distance, so driving on after the finish cannot change
    // its standing.
    car->roadProgress = d * car->laps;
    return;
  }
  const int32_t line = static_cast<int32_t>(
      GmeSetup_Get32((car->aiFlags & kAiCountAtFinish) ? kRsFinishSlice : kRsStartSlice));
  int32_t b = car->body.roadPos.slice - line;
  const bool debt = car->lapDebt > 0;
  if (Backwards(car) != debt) {
    b = n - b;
    // Folds only values above n; exactly n stays, so a car on the line that still has to cross it
    // has a whole lap behind it and not zero.
    if (b > n) b -= n;
  } else if (b < 0) {
    b += n;
  }
  // In debt the progress is the distance still missing to the line, as a negative number. With
  // 1000 slices and the line at 100, a car at slice 95 gets -5 with a debt of 1 and -1005 with a
  // debt of 2.
  if (debt) b = -(b + (car->lapDebt - 1) * n);
  car->roadProgress = d * car->laps + b;
}

// Insertion sorts, cheap because the lists are nearly in order from the call before. The
// comparisons are strict, so ties keep their order: finished cars with equal progress stay in the
// order in which they crossed the line.
void Cars_SortOrders() {
  const bool backward = GmeSetup_Get32(kRsBackward) != 0;
  Cars_tCarList& t = gCarLists.trackOrder;
  for (int32_t i = 1; i < t.count; ++i) {
    Cars_tCar* c = t.cars[i];
    int32_t j = i - 1;
    auto before = [&](const Cars_tCar* a, const Cars_tCar* b) {
      return backward ? a->body.roadPos.slice < b->body.roadPos.slice : a->body.roadPos.slice > b->body.roadPos.slice;
    };
    while (j >= 0 && before(c, t.cars[j])) {
      t.cars[j + 1] = t.cars[j];
      --j;
    }
    t.cars[j + 1] = c;
  }
  for (int32_t i = 0; i < t.count; ++i) t.cars[i]->trackOrder = i;
  Cars_tCarList& s = gCarLists.standings;
  for (int32_t i = 1; i < s.count; ++i) {
    Cars_tCar* c = s.cars[i];
    int32_t j = i - 1;
    while (j >= 0 && c->roadProgress > s.cars[j]->roadProgress) {
      s.cars[j + 1] = s.cars[j];
      --j;
    }
    s.cars[j + 1] = c;
  }
}

namespace {

// The integrity monitor: a CRC-32 of the local car's parameter block and constants, taken at its
// first run and compared at every later one (an unkeyed fingerprint: it notices changes, it does
// not resist a forger). Bit 0 set once the parameters changed, bit 1 once the constants did.
uint32_t gIntegrityWord;
bool gIntegrityTaken;
uint32_t gParamsCrc, gConstsCrc;

void RunIntegrityMonitor() {
  const Cars_tCar* car = Carload_LocalCar();
  if (!car || !car->params) return;
  const uint32_t p = Crc32(static_cast<int>(sizeof(tCarParams)), car->params);
  const uint32_t c = Crc32(static_cast<int>(sizeof(tCarConsts)), &car->consts);
  // The first run only stores the two values. Later runs set bits that stay set until
  // Cars_ResetIntegrity, even if the data changes back.
  if (!gIntegrityTaken) {
    gParamsCrc = p;
    gConstsCrc = c;
    gIntegrityTaken = true;
    return;
  }
  if (p != gParamsCrc) gIntegrityWord |= 1u;
  if (c != gConstsCrc) gIntegrityWord |= 2u;
}

}  // namespace

uint32_t Cars_GetIntegrityFlags() { return gIntegrityWord; }

int32_t Cars_WrongWayTicks(const Cars_tCar* car) {
  // wrongWayTick is refreshed on every update in which the car faces the right way, so the
  // difference is how long it has been facing wrong. No car gives 0.
  return car && car->wrongWay ? std::max(gRaceTicks - car->wrongWayTick, 0) : 0;
}

void Cars_ResetIntegrity() {
  gIntegrityWord = 0;
  gIntegrityTaken = false;
}

namespace {
constexpr float kMaxVibration = 0.013888889f;
constexpr int32_t kZoneSlices = 50;

// The turn-around zone of a point-to-point race run in legs (start and finish apart): the 50
// slices before the slice where the car's leg ends and it turns about, in the car's direction,
// outside the last lap.
bool InTurnAroundZone(const Cars_tCar* car) {
  if (GmeSetup_Get32(kRsPointToPoint) != 1) return false;
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const int32_t total = static_cast<int32_t>(GmeSetup_Get32(kRsLaps));
  if (start == finish || car->laps >= total - 1) return false;
  // Even legs run from the start to the finish, odd ones back (reversed for a car that runs the
  // course backwards).
  const bool outward = ((car->laps & 1) == 0) != Backwards(car);
  const int32_t low = std::min(start, finish), high = std::max(start, finish);
  const int32_t slice = car->body.roadPos.slice;
  const bool upward = outward == (finish > start);
  // With the start at 100 and the finish at 900, a car on its first leg that is not reversed is in
  // the zone from slice 850 to 900.
  return upward ? slice >= high - kZoneSlices && slice <= high : slice >= low && slice <= low + kZoneSlices;
}
}  // namespace

void Cars_UpdateAll() {
  for (int32_t i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    // Every car, parked traffic included: the drivers read the road values of all of them.
    if (!car) continue;
    Newton_tObject& b = car->body;
    const int32_t slice = b.roadPos.slice;
    car->roadSlice = slice;
    const tTrackSlice* s = Track_GetSlice(slice);
    const tMatrix3& m = b.orientation;
    car->heading = NearestInt(MATH_atan2(m.m[2][0], m.m[2][2]) * 1024.0f);
    // Off the track's slices only the heading is new; the car keeps its last road values and its
    // lap state.
    if (!s) continue;
    const tVector3& n = s->up;
    // Half the height of the turned box along the slice's normal: each half size weighted by how
    // far its axis points that way. An upright car gets halfExtents.y and one on its side
    // halfExtents.x.
    const float h = std::fabs(n.x * m.m[0][0] + n.y * m.m[0][1] + n.z * m.m[0][2]) * b.halfExtents.x +
                    std::fabs(n.x * m.m[1][0] + n.y * m.m[1][1] + n.z * m.m[1][2]) * b.halfExtents.y +
                    std::fabs(n.x * m.m[2][0] + n.y * m.m[2][1] + n.z * m.m[2][2]) * b.halfExtents.z;
    car->supportHeight = std::min(h <= 0.2f ? 0.21f : h, b.halfExtents.z + 0.99f);
    const tVector3 d = {b.position.x - s->position.x, b.position.y - s->position.y, b.position.z - s->position.z};
    car->lateralOffset = d.x * s->right.x + d.y * s->right.y + d.z * s->right.z;
    car->lane = AiSlice_LaneFromOffset(slice, car->lateralOffset);
    car->sliceHeading = Cars_SliceHeading(slice);
    car->signedSpeed = b.velocity.x * s->forward.x + b.velocity.y * s->forward.y + b.velocity.z * s->forward.z;
    car->roadSpeedAbs = std::fabs(car->signedSpeed);
    // The car's nose against the slice's forward axis, for the direction the car runs the course:
    // where it points, not where it moves, so that a car backing up is not running the wrong way
    // and one stopped facing back is.
    const float facing = m.m[2][0] * s->forward.x + m.m[2][1] * s->forward.y + m.m[2][2] * s->forward.z;
    if (Backwards(car) ? facing > 0.0f : facing < 0.0f) {
      car->wrongWay = 1;
    } else {
      car->wrongWay = 0;
      car->wrongWayTick = gRaceTicks;
    }
    if (slice != b.lapSlice && slice >= 0) {
      // The rules' question 21 stops the lap counting.
      if (!Rules(kRqNoTraffic, car)) Cars_UpdateLaps(car, b.lapSlice, slice);
      // Moves on even when the rules stop the counting, so a crossing made meanwhile is not
      // counted afterwards.
      b.lapSlice = slice;
      Cars_UpdateProgress(car);
    }
  }
  if (gRaceTicks % 512 == 0) RunIntegrityMonitor();
  // Comes after the loop because the sort needs the new slice and progress of every car.
  Cars_SortOrders();
}

// The order matters: the replay sets or records the state first, the event queue is emptied before
// anything is pushed, and the stuck check and damage step run before the effects that read their
// results.
void Cars_UpdateCar(Cars_tCar* car) {
  if (gReplayUpdate) gReplayUpdate(car);
  car->eventCount = 0;
  if (car->resetGrace > 0) --car->resetGrace;
  Newton_tObject& b = car->body;
  if (!car->active && car->present) {
    if (car->stuckCountdown) {
      // A car going inactive with the countdown running is reset at once, since the countdown
      // below is not reached while it is inactive.
      car->stuckCountdown = 0;
      Cars_AutoReset(car);
    }
    Cars_StopWheelSounds(car);
    car->resetGrace = 0;
    b.collisionNotice = tContact{};
    return;
  }
  if (b.collisionNotice.strength != 0.0f) {
    car->lastImpactTick = gRaceTicks;
    car->noticeFlags &= ~kNoticeNewImpact;
    if (b.collisionNotice.other) {
      NoticeObjectCollision(car);
      AiDriver_CollisionWait(car);
    }
  }
  if (!gReplayRace) {
    int k = 0;
    if (NetworkDriven(car)) {
      if (Uprightness(car) < 0.5f) k = 1;
    } else if (car->resetGrace == 0 && !car->parked && !Traffic(car) && RaceAllowsResets() && Uprightness(car) < 0.5f) {
      k = 1;
    }
    // Standing off the road replaces lying over as the reason, and 2 resets on the first tick at
    // rest, while 1 waits for all 96.
    if (OffRoadSurface(b.surfaceKind) || !b.roadPos.poly) k = 2;
    if (k != 0 && car->stuckCountdown == 0) car->stuckCountdown = kStuckTicks;
    if (k == 0) car->stuckCountdown = 0;
    const float spin = std::sqrt(b.angularVelocity.x * b.angularVelocity.x + b.angularVelocity.y * b.angularVelocity.y +
                                 b.angularVelocity.z * b.angularVelocity.z);
    // Movement only pauses the countdown. It is cleared when the reason goes away, so a car
    // rocking on its roof still gets its reset.
    if (car->stuckCountdown > 0 && b.horizontalSpeed <= kStillSpeed && spin <= 0.1f) {
      --car->stuckCountdown;
      if (car->stuckCountdown == 0 || k == 2) {
        car->stuckCountdown = 0;
        Cars_AutoReset(car);
      }
    }
  }
  PSimDamage_Step(car);
  // The HUD's gap between the camera's car and each other racer, while the HUD's gap function is
  // there to ask (the race installs it).
  const int32_t watched = static_cast<int32_t>(GmeSetup_Get32(kRsWatchedCar));
  const Cars_tCar* camera = watched >= 0 && watched < gRaceCars.count ? gRaceCars.cars[watched] : nullptr;
  car->gapToCamera =
      gGapFunction && camera && camera != car && (car->carFlags & kCarRacer) ? gGapFunction(camera, car) : 0;
  car->zoneTicks = InTurnAroundZone(car) ? car->zoneTicks + 1 : 0;
  // The effect functions below test this flag before they spray anything, so it has to be set
  // ahead of them.
  car->surfaceUnder = b.groundHeight != kNewtonNoGround ? 1 : 0;
  car->coveredCopy = b.covered;
  Cars_ImpactEffects(car);
  Cars_DisplayAngles(car);
  Cars_WheelEffects(car);
  Cars_EngineBayEffects(car);
  if (LocalCar(car)) {
    const float v = car->localVel.z;
    car->vibrationPhase += v * 0.00069905823f;
    // Subtracting the floor keeps the phase in 0..1 when rolling backwards too: -0.25 becomes
    // 0.75.
    car->vibrationPhase -= std::floor(car->vibrationPhase);
    car->vibration = 0.0f;
    const int32_t kind = b.surfaceKind;
    if (b.movingTicks == 0 && kind >= 0 && kind < kRoadSurfaceKinds) {
      const tRoadBump& bump = gRoadBumpiness[kind];
      const float turns = bump.frequency * v * static_cast<float>(gRaceTicks) / 64.0f;
      // The road's bump amplitude is scaled to a tenth and then capped, so an amplitude of 0.2 at
      // the top of the wave gives 0.02 and is cut to 0.0139.
      car->vibration = std::clamp(MATH_sin(turns) * bump.amplitude * 0.1f, -kMaxVibration, kMaxVibration);
    }
  }
}
