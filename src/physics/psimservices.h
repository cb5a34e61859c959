// Pure formulas of the car simulation's modules (the computer-driven model) that the car
// constants and the spec sheets need before those modules' steps exist, and the least form of
// the frontal-area measure. Each least form says what it lacks; the module that owns it replaces
// it in place.
#pragma once
#include <cstdint>

struct tCarParams;
struct tCarConsts;
struct Cars_tCar;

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
