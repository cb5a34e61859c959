// Car constants: what the physics step needs of a car, derived once at load from its physics
// parameters (tCarParams) and its body model: geometry, inertia, gearing and shift speeds, brake
// balance, a handling figure and the computer-driven model's acceleration tables. Also the wheel
// records' set-up and the small formulas the spec sheets and the performance estimates share.
// Main thread (car loading); the pure formulas may run on any thread.
#pragma once
#include <cstdint>

struct tCarParams;
struct tTireParams;
struct Cars_tCar;

constexpr int kGearSlots = 8;           // 0 reverse, 1 neutral, 2 first ...
constexpr int kGearThrustSpeeds = 135;  // 0..134 m/s
constexpr int kAiAccelSpeeds = 112;     // 0..111 m/s

// Field order is the checksummed order.
struct tCarConsts {
  float topSpeed;  // m/s
  float gearSpeedFactor[kGearSlots];
  float rpmPerSpeed[kGearSlots];
  float speedPerRpm[kGearSlots];
  float driveRatio[kGearSlots];
  float drivelineInertia[kGearSlots];
  float shiftSpeed[kGearSlots];  // m/s; -10000 never (reverse, neutral), 12000 the top gear
  float finalDriveFactor;
  float maxSteer;  // turns
  float cgToFront, cgToRear;
  float frontalArea;
  float frontWheelZ, rearWheelZ;
  float rollMarginA, rollMarginB;
  float inertia[3];
  float invInertia[3];
  float frontWheelRadius, rearWheelRadius;
  float rake;  // turns, positive when the front sits higher
  float rakeLift;
  float pitchLimitNeg, pitchLimitPos, rollLimit;
  float rollGradient;
  float understeer;    // -10..10
  float brakeBalance;  // rear brake factor 0.1..1.0
  float aiAccel[kAiAccelSpeeds];
  float aiAccelNitrous[kAiAccelSpeeds];
};
static_assert(sizeof(tCarConsts) == (1 + 6 * kGearSlots + 25 + 2 * kAiAccelSpeeds) * 4, "no padding");

// 1 done (car->consts filled), 0 failed: the body model lacks a wheel part, or the wheel positions
// disagree with the wheelbase by more than 0.5 m; consts is then left as it was. Reads car->params,
// car->model (none: the wheels sit at half the wheelbase) and the body's mass and half extents.
int PSimCalc_Compute(Cars_tCar* car, int32_t index);
// The four wheel records from the parameters and the constants; after PSimCalc_Compute.
void PSimCalc_SetupWheels(Cars_tCar* car);
// Moves the body's contact points to the wheel sizes (on a freshly made body: it adds up).
void PSimCalc_AdjustContactPoints(Cars_tCar* car);

// Pieces of the computation.
void PSimCalc_RpmPerSpeed(const tCarParams* p, float out[kGearSlots]);
void PSimCalc_InertiaFactors(int32_t bodyShape, float out[3]);
void PSimCalc_GearThrust(const tCarParams* p, const float rpmPerSpeed[kGearSlots], int gear,
                         float out[kGearThrustSpeeds]);
float PSimCalc_Understeer(const tCarParams* p);
float PSimCalc_BrakeBalance(const tCarParams* p);
float PSimCalc_TyreRadius(const tTireParams* t);  // metres
// Ride height of a wheel: its radius plus what the tyre stands above 0.37 m.
float PSimCalc_RideHeight(float radius);
float PSimCalc_Rake(float frontRadius, float rearRadius, float wheelbase);  // turns
float PSimCalc_Atan2(float y, float x);                                     // turns
float PSimCalc_SpeedRating(int32_t duty);                                   // m/s
float PSimCalc_RideOffset(float x);                                         // x - 0.23
float PSimCalc_ClampedOffset(float x);                                      // max(x - 0.37, 0)
