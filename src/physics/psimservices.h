// Pure formulas of the car simulation's modules (engine, the computer-driven model) that the car
// constants and the spec sheets need before those modules' steps exist, and the least forms of
// the engine, drive train and controls that the car step calls. Each least form says what it
// lacks; the modules that own them replace them in place.
#pragma once
#include <cstdint>

struct tCarParams;
struct tCarConsts;
struct Cars_tCar;

// ---- Engine ----
// The torque table's value at an rpm, interpolated between its 500 rpm entries; rpm is kept to
// 0..12000 (12000 gives the last entry).
float PSimEngine_TorqueAt(const tCarParams* p, float rpm);
// Least forms of the engine and drive train: the engine makes no torque and drives no wheel.
// Init keeps nothing; Reset clears the engine state; the step leaves the engine speed as it was
// set; the off-ground step maps the controls and lets the engine run free.
void PSimEngine_Init(Cars_tCar* car);
void PSimEngine_Reset(Cars_tCar* car);
void PSimEngine_Step(Cars_tCar* car);
void PSimEngine_StepRemote(Cars_tCar* car);

// ---- Controls ----
// Least form of the control mapping: the actual values copy the requests at once (no ramps, no
// automatic gearbox, no start or finish overrides, the requested gear engaged as it stands), and
// the outputs follow from them: throttle and steering linear, brake b/2 + b^2/2.
void PSimControl_Update(Cars_tCar* car);
// The steering's speed factor -1..1: the full request at a standstill, its square from 44.7 m/s.
float PSimControl_SteerFactor(const Cars_tCar* car);

// ---- Computer-driven model ----
// Drive force (N) at the wheels at an engine speed in a gear and a road speed (m/s).
float PSimAI_DriveForce(const tCarParams* p, const tCarConsts* c, float rpm, int gear, float speed, int nitrous);
// aiAccel and aiAccelNitrous of the constants, from their rpmPerSpeed, shiftSpeed, driveRatio and
// rearWheelRadius.
// Called when a replay both plays and records; nothing to do.
void PSimAI_ReplayHook(Cars_tCar* car);
void PSimAI_BuildAccelTables(const tCarParams* p, tCarConsts* c);

// ---- Frontal area ----
// The frontal area measured from the car's model (m^2). Not measured yet: 0, which makes the
// constants take their box estimate.
float FrontalArea_Measure(const Cars_tCar* car);
