// The engine dyno model: every engine's torque table is computed from its parts, not stored. A
// preparation step turns the car's parameters into a dyno input record in inch and cubic-foot
// units; a one-cylinder filling-and-emptying simulation evaluates the engine at 19 speeds from
// 2000 to 11000 rpm; post-processing turns the result into newton-metres, applies the limits of
// the exhaust, the electrics and the valve train, and finds the idle and red-line speeds.
//
// Everything is single precision with the build's strict float flags, and the input record belongs
// to one call, so the same parameters give the same table bytes on every run and thread.
#pragma once
#include <cstdint>

struct tCarParams;

// Unit constants of the model: newton-metres per foot-pound, inches per metre, and the table's
// kW per N m per entry (500 rpm as radians per second, over 1000).
constexpr float kDynoNmPerFtLb = 1.3558f, kDynoInchesPerMetre = 39.3701f, kDynoKwPerNmEntry = 52.35988f * 0.001f;
// Horsepower from foot-pounds times rpm.
constexpr float kDynoFtLbRpmPerHp = 5250.0f;

struct tDynoInput {
  int16_t intakeKind;  // 1 single plane, 2 dual plane, 3 tunnel ram
  float intakeFlow;
  int16_t headProfile, exhaustKind;
  float headerFactor;
  int16_t camKind, timingMode, lifterKind;
  float bore, stroke;  // inches
  int16_t cylinders;
  float intakeValve, exhaustValve, compression;
  int16_t carbCfm, carbBarrels;
  float exhaustOpen, exhaustClose, intakeOpen, intakeClose;  // crank degrees
  float intakeLift, exhaustLift;  // inches
  int16_t camAdvance;
  float powerHp[19], torqueFtLb[19], manifoldPsi[19], volEfficiency[19];
  float bmepTotal[19], bmep[19], fmep[19];
  int16_t boostProfile;
  float boostPsi;
  int16_t valvesIntake, valvesExhaust;
  float intakeValveIn, intakeTestPressure, exhaustValveIn, exhaustTestPressure;
  float intakeFlowCfm[10], intakeLiftIn[10], exhaustFlowCfm[10], exhaustLiftIn[10];
  int16_t blowerKind;  // 0: none; a blower acts through boostPsi alone
  float blowerValues[9];
  uint8_t reserved[164];
};
static_assert(sizeof(tDynoInput) == 1004, "dyno input record");

// Fills torqueCurve, idleRpm, redlineRpm and peakVolEfficiency; the last stage of the build.
void Dyno_MakeTorqueCurve(tCarParams* p);
// The first half: the record zeroed and filled from the car's parameters, the head profile copied.
void Dyno_Prepare(tDynoInput* in, const tCarParams* p);
// The second half: the simulation's outputs in `in` become the torque table with its limits, idle
// and red line; an over-sized carburettor runs the simulation on `in` once more.
void Dyno_PostProcess(tCarParams* p, tDynoInput* in);
// Copies head flow profile `id` (1..13) into the record's flow-bench fields, its flows scaled by
// the intake and exhaust parts' flow factors.
void Dyno_HeadFlowProfile(tDynoInput* in, int32_t id, const tCarParams* p);
// Fills the record's outputs for the 19 speeds; impossible geometry leaves them zero.
void EngDyno_Simulate(tDynoInput* in);

// The engine's air demand in cubic feet per minute at redlineRpm - 500, times x, at least 100.
float PSimPart_AirDemand(const tCarParams* p, float x);
void PSimPart_PipesBoost(tCarParams* p);
void PSimPart_ElectricLimit(tCarParams* p);
void PSimPart_ValveFloat(tCarParams* p);
