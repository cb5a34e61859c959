// Pure formulas of the car simulation's modules (the computer-driven model) that the car
// constants and the spec sheets need before those modules' steps exist, and the least form of
// the controls that the car step calls. Each least form says what it
// lacks; the modules that own them replace them in place.
#pragma once
#include <cstdint>

struct tCarParams;
struct tCarConsts;
struct Cars_tCar;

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
