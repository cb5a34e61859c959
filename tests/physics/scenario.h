// A race-like scene for the rigid bodies on the flat ring: twelve cars (two of them followed over
// the network) and thirty knock-over objects of every shape, dropped onto the road and struck.
// The tests run it for determinism and its benchmark for cost. What the collision code and the
// knock-over objects' own tasks will do is stood in for by the two small routines below.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "cars/cars.h"
#include "physics/newton.h"
#include "race/sim.h"
#include "track/bworldsm.h"
#include "track/bworld.h"
#include "track/interim.h"

namespace physicstest {

inline tFlatTrack RingTrack() {
  tFlatTrack t;
  t.ring = true;
  t.slices = 256;
  t.radius = 160.0f;
  t.halfWidth = 8.0f;
  t.lanes = 2;
  t.coveredFrom = 64;
  t.coveredTo = 80;
  return t;
}

// The collision pass's road contact, reduced to what lets a body come to rest: the deepest point
// under the road lifts the body out, the approach along the road normal bounces back by the
// restitution, sliding and spin die away, and a slow body on the road stops.
inline void RoadContact(Newton_tObject* o) {
  if (!o->active || o->isStatic) return;
  float deepest = 0.0f;
  bool touching = false;
  tVector3 normal = {0.0f, 1.0f, 0.0f};
  for (const tVector3& p : o->worldPoints) {
    tRoadPos record = o->roadPos;
    if (!BWorldSm_FindRoadPolygon(&p, &record)) continue;
    tVector3 plane, n = {0.0f, 1.0f, 0.0f}, d;
    BWorldSm_GetRoadNormal(&plane, &record, &n);
    VEC3_sub(&p, &plane, &d);
    const float h = VEC3_dot(&d, &n);
    if (h <= 0.01f) touching = true;
    if (h < deepest) {
      deepest = h;
      normal = n;
    }
  }
  if (!touching) {
    if (o->movingTicks < 32767) ++o->movingTicks;
    return;
  }
  o->position = {o->position.x - deepest * normal.x, o->position.y - deepest * normal.y,
                 o->position.z - deepest * normal.z};
  Newton_UpdateWorldPoints(o);
  tVector3& v = o->velocity;
  const float vn = VEC3_dot(&v, &normal);
  const float keep = 1.0f - o->friction * 0.25f;
  const float along = vn < 0.0f ? -o->restitution * vn : vn;
  v = {(v.x - vn * normal.x) * keep + along * normal.x, (v.y - vn * normal.y) * keep + along * normal.y,
       (v.z - vn * normal.z) * keep + along * normal.z};
  o->angularVelocity = {o->angularVelocity.x * 0.8f, o->angularVelocity.y * 0.8f, o->angularVelocity.z * 0.8f};
  if (VEC3_length(&v) < 0.5f && VEC3_length(&o->angularVelocity) < 0.05f) {
    v = o->angularVelocity = {0.0f, 0.0f, 0.0f};
    o->movingTicks = 0;
  } else if (o->movingTicks < 32767) {
    ++o->movingTicks;
  }
}

// The knock-over objects' 32 Hz step: damped while low, spin limited, and a long-moving object
// that lies still on the road gets a nudge so that it settles.
inline void KnockOverStep(Newton_tObject* o) {
  if (!o->active) return;
  Newton_StepObject(o);
  if (o->lowestClearance < o->radius) {
    o->velocity = {o->velocity.x * 0.99f, o->velocity.y * 0.99f, o->velocity.z * 0.99f};
    o->angularVelocity = {o->angularVelocity.x * 0.99f, o->angularVelocity.y * 0.99f, o->angularVelocity.z * 0.99f};
  }
  const float spin = VEC3_length(&o->angularVelocity);
  if (spin > 10.0f) {
    const float k = 10.0f / spin;
    o->angularVelocity = {o->angularVelocity.x * k, o->angularVelocity.y * k, o->angularVelocity.z * k};
  }
  if (o->movingTicks > 32 && o->lowestClearance == 0.0f && spin == 0.0f) o->angularVelocity.x = 0.01f;
}

// Applies a blow at a point of the body, as a force acting over one 32 Hz step.
inline void Strike(Newton_tObject* o, const tVector3& force, const tVector3& at) {
  tVector3 r, n, linear, angular;
  VEC3_sub(&at, &o->position, &r);
  VEC3_normalize(&r, &n);
  Collide_ImpulseResponse(o, &force, &r, &n, &linear, &angular);
  o->velocity = {o->velocity.x + linear.x / 32.0f, o->velocity.y + linear.y / 32.0f, o->velocity.z + linear.z / 32.0f};
  o->angularVelocity = {o->angularVelocity.x + angular.x * 0.004973592f,
                        o->angularVelocity.y + angular.y * 0.004973592f,
                        o->angularVelocity.z + angular.z * 0.004973592f};
  if (o->movingTicks == 0) o->movingTicks = 1;
}

class Scene {
 public:
  static constexpr int kCars = 12;
  static constexpr int kObjects = 30;
  static constexpr int kRemoteCars = 2;  // the last two cars

  std::vector<Cars_tCar> cars = std::vector<Cars_tCar>(kCars);
  std::vector<Newton_tObject> objects = std::vector<Newton_tObject>(kObjects);

  // Builds the ring and puts every body on it. False when the track or a body cannot be set up.
  bool Setup() {
    MATH_initsse();
    if (!Track_MakeFlat(RingTrack())) return false;
    gSimTicksDone = 0;
    gSimTickSerial = 0;
    for (int i = 0; i < kCars; ++i) {
      Cars_tCar& car = cars[i];
      car = Cars_tCar{};
      if (Newton_InitObjectShape(&car.body, i, 1200.0f + 40.0f * i, 0.9f, 0.65f, 2.2f, kShapeBox, 4) != 0) return false;
      car.body.isCar = 1;
      car.body.centreOfMass = {0.0f, -0.2f, 0.1f};
      car.carIndex = i;
      const tVector3 grid = {i % 2 ? 3.0f : -3.0f, 0.0f, 0.0f};
      if (!Newton_PlaceOnSlice(&car.body, 4 * (i / 2), &grid, 0)) return false;
      if (i >= kCars - kRemoteCars) {
        car.carFlags = kCarNetworkDriven;
        car.netPosition = car.body.position;
        car.netOrientation = car.body.orientation;
      }
    }
    // One car tumbles, so that its orientation drifts and gets cleaned.
    cars[3].body.angularVelocity = {0.3f, 0.7f, -0.2f};
    for (int k = 0; k < kObjects; ++k) {
      Newton_tObject& o = objects[k];
      const float s = 0.25f + 0.05f * static_cast<float>(k % 7);
      if (Newton_InitObjectShape(&o, kNewtonObjectId, (k % 5) * 20.0f, s, s * 1.5f, s * (k % 3 ? 1.0f : 2.0f), k % 5,
                                 k % 8) != 0)
        return false;
      const int32_t slice = 40 + 6 * k;
      const tTrackSlice* at = Track_GetSlice(slice);
      o.position = {at->position.x + at->right.x * ((k % 5) - 2.0f), 0.0f, at->position.z + at->right.z * ((k % 5) - 2.0f)};
      MATRIX_fromangles(0.03f * k, 0.07f * k, 0.0f, &o.orientation);
      const tVector3 zero = {0.0f, 0.0f, 0.0f};
      if (!Newton_PlaceOnSlice(&o, slice, &zero, kPlaceKeepPosition | kPlaceKeepOrientation)) return false;
      // Dropped from one to three metres.
      o.position.y += 1.0f + static_cast<float>(k % 3);
      o.movingTicks = 1;
      Newton_UpdateWorldPoints(&o);
    }
    return true;
  }

  // One 64 Hz tick: on every second tick the 32 Hz work first (steps, the knock-over tasks, the
  // collision pass), then the 64 Hz integration of the cars.
  void Tick() {
    if (gSimTicksDone % 2 == 0) {
      Script();
      for (Cars_tCar& car : cars) Newton_StepObject(&car.body);
      for (Newton_tObject& o : objects) KnockOverStep(&o);
      for (Newton_tObject& o : objects) Newton_IntegrateObject(&o);
      for (Cars_tCar& car : cars) {
        RoadContact(&car.body);
        Newton_KeepAboveGround(&car.body);
      }
      for (Newton_tObject& o : objects) {
        RoadContact(&o);
        Newton_KeepAboveGround(&o);
      }
    }
    for (int i = 0; i < kCars; ++i) {
      if (i >= kCars - kRemoteCars)
        Newton_CorrectRemoteCar(&cars[i].body);
      else
        Newton_IntegrateCar(&cars[i].body);
    }
    ++gSimTicksDone;
    ++gRaceTicks;  // the race counts its own ticks beside the clock's
    ++gSimTickSerial;
  }

  // A digest of every body's state, bit for bit (FNV-1a over the values, never over padding or
  // pointers).
  uint64_t Digest() const {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    };
    auto body = [&mix](const Newton_tObject& o) {
      mix(&o.position, sizeof o.position);
      mix(&o.velocity, sizeof o.velocity);
      mix(&o.angularVelocity, sizeof o.angularVelocity);
      mix(&o.orientation, sizeof o.orientation);
      mix(&o.lowestClearance, sizeof o.lowestClearance);
      mix(&o.kineticEnergy, sizeof o.kineticEnergy);
      mix(&o.movingTicks, sizeof o.movingTicks);
      mix(&o.roadPos.slice, sizeof o.roadPos.slice);
      mix(&o.surfaceKind, sizeof o.surfaceKind);
      mix(&o.wetness, sizeof o.wetness);
      mix(&o.resyncTicks, sizeof o.resyncTicks);
      mix(&o.collisionNotice.strength, sizeof o.collisionNotice.strength);
    };
    for (const Cars_tCar& car : cars) body(car.body);
    for (const Newton_tObject& o : objects) body(o);
    return h;
  }

 private:
  // The drivers and the blows: cars follow the ring at their own speeds, the followed cars get a
  // new state every eight ticks, and objects are struck on a fixed timetable.
  void Script() {
    const int32_t tick = gSimTicksDone;
    for (int i = 0; i < kCars - kRemoteCars; ++i) {
      Newton_tObject& b = cars[i].body;
      const tTrackSlice* s = Track_GetSlice(b.roadPos.slice);
      const float speed = 12.0f + 1.5f * i;
      b.velocity = {s->forward.x * speed, b.velocity.y, s->forward.z * speed};
    }
    if (tick % 8 == 0) {
      // The owner's car runs two slices ahead of ours, a little to the side.
      for (int i = kCars - kRemoteCars; i < kCars; ++i) {
        Cars_tCar& car = cars[i];
        const int32_t slice = (car.body.roadPos.slice + 2) % Track_SliceCount();
        const tTrackSlice* s = Track_GetSlice(slice);
        const float side = i % 2 ? 2.0f : -2.0f;
        car.netStateTick = gSimTickSerial;
        car.netPosition = {s->position.x + s->right.x * side, s->position.y + 0.65f, s->position.z + s->right.z * side};
        car.netVelocity = {s->forward.x * 15.0f, 0.0f, s->forward.z * 15.0f};
        car.netAngularVelocity = {0.0f, 0.02f, 0.0f};
        const tMatrix3 frame = {{{s->right.x, s->right.y, s->right.z},
                                 {s->up.x, s->up.y, s->up.z},
                                 {s->forward.x, s->forward.y, s->forward.z}}};
        car.netOrientation = frame;
      }
    }
    if (tick > 0 && tick % 24 == 0) {
      Newton_tObject& o = objects[(tick / 24) % kObjects];
      const tVector3 force = {3000.0f * o.mass / 20.0f, 800.0f, -2000.0f * o.mass / 20.0f};
      const tVector3 at = o.worldPoints[8 + (tick / 24) % 6];
      Strike(&o, force, at);
    }
  }
};

}  // namespace physicstest
