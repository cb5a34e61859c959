/*
 * Keeps two orientations for a car: the rigid body's, and a sprung one tilted from it by bodyPitch
 * and bodyRoll. The step rebuilds the sprung one on each call, but moves the angles itself only
 * while fewer than two wheels are down. Otherwise they come from the ground contact, which the
 * collision code reaches through a hook table: it measures them against the road, turns them into
 * spin and lifts the car out. A second hook damps the bounce. Reset must run after the body's
 * orientation is set, because it copies it.
 */
#include "physics/psimsuspension.h"

#include <algorithm>
#include <cmath>

#include "cars/cars.h"
#include "physics/interim.h"
#include "physics/psimdamage.h"
#include "physics/psimpart.h"
#include "physics/newton.h"
#include "track/boom.h"
#include "track/bworldsm.h"
#include "track/collide.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kIgnoreGround = 0.5f;  // a road polygon further than this from a wheel is another road

tVector3 Row(const tMatrix3& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
tVector3 Add(const tVector3& a, const tVector3& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }
tVector3 Sub(const tVector3& a, const tVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const tVector3& a, const tVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// World to body axes and back (rows of the orientation are the body axes).
tVector3 ToBody(const tMatrix3& m, const tVector3& v) { return {Dot(v, Row(m, 0)), Dot(v, Row(m, 1)), Dot(v, Row(m, 2))}; }
tVector3 ToWorld(const tMatrix3& m, const tVector3& b) {
  tVector3 out;
  VEC3_mulmatrix(&b, &m, &out);
  return out;
}

// The larger of the two suspension travels.
float Travel(const tCarParams* p) { return std::max(p->chassisVal31, p->chassisVal32); }

void ClampAttitude(Cars_tCar* car) {
  const tCarConsts& c = car->consts;
  car->bodyPitch = std::clamp(car->bodyPitch, -c.pitchLimitNeg, c.pitchLimitPos);
  car->bodyRoll = std::clamp(car->bodyRoll, -c.rollLimit, c.rollLimit);
}

// Height and normal of the ground under a world point: the road polygon found from the car's own
// road position, unless there is none or it lies more than half a metre from the point (a bridge
// or the road below one), when the car's own road plane stands in.
void GroundUnder(const Cars_tCar* car, const tVector3& point, float* height, tVector3* normal) {
  tRoadPos pos = car->body.roadPos;
  if (BWorldSm_FindRoadPolygon(&point, &pos)) {
    tVector3 origin, n = Row(car->body.roadFrame, 1);
    BWorldSm_GetRoadNormal(&origin, &pos, &n);
    if (n.y != 0.0f) {
      // Solves the plane for y at the point's x and z, which is why a normal with n.y of 0 is
      // turned away first. With n = (0, 0.8, 0.6), a point 1 m further along z has its ground 0.75
      // m lower.
      const float h = origin.y - (n.x * (point.x - origin.x) + n.z * (point.z - origin.z)) / n.y;
      const float d = point.y - h;
      if (d >= -kIgnoreGround && d <= kIgnoreGround) {
        *height = h;
        *normal = n;
        return;
      }
    }
  }
  const tVector3 n = Row(car->body.roadFrame, 1);
  const tVector3& o = car->body.roadPoint;
  *normal = n;
  *height = n.y != 0.0f ? o.y - (n.x * (point.x - o.x) + n.z * (point.z - o.z)) / n.y : o.y;
}

// Inside or on the edge of the triangle abc, on the x/z plane.
bool InTriangleXZ(const tVector3& p, const tVector3& a, const tVector3& b, const tVector3& c) {
  // The sign says on which side of the edge from u to v the point lies. Accepting all non-negative
  // or all non-positive allows either winding, so an upside-down car's points work too.
  const auto side = [&](const tVector3& u, const tVector3& v) {
    return (v.x - u.x) * (p.z - u.z) - (v.z - u.z) * (p.x - u.x);
  };
  const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
  return (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) || (s0 <= 0.0f && s1 <= 0.0f && s2 <= 0.0f);
}

}  // namespace

void PSimSuspension_Reset(Cars_tCar* car) {
  car->bodyPitch = car->bodyRoll = car->bodyHeave = 0.0f;
  car->groundPitch = car->groundRoll = 0.0f;
  car->wheelsOnGround = 0;
  car->pitchGain = 0.0f;
  std::fill(std::begin(car->attitudeRate), std::end(car->attitudeRate), 0.0f);
  car->simOrient = car->body.orientation;
  car->simOrientT = car->body.inverseOrientation;
}

void PSimSuspension_Step(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const float* damage = car->status.slotDamage;
  // Anti-squat and anti-dive: the traction bars hold the pitch back, less so when damaged.
  float gain = 1.0f;
  // Undamaged bars with a tractionRear of 0.4 give a gain of 0.6; damage of 1 halves their effect
  // and gives 0.8. Zero acceleration leaves 1.
  if (car->localAccel.z > 0.0f) gain = 1.0f - (1.0f - 0.5f * damage[kSlotRearBars]) * p->tractionRear;
  else if (car->localAccel.z < 0.0f) gain = 1.0f - (1.0f - 0.5f * damage[kSlotFrontBars]) * p->tractionFront;
  car->pitchGain = std::clamp(gain, 0.0f, 1.0f);

  if (car->wheelsOnGround < 2) {
    // In the air the body relaxes toward its attitude against the ground below.
    const Newton_tObject& b = car->body;
    const tVector3 right = Row(b.orientation, 0);
    const tVector3 up = Row(b.orientation, 1);
    const tVector3 forward = Row(b.orientation, 2);
    // Fades the target with the tilt: 1 when upright, 0 on its side or upside down, so an
    // overturned body settles to no pitch or roll of its own.
    const float u = std::clamp(up.y, 0.0f, 1.0f);
    const tVector3 n = ToBody(b.orientation, Row(b.roadFrame, 1));
    float pitch = MATH_atan2(forward.y, std::fabs(up.y)) * u;
    float roll = MATH_atan2(right.y, std::fabs(up.y)) * u;
    car->groundPitch = pitch - MATH_atan2(n.z, n.y) + car->consts.rake;
    car->groundRoll = roll - MATH_atan2(n.x, n.y);
    const tCarConsts& c = car->consts;
    pitch = std::clamp(pitch, -c.pitchLimitNeg, c.pitchLimitPos);
    roll = std::clamp(roll, -c.rollLimit, c.rollLimit);
    const float T = Travel(p);
    // The larger edge drop under roll or pitch sets the wanted heave, up to 0.66 of the travel. It
    // uses the angles from before this step's update.
    const float heave = std::min(std::max(std::fabs(MATH_sin(car->bodyRoll) * b.halfExtents.x),
                                          std::fabs(MATH_sin(car->bodyPitch) * b.halfExtents.z)),
                                 u * T * 0.66f);
    // A step closes 1/64 of the gap, so the attitude eases toward its target: a gap of 0.064 moves
    // 0.001 now and a little less next time.
    car->attitudeRate[0] = (pitch - car->bodyPitch) / 64.0f;
    car->attitudeRate[1] = (roll - car->bodyRoll) / 64.0f;
    car->attitudeRate[2] = (heave - car->bodyHeave) / 64.0f;
    car->bodyPitch += car->attitudeRate[0];
    car->bodyRoll += car->attitudeRate[1];
    car->bodyHeave = std::clamp(car->bodyHeave + car->attitudeRate[2], 0.0f, T);
    ClampAttitude(car);
  } else {
    std::fill(std::begin(car->attitudeRate), std::end(car->attitudeRate), 0.0f);
  }

  tMatrix3 roll;
  // Roll is applied before pitch; rotations do not commute, so swapping them would change the
  // sprung attitude. The transpose serves as the inverse, which holds for a pure rotation.
  MATRIX_rotatez(&car->body.orientation, car->bodyRoll, &roll);
  MATRIX_rotatex(&roll, car->bodyPitch, &car->simOrient);
  MATRIX_transpose(&car->simOrient, &car->simOrientT);
}

int32_t PSimSuspension_FootprintContact(Cars_tCar* car) {
  const Newton_tObject& b = car->body;
  tVector3 points[4];
  // The mounts must run round the car in order: the two triangles below share the diagonal from 0
  // to 2 and cover the footprint only then.
  for (int k = 0; k < 4; ++k) points[k] = Add(ToWorld(b.orientation, car->wheel[k].mount), b.position, 1.0f);
  // A car balanced on an edge or its roof has its centre outside the wheels: not the suspension's.
  if (!InTriangleXZ(b.position, points[0], points[1], points[2]) &&
      !InTriangleXZ(b.position, points[0], points[2], points[3]))
    return 0;
  return PSimSuspension_GroundContact(car, points, Travel(car->params));
}

int32_t PSimSuspension_GroundContact(Cars_tCar* car, const tVector3 points[4], float travel) {
  Newton_tObject& b = car->body;
  float depth[4];
  tVector3 normal[4];
  float dmin = 0.0f;
  for (int k = 0; k < 4; ++k) {
    float h;
    GroundUnder(car, points[k], &h, &normal[k]);
    depth[k] = points[k].y - h;
    dmin = k == 0 ? depth[k] : std::min(dmin, depth[k]);
  }
  if (!(dmin <= travel)) return 0;

  const tVector3 centre = Add(b.position, ToWorld(b.orientation, b.centreOfMass), 1.0f);
  const tVector3 spin = {b.angularVelocity.x * kTwoPi, b.angularVelocity.y * kTwoPi, b.angularVelocity.z * kTwoPi};
  tVector3 wheelPoint[3], groundPoint[3];
  int contacts = 0;
  // Three points fix a plane, so the loop stops at the third; the last wheel counts only when one
  // of the first three misses.
  for (int k = 0; k < 4 && contacts < 3; ++k) {
    const tVector3 r = Sub(points[k], centre);
    tVector3 turn;
    VEC3_cross(&spin, &r, &turn);
    const tVector3 v = Add(b.velocity, turn, 1.0f);
    const float offset = car->wheel[k].bumpOffset;
    // Looks ahead by the wheel's speed along the road normal, so a falling wheel touches early. At
    // 0.30 m with -3 m/s and no offset, (-3 - 0.3066) / 32 + 0.30 = 0.197, which is under a travel
    // of 0.2.
    if ((Dot(v, normal[k]) - 0.3065625f) / 32.0f + depth[k] - offset < travel) {
      wheelPoint[contacts] = {points[k].x, points[k].y + offset, points[k].z};
      groundPoint[contacts] = {points[k].x, points[k].y - depth[k], points[k].z};
      ++contacts;
    }
  }
  // Nothing on the car has been written up to here, so a refusal leaves its attitude and motion
  // untouched.
  if (contacts < 3) return 0;

  tVector3 aWorld, bWorld;
  // Both triangles take the same wheels in the same order with equal x and z, so they wind alike
  // and their normals can be compared.
  Collide_TriangleNormal(&aWorld, &wheelPoint[0], &wheelPoint[1], &wheelPoint[2]);
  Collide_TriangleNormal(&bWorld, &groundPoint[0], &groundPoint[1], &groundPoint[2]);
  const tMatrix3& m = b.orientation;
  const tVector3 right = Row(m, 0);
  const tVector3 up = Row(m, 1);
  const tVector3 forward = Row(m, 2);
  const tVector3 A = ToBody(m, aWorld), B = ToBody(m, bWorld);
  tVector3 w = ToBody(m, b.angularVelocity);  // x pitch, y yaw, z roll

  car->groundPitch = MATH_atan2(forward.y, up.y) - MATH_atan2(B.z, B.y) + car->consts.rake;
  car->groundRoll = MATH_atan2(right.y, up.y) - MATH_atan2(B.x, B.y);
  const tVector3 floor = Add(b.position, up, -b.halfExtents.y);
  car->bodyHeave = std::max(0.0f, Dot(Sub(floor, groundPoint[0]), bWorld));
  car->bodyPitch = MATH_atan2(A.y, A.z) - MATH_atan2(B.y, B.z);
  car->bodyRoll = MATH_atan2(A.x, A.y) - MATH_atan2(B.x, B.y);
  ClampAttitude(car);

  // Springs and dampers turn the body's pitch and roll against the ground into torques.
  const tCarParams* p = car->params;
  const tCarConsts& c = car->consts;
  const float* damage = car->status.slotDamage;
  const float sprung = p->totalMass - p->unsprungMass;
  const float f = sprung / p->totalMass;
  const float K = 2.0f * (car->bodyPitch >= 0.0f ? p->rollStiffnessRear : p->rollStiffnessFront) -
                  p->cgHeight * 0.45454544f * sprung * 0.1712168f;
  const float S = c.rollMarginA;
  // A car too soft for its own weight gets no damping rather than a root of a negative number.
  const float Dp = 2.0f * 2.0f * (w.x <= 0.0f ? p->dampingRear : p->dampingFront) *
                   std::sqrt(std::max(K * 57.295776f * c.inertia[0] * f, 0.0f));
  const float Dr = 2.0f * (p->dampingFront + p->dampingRear) * std::sqrt(std::max(S * 57.295776f * c.inertia[2] * f, 0.0f));
  // Damage of 1 takes a quarter off the springs and shocks; a value of 0.4 leaves 0.9.
  const float s = 1.0f - 0.25f * (car->bodyPitch <= 0.0f ? damage[kSlotRearSprings] : damage[kSlotFrontSprings]);
  const float k = 1.0f - 0.25f * (w.x <= 0.0f ? damage[kSlotRearShocks] : damage[kSlotFrontShocks]);
  // Spring torque less damper torque, scaled by the inverse inertia, is added to the spin; yaw
  // (w.y) is left alone. The spin is held in turns per second, hence kTwoPi, and an angle of 0.01
  // counts as 3.6 against the stiffness.
  w.x += f * c.invInertia[0] * (s * car->bodyPitch * K * 360.0f - k * Dp * w.x * kTwoPi) * 0.004973592f;
  w.z += f * c.invInertia[2] * (car->bodyRoll * s * S * 360.0f - w.z * k * Dr * kTwoPi) * 0.004973592f;
  b.angularVelocity = ToWorld(m, w);

  if (dmin < 0.0f) {
    b.position = Add(b.position, bWorld, -dmin);
    b.lowestClearance = 0.0f;
  }
  // Only the part of the velocity going into the road is removed, so sliding along it goes on: -2
  // m/s along the normal becomes 0.
  const float into = Dot(b.velocity, bWorld);
  if (dmin <= 0.0f && into < 0.0f) b.velocity = Add(b.velocity, bWorld, -into);
  return 1;
}

void PSimSuspension_DampBounce(Cars_tCar* car) {
  if (car->wheelsOnGround < 2) return;
  Newton_tObject& b = car->body;
  const float* damage = car->status.slotDamage;
  // The factor lies between 0.75 and 0.95. Spring damages of 0.5 and 0.5 add 0.1, and margins
  // totalling 8000 add 0.05, giving 0.9, so damaged or soft springs keep more bounce.
  const float g = std::clamp((damage[kSlotFrontSprings] + damage[kSlotRearSprings]) * 0.1f +
                                 400.0f / (car->consts.rollMarginA + car->consts.rollMarginB),
                             0.0f, 0.2f) +
                  0.75f;
  const tMatrix3& m = b.orientation;
  // Body axes are needed so that only the vertical speed, pitch and roll are damped, while driving
  // speed, side slip and yaw pass unchanged.
  tVector3 v = ToBody(m, b.velocity);
  v.y *= g;
  b.velocity = ToWorld(m, v);
  tVector3 w = ToBody(m, b.angularVelocity);
  w.x *= g;
  w.z *= g;
  b.angularVelocity = ToWorld(m, w);

  // The landing, for the collision damage: on the road, under the rear of the body.
  tContact& notice = b.collisionNotice;
  notice.other = nullptr;
  notice.kind = 1;
  notice.detail = b.surfaceKind;
  notice.point = Add(Add(b.position, Row(m, 2), -0.75f * b.halfExtents.z), Row(m, 1), -0.75f * b.halfExtents.y);
}

namespace {
// The hooks are handed a body, not a car, so these adapters find the car first; the body must
// therefore belong to one.
int32_t CarResting(Newton_tObject* body) { return PSimSuspension_FootprintContact(Cars_FromBody(body)); }
void CarTouchDown(Newton_tObject* body) { PSimSuspension_DampBounce(Cars_FromBody(body)); }
const tCollideHooks kCollideHooks = {Newton_InitObjectShape, Newton_IntegrateFrame, Newton_ClampSpin,
                                     Newton_KeepAboveGround, CarResting, CarTouchDown};
}  // namespace

namespace {
const tBoomPhysics kBoomPhysics = {Newton_InitObjectShape, Newton_PlaceOnSlice, Newton_StepObject,
                                   Newton_IntegrateObject, PSimDamage_TriggerHit, PSimDamage_TriggerGraze};
}  // namespace

void PSimSuspension_Install() {
  Collide_SetHooks(&kCollideHooks);
  Boom_SetPhysics(&kBoomPhysics);
}
