// The car physics step: one 1/32 s tick of a race car, the "Sc32" task at priority 30. It turns
// the controls, the tyre forces, the aerodynamics, the brakes, the engine and the suspension into
// body accelerations, makes one explicit Euler step of the linear and angular velocities (and of
// the wheel spins), and keeps the wheel state that the renderer, the sounds and the HUD read. The
// rigid-body step moves the body at 64 Hz from the velocities left here. Computer-driven and
// network-driven cars upright on the road are handed to their lighter model.
//
// Units: metres, seconds, kilograms, newtons; angles in turns, angular rates in turns per second
// (wheel spins in rad/s). Body axes: x right, y up, z forward. Wheels: 0 front left, 1 front
// right, 2 rear right, 3 rear left. Single precision throughout, nothing read uninitialised: the
// same inputs give bit-identical states on every run, which replays and the race peers rely on.
// Main thread, inside the race's schedules; nothing allocates.
#pragma once
#include <cstdint>

struct Cars_tCar;

constexpr float kSimStep = 0.03125f;  // one tick of the step (s)
constexpr float kNoTurnRadius = 4000000.0f;
constexpr int kSurfaceKinds = 32;

// Grip of a road surface kind (its low 5 bits), and the second value the lighter model slides on.
struct tSurfaceGrip {
  float grip, second;
};
extern const tSurfaceGrip kSurfaceGrip[kSurfaceKinds];

// ---- The tick and the resets ----

void PSimCar_Init();  // race start-up hook: nothing to set up
void PSimCar_Step(Cars_tCar* car);
// The car at rest on its present placement (requests, gear and wheel records back to their
// start; the steering request and position are kept).
void PSimCar_Reset(Cars_tCar* car);
// PSimCar_Reset, then moving forward at v (m/s) in the gear that takes it below the red line,
// the engine and the wheels turning to match.
void PSimCar_ResetWithSpeed(Cars_tCar* car, float v);
void PSimCar_ResetWheels(Cars_tCar* car);

// ---- The driver controllers ----
// What the car physics asks of the cars' driver controllers (their remote-car following), which the
// cars install when the game starts (AiDriver_Install): whether a controller holds a network-driven
// car on the state it received (the rigid-body step then corrects the car towards it instead of
// integrating it), putting a car exactly on its received state, and the step of a computer- or
// network-driven car upright on the road in place of the full one. With nothing installed (or an
// empty entry) no controller holds a car, no received state is taken, and the override leaves the
// car as it is.
struct tPSimDriverHooks {
  int32_t (*isHolding)(const Cars_tCar* car);
  void (*takeNetState)(Cars_tCar* car);
  void (*physicsOverride)(Cars_tCar* car);
};
// Null takes the controllers away again.
void PSimCar_SetDriverHooks(const tPSimDriverHooks* hooks);
// The installed entries, each empty one standing as said above.
const tPSimDriverHooks& PSimCar_DriverHooks();

// ---- Small helpers other car models share ----

void PSimCar_SlipAngle(Cars_tCar* car);     // slipAngle from localVel; 0 for no motion
float PSimCar_SignedLength(float x, float z);  // sqrt(x^2 + z^2) with the sign of z
// Below 6 m/s with more than two wheels down, a yaw rate under 1/360 turn per second stops.
void PSimCar_YawCreep(Cars_tCar* car);
// Gear events of the gearbox: 0 grinds, 1..3 the car's gear-change sound; others nothing.
void PSimCar_GearSound(Cars_tCar* car, int32_t event);
void PSimCar_ClearFxLow(Cars_tCar* car);   // fxFlags bits 0-6
void PSimCar_ClearFxHigh(Cars_tCar* car);  // bits 7-11
void PSimCar_ClearFxAll(Cars_tCar* car);   // bits 0-11

// ---- Tyres ----

// Rolling-resistance coefficient of a tyre kind at a speed (m/s); 0 below 1 m/s.
float PSimCar_RollingCoefficient(int32_t kind, float speed);
// Lateral force and aligning moment of a tyre from its curves (curveA / curveB of 26 values) and
// camber coefficient, at a slip angle (turns), load (N), camber (turns) and grip scale.
struct tTyreSample {
  float slipAngle, load, camber, gripScale;
};
float PSimCar_TyreLateral(const float curveA[26], float camberCoefficient, const tTyreSample& s);
float PSimCar_TyreAligning(const float curveB[26], float camberCoefficient, const tTyreSample& s);
// The share of the longitudinal force a tyre keeps at a slip ratio: 1.0 while it grips, falling
// as it spins (positive) or locks (negative).
float PSimCar_SlipGripFactor(float slipRatio);
// Wear and damage of a tyre worked beyond its grip by `amount` (0..1).
void PSimCar_TyreAbuse(Cars_tCar* car, int wheel, float amount);

// ---- Pieces of the step, in the order the ground road runs them ----

// Each wheel's road point 1/48 s ahead: contact point, penetration, surface and onGround.
void PSimCar_ProbeGround(Cars_tCar* car);
// The wheels' static loads by which of them touch, with the ground's pitch and roll.
void PSimCar_WeightDistribution(Cars_tCar* car);
// The friction coefficients of every wheel from the road, the weather and the tyre.
void PSimCar_Grip(Cars_tCar* car);
void PSimCar_WheelGroundSpeeds(Cars_tCar* car);
void PSimCar_AccelLoadTransfer(Cars_tCar* car);
void PSimCar_BodyLoadTransfer(Cars_tCar* car);
void PSimCar_RollingResistance(Cars_tCar* car);
void PSimCar_SteerAndSlip(Cars_tCar* car);  // steering angles, slip angles, lateral forces
void PSimCar_WheelTorque(Cars_tCar* car);
void PSimCar_WheelSpin(Cars_tCar* car);
void PSimCar_FrictionCircle(Cars_tCar* car);
void PSimCar_WheelWobble(Cars_tCar* car);  // bent rims shake the tyre forces
void PSimCar_AngularAccel(Cars_tCar* car);
void PSimCar_SuspensionTorque(Cars_tCar* car);
// The Euler step of the velocities; before the start the car is held where it stands, free to
// move only up and down.
void PSimCar_IntegrateVelocity(Cars_tCar* car);
