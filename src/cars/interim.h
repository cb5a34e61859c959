// Car and AI services the game shell and the physics call before the car modules are written;
// they do nothing yet.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

void Car3D_Setup();
void Car3D_Reset();
void Car3D_Free();
void Drivers_Reset();
void Drivers_ResetRace();
void Cars_Reset();
void Cars_ResetRace();
void Cars_Free();
void Cars_PostRace();
void Ai_SetupOpponents();
void Ai_SetTuning();
void Ai_SetupSlices();
void AiSlices_Reset();
void AiSlices_Free();
void AiVehicles_Reset();
void AiOpponents_Reset();
void AiOpponents_ResetGrid();

// Licence plates: how many plate designs a region has; one until the plate art is read.
int Plates_DesignCount(int region);
// Computer-driver set-up: picks a driver of a class (0..6) and gives its name and number; until
// the drivers' data is read, the drivers of a class are numbered class * 10 + 0..9 in turn.
int AiDrivers_Pick(int driverClass, char name[12], int32_t* driverNumber);

// The car-model block of the platform set-up and shutdown; nothing is reserved yet.
void CarLoad_Init();
void CarLoad_Free();

// Remote-car following: no car has a controller that holds it on its received state, and nothing
// is put on a received state yet.
int32_t AiDriver_IsHolding(const Cars_tCar* car);
void AiDriver_TakeNetState(Cars_tCar* car);

// The cars module's tasks of the race schedules; nothing to do until the car modules exist.
void Cars_UpdateAll();                 // road slice, heading and track-relative data of every car
void Cars_UpdateCar(Cars_tCar* car);   // the car's race state (32 Hz)
void Cars_UpdateViewFrame(Cars_tCar* car);  // the car's 64 Hz step
void Driver_Update(Cars_tCar* car);    // the car's control inputs from its driver

// The car-part shape-texture cache: its frame ends (its count back to 0) at every frame end of
// the driver layer and whenever every texture is released. The cache is not written yet.
void Parts_CacheEndFrame();

// What the race start reports and results carry of the cars module. The car data and the AI
// slice file are not read yet: every checksum is 0, no car's parts are known and the local car
// has driven no stretch of road.
constexpr int kCarIntegrityPairs = 60;
// The data checksum of the car whose player has `personaId` (0 when none), its parts' summary value
// and up to 60 (part id, value) pairs (either out may be null).
uint32_t Carload_GetCarIntegrity(uint32_t personaId, uint32_t* summary, uint32_t pairs[2 * kCarIntegrityPairs]);
uint32_t Cars_GetIntegrityFlags();  // the periodic check of the local car
uint32_t AiSlice_GetCrc();          // CRC-32 of the track's AI slice file
// The local car's travel map: one byte for every 20 road slices; its length in *length.
const uint8_t* AiSlice_GetTravel(int32_t* length);

// The road's speed at a slice (m/s) from the AI slice data; none is read yet, so 0.
float Cars_RoadSpeedAt(int32_t slice, int32_t lane, int32_t flag);
// The signed slice difference a - b, wrapped on a ring track (the race is not point to point) to
// the nearer way round. The cars' lane data will own it.
int AiSlice_Difference(int a, int b);
// Slice steps on the loaded track: slice + n, wrapped on a ring track, kept within 0..count - 1 on
// a point-to-point race.
int32_t Slice_Advance(int32_t slice, int32_t n);
// True when `slice` lies on the span from `start` forward `n` slices (same wrapping); false for a
// negative start or n, a start at or beyond the count, or n above the count.
bool Slice_IsWithin(int32_t slice, int32_t start, int32_t n);
// The slice's AI lane flags' junction bit. No lane data is read yet: no slice is a junction.
int Slice_IsJunction(int32_t slice);
// The slice centre moved along its right axis by the first (which 0) or second (which 1) lateral
// offset of the slice's AI lane data; the centre while no lane data is read (as now). The third
// argument is not used. The origin for a slice the track lacks.
void Slice_SidePoint(tVector3* out, int32_t slice, int32_t unused, int which);
