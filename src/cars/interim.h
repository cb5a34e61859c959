// Car and AI services the game shell, the physics and the car loading call before their modules
// are written; each says what it lacks. The modules that own them replace them here.
#pragma once
#include <cstdint>


struct Cars_tCar;

void Cars_PostRace();
void Ai_SetTuning();
void AiOpponents_ResetGrid();

// Licence plates: how many plate designs a region has; one until the plate art is read.
int Plates_DesignCount(int region);
// The plate lists the persona creation offers, until the plate art is read: one group of plates
// (the creation's "region") with the designs above; no text of their own (text id 0), so the
// creation names them by number.
int32_t Plates_CountRegions();
int32_t Plates_CountDesigns(int32_t region);
int32_t Plates_GroupTextId(int32_t group);
int32_t Plates_RegionTextId(int32_t group, int32_t design);

// The race's plate texture: no plate art is read yet, so nothing is made.
void Plates_CreateRaceTexture();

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
  int32_t canResetCalls, manualResetCalls, placeScoreCalls, resetStateCalls;
  const Cars_tCar* car;
  int32_t ask, slices;
};
extern Cars_tResetLog gCarsResetLog;
// A car put somewhere new (a remote car snapped to its sender's state): it stands still there
// with its controls at rest.
void Cars_ResetState(Cars_tCar* car);

// The cars module's task of the race schedules that reads the road under each car.
// The road values of every car that the drivers read (slice, lateral offset, lane, heading, the
// speed along the road, wrong way); laps, progress and the sorts are not kept yet.
void Cars_UpdateAll();

// What the race start reports carry of the cars module: the periodic check of the local car
// finds nothing (0).
uint32_t Cars_GetIntegrityFlags();
