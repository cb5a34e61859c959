// The handlers of the camera types that hang on the followed car: the chase handler (bumper and
// hood views, chase views, the reset and lost-car state cameras, side views and the rival view),
// the orbits and the track's start and finish animations. They keep nothing of their own: every
// value lives in the camera record. Single precision throughout.
#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "cars/aislice.h"
#include "cars/interim.h"
#include "platform/math.h"
#include "platform/timer.h"
#include "shell/sim.h"
#include "render/camera.h"
#include "render/camvec.h"
#include "render/director.h"
#include "render/trsproj.h"
#include "shell/cockpit.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/replay.h"
#include "track/anim.h"
#include "track/bumpness.h"

using camvec::Add;
using camvec::Scale;
using camvec::Sub;
using camvec::ToWorld;

namespace {

constexpr float kTwoPi = 6.2831855f;


int32_t Now() { return gSimTicksDone; }

Cars_tCar* Followed(int32_t view) { return view >= 0 && view < kCameraViews ? gCameraFollowed[view] : nullptr; }
bool FollowsOwn(int32_t view) {
  return view >= 0 && view < kCameraViews && gCameraFollowed[view] == gCameraOwn[view];
}

}  // namespace

bool Camera_EnterCommon(Camera_tCamera* c) {
  Cars_tCar* car = Followed(c->view);
  // The target is stored before the null test, so a failed enter leaves targetCar null, and the
  // ticks that test it return without touching the car.
  c->targetCar = car;
  if (!car) return false;
  c->orientation = car->body.orientation;
  c->position = car->body.position;
  c->recheckTick = Now() + 90;
  c->holdUntilTick = Now() + 192;
  c->zoom = 1.0f;
  c->tilt = 0.0f;
  c->blend = 0.0f;
  c->rivalCar = nullptr;
  return true;
}

namespace {

int Trim(int32_t type, int which) {
  // Types outside the trim table (23 and up) read as untrimmed instead of indexing past its end.
  return type >= 0 && type < kCameraTrimTypes ? gCameraSettings.trim[type][which] : 0;
}

// The low 16 bits of a platform random number mod 14, minus 2; the low 3 bits minus 2.
float R14() { return static_cast<float>(static_cast<int32_t>((MATH_rand() & 0xFFFF) % 14) - 2); }
// R8 yields -2..5 where R14 yields -2..11. ChaseOffset multiplies either by 0.2 of the half
// height, so a side camera can start up to 0.4 half heights below the body position.
float R8() { return static_cast<float>(static_cast<int32_t>(MATH_rand() & 7) - 2); }

void DrivingCameraOrReplayList(Camera_tCamera* c) {
  if (gReplayRace) {
    Camera_SelectReplayCamera(gCameraReplayIndex);
    return;
  }
  // Normalising comes first because the variant is turned straight into a type: variant 2 gives
  // type 6, the near chase.
  Camera_NormaliseSettings(&gCameraSettings);
  Camera_Switch(gCameraSettings.variant + 4, Camera_ChaseHandler, 0, 0);
  gCameraDirectorMode = 0;
}

// The rival of the followed car: the previous one while it stays within 8 slices, else the nearest
// other race car within 6.
Cars_tCar* FindRival(const Camera_tCamera* c) {
  const Cars_tCar* car = c->targetCar;
  const int32_t slice = car->body.roadPos.slice;
  // The keep range is wider than the pick range so that the view does not flip between cars: a
  // rival 7 slices away stays once chosen, but would not be picked afresh. A kept rival also wins
  // over a nearer car.
  if (c->rivalCar && std::abs(AiSlice_Difference(c->rivalCar->body.roadPos.slice, slice)) <= 8) return c->rivalCar;
  Cars_tCar* best = nullptr;
  // Starting at 7 with a strict comparison admits distances 0..6. On a tie the car earlier in
  // gRaceCars stays.
  int bestDistance = 7;
  for (int i = 0; i < gRaceCars.count && i < kCarsMax; ++i) {
    Cars_tCar* other = gRaceCars.cars[i];
    if (!other || other == car) continue;
    const int d = std::abs(AiSlice_Difference(other->body.roadPos.slice, slice));
    if (d < bestDistance) {
      best = other;
      bestDistance = d;
    }
  }
  return best;
}

void ChaseEnter(Camera_tCamera* c) {
  if (!Camera_EnterCommon(c)) return;
  Cars_tCar* car = c->targetCar;
  // The type has to be settled here, since the zoom, offset, flags and tilt below all depend on
  // it.
  if (c->type == kCamBumper && !FollowsOwn(c->view)) c->type = kCamHood;
  // The zoom must be set before Camera_ChaseOffset, which scales the chase distance by it.
  c->zoom = Camera_ChaseZoom(c->type);
  Camera_ChaseOffset(c, 1);
  c->targetOffset = c->baseOffset;
  c->worldOffset = ToWorld(c->targetOffset, car->body.orientation);
  c->position = Add(car->body.position, c->worldOffset);
  c->lookYaw = 0.0f;
  c->steerLook = 0.0f;
  c->rollCounter = 0;
  // 0xCE is looks, fixed, particles, driving and in-car; 0xCC is the same without in-car; 0x8D is
  // looks, particles, driving and body drawn. The plain assignment also clears any expired or
  // blending bit left in the record.
  c->flags = c->type == kCamBumper ? 0xCE : c->type == kCamHood ? 0xCC : 0x8D;
  switch (c->type) {
    case kCamNearChase: c->tilt = -0.03f; break;
    case kCamFar: case kCamReset: case kCamLost: case kCamSideBehindRight: case kCamSideBehindLeft:
      c->tilt = -0.01f;
      break;
    default: break;
  }
  Camera_UpdateRoadPos(c);
}

// Sets the yaw that ChaseInCar adds to the view, and tells ChaseOutside whether to trail (lagged)
// or go almost straight to its wanted offset. Looking back wins over the sides. The tick in which
// a look ends counts as not lagged, so the camera jumps back instead of drifting round the car.
void UpdateLookYaw(Camera_tCamera* c, bool* lagged) {
  const bool back = Camera_IsLookingBack(), p = Camera_IsLookingSideP(), n = Camera_IsLookingSideN();
  if (!back && !p && !n && gCameraReturning == 0 && c->type != kCamSideBehindLeft) {
    c->lookYaw = 0.0f;
    *lagged = true;
    return;
  }
  *lagged = false;
  if (back) {
    c->lookYaw = 0.5f;
  } else if (p) {
    // A side look swings by 1/32 turn per tick, so it goes from 0 to a quarter turn in 8 ticks.
    // Coming from the opposite side or from looking back, it jumps straight to the quarter turn.
    c->lookYaw = c->lookYaw < 0.0f || c->lookYaw >= 0.25f ? 0.25f : c->lookYaw + 0.03125f;
  } else if (n) {
    c->lookYaw = c->lookYaw > 0.0f || c->lookYaw <= -0.25f ? -0.25f : c->lookYaw - 0.03125f;
  } else {
    c->lookYaw = 0.0f;
  }
}

void ChaseOutside(Camera_tCamera* c, bool lagged) {
  Cars_tCar* car = c->targetCar;
  Camera_ChaseOffset(c, 0);
  tVector3 lookAt = car->body.position;
  bool follow = true;
  if (c->type == kCamRival) {
    if (Cars_tCar* rival = FindRival(c)) {
      // Places the camera on the line from the rival through the followed car, 0.4 of their
      // distance beyond it and 2 m up. With the rival 10 m ahead, it sits 4 m behind the followed
      // car and looks past it at the rival.
      const tVector3 wanted = Add(Scale(Sub(car->body.position, rival->body.position), 0.4f), tVector3{0.0f, 2.0f, 0.0f});
      c->worldOffset = Add(c->worldOffset, Scale(Sub(wanted, c->worldOffset), 0.96f));
      lookAt = rival->body.position;
      c->rivalCar = rival;
      follow = false;
    } else {
      c->rivalCar = nullptr;
    }
  }
  if (follow) {
    // Tipped ticks count up and upright ticks count down, and the offset stays fixed in world axes
    // until the count is back at 0. A car that was tipped for 30 ticks must be upright for 30
    // before the camera follows its orientation again, so a rolling car does not swing the camera
    // around.
    if (car->uprightness >= 0.707f)
      c->rollCounter = std::max(c->rollCounter - 1, 0);
    else
      c->rollCounter = std::min(c->rollCounter + 1, 128);
    if (c->rollCounter == 0) {
      // The camera still stands where the last tick left it while the car has moved on, so this
      // offset holds the trail as well as any push from the constraints.
      c->worldOffset = Sub(c->position, car->body.position);
      const tVector3 wanted = ToWorld(c->targetOffset, car->body.orientation);
      tVector3 delta;
      if (!lagged) {
        delta = Sub(wanted, c->worldOffset);
      } else {
        // Sets the height again and rescales the whole vector to the base distance, so that
        // trailing changes the camera's direction but does not let it fall behind at speed. The
        // length test avoids dividing by zero.
        c->worldOffset.y = c->baseOffset.y;
        const float length = std::sqrt(c->worldOffset.x * c->worldOffset.x + c->worldOffset.y * c->worldOffset.y +
                                       c->worldOffset.z * c->worldOffset.z);
        if (length > 0.0f) c->worldOffset = Scale(c->worldOffset, std::fabs(c->baseOffset.z) / length);
        // The share of the gap closed per tick is 0.04 when driving straight and falls to 0.01 in
        // a fast spin. A yawRate of 0.08 gives 0.503 after the scaling, hence k = 0.497 * 0.03 +
        // 0.01, about 0.025.
        const float k = std::max(0.0f, 1.0f - std::fabs(car->yawRate * kTwoPi)) * 0.03f + 0.01f;
        delta = Scale(Sub(wanted, c->worldOffset), k);
      }
      // Skipped in the tick a look ends, so that the camera lands exactly on the wanted offset.
      if (gCameraReturning == 0) delta = Scale(delta, 0.96f);
      c->worldOffset = Add(c->worldOffset, delta);
    }
  }
  c->position = Add(car->body.position, c->worldOffset);
  // The constraints may move the camera, so the aim is taken afterwards from its final place.
  Camera_ApplyConstraints(c);
  Camera_LookAt(c, &lookAt);
}

void ChaseInCar(Camera_tCamera* c) {
  Cars_tCar* car = c->targetCar;
  const bool active = car->body.active != 0;
  if (c->type == kCamBumper && active && c->lookYaw == 0.0f) {
    const float target = car->speedValue < 8.9406f ? 0.0f : car->steering;
    // Eases 1% per tick towards the steering and stops at 1/24 turn (15 degrees). Below the speed
    // limit the target is 0, so the glance fades out instead of snapping back.
    c->steerLook = std::clamp(c->steerLook + 0.01f * (target - c->steerLook), -1.0f / 24.0f, 1.0f / 24.0f);
  } else {
    c->steerLook = 0.0f;
  }
  MATRIX_rotatey(&car->body.orientation, c->steerLook + c->lookYaw, &c->orientation);
  // Rebuilds targetOffset from baseOffset each tick, so the lurch added next does not pile up from
  // tick to tick.
  Camera_ChaseOffset(c, 0);
  if (c->type == kCamBumper && active && std::fabs(car->lurch) > 1.0f)
    c->targetOffset = Add(c->targetOffset, Scale(car->lurchVector, -0.002f));
  c->worldOffset = ToWorld(c->targetOffset, car->body.orientation);

  // The speed limits repeat those in Camera_RoadShake, which returns 0 outside them; change both
  // together.
  const bool shaking = active && car->speed >= 2.23515f && car->speed <= 111.7575f && !Sim_IsFrozen() &&
                       car->contact == 0 && car->uprightness >= 0.6f && !(gReplayRace && Replay_GetPlayState() == 3);
  if (shaking) {
    // A surface number outside the bump table falls back to entry 0.
    const int surface = car->surface >= 0 && car->surface < kRoadSurfaceKinds ? car->surface : 0;
    const tRoadBump& bump = gRoadBumpiness[surface];
    const float shake = Camera_RoadShake(car->speed, bump.amplitude, bump.frequency, car->roadDistance);
    float rx, ry, rz;
    if (c->type == kCamBumper) {
      // The offset is already in world axes here, so the shake moves the camera along world x and
      // y, not along the car's axes. At the 0.09 limit the bumper view shifts by 0.054 m and 0.072
      // m.
      c->worldOffset.x += 0.6f * shake;
      c->worldOffset.y += 0.8f * shake;
      rx = 0.01f * shake, ry = 0.007f * shake, rz = 0.003f * shake;
    } else {
      c->worldOffset.x += 0.8f * shake;
      c->worldOffset.y += shake;
      rx = 0.02f * shake, ry = 0.012f * shake, rz = 0.01f * shake;
    }
    tMatrix3 mx, my, mz, xz, rotation, turned;
    MATRIX_rotx(&mx, rx);
    MATRIX_roty(&my, ry);
    MATRIX_rotz(&mz, rz);
    MATRIX_mult(&mx, &mz, &xz);
    MATRIX_mult(&xz, &my, &rotation);
    MATRIX_mult(&rotation, &c->orientation, &turned);
    c->orientation = turned;
  }
  c->position = Add(car->body.position, c->worldOffset);
  // The camera rides on the car, so these passes run only once it has tipped far over.
  // Camera_AvoidObjects is left out.
  if (car->uprightness < 0.5f) {
    Camera_KeepOnRoad(c);
    Camera_ClampToHeadroom(c);
    Camera_ClampAboveGround(c);
  }
}

void ChaseTick(Camera_tCamera* c) {
  Cars_tCar* car = c->targetCar;
  // While the replay is halted or the car is absent the record is left untouched, so the view
  // holds still.
  if (Sim_IsReplayHalted() || !car || !car->present) return;
  bool lagged = false;
  UpdateLookYaw(c, &lagged);
  if (c->type == kCamBumper || c->type == kCamHood)
    ChaseInCar(c);
  else
    ChaseOutside(c, lagged);
  Camera_UpdateRoadPos(c);
}

// Mixes the previous camera's offset with this one's. Both are relative to a car, so the hand-over
// travels with the target. Only worldOffset and position change; the orientation stays as the tick
// set it. The flag is cleared on the call after blend has passed 1.
void ChaseBlend(Camera_tCamera* c) {
  if (c->blend > 1.0f) {
    c->flags &= ~kCamBlending;
    return;
  }
  float s;
  if (gCameraDirectorMode == 0) {
    c->blend += 0.05f;
    // An S-curve over about 20 steps: s is about 0.004 at blend 0.05, 0.5 at 0.5 and 0.999 at
    // 1.05. With the director on, the mix is linear and takes about 50 steps.
    s = 1.0f / (1.0f + std::exp(-12.566371f * (c->blend - 0.5f)));
  } else {
    c->blend += 0.02f;
    s = c->blend;
  }
  c->worldOffset = Add(Scale(gCameraPrevious.worldOffset, 1.0f - s), Scale(c->worldOffset, s));
  if (c->targetCar) c->position = Add(c->targetCar->body.position, c->worldOffset);
}

}  // namespace

float Camera_ChaseZoom(int32_t type) {
  // The full trim of -10..10 spans 0.3667..0.9667; a trim of 5 gives 0.8167. The reset, side and
  // rival cameras ignore their zoom trim.
  if ((type >= kCamBumper && type <= kCamFarLowest) || type == kCamLost)
    return std::clamp(0.6667f + 0.03f * static_cast<float>(Trim(type, 2)), 0.3667f, 0.9667f);
  return 0.6667f;
}

float Camera_RoadShake(float speed, float amplitude, float frequency, float phase) {
  if (speed < 2.23515f || speed > 111.7575f) return 0.0f;
  // The ramp climbs from 0 at the lower speed limit to 1 at 33.527252 and falls back to 0 at the
  // upper limit, so the shake starts and ends without a jump. At speed 10 it is about 0.25.
  const float ramp = speed <= 33.527252f ? (speed - 2.23515f) * 0.03195695f : 1.0f - (speed - 33.527252f) * 0.012782779f;
  const float s = MATH_sin(frequency * speed * phase * 0.015625f);
  return std::clamp(ramp * s * amplitude * amplitude * 12.0f, -0.09f, 0.09f);
}

// A fresh call writes only baseOffset, and the other kind only targetOffset. Keeping them apart
// lets a look be undone by recomputing from the base. A changed trim or zoom reaches the offset
// only through a fresh call.
void Camera_ChaseOffset(Camera_tCamera* c, int fresh) {
  const Cars_tCar* car = c->targetCar;
  if (!car) return;
  const float w = car->body.halfExtents.x, h = car->body.halfExtents.y, l = car->body.halfExtents.z;
  if (fresh) {
    tVector3 o{0.0f, 0.0f, 0.0f};
    float a = -1.0f, b = -1.0f;  // the trims' ranges; negative: none
    bool scaled = false;
    switch (c->type) {
      case kCamBumper: {
        tVector3 eye{};
        Cockpit_ResetDice(&eye);
        o = eye;
        // The height trim may use 80% of the room between the eye and the top of the body box, at
        // most 0.1 m, and nothing if the eye is already above it.
        a = std::clamp((h - eye.y) * 0.8f, 0.0f, 0.1f);
        b = 0.05f;
        break;
      }
      // For half lengths below about 6.7 m the first term is the smaller: l = 2 puts the camera 1
      // m ahead of the body position, not 1.7 m.
      case kCamHood: o = {0.0f, 0.5f, std::min(l - 1.0f, 0.85f * l)}, a = 0.3f, b = 0.1f; break;
      case kCamNearChase: o = {0.0f, h / 2 + 1.55f, -3.0f - l / 2}, a = 1.0f, b = 1.5f, scaled = true; break;
      case kCamFarLow: o = {0.0f, h / 2 + 1.1f, -6.1f - l / 2}, a = 0.56f, b = 2.0f, scaled = true; break;
      case kCamFar: case kCamReset: case kCamLost: case kCamRival:
        o = {0.0f, h / 2 + 1.4f, -6.0f - l / 2}, a = 1.0f, b = 2.0f, scaled = true;
        break;
      case kCamFarLowest: o = {0.0f, h / 2 + 0.7f, -6.2f - l / 2}, a = 1.0f, b = 2.0f, scaled = true; break;
      case kCamSideAheadLeft: o = {-w - 1.5f, R14() * 0.2f * h, l + 4.5f}; break;
      case kCamSideAheadRight: o = {w + 0.5f, R14() * 0.2f * h, l + 2.5f}; break;
      case kCamSideBehindRight: o = {w + 0.5f, R14() * 0.2f * h, -l - 2.5f}; break;
      case kCamSideBehindLeft: o = {-w - 0.5f, R8() * 0.2f * h, -l - 1.2f}; break;
      default: break;
    }
    if (a >= 0.0f) {
      o.y += std::clamp(a * 0.1f * static_cast<float>(Trim(c->type, 0)), -a, a);
      // A chase offset has negative z, so a positive distance trim brings the camera closer. On
      // the near chase, a trim of 10 adds 1.5 m.
      o.z += std::clamp(b * 0.1f * static_cast<float>(Trim(c->type, 1)), -b, b);
    }
    // At a field of view of 90 and the default zoom of 0.6667 the factor is 0.733, so -8 m becomes
    // about -5.87 m. The height is not scaled.
    if (scaled) o.z = o.z * (90.0f / Proj_GetFov()) * (c->zoom * 0.8f + 0.2f);
    c->baseOffset = o;
    return;
  }
  tVector3 t = c->baseOffset;
  const bool back = Camera_IsLookingBack(), p = Camera_IsLookingSideP(), n = Camera_IsLookingSideN();
  switch (c->type) {
    case kCamBumper:
      if (back) t.x = 0.0f;
      break;
    case kCamHood:
      // The height shrinks with uprightness, which keeps the camera near the body as the car tips.
      t.y *= car->uprightness;
      t.x = 0.0f;
      if (back) t.z = -t.z;
      else if (p) t.x = w / 2;
      else if (n) t.x = -w / 2;
      break;
    case kCamNearChase: case kCamFarLow: case kCamFar: case kCamFarLowest: case kCamReset: case kCamLost:
    case kCamRival:
      if (back) {
        t.z = -t.z;
      } else if (p) {
        // The distance behind the car becomes a sideways distance: a base of (0, 2, -7) gives (-7,
        // 2, 0) for this look and (7, 2, 0) for the other.
        t.x = t.z;
        t.z = 0.0f;
      } else if (n) {
        t.x = -t.z;
        t.z = 0.0f;
      }
      break;
    case kCamSideAheadLeft: case kCamSideAheadRight: case kCamSideBehindRight: case kCamSideBehindLeft:
      if (back) t.z = -t.z;
      break;
    default: break;
  }
  c->targetOffset = t;
}

void Camera_ChaseHandler(Camera_tCamera* c, int32_t message) {
  switch (message) {
    case kCameraEnter: ChaseEnter(c); break;
    case kCameraTick: ChaseTick(c); break;
    case kCameraBlend: ChaseBlend(c); break;
    default: break;
  }
}

void Camera_OrbitHandler(Camera_tCamera* c, int32_t message) {
  switch (message) {
    case kCameraEnter: {
      if (!Camera_EnterCommon(c)) return;
      c->orbitAngle = 0.0f;
      c->flags = kCamBodyDrawn;
      const float h = c->targetCar->body.halfExtents.y;
      if (c->type == kCamPauseOrbit) {
        c->baseOffset = {3.4f, 0.2f * h, 4.5f};
        c->direction = 1;
        c->counter = 0;
      } else if (c->type == kCamWideOrbit) {
        c->baseOffset = {5.0f, 2.0f, 8.0f};
        c->tilt = 0.0417f;
      } else {
        c->baseOffset = {4.8f, 1.6f, 4.8f};
      }
      break;
    }
    case kCameraTick: {
      Cars_tCar* car = c->targetCar;
      if (!car) return;
      if (c->type == kCamPauseOrbit && (c->flags & kCamOrbitHeld)) return;
      // The pause orbit takes 1000 ticks per turn in either direction. The wide orbit reads its
      // angle from the tick clock, one turn in about 2048 ticks, so it does not start from the 0
      // set on enter.
      if (c->type == kCamPauseOrbit) c->orbitAngle += static_cast<float>(c->direction) * 0.001f;
      else if (c->type == kCamWideOrbit) c->orbitAngle = static_cast<float>(Now()) * 0.00048828f;
      else c->orbitAngle += 0.001f;
      const tVector3& r = c->baseOffset;  // across, height, along
      tVector3 local{MATH_cos(c->orbitAngle) * r.x, 0.0f, MATH_sin(c->orbitAngle) * r.z};
      if (c->type == kCamPauseOrbit) {
        const float t = static_cast<float>(TIMER_getticks()) * 0.0001f;
        local.x += 0.3f * MATH_cos(t);
        // The bob keeps the height between r.y and r.y + 2.4 m. It runs on the platform timer, not
        // on the simulation tick count.
        local.y = r.y + 1.2f + 1.2f * MATH_sin(t);
        local.z += 0.4f * MATH_sin(t);
      } else {
        local.y = r.y + MATH_sin(c->orbitAngle);
      }
      c->worldOffset = ToWorld(local, car->body.orientation);
      c->position = Add(car->body.position, c->worldOffset);
      if (Camera_KeepOnRoad(c)) {
        // Turns the pause orbit round on the second tick in a row that the road pass reports, and
        // not again until a tick without a report has reset the counter. Otherwise it would flip
        // back and forth while still held at the edge.
        if (c->counter == 1) c->direction = -c->direction;
        ++c->counter;
      } else {
        c->counter = 0;
      }
      Camera_ClampToHeadroom(c);
      Camera_ClampAboveGround(c);
      Camera_AvoidObjects(c);
      Camera_LookAt(c, &car->body.position);
      Camera_UpdateRoadPos(c);
      break;
    }
    case kCameraBlend:
      if (c->type == kCamSlowOrbit) {
        // The slow orbit takes the previous camera's car-space offset as its radii and finishes
        // the hand-over in this single step, unlike ChaseBlend.
        c->baseOffset = gCameraPrevious.targetOffset;
        c->position = gCameraPrevious.position;
        c->orbitAngle = MATH_atan2(c->baseOffset.x, c->baseOffset.z);
      }
      c->flags &= ~kCamBlending;
      break;
    default: break;
  }
}

void Camera_AnimatedHandler(Camera_tCamera* c, int32_t message) {
  switch (message) {
    case kCameraEnter: {
      if (!Camera_EnterCommon(c)) return;
      // A path already held by the record is kept; a new one starts only when the slot is -1.
      if (c->animSlot < 0) {
        const bool reversed = GmeSetup_Get32(kRsBackward) != 0;
        int32_t kind;
        if (c->type == kCamFinishAnim) {
          c->zoom = 1.2f;
          kind = reversed ? 6 : 1;
        } else {
          kind = reversed ? 5 : 4;
        }
        c->animSlot = Anim_StartCameraPath(kind);
        if (c->animSlot < 0) {
          DrivingCameraOrReplayList(c);
          // Without a path another camera has been chosen, so return before the lines below write
          // this type's flags.
          return;
        }
      }
      c->flags = kCamBodyDrawn;
      Camera_UpdateRoadPos(c);
      break;
    }
    case kCameraTick: {
      Cars_tCar* car = c->targetCar;
      if (!car) return;
      tVector3 p{};
      tMatrix3 m{};
      Anim_GetCameraPathPose(c->animSlot, &p, &m);
      if (c->animSlot >= 0 && Anim_IsCameraPathPlaying(c->animSlot)) {
        // The path's pose is relative to the car's bodyFrame, so the animation moves and turns
        // with the car. The orientation comes from the path, hence no look-at here.
        MATRIX_mult(&m, &car->bodyFrame, &c->orientation);
        c->worldOffset = ToWorld(p, car->bodyFrame);
        c->position = Add(car->body.position, c->worldOffset);
        Camera_AvoidObjects(c);
        Camera_UpdateRoadPos(c);
        return;
      }
      if (c->type == kCamFinishAnim)
        Camera_Switch(kCamSlowOrbit, Camera_OrbitHandler, 0, 0);
      else
        DrivingCameraOrReplayList(c);
      // The switch may have changed the current record, so it is fetched again instead of using c.
      Camera_GetCurrent()->flags |= kCamExpired;
      break;
    }
    case kCameraLeave:
      Anim_StopCameraPath(c->animSlot);
      // Back to -1, so that the next enter starts a new path instead of reusing the stopped one.
      c->animSlot = -1;
      break;
    default: break;
  }
}
