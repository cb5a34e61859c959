// Pure formulas of the car simulation's modules (tyres, engine, the computer-driven model) that the car constants and the spec sheets need before those modules'
// steps exist, and the least forms of the load-time resets the car loader calls. Each least form
// says what it lacks; the modules that own them replace them in place.
#pragma once
#include <cstdint>

struct tCarParams;
struct tCarConsts;
struct Cars_tCar;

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
// Least form: the car's physics state back at rest. Only the wheel records' per-tick values are
// cleared; the rest of the simulation state comes with the physics step.
void PSimCar_Reset(Cars_tCar* car);

// ---- Engine ----
// The torque table's value at an rpm, interpolated between its 500 rpm entries; rpm is kept to
// 0..12000 (12000 gives the last entry).
float PSimEngine_TorqueAt(const tCarParams* p, float rpm);
// Least forms: the engine state at load and at every race start. There is no engine state until
// the engine step exists.
void PSimEngine_Init(Cars_tCar* car);
void PSimEngine_Reset(Cars_tCar* car);

// ---- Computer-driven model ----
// Drive force (N) at the wheels at an engine speed in a gear and a road speed (m/s).
float PSimAI_DriveForce(const tCarParams* p, const tCarConsts* c, float rpm, int gear, float speed, int nitrous);
// aiAccel and aiAccelNitrous of the constants, from their rpmPerSpeed, shiftSpeed, driveRatio and
// rearWheelRadius.
void PSimAI_BuildAccelTables(const tCarParams* p, tCarConsts* c);

// ---- Frontal area ----
// The frontal area measured from the car's model (m^2). Not measured yet: 0, which makes the
// constants take their box estimate.
float FrontalArea_Measure(const Cars_tCar* car);
