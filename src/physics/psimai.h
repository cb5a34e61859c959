// The computer-driven car's step: a lighter model than the full one. The driver controller's aim
// (the steering error, the target speed and two gains it writes into the car record) turns straight
// into a steering angle, a drive force read from per-speed acceleration tables and a direct
// deceleration, on the same tyre curves, load distribution and aerodynamics as the full model.
// Also the computer's gear choice, its stop-state steering, the reset of its wheel state and the
// acceleration tables the car constants keep. Main thread, inside the car's physics task.
#pragma once
#include <cstdint>

struct tCarParams;
struct tCarConsts;
struct Cars_tCar;

// The drive-target dead band: a target within this of the forward speed neither drives nor brakes.
constexpr float kAiDeadBand = 1.117575f;
// The hardest the model brakes (m/s^2), and always a parked car.
constexpr float kAiMaxBraking = 11.772001f;

// One 1/32 s tick of a computer-driven car upright on the road.
void PSimAI_Step(Cars_tCar* car);
// The wheels back to their start and the held steering angle to 0.
void PSimAI_Reset(Cars_tCar* car);

// aiAccel and aiAccelNitrous of the constants, from their rpmPerSpeed, shiftSpeed, driveRatio and
// rearWheelRadius.
void PSimAI_BuildAccelTables(const tCarParams* p, tCarConsts* c);
// Drive force (N) at the wheels at an engine speed in a gear and a road speed (m/s). The nitrous
// argument changes nothing: with or without it the force is the same.
float PSimAI_DriveForce(const tCarParams* p, const tCarConsts* c, float rpm, int gear, float speed, int nitrous);
// The drive acceleration available now, burning nitrous when the blend gains by it.
float PSimAI_MaxAccel(Cars_tCar* car);

// ---- Pieces of the step ----
void PSimAI_Gearbox(Cars_tCar* car);
// Steering, drive and braking, and the tyre forces of the tick.
void PSimAI_Steering(Cars_tCar* car);
// The steering step after a collision's damping or a counter-steer into a slide.
float PSimAI_SteerCorrection(Cars_tCar* car, float step);
// The steering angle a parked car holds (turns).
float PSimAI_StopSteer(Cars_tCar* car);
void PSimAI_TyreOverspeed(Cars_tCar* car);
void PSimAI_StartHold(Cars_tCar* car);
void PSimAI_Integrate(Cars_tCar* car);

// Called when a replay both plays and records; nothing to do.
void PSimAI_ReplayHook(Cars_tCar* car);
