// The engine and the drive train of a race car: the engine starts with its start sequence, idles,
// revs under its governor, makes torque from the car's torque table less throttle, misfire, fan,
// oil and cooler losses, burns nitrous, and abuses its parts when over-revved or over-torqued; the
// drive train carries that torque through the clutch (or the automatic's converter), the gearbox
// and the final drive to the driven wheels, and holds the gear changes of the driver, the
// automatic's selector and the computer.
//
// Runs once per car on every 32 Hz physics tick, main thread only. Single precision throughout and
// the only random numbers come from the race-seeded fast generator, so a scripted race repeats
// bit for bit. Speeds: rad/s (omega) and whole rpm, converted by 0.10471976 and 9.549296.
#pragma once
#include <cstdint>

struct tCarParams;
struct Cars_tCar;

constexpr int32_t kGearReverse = 0;
constexpr int32_t kGearNeutral = 1;
constexpr int32_t kGearFirst = 2;

// The automatic's selector positions (gearShown).
enum : uint8_t { kSelectorP = 0, kSelectorR = 1, kSelectorN = 2, kSelectorD = 3, kSelector2 = 4, kSelector1 = 5 };

// ---- Table helpers ----

// The torque table's value at an rpm, linear between its 500 rpm entries; rpm is kept to 0..12000
// (12000 gives the last entry).
float PSimEngine_TorqueAt(const tCarParams* p, float rpm);
// The largest of the entry for 0 rpm and those from 2000 to 12000 rpm.
float PSimEngine_TableMaxTorque(const float torqueCurve[25]);
// Rotating inertia of engine and flywheel.
float PSimEngine_Inertia(const tCarParams* p);
// Nitrous burnt per tick.
float PSimEngine_NitrousPerTick(const tCarParams* p);

// ---- Lifecycle and the tick ----

void PSimEngine_Init(Cars_tCar* car);   // at car load
void PSimEngine_Reset(Cars_tCar* car);  // at every race start and car reset
void PSimEngine_Step(Cars_tCar* car);
// The reduced step of a car off the ground: the controls still map, the engine runs free.
void PSimEngine_StepRemote(Cars_tCar* car);

// Pieces of the step.
void PSimEngine_UpdateRunning(Cars_tCar* car);
void PSimEngine_PreStart(Cars_tCar* car);
void PSimEngine_Integrate(Cars_tCar* car, int32_t floorRpm);
void PSimEngine_Torque(Cars_tCar* car);
void PSimEngine_Nitrous(Cars_tCar* car);
void PSimEngine_OverRev(Cars_tCar* car);
void PSimEngine_SyncRpm(Cars_tCar* car);
void PSimEngine_Clutch(Cars_tCar* car);
void PSimEngine_DriveLine(Cars_tCar* car);
void PSimEngine_DriveTorque(Cars_tCar* car);
void PSimEngine_WheelCoupling(Cars_tCar* car);
// Engine temperatures, oil and dirt: the oil's loss, pressure and heat, dust past the air cleaner
// into the oil, and the heat carried by the coolant through the radiator.
void PSimEngine_Oil(Cars_tCar* car);
void PSimEngine_Thermal(Cars_tCar* car);
void PSimEngine_Dirt(Cars_tCar* car);
// An engine damage cause with its amount: the damage slots each cause hurts (psimdamage.cpp);
// nothing while the race's damage mode is off or the amount is not positive.
void PSimEngine_DamageCause(Cars_tCar* car, int32_t cause, float amount);

// ---- Accessors ----

int32_t PSimEngine_GetRpm(const Cars_tCar* car);
float PSimEngine_GetOilPressure(const Cars_tCar* car);
float PSimEngine_GetTempGauge(const Cars_tCar* car);

// ---- Gear changes ----

// The computer's gear choice of a tick, for a human-driven car the computer shifts.
void PSimEngine_CpuShift(Cars_tCar* car);
// Engages the requested gear (with the automatic's own shifts in D); the simpler form for the
// simpler controls.
void PSimEngine_ApplyShift(Cars_tCar* car);
void PSimEngine_ApplyShiftSimple(Cars_tCar* car);
// The driver's shifts: each returns the gear to request (the present one when the computer shifts
// the car, or when the shift is refused as abuse, which costs damage).
uint8_t PSimEngine_SelectGear(Cars_tCar* car, int gear);
uint8_t PSimEngine_ShiftUp(Cars_tCar* car);
uint8_t PSimEngine_ShiftDown(Cars_tCar* car);
// The gear the gauges and the replay show for a selector position (automatic) or a gear.
int32_t PSimEngine_DisplayGear(int automatic, int32_t position);
// A road speed (m/s) as a drive-shaft speed (rad/s); 10000 or more in size is kept as it is.
float PSimEngine_ShaftSpeedOf(const Cars_tCar* car, float roadSpeed);
