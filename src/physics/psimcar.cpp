/*
 * Advances one car by a tick of 1/32 s: it probes the road under the wheels, chooses a road by the
 * car's state, and turns wheel forces into new linear and angular velocities. The wheel records
 * carry the data between steps: loads and grip are set first, the control, engine and brake steps
 * follow, then come slip forces, wheel spin and the friction limit, and last the sums over the
 * wheels. Several steps add to values that an earlier one has set, so their order is part of the
 * model. Angles are in turns and angular velocities in turns per second, which is why 2 pi appears
 * in the formulas. The resets put the same state back to a standing or a rolling start.
 */
#include "physics/psimcar.h"

#include <algorithm>
#include <cmath>

#include "audio/audioclc.h"
#include "cars/cars.h"
#include "physics/psimaero.h"
#include "physics/psimbrke.h"
#include "physics/psimcontrol.h"
#include "physics/psimpart.h"
#include "physics/psimengine.h"
#include "physics/psimai.h"
#include "physics/frontarea.h"
#include "physics/psimsuspension.h"
#include "physics/racerules.h"
#include "shell/cockpit.h"
#include "shell/racerules.h"
#include "shell/replay.h"
#include "track/bumpness.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kSpinToTurns = 0.004973592f;  // one tick of a rad/s spin, in turns: 0.03125 / 2 pi
constexpr float kInvGravity = 0.101936795f;   // 1 / 9.81
constexpr float kCgFactor = 0.9090909f;       // of the centre of gravity's height, for the levers

// Unlike std::clamp, defined when lo > hi (bad part data): hi wins.
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

bool IsFront(int k) { return k < 2; }
int TyreSlot(int k) { return IsFront(k) ? kSlotFrontTyres : kSlotRearTyres; }

const tTireParams& TyreOf(const Cars_tCar* car, int k) {
  return IsFront(k) ? car->params->tireFront : car->params->tireRear;
}

// World vectors into the sprung body's axes and back.
tVector3 ToBody(const Cars_tCar* car, const tVector3& v) {
  tVector3 out;
  VEC3_mulmatrix(&v, &car->simOrientT, &out);
  return out;
}
tVector3 ToWorld(const Cars_tCar* car, const tVector3& v) {
  tVector3 out;
  VEC3_mulmatrix(&v, &car->simOrient, &out);
  return out;
}

tVector3 Add(const tVector3& a, const tVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tVector3 Scaled(const tVector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

void ClearForces(tSimWheel& w) { w.forceX = w.load = w.forceZ = 0.0f; }

int32_t SurfaceUnder(const Cars_tCar* car, const tSimWheel& w) {
  // Without a road polygon the body's surface counts. The mask keeps the index inside the grip
  // table, which requires kSurfaceKinds to be a power of two.
  return (w.roadPos.poly ? w.roadPos.poly->flags : car->body.surfaceKind) & (kSurfaceKinds - 1);
}

bool Started(const Cars_tCar* car) { return Race_CarHasStarted(car) != 0; }
bool RulesSay(int32_t query, Cars_tCar* car) { return RaceRules_Query(query, car) != 0; }
int GearIndex(const Cars_tCar* car) { return std::min<int>(car->gear, kGearSlots - 1); }

void TurnRadii(Cars_tCar* car) {
  const Newton_tObject& b = car->body;
  // A car that does not yaw gets kNoTurnRadius instead of a division by zero. The result can still
  // be 0, when velocity.z is 0 during a yaw, and the weight distribution handles that case.
  car->yawRadius = b.angularVelocity.y == 0.0f ? kNoTurnRadius : b.velocity.z / (b.angularVelocity.y * kTwoPi);
  car->pitchRadius = b.angularVelocity.x == 0.0f ? kNoTurnRadius : b.velocity.z / (b.angularVelocity.x * kTwoPi);
}

// ---- The roads ----

void OffGroundRoad(Cars_tCar* car) {
  for (tSimWheel& w : car->wheel)
    if (!w.onGround || w.load == 0.0f) ClearForces(w);
  PSimAero_AirStep(car);
  PSimEngine_StepRemote(car);
  car->localVel = ToBody(car, car->body.velocity);
}

// Fewer than two wheels down: the car flies under its downforce and drag, pitched by them.
void FewWheelsRoad(Cars_tCar* car) {
  for (tSimWheel& w : car->wheel) ClearForces(w);
  PSimAero_Downforce(car);
  // Despite its name, correctionVelocity holds an acceleration: PSimCar_IntegrateVelocity
  // multiplies it by the time step.
  car->localAccel = {0.0f, -(car->downforce * car->body.inverseMass), 0.0f};
  car->body.correctionVelocity = ToWorld(car, car->localAccel);
  PSimCar_IntegrateVelocity(car);
  PSimAero_Drag(car);
  if (RulesSay(kRqStuntPhysics, car)) {
    car->localAngVel = Scaled(car->localAngVel, 0.995f);
    car->localAngAccel.x = 0.0f;
  } else {
    const tCarConsts& c = car->consts;
    // Moments in N m times the inverse inertia give rad/s^2, and the division by 2 pi gives turns.
    // Downforce ahead of and behind the centre of gravity pitches the car in opposite directions.
    car->localAngAccel.x = ((car->downforceFront * c.cgToFront * 2.0f) - (car->downforceRear * c.cgToRear * 2.0f) +
                            car->dragPitch) * c.invInertia[0] / kTwoPi;
  }
  // No roll or yaw acceleration in the air: the car keeps the rotation it left the ground with.
  car->localAngAccel.y = car->localAngAccel.z = 0.0f;
  car->body.angAccel = ToWorld(car, car->localAngAccel);
  car->body.angularVelocity = Add(car->body.angularVelocity, Scaled(car->body.angAccel, kSimStep));
  PSimEngine_StepRemote(car);
}

void GroundRoad(Cars_tCar* car) {
  Newton_tObject& body = car->body;
  // Last tick's acceleration plus the body's own. Its y part becomes the wheel loads in
  // PSimCar_WeightDistribution, so it has to be in place before that call; further down localAccel
  // is replaced for the load transfer.
  car->localAccel = Add(ToBody(car, body.correctionVelocity), ToBody(car, body.acceleration));
  PSimCar_WeightDistribution(car);
  PSimCar_Grip(car);
  const bool started = Started(car);
  if (started) {
    car->localVel = ToBody(car, body.velocity);
  } else {
    car->localVel = car->localAccel = car->localAngVel = car->localAngAccel = {0.0f, 0.0f, 0.0f};
  }
  car->localAngVel = ToBody(car, body.angularVelocity);

  PSimCar_WheelGroundSpeeds(car);
  PSimControl_Update(car);
  PSimAero_Drag(car);
  PSimAero_Downforce(car);
  car->localAccel = ToBody(car, body.correctionVelocity);
  car->localAccel.y = 0.0f;

  // Both transfers shift the loads that PSimCar_WeightDistribution set, and must be finished
  // before rolling resistance and tyre forces read them.
  PSimCar_AccelLoadTransfer(car);
  PSimCar_BodyLoadTransfer(car);
  PSimCar_RollingResistance(car);
  PSimEngine_Step(car);
  // The brakes add to forceZ and spinAccel. PSimCar_SteerAndSlip then sets forceX but keeps forceZ
  // on a loaded wheel, so PSimCar_WheelTorque sees both parts of the tyre force.
  PSimBrake_Step(car);
  PSimCar_SteerAndSlip(car);
  PSimCar_WheelTorque(car);
  // A car held on the line gets no wheel spin update and no friction limit.
  if (started) {
    PSimCar_WheelSpin(car);
    PSimCar_FrictionCircle(car);
  }
  // The acceleration transfer adds load without asking for ground contact, so a wheel clear of the
  // road is emptied here before the forces are summed.
  for (tSimWheel& w : car->wheel)
    if (w.penetration < -w.contactTolerance) ClearForces(w);
  // Works on the forces after the friction limit and turns them from the wheel's axes towards the
  // car's, in which the sums below and the angular acceleration are taken.
  PSimCar_WheelWobble(car);
  PSimCar_AngularAccel(car);

  float loads = 0.0f, sideways = 0.0f, along = 0.0f;
  for (const tSimWheel& w : car->wheel) {
    loads += w.load;
    sideways += w.forceX;
    along += w.forceZ;
  }
  // With no load on any wheel, drag alone acts along the car. Otherwise the sideways acceleration
  // is 10 % above what force over mass gives.
  if (loads * kInvGravity > 0.0f) {
    car->localAccel.x = sideways * body.inverseMass * 1.1f;
    car->localAccel.z = (along + car->dragForce) * body.inverseMass;
  } else {
    car->localAccel.x = 0.0f;
    car->localAccel.z = car->dragForce * body.inverseMass;
  }
  car->localAccel.y = -(car->downforce * body.inverseMass);

  body.angAccel = ToWorld(car, car->localAngAccel);
  // Starts from localAngVel and not from the body's value, so the yaw damping that
  // PSimCar_SteerAndSlip applies at a crawl reaches the body.
  body.angularVelocity = Add(ToWorld(car, car->localAngVel), Scaled(body.angAccel, kSimStep));
  if (std::fabs(car->localAccel.x) < 0.001f) car->localAccel.x = 0.0f;
  body.correctionVelocity = ToWorld(car, car->localAccel);
  PSimCar_IntegrateVelocity(car);
  PSimCar_YawCreep(car);
}

// While a replay plays, positions come from the replay: the wheels only follow for drawing and
// sound.
void ReplayRoad(Cars_tCar* car) {
  car->localAngVel = ToBody(car, car->body.angularVelocity);
  car->localVel = ToBody(car, car->body.velocity);
  PSimCar_ProbeGround(car);
  PSimSuspension_Step(car);
  PSimControl_Update(car);
  const float f = PSimControl_SteerFactor(car);
  PSimCar_WheelGroundSpeeds(car);
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    ClearForces(w);
    // 2.4525 is a quarter of 9.81: each wheel on the ground carries a quarter of the weight,
    // 2452.5 N for 1000 kg.
    if (w.onGround) w.load = car->body.mass * 2.4525f;
    if (IsFront(k)) w.steer = car->consts.maxSteer * f;
    if (w.radius != 0.0f) {
      // The wheel rolls without slip, its spin taken straight from the ground speed.
      w.spin = w.groundSpeed / w.radius;
      w.rotation += w.spin * kSpinToTurns;
    }
  }
  PSimEngine_Step(car);
}

float CurveValueAt(const float table[26], float x) {
  // Beyond 25 the curve holds its last value. The sign is dropped and the caller puts it back:
  // -3.25 gives entry 3 plus a quarter of the step to entry 4.
  const float a = std::min(std::fabs(x), 25.0f);
  const int i = static_cast<int>(std::floor(a));
  const float next = table[i < 25 ? i + 1 : 25];
  return table[i] + (next - table[i]) * (a - static_cast<float>(i));
}

// The slip angle in degrees-like units (turns x 180), folded into -90..90.
float FoldedSlip(float slipAngle) {
  // A slip of 0.7 turns becomes 126, which folds to 54.
  float x = slipAngle * 180.0f;
  if (x > 180.0f) x -= 180.0f;
  if (x < -180.0f) x += 180.0f;
  if (x > 90.0f) x = 180.0f - x;
  if (x < -90.0f) x = -180.0f - x;
  return x;
}

}  // namespace

// Indexed by the surface kind that SurfaceUnder returns; PSimCar_Grip multiplies the wheel's grip
// by the entry.
const tSurfaceGrip kSurfaceGrip[kSurfaceKinds] = {
    {1.0f, 0.8f},   {1.0f, 0.8f},  {0.9f, 0.8f},   {0.8f, 0.3f},   {0.98f, 0.78f}, {0.8f, 0.5f},  {1.0f, 0.8f},
    {0.95f, 0.76f}, {0.1f, 0.08f}, {0.1f, 0.08f},  {1.0f, 0.8f},   {0.98f, 0.78f}, {0.95f, 0.76f}, {0.8f, 0.5f},
    {1.0f, 0.8f},   {0.1f, 0.08f}, {0.98f, 0.78f}, {0.9f, 0.78f},  {0.95f, 0.7f},  {0.9f, 0.78f}, {1.0f, 0.8f},
    {0.98f, 0.78f}, {0.9f, 0.8f},  {0.8f, 0.78f},  {0.95f, 0.7f},  {0.7f, 0.4f},   {0.1f, 0.02f}, {0.85f, 0.7f},
    {0.95f, 0.8f},  {0.95f, 0.8f}, {0.95f, 0.9f},  {1.0f, 0.9f},
};

namespace {
int32_t NoHold(const Cars_tCar*) { return 0; }
void NoController(Cars_tCar*) {}
const tPSimDriverHooks kNoControllers = {NoHold, NoController, NoController};
tPSimDriverHooks gDriverHooks = kNoControllers;
}  // namespace

void PSimCar_SetDriverHooks(const tPSimDriverHooks* hooks) {
  // Each registration starts from the defaults, so a null pointer removes earlier hooks and a null
  // member falls back on its own.
  gDriverHooks = kNoControllers;
  if (!hooks) return;
  if (hooks->isHolding) gDriverHooks.isHolding = hooks->isHolding;
  if (hooks->takeNetState) gDriverHooks.takeNetState = hooks->takeNetState;
  if (hooks->physicsOverride) gDriverHooks.physicsOverride = hooks->physicsOverride;
}
const tPSimDriverHooks& PSimCar_DriverHooks() { return gDriverHooks; }

void PSimCar_Init() {}

void PSimCar_Step(Cars_tCar* car) {
  if (!car->body.active) return;
  if (Replay_IsPlaying()) {
    ReplayRoad(car);
    return;
  }
  PSimSuspension_Step(car);
  TurnRadii(car);
  // localVel is still that of the previous tick here; the road chosen below refreshes it. Speed
  // and slip angle therefore lag by one tick.
  car->speed = PSimCar_SignedLength(car->localVel.x, car->localVel.z);
  PSimCar_SlipAngle(car);
  PSimCar_ProbeGround(car);
  Bump_UpdateWheels(car);

  // An up axis below 0.85 is a tilt of about 32 degrees. This test comes first, so a tilted
  // computer or network car also takes the off-ground road and not its controller's.
  if (car->body.auxFlag || car->body.axisUp.y < 0.85f) {
    OffGroundRoad(car);
  } else if (car->carFlags & (kCarComputer | kCarNetworkDriven)) {
    // The hook takes over the rest of this car's tick, and the common end of the function is
    // skipped.
    gDriverHooks.physicsOverride(car);
    return;
  } else if (car->wheelsOnGround < 2) {
    FewWheelsRoad(car);
  } else {
    GroundRoad(car);
  }
  Cockpit_UpdateDice(car);
  if (Replay_IsPlaying() && Replay_IsRecording()) PSimAI_ReplayHook(car);
}

// ---- Pieces of the step ----

void PSimCar_SlipAngle(Cars_tCar* car) {
  // The absolute value makes driving backwards measure like driving forwards. A NaN becomes 0 so
  // that it cannot spread through the tyre forces.
  const float a = MATH_atan2(car->localVel.x, std::fabs(car->localVel.z));
  car->slipAngle = std::isnan(a) ? 0.0f : a;
}

float PSimCar_SignedLength(float x, float z) {
  // The sign comes from z alone: x = 4 and z = -3 give -5.
  const float l = std::sqrt(x * x + z * z);
  return z < 0.0f ? -l : l;
}

void PSimCar_ProbeGround(Cars_tCar* car) {
  const Newton_tObject& b = car->body;
  // Looks two thirds of a tick ahead, 0.625 m at 30 m/s.
  const tVector3 ahead = Add(b.position, Scaled(b.velocity, 0.020833334f));
  car->wheelsOnGround = 0;
  for (tSimWheel& w : car->wheel) {
    tVector3 p = Add(ToWorld(car, w.mount), ahead);
    BWorldSm_SnapToRoad(&w.roadPos, &p, b.roadPos.slice);
    // Compares with the contact point stored until now, so it must be computed before that is
    // overwritten. A wheel still counts as down while it is no more than contactTolerance short of
    // the road.
    w.penetration = p.y - w.contactPoint.y;
    w.contactPoint = p;
    w.onGround = w.penetration >= -w.contactTolerance;
    if (w.onGround) ++car->wheelsOnGround;
    w.surface = SurfaceUnder(car, w);
  }
}

void PSimCar_WeightDistribution(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const float theta = car->groundPitch, phi = car->groundRoll;
  bool down[4];
  int n = 0;
  for (int k = 0; k < 4; ++k) n += (down[k] = car->wheel[k].onGround != 0);
  // With fewer than two wheels down, or a pitch beyond a quarter turn, no wheel gets a load.
  if (n < 2 || std::fabs(theta) > 0.25f) {
    for (tSimWheel& w : car->wheel) ClearForces(w);
    return;
  }
  for (tSimWheel& w : car->wheel) w.forceX = w.forceZ = 0.0f;

  const float a = car->consts.cgToFront, b = car->consts.cgToRear, L = p->wheelbase;
  const float h = p->cgHeight * kCgFactor;
  // The shares are masses: 1200 kg on a 2.4 m wheelbase give q = 250, and a lever of 1.2 m makes
  // 300 kg a wheel. The acceleration at the end turns them into newtons.
  const float q = p->totalMass * 0.5f / L;
  // One is subtracted because the static share already covers level ground; a pitch of 0 thus
  // gives a delta of 0.
  const float cosT = MATH_cos(theta) - 1.0f, sinT = MATH_sin(theta);
  // Per axle (front: wheels 0 left, 1 right; rear: 3 left, 2 right): the static share of each
  // wheel, the pitch delta and the roll term.
  struct Axle {
    int left, right;
    float share, pitch, roll;
  };
  const Axle axles[2] = {
      {0, 1, q * b, (cosT * b - sinT * h) * q, (q * b) * (h / p->trackFront) * phi * kPi},
      {3, 2, q * a, (cosT * a + sinT * h) * q, (q * a) * (h / p->trackRear) * phi * kPi},
  };
  // A wheel that is off the ground keeps this 0.
  float share[4] = {};
  for (int i = 0; i < 2; ++i) {
    const Axle& x = axles[i];
    const Axle& other = axles[1 - i];
    const bool l = down[x.left], r = down[x.right];
    const bool otherDown = down[other.left] || down[other.right];
    if (l && r && otherDown) {
      share[x.left] = x.share + x.roll / 2.0f + x.pitch;
      share[x.right] = x.share - x.roll / 2.0f + x.pitch;
    } else if (l && r) {
      // The other axle is in the air: its weight goes to this one, side by side.
      share[x.left] = x.share + other.share + x.roll / 2.0f;
      share[x.right] = x.share + other.share - x.roll / 2.0f;
    } else if (l || r) {
      // A single wheel carries what the axle's pair would, and the roll term drops out.
      share[l ? x.left : x.right] = 2.0f * x.share + 2.0f * x.pitch;
    }
  }

  // The lateral term; a zero radius (no forward speed while yawing) takes the limit, so that no
  // NaN reaches the loads.
  const float lateral = MATH_sin(phi) * car->speed * car->speed;
  const float g = car->yawRadius == 0.0f ? (lateral != 0.0f ? 6.0f : 0.0f)
                                         : Clamp(std::fabs(lateral / car->yawRadius), 0.0f, 6.0f);
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    // localAccel.y is negative under gravity, so subtracting it adds load: 9.81 on 300 kg gives
    // 2943 N. The road can push but not pull, hence the floor at 0.
    w.load = std::max((w.bumpAccel - car->localAccel.y + g) * share[k], 0.0f);
  }
}

void PSimCar_Grip(Cars_tCar* car) {
  const int32_t wetness = car->body.wetness;
  // Grip falls with speed above 13.889 m/s (50 km/h). At 50 m/s u is 0.1625, so a dry road gives
  // 0.8875 instead of 1.05; below 50 km/h the upper limits stop any gain.
  const float u = (std::fabs(car->speed) - 13.889f) * 0.0045f;
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    w.surface = SurfaceUnder(car, w);
    float c;
    // Wetness 2 is tested first, so it overrides the surface and the tread.
    if (wetness == 2) {
      c = Clamp(0.2f - u, 0.01f, 0.2f);
    } else if (wetness == 1 || w.surface == 6 || w.surface == 20) {
      c = w.treadKind == 1 ? Clamp(0.95f - u, 0.55f, 0.95f) : Clamp(0.7f - u, 0.55f, 0.7f);
    } else {
      c = Clamp(1.05f - u, 0.7f, 1.05f);
    }
    float g = c * w.baseGrip;
    if (w.tyreKind == 5 && w.surface != 1 && w.surface != 10) g *= 0.25f;
    g *= Clamp(w.gripScale, 0.95f, 1.05f);
    const float worn = car->status.slotDamage[TyreSlot(k)];
    // A worn but not worn-out tyre grips 5 % better at wetness 0; gRaceGripFlag gives the same
    // gain to any tyre, and the two do not add up.
    if ((worn > 0.1f && worn < 0.7f && wetness == 0) || gRaceGripFlag) g *= 1.05f;
    w.grip = g * kSurfaceGrip[w.surface].grip;
    // Sliding grip decays with the slip speed left by the last tick: 20 m/s gives a factor of
    // 0.72. The limits keep it between 0.5 and 0.8 of full grip, so up to about 13 m/s of slip
    // nothing changes.
    const float e = std::exp(-(std::fabs(w.radius * w.spin - w.groundSpeed) + std::fabs(w.lateralSpeed)) / 60.0f);
    w.gripSlide = Clamp(w.grip * e, 0.5f * w.grip, 0.8f * w.grip);
  }
}

void PSimCar_WheelGroundSpeeds(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const float omega = car->localAngVel.y * kTwoPi;
  const float a = car->consts.cgToFront, b = car->consts.cgToRear;
  const float vx = car->localVel.x, vz = car->localVel.z;
  // Yaw moves the front and rear axles sideways in opposite directions, each by its distance from
  // the centre of gravity.
  const float lateral[4] = {vx + omega * a, vx + omega * a, vx - omega * b, vx - omega * b};
  const float along[4] = {vz + omega * p->trackFront / 2.0f, vz - omega * p->trackFront / 2.0f,
                          vz - omega * p->trackRear / 2.0f, vz + omega * p->trackRear / 2.0f};
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    if (w.onGround) {
      const float s = w.steer * 0.5f;
      w.groundSpeed = MATH_cos(s) * along[k] + MATH_sin(s) * lateral[k];
    } else {
      // A wheel in the air takes its own surface speed as ground speed, so that it shows no slip.
      w.groundSpeed = w.radius * w.spin;
    }
  }
}

void PSimCar_AccelLoadTransfer(Cars_tCar* car) {
  if (std::fabs(car->groundPitch) > 0.25f) return;
  const tCarParams* p = car->params;
  tSimWheel* w = car->wheel;
  const float h = p->cgHeight * kCgFactor;
  // 0.1962 is 0.02 g; weaker accelerations leave the loads alone.
  if (std::fabs(car->localAccel.z) > 0.1962f) {
    // Speeding up at 4 m/s^2 with h = 0.5, a 2.5 m wheelbase and 1200 kg takes 480 N off each
    // front wheel and adds it to each rear one.
    const float d = -car->localAccel.z * (h / p->wheelbase) * p->totalMass * 0.5f;
    w[0].load = std::max(w[0].load + d, 0.0f);
    w[1].load = std::max(w[1].load + d, 0.0f);
    w[2].load = std::max(w[2].load - d, 0.0f);
    w[3].load = std::max(w[3].load - d, 0.0f);
  }
  if (std::fabs(car->localAccel.x) > 0.1962f && std::fabs(car->speed) > 6.0f) {
    const float ax = car->localAccel.x;
    // The lever is the height above 0.8 of the wheel radius. A positive sideways acceleration
    // loads the left wheels, 0 and 3.
    const float dF = (w[0].load + w[1].load) * kInvGravity * (h - car->consts.frontWheelRadius * 0.8f) * ax / p->trackFront;
    const float dR = (w[2].load + w[3].load) * kInvGravity * (h - car->consts.rearWheelRadius * 0.8f) * ax / p->trackRear;
    w[0].load = std::max(w[0].load + dF, 0.0f);
    w[1].load = std::max(w[1].load - dF, 0.0f);
    w[3].load = std::max(w[3].load + dR, 0.0f);
    w[2].load = std::max(w[2].load - dR, 0.0f);
  }
}

void PSimCar_BodyLoadTransfer(Cars_tCar* car) {
  if (std::fabs(car->groundPitch) > 0.25f || car->wheelsOnGround == 0) return;
  const tCarParams* p = car->params;
  tSimWheel* w = car->wheel;
  const float kF = p->rollStiffnessFront, kR = p->rollStiffnessRear, k = kF + kR;
  // A wheel in the air takes no part, so its share of the shift is dropped and not handed to
  // another wheel.
  auto shift = [](tSimWheel& wheel, float d) {
    if (wheel.onGround) wheel.load += d;
  };
  if (std::fabs(car->speed) > 6.0f) {
    const float m = (p->totalMass - p->unsprungMass) * 9.81f;
    const float roll = MATH_sin(-car->bodyRoll);
    const float rollF = roll * (kR / k) * m, rollR = roll * (kF / k) * m;
    shift(w[0], rollF);
    shift(w[1], -rollF);
    shift(w[3], rollR);
    shift(w[2], -rollR);
    const float pitch = MATH_sin(-car->bodyPitch);
    const float pitchF = pitch * (kR / k) * m * car->consts.cgToFront * 2.0f / p->wheelbase;
    const float pitchR = pitch * (kF / k) * m * car->consts.cgToRear * 2.0f / p->wheelbase;
    shift(w[0], pitchF);
    shift(w[1], pitchF);
    shift(w[2], -pitchR);
    shift(w[3], -pitchR);
    for (int i = 0; i < 4; ++i) w[i].load = std::max(w[i].load, 0.0f);
  }
  if (p->rearEndType == 0 && !(car->carFlags & kCarComputer)) {
    // The drive shaft's reaction twists the rear axle.
    const float t = std::fabs(p->gearRatio[GearIndex(car)] * car->engine.torque * kF * 0.5f / (p->trackRear * k));
    // The torque is taken as an absolute value, so load moves from the right rear wheel to the
    // left one in reverse as well.
    w[3].load = std::max(w[3].load + t, 0.0f);
    w[2].load = std::max(w[2].load - t, 0.0f);
  }
}

float PSimCar_RollingCoefficient(int32_t kind, float v) {
  if (v < 1.0f) return 0.0f;
  if (kind == 2) return 0.012f + 0.000096f * v;
  if (kind == 3 || kind == 5) return 0.013f + 0.000072f * v;
  return 0.01f + 0.000048f * v;
}

void PSimCar_RollingResistance(Cars_tCar* car) {
  const float v = std::fabs(car->speed);
  if (v < 2.0f || (car->carFlags & kCarNetworkDriven) || Replay_IsPlaying()) return;
  const float slope = MATH_cos(std::fabs(car->groundPitch));
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    // Tyre damage adds to the drag in proportion: damage of 0.5 makes the factor 1.5 times as
    // large.
    const float f = (car->status.slotDamage[TyreSlot(k)] + 1.0f) * TyreOf(car, k).auxValue88;
    float r = -slope * w.load * f * PSimCar_RollingCoefficient(w.tyreKind, v) * 0.5f;
    if (w.spin < 0.0f) r = -r;
    // Resistance acts against the spin, and only above about 1 m/s of surface speed, so that it
    // cannot push a nearly still wheel.
    if (w.onGround && std::fabs(w.spin) > 1.0f / w.radius && w.load != 0.0f) w.forceZ += r;
  }
}

float PSimCar_TyreLateral(const float curveA[26], float camberCoefficient, const tTyreSample& s) {
  const float x = FoldedSlip(s.slipAngle);
  // A load of 4000 N counts as 1.
  const float r = s.load * 0.00025f;
  // Up to 4000 N the force is proportional to the load, beyond that it grows more slowly: 8000 N
  // gives 1.645 and not 2. The force comes out against the slip.
  const float factor = r <= 1.0f ? Clamp(r, 0.0f, 1.0f) : Clamp(1.2262f * r - 0.1941f * r * r - 0.031f, 1.0f, 2.5f);
  const float f = (factor * CurveValueAt(curveA, x) + s.camber * 180.0f * camberCoefficient * s.load) * s.gripScale;
  return x > 0.0f ? -f : f;
}

float PSimCar_TyreAligning(const float curveB[26], float camberCoefficient, const tTyreSample& s) {
  const float x = FoldedSlip(s.slipAngle);
  const float r = s.load * 0.00025f;
  // Aligning torque grows faster than the load: 8000 N gives 3.66, and from about 9900 N it stays
  // at 5. Its sign follows the slip, opposite to the lateral force.
  const float factor = r <= 1.0f ? Clamp(r, 0.0f, 1.0f) : Clamp(2.83f * r - 2.0f, 1.0f, 5.0f);
  const float f =
      (factor * CurveValueAt(curveB, x) + s.camber * 180.0f * camberCoefficient * s.load * 0.15f) * s.gripScale;
  return x < 0.0f ? -f : f;
}

void PSimCar_SteerAndSlip(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const float a = car->consts.cgToFront, b = car->consts.cgToRear, L = p->wheelbase;
  tSimWheel* w = car->wheel;
  const float s = car->consts.maxSteer * PSimControl_SteerFactor(car);
  if (std::fabs(s) >= 0.001f) {
    // Ackermann: the inside wheel turns on a tighter circle than the outside one.
    const float inside = MATH_atan2(L, L / MATH_tan(std::fabs(s)) - p->trackFront);
    // A positive angle makes wheel 1 the inside one. With a 2.5 m wheelbase, a 1.5 m track and 18
    // degrees on the outside wheel, the inside one gets about 22 degrees. Angles under 0.001 turns
    // skip this, as the tangent would go to 0 in the divisor.
    if (s > 0.0f) {
      w[0].steer = s;
      w[1].steer = inside;
    } else {
      w[1].steer = s;
      w[0].steer = -inside;
    }
  } else {
    w[0].steer = w[1].steer = s;
  }
  float rear = 0.0f;
  if (p->chassisFlag21) {
    // Up to 8.94 m/s the rear wheels turn against the front ones, by at most 20 degrees; above it
    // they turn with them, by at most 10.
    rear = std::fabs(car->speed) <= 8.9406f ? Clamp(s * -0.2f, -0.055555556f, 0.055555556f)
                                             : Clamp(s * 0.5f, -0.027777778f, 0.027777778f);
  }
  w[2].steer = w[3].steer = rear;
  for (int k = 0; k < 4; ++k) {
    w[k].steer = Clamp(w[k].steer, -1.0f, 1.0f);
    w[k].forceX = 0.0f;
  }

  const float v = std::fabs(car->speed);
  if (v <= 0.25f) {
    car->localAngVel.y *= 0.95f;
    // The acceleration that ends the sideways motion within one tick. It must be taken before
    // localVel.x is cleared, and serves below as the holding force of the nearly standing car.
    car->localAccel.x = -32.0f * car->localVel.x;
    car->localVel.x = 0.0f;
  }
  const bool started = Started(car);
  const float yaw = car->localAngVel.y * kTwoPi, ahead = std::fabs(car->localVel.z);
  for (int k = 0; k < 4; ++k) {
    tSimWheel& x = w[k];
    if (!started) {
      x.slipAngle = 0.0f;
    } else if (IsFront(k)) {
      // Yaw adds to the front slip angle and takes away from the rear one, which is what gives a
      // turning car its balance.
      x.slipAngle = MATH_atan2(a * yaw, ahead) + car->slipAngle;
    } else {
      x.slipAngle = car->slipAngle - MATH_atan2(b * yaw, ahead);
    }
    // The steering angle counts the other way when the wheel rolls backwards.
    x.slipAngle += x.groundSpeed >= 0.0f ? -x.steer : x.steer;

    if (x.load <= 0.0f || !x.onGround) {
      x.forceZ = x.forceX = x.aligning = 0.0f;
    } else if (v >= 0.25f) {
      if (v < 6.0f) {
        // At walking pace the slip angle fades into a small one, so that the tyres do not shake.
        const float k6 = (v - 0.25f) * 0.17391305f;
        // The weight k6 runs from 0 at 0.25 m/s to 1 at 6 m/s; at 3.125 m/s it is one half.
        x.slipAngle = k6 * x.slipAngle + (1.0f - k6) * MATH_sin(x.slipAngle) * 0.008333334f;
      }
      x.slipAngle = Clamp(x.slipAngle, -1.0f, 1.0f);
      const tTireParams& tyre = TyreOf(car, k);
      const tTyreSample sample = {x.slipAngle, x.load, x.camber, x.gripScale};
      x.forceX = PSimCar_TyreLateral(tyre.curveA, tyre.auxValue91, sample);
      x.aligning = PSimCar_TyreAligning(tyre.curveB, tyre.auxValue91, sample);
      // Damps slow sideways drift: with 3000 N on the wheel and 0.1 m/s of drift it adds about 579
      // N against the motion.
      if (std::fabs(car->localVel.x) < 0.25f) x.forceX -= car->localVel.x * 1.4f * std::sqrt(x.load * 5700.0f);
    } else {
      x.aligning = 0.0f;
      x.forceX = car->body.mass * 0.25f * car->localAccel.x;
    }
    if (std::fabs(x.forceX) <= 10.0f && v > 6.0f) x.forceX = 0.0f;
  }
}

void PSimCar_WheelTorque(Cars_tCar* car) {
  const bool clutchIn = !car->clutchOut;
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    if (w.load == 0.0f || !w.onGround) {
      // A wheel in the air that nothing drives loses about 2 % of its spin a second.
      if (w.forceZ == 0.0f) w.spin *= 0.999375f;
      continue;
    }
    // The change that makes the wheel roll freely this tick, and the one that stops it.
    float free = -((w.spin - w.groundSpeed / w.radius) * 32.0f + w.spinAccel);
    const float stop = -(w.spin * 32.0f + w.spinAccel);
    const float F = std::sqrt(w.forceX * w.forceX + w.forceZ * w.forceZ);
    const float Fmax = w.grip * w.load;
    // The grip left over after the lengthwise force, with a floor of 15 % of the sliding grip so
    // that the road keeps some hold on the wheel.
    const float m = Clamp(Fmax - std::fabs(w.forceZ), w.gripSlide * w.load * 0.15f, Fmax);
    if (F <= Fmax) {
      const bool braking = (car->brakeOut > 0.0f || (!IsFront(k) && car->handbrake)) && w.forceZ < 0.0f;
      const bool driving = car->throttleOut > 0.0f && w.forceZ > 0.0f;
      // A wheel under power or brakes is pulled only partly towards free rolling: with Fmax = 3000
      // and forceZ = 2000, by a third. The rest of the difference remains as slip. A coasting
      // wheel gets the full correction.
      if (braking || driving) free *= m / Fmax;
    } else {
      // Past the grip limit the correction shrinks further, and is 0 once forceZ alone exceeds the
      // sliding grip; the wheel is then free to spin up or lock.
      free = std::max(w.gripSlide * w.load - std::fabs(w.forceZ), 0.0f) * free / F;
    }
    w.spinAccel += free;
    if (w.driven && clutchIn) {
      // With the clutch in, the road may not push spinAccel past the stopping value against the
      // direction of the gear.
      if (car->gear >= 2) w.spinAccel = std::max(w.spinAccel, stop);
      else if (car->gear == 0) w.spinAccel = std::min(w.spinAccel, stop);
    }
  }
}

void PSimCar_WheelSpin(Cars_tCar* car) {
  const tCarConsts& c = car->consts;
  const int gear = GearIndex(car);
  const float a = c.cgToFront, b = c.cgToRear;
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    const bool front = IsFront(k);
    const tTireParams& tyre = TyreOf(car, k);
    w.spin += w.spinAccel * kSimStep;
    if (w.driven && !car->clutchOut && car->gear != 1) {
      // A connected driven wheel turns no faster than the larger of its rolling speed and the
      // engine's speed in this gear: 3000 rpm at 0.005 m/s per rpm and a 0.3 m radius allow 50
      // rad/s.
      const float lim = std::max(std::fabs(w.groundSpeed / w.radius),
                                 std::fabs(static_cast<float>(car->engine.rpm) * c.speedPerRpm[gear] / w.radius));
      w.spin = Clamp(w.spin, -lim, lim);
    }
    // The tyre squashes under load and grows with its spin.
    const float squash = Clamp(w.load * 0.000005f, 0.0f, 0.05f);
    w.spinEnergy = w.spin * w.spin * w.inertia * 0.5f;
    const float tyreRadius = front ? c.frontWheelRadius : c.rearWheelRadius;
    const float growth = tyre.auxValue89;
    // Worked out afresh from the constant radius, so the changes do not add up over the ticks. The
    // tyre grows by at most 1 cm and shrinks by at most auxValue89.
    w.radius = tyreRadius - Clamp(squash - w.spin * w.spin * tyreRadius * kInvGravity * growth * 0.001f, -0.01f, growth);
    w.rotation += w.spin * kSpinToTurns;
    w.surfaceSpeed = w.radius * w.spin;
    w.lateralSpeed = front ? car->localAngVel.y * a + car->localVel.x : car->localVel.x - b * car->localAngVel.y;

    const int slot = TyreSlot(k);
    const float over = w.surfaceSpeed / w.speedRating;
    if (over > 1.0f) {
      car->status.Damage(slot, over * 0.0000052083337f, 0.0f, 1.0f, 0.25f);
      // Wear rises with the square of the excess and with the distance covered in the tick.
      car->status.AddWear(slot, std::fabs(car->speed) * over * over * kSimStep);
    }
    // The rated load grows with the width: 6500 N at 170, 8450 N at 221.
    const float overload = Clamp(w.load / (tyre.width * 0.005882353f * 6500.0f), 0.0f, 3.0f);
    if (overload > 1.0f) car->status.AddWear(slot, std::fabs(car->speed) * overload * overload * kSimStep);

    // A locked wheel gives -1 and a freely rolling one 0. The friction circle uses the figure this
    // tick, the anti-lock brakes in the next.
    w.slipRatio = w.groundSpeed == 0.0f ? 0.0f : (w.surfaceSpeed - w.groundSpeed) / w.groundSpeed;
    w.slipRatio = Clamp(w.slipRatio, -1.0f, 100000.0f);

    w.camber = static_cast<float>(tyre.auxZero) / 180.0f;
    if (w.onGround) w.camber += std::fabs(car->bodyRoll * (front ? 1.05f : 1.02f));
    const float springs = car->status.slotDamage[front ? kSlotFrontSprings : kSlotRearSprings];
    if (springs > 0.75f) w.camber += (0.75f - springs) * 0.07f;
    w.camber = Clamp(w.camber, -0.083333336f, 0.083333336f);
  }
}

float PSimCar_SlipGripFactor(float s) {
  if (s >= 0.0f) {
    if (s <= 0.15f) return 1.0f;
    // The driving side has no jumps: the factor leaves 1.0 at 0.15, reaches 0.65 at a slip of 1
    // and 0.25 at 8, then falls as 2 / s to its floor at 32.
    if (s < 1.0f) return (1.0f - s) * 0.4117647f + 0.65f;
    if (s <= 8.0f) return 0.7071f - 0.0571f * s;
    return std::max(2.0f / s, 0.0625f);
  }
  if (s >= -0.05f) return 1.0f;
  if (s >= -0.2f) return -4.375f * s;
  if (s > -1.0f) return 0.875f - std::fabs(0.375f * s);
  return std::max(std::fabs(0.5f / s), 0.125f);
}

void PSimCar_TyreAbuse(Cars_tCar* car, int k, float amount) {
  const tSimWheel& w = car->wheel[k];
  // The amount is the fraction of grip lost, so a wheel that grips fully takes no harm.
  if (amount == 0.0f || w.load == 0.0f || w.grip == 0.0f) return;
  const int slot = TyreSlot(k);
  // Tread kind 1 suffers on a dry road whatever the size of the loss.
  if (car->body.wetness == 0 && w.surface != 6 && w.surface != 20 && w.treadKind == 1)
    car->status.Damage(slot, 0.0000052083333f, 0.0f, 1.0f, 0.25f);
  const float x = Clamp(amount * w.grip, 0.0f, w.grip);
  // Further damage and wear need positive slip while driving forwards, so a braked or locked wheel
  // adds none here.
  if (x > 0.0f && w.slipRatio > 0.0f && car->speed > 0.0f) {
    car->status.Damage(slot, x, 0.15f, 0.000052083335f, 0.25f);
    car->status.AddWear(slot, car->speed * w.slipRatio * 0.0078125f);
  }
}

void PSimCar_FrictionCircle(Cars_tCar* car) {
  tSimWheel* w = car->wheel;
  if (!car->handbrake) {
    // An open rear axle: what one driven wheel cannot put down goes to the other.
    const float lim2 = w[2].load * w[2].grip, lim3 = w[3].load * w[3].grip;
    // Moves the smaller of the excess and the room on the other side. With limits of 3000 and
    // forces of 3400 and 2500, 400 N change wheels and the sum stays the same.
    if (w[3].forceZ > lim3 && w[2].forceZ < lim2) {
      const float t = std::min(w[3].forceZ - lim3, lim2 - w[2].forceZ);
      w[3].forceZ -= t;
      w[2].forceZ += t;
    } else if (w[2].forceZ > lim2 && w[3].forceZ < lim3) {
      const float t = std::min(w[2].forceZ - lim2, lim3 - w[3].forceZ);
      w[2].forceZ -= t;
      w[3].forceZ += t;
    }
  }
  for (int k = 0; k < 4; ++k) {
    tSimWheel& x = w[k];
    // At a crawl the slip ratio divides by almost nothing and says little, so full grip is
    // assumed.
    const float grip = std::fabs(car->speed) > 1.0f ? PSimCar_SlipGripFactor(x.slipRatio) : 1.0f;
    PSimCar_TyreAbuse(car, k, 1.0f - grip);
    const float before = x.forceZ;
    x.forceZ *= grip;
    // Starts again from the force before the slip factor, so that the factor is not applied twice.
    // Tyre damage of 0.4 leaves 0.8 of the braking force.
    if (x.slipRatio < -0.05f) x.forceZ = (1.0f - car->status.slotDamage[TyreSlot(k)] * 0.5f) * grip * before;
    const float F = std::sqrt(x.forceX * x.forceX + x.forceZ * x.forceZ);
    if (F > x.grip * x.load && F > 0.0f) {
      const float r = x.gripSlide * x.load / F;
      // The square root makes the cut milder than a drop to sliding grip. With F = 4000, a limit
      // of 3000 and a sliding force of 2250, r is 0.5625 and q about 0.746, which leaves 2985 N;
      // the aligning torque takes the full cut.
      const float q = std::sqrt(r * 0.99f);
      PSimCar_TyreAbuse(car, k, 1.0f - q);
      x.forceX *= q;
      x.forceZ *= q;
      x.aligning *= r;
    }
  }
}

void PSimCar_WheelWobble(Cars_tCar* car) {
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    const float bent = car->status.slotDamage[IsFront(k) ? kSlotFrontRims : kSlotRearRims];
    // A bent rim swings the wheel's direction as it turns, by up to 16 degrees at damage 1. The
    // quarter turn of phase for each wheel keeps them from swinging together.
    const float angle = w.steer + MATH_sin(static_cast<float>(k) * 0.25f + w.rotation) * bent * 0.044444446f;
    const float s = MATH_sin(angle), c = MATH_cos(angle);
    // The old value is kept because both results need it.
    const float fx = w.forceX;
    w.forceX = fx - s * w.forceZ;
    w.forceZ = c * w.forceZ - s * fx;
  }
}

void PSimCar_AngularAccel(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const tCarConsts& c = car->consts;
  const tSimWheel* w = car->wheel;
  const float a = c.cgToFront, b = c.cgToRear;
  const float Tf = p->trackFront, Tr = p->trackRear;
  const float Iy = c.invInertia[1];
  const float aligning = w[0].aligning + w[1].aligning + w[2].aligning + w[3].aligning;
  const float sideways = ((w[0].forceX + w[1].forceX) * a - (w[3].forceX + w[2].forceX) * b) / kTwoPi;
  // A difference between the left and right lengthwise forces also yaws the car, over half the
  // track.
  const float along = ((w[3].forceZ - w[2].forceZ) * Tr / 2.0f + (w[0].forceZ - w[1].forceZ) * Tf / 2.0f) / kTwoPi;
  car->localAngAccel.y = aligning * Iy / kTwoPi + (sideways + along) * Iy;

  // Below 0.5 m/s the car gets no pitch or roll from its tyres or bumps, which keeps it still when
  // standing.
  if (std::fabs(car->speed) < 0.5f) {
    car->localAngAccel.x = car->localAngAccel.z = 0.0f;
    return;
  }
  const float h = p->cgHeight * kCgFactor;
  // lever[i] belongs to wheel order[i], so the two lists must change together.
  const int order[4] = {0, 1, 3, 2};
  const tVector3 lever[4] = {{-Tf / 2.0f, h, a}, {Tf / 2.0f, h, a}, {-Tr / 2.0f, h, -b}, {Tr / 2.0f, h, -b}};
  tVector3 sum = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    const int k = order[i];
    const tVector3 F = {w[k].forceX, IsFront(k) ? car->downforceFront : car->downforceRear, w[k].forceZ};
    tVector3 t;
    VEC3_cross(&F, &lever[i], &t);
    sum = Add(sum, t);
  }
  // pitchGain scales the tyre and downforce part alone; the suspension torque is added after it.
  car->localAngAccel.x = sum.x * c.invInertia[0] * car->pitchGain / kTwoPi;
  car->localAngAccel.z = sum.z * c.invInertia[2] / kTwoPi;
  PSimCar_SuspensionTorque(car);
}

void PSimCar_SuspensionTorque(Cars_tCar* car) {
  const tCarParams* p = car->params;
  const tCarConsts& c = car->consts;
  for (int k = 0; k < 4; ++k) {
    const tSimWheel& w = car->wheel[k];
    // Adds to x and z, so both must have been assigned before this runs. Each wheel accounts for a
    // quarter of the mass.
    if (!w.onGround || w.bumpAccel == 0.0f) continue;
    const bool front = IsFront(k);
    const float f = p->totalMass * 0.25f * w.bumpAccel;
    car->localAngAccel.x += f * (front ? c.cgToFront : c.cgToRear) * c.invInertia[0] / kTwoPi;
    car->localAngAccel.z += f * (front ? p->trackFront : p->trackRear) / 2.0f * c.invInertia[2] / kTwoPi;
  }
}

void PSimCar_IntegrateVelocity(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  if (Started(car)) {
    b.velocity = Add(b.velocity, Scaled(b.correctionVelocity, kSimStep));
    return;
  }
  // Held on the line: it may settle on its springs but neither roll nor turn.
  car->localVel = ToBody(car, b.velocity);
  car->localAngVel = ToBody(car, b.angularVelocity);
  car->localVel.x = car->localVel.z = 0.0f;
  car->localAngVel.y = 0.0f;
  // Only the motion along the car's own vertical axis, and its pitch and roll rates, survive. This
  // also replaces the angular velocity that the ground road wrote just before.
  b.velocity = ToWorld(car, car->localVel);
  b.angularVelocity = ToWorld(car, car->localAngVel);
  // Cleared so that next tick's loads do not include an acceleration the car never made.
  b.correctionVelocity = b.angAccel = {0.0f, 0.0f, 0.0f};
}

void PSimCar_YawCreep(Cars_tCar* car) {
  if (car->wheelsOnGround <= 2 || std::fabs(car->speed) >= 6.0f) return;
  tVector3 w = ToBody(car, car->body.angularVelocity);
  // 0.00278 turns a second is 1 degree a second. Dropping it stops a slow car on three or four
  // wheels from creeping round.
  if (std::fabs(w.y) < 0.0027777778f) w.y = 0.0f;
  car->body.angularVelocity = ToWorld(car, w);
}

// ---- Resets ----

void PSimCar_ResetWheels(Cars_tCar* car) {
  // A car without parameters gets a load of 0 instead of a null access.
  const float quarter = car->params ? car->params->totalMass * 0.25f : 0.0f;
  for (int k = 0; k < 4; ++k) {
    tSimWheel& w = car->wheel[k];
    w.roadPos = car->body.roadPos;
    w.surface = car->body.surfaceKind;
    w.lateralSpeed = w.surfaceSpeed = w.bumpAccel = w.spin = w.spinAccel = 0.0f;
    w.load = quarter;
    w.steer = w.slipAngle = w.camber = w.slipRatio = w.groundSpeed = 0.0f;
    w.grip = 1.0f;
    w.gripSlide = 0.8f;
    w.spinEnergy = w.forceX = w.forceZ = w.aligning = w.penetration = w.bumpOffset = w.rotation = 0.0f;
    w.onGround = 1;
    // Removes the squash and growth that the spin step had put on the radius.
    w.radius = IsFront(k) ? car->consts.frontWheelRadius : car->consts.rearWheelRadius;
  }
}

void PSimCar_Reset(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  constexpr tVector3 kZero = {0.0f, 0.0f, 0.0f};
  car->gearReq = car->gear = 1;
  car->controlReady = 1;
  // Both start at gravity, so the first tick on the ground finds a downward acceleration to make
  // its loads from.
  b.correctionVelocity = b.acceleration = {0.0f, -9.81f, 0.0f};
  // Copied from the body, so the body has to be placed and turned before the reset.
  car->simOrient = b.orientation;
  car->simOrientT = b.inverseOrientation;

  car->throttle = car->throttleReq = car->brake = car->brakeReq = 0;
  car->handbrake = 0;
  car->handbrakePull = 0;
  car->clutchOut = 0;
  car->shiftDelay = 0;
  car->throttleOut = car->brakeOut = car->steerOut = 0.0f;
  car->controlHold = 0;
  car->gearShown = 2;

  b.velocity = b.angularVelocity = b.angAccel = kZero;
  car->localAccel = car->localVel = car->localAngVel = car->localAngAccel = kZero;
  car->speed = 0.0f;
  car->bodyPitch = car->bodyRoll = car->bodyHeave = car->groundPitch = car->groundRoll = 0.0f;
  car->wheelsOnGround = 0;
  car->pitchGain = 1.0f;

  PSimCar_ResetWheels(car);
  // Clears one flag bit and leaves the others to the functions at the end of the file.
  car->fxFlags &= ~(1u << 11);
  car->engineFlags = 0;
  PSimEngine_Reset(car);
}

void PSimCar_ResetWithSpeed(Cars_tCar* car, float v) {
  PSimCar_Reset(car);
  car->localVel.z = v;
  // The reset has just zeroed localVel, so this turns a pure forward speed into world axes.
  VEC3_mulmatrix(&car->localVel, &car->body.orientation, &car->body.velocity);
  car->speed = v;
  const tCarConsts& c = car->consts;
  // First gear if the engine stays within its redline, otherwise second: 20 m/s at 400 rpm per m/s
  // would need 8000 rpm, too much for a redline of 7000. Higher gears are not considered.
  const int gear = v * c.rpmPerSpeed[2] <= static_cast<float>(car->params->redlineRpm) ? 2 : 3;
  car->gear = car->gearReq = static_cast<uint8_t>(gear);
  car->drive.currentGear = gear;
  car->engineFlags |= kEngineRunning;
  car->engine.rpm = static_cast<int32_t>(v * c.rpmPerSpeed[gear]);
  for (tSimWheel& w : car->wheel) {
    w.groundSpeed = w.surfaceSpeed = v;
    // Surface speed equals ground speed, so the car starts without slip. The division uses the
    // radius that the reset has just restored.
    w.spin = v / w.radius;
  }
}

// ---- Sounds and effect flags ----

void PSimCar_GearSound(Cars_tCar* car, int32_t event) {
  if (event == 0) {
    AudioCmn_PlayContactSound(84, 39, 0, 0, 0, 0);  // the gears grind
  } else if (event >= 1 && event <= 3) {
    AudioClc_PlayCarEvent(car, event);
  }
}

// Bits 0 to 6; the next function clears bits 7 to 11, and the last one both groups.
void PSimCar_ClearFxLow(Cars_tCar* car) { car->fxFlags &= ~0x7Fu; }
void PSimCar_ClearFxHigh(Cars_tCar* car) { car->fxFlags &= ~0xF80u; }
void PSimCar_ClearFxAll(Cars_tCar* car) { car->fxFlags &= ~0xFFFu; }
