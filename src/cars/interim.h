// Car and AI services the game shell, the physics and the car loading call before their modules
// are written; each says what it lacks. The modules that own them replace them here.
#pragma once
#include <cstdint>


struct Cars_tCar;

void Cars_PostRace();
void Ai_SetupOpponents();
void Ai_SetTuning();
void AiVehicles_Reset();
void AiOpponents_Reset();
void AiOpponents_ResetGrid();

// Licence plates: how many plate designs a region has; one until the plate art is read.
int Plates_DesignCount(int region);
// Computer-driver set-up: picks a driver of a class (0..6) and gives its name and number; until
// the drivers' data is read, the drivers of a class are numbered class * 10 + 0..9 in turn.
int AiDrivers_Pick(int driverClass, char name[12], int32_t* driverNumber);


// The race's plate texture and race-number textures: no plate or number art is read yet, so
// nothing is made.
void Plates_CreateRaceTexture();
void R3dCar_BuildNumberTextures();

struct Parts_tCar;

// Damage bookkeeping of an assembled car over a race. No stored damage is read or written yet:
// loading and restoring keep the car as loaded, and beginning a race records nothing.
void Parts_LoadDamage(Parts_tCar* car);
void Parts_RestoreDamage(Parts_tCar* car);
void Parts_BeginRace(Parts_tCar* car);

// A player's reset (declared in cars.h): the per-car race tasks that decide and place it are not
// written yet. Each call is counted and its arguments kept; a reset is always allowed, places the
// car nowhere (0), and the place score is 0.
struct Cars_tResetLog {
  int32_t canResetCalls, manualResetCalls, placeScoreCalls;
  const Cars_tCar* car;
  int32_t ask, slices;
};
extern Cars_tResetLog gCarsResetLog;

// Remote-car following: no car has a controller that holds it on its received state, and nothing
// is put on a received state yet.
int32_t AiDriver_IsHolding(const Cars_tCar* car);
void AiDriver_TakeNetState(Cars_tCar* car);
// The physics step of a computer-driven or network-driven car upright on the road: a computer car
// is held where it stands until its start and then takes the lighter model; a network-driven car
// is left as it is (nothing puts it on its received state yet).
void AiDriver_PhysicsOverride(Cars_tCar* car);
// Installs the three as the car physics' driver controllers (physics/psimcar.h); the game main
// does it at start.
void AiDriver_Install();

// The cars module's task of the race schedules that reads the road under each car.
// The road values of every car that the drivers read (slice, lateral offset, lane, heading, the
// speed along the road, wrong way); laps, progress and the sorts are not kept yet.
void Cars_UpdateAll();

// What the race start reports carry of the cars module: the periodic check of the local car
// finds nothing (0).
uint32_t Cars_GetIntegrityFlags();
