// The race-car records and the loading of a race's cars: the 24 records and 24 physics parameter
// blocks reserved at start-up (twelve consecutive ones of each, from a random start, serve the
// races), the race's car table (track/cars.h) and its lists by kind, the starting grid, and the
// loading of each car's parts, physics parameters, body and constants behind the loading screen.
// Main thread.
#pragma once
#include <cstdint>

#include "cars/cars.h"

struct tCarParams;

constexpr int kCarRecordCount = 24;

// Start-up and shutdown. Alloc seeds the runtime's random generator with the time (as the game
// always did: later draws of the game depend on it) and picks the two starts; a test passes its
// own seed. Free gives both arrays back.
void Cars_AllocRecords();
void Cars_AllocRecordsSeeded(uint32_t seed);
void Cars_FreeRecords();
// Slot (base + offset) mod 12 of the twelve in use; null before Cars_AllocRecords.
Cars_tCar* Cars_GetRecord(int32_t base, int32_t offset);
tCarParams* Cars_GetParamBlock(int32_t base, int32_t offset);

// A list of the car table: registration order, or an order another module sorts.
struct Cars_tCarList {
  Cars_tCar* cars[kCarsMax];
  int32_t count;
};
// The car table's lists besides the all-cars list (gRaceCars). Cleared at every race load.
struct Carload_tLists {
  Cars_tCarList trackOrder, standings;
  Cars_tCarList humans, racers, humanRacers, computers, opponents, traffic;
  Cars_tCarList extraHumans, extraOthers;  // the set-up's fourth kind, with and without bit 1
  // The cars someone drives: computer drivers, and the humans racing (the extra kind left out).
  // The animated figures react to these.
  Cars_tCarList driven;
};
extern Carload_tLists gCarLists;
constexpr uint32_t kSlotExtra = 8;  // the set-up's fourth kind of participant

// The grid: one slot per racer (human and computer), in grid-slot order.
struct Cars_tGridSlot {
  int32_t slice;
  float lateral;
};
struct Cars_tGrid {
  Cars_tGridSlot slot[kCarsMax];
  int32_t count;
};
extern Cars_tGrid gCarGrid;
// Fills the grid from the race set-up and the loaded track.
void Carload_ComputeGrid(Cars_tGrid* grid);
// A grid slot's slice offset from the start slice: n racers, spacing s slices.
int32_t Carload_GridSliceOffset(int32_t slot, int32_t n, int32_t spacing, bool reverse);

// Registers a car (its playerSlot set) in the car table and its lists.
void Cars_Register(Cars_tCar* car);
// The race's cars: grid, registration and every car's load. 0 loaded, -1 failed (the reason is
// shown through Krv_AbortLoad), -2 aborted by the player.
int Carload_LoadCars();
// One car: 0 loaded (also for an index beyond the race's cars, which loads nothing), -1 failed,
// -2 aborted.
int Carload_LoadCar(Cars_tCar* car, tCarParams* params, int32_t index);
// Where a replayed car's parts come from: the replay file's car block of a car index (the replay
// module installs it; null or an empty source gives no car, which then fails to load).
struct Parts_tCar;
void Carload_SetReplayParts(Parts_tCar* (*source)(int32_t index));
// And its dents: the replay's damage block put on the assembled car's body (installed with the
// parts; a car it has none for races undented).
void Carload_SetReplayDamage(int (*apply)(Cars_tCar* car));
// The race's replay takes every car first in its 32 Hz update (Cars_UpdateCar): records it, or
// plays it back. The race installs it; null removes it.
void Cars_SetReplayUpdate(void (*update)(Cars_tCar* car));
// The HUD's gap (ticks by which car a is ahead of car b) that the per-car tasks keep for each racer
// against the camera's car; installed by the race at start-up, 0 while none is.
void Cars_SetGapFunction(int32_t (*gap)(const Cars_tCar* a, const Cars_tCar* b));
// The body-shape scaling of the contact points (shape 0..7; others are a fatal report).
void Carload_ApplyBodyShape(Cars_tCar* car, int32_t bodyShape);
// The drag areas of a body shape.
tVector3 Carload_DragArea(int32_t bodyShape);
// Body-shape scaling, the wheels' adjustment of the contact points and the drag areas.
void Carload_SetBodyShape(Cars_tCar* car);
// The rigid body from the parameter block and the body model: mass, shape, contact points, drag,
// centre of mass. Used at load and again at every race start.
void Carload_MakeBody(Cars_tCar* car);
// The car at the race set-up's local car index (null when there is none).
Cars_tCar* Carload_LocalCar();
// Online races with the network option on: 0x200 on every racer but the local car, except the
// computer opponents when this client hosts the race (it drives them); cleared otherwise.
void Carload_SetNetworkFlags();
// Whether this client hosts the online race: the race's packet layer knows, and installs its
// answer when the game main starts (Packet_Install). Before that, or with the entry empty, this
// client is not the host.
int Carload_IsHost();
struct tPacketHooks {
  int (*isHost)(uint32_t userId);  // 0: the local user
};
// Null takes the answer away again.
void Carload_SetPacketHooks(const tPacketHooks* hooks);
// Online race start: the race's damage bookkeeping for every racer and the local car's commit.
void Carload_RaceRun();
// Gives the physics' vehicle status and collision damage what they ask of the cars (the race
// reset's damage checkpoint, body dents, the plate, effect events and debris); the game main calls
// it at start-up, tests that damage cars call it too.
void Carload_Install();

// The car-integrity value the race start reports for the car whose participant has `personaId`
// (0 when no car has it): a CRC-32 of the car's parameter block, with the body's check value
// appended when `summary` is asked (it then receives that check value); `pairs`, when asked,
// receives up to 60 (part type, check word) pairs of the car's parts (those with a part id: not the
// seated driver) in chain order, zeros after.
constexpr int kCarIntegrityPairs = 60;
uint32_t Carload_GetCarIntegrity(uint32_t personaId, uint32_t* summary, uint32_t pairs[2 * kCarIntegrityPairs]);
// The value itself, of a parameter block and optionally a body check value. The stand-in database
// server links the same definition (carintegrity.cpp).
uint32_t Carload_IntegrityOf(const tCarParams* params, const uint32_t* bodyCheck);
// The value, with the body's check value appended, that a race reports for the car of a car record
// (the catalogue's answer for a player's car) driven by row `driverIndex` of the driver table: the
// parts and parameter block made as the race load makes them, the body's check value that of the
// body archive its model loads from (the data paths' model folder). 0 when the parts do not make a
// car or its body does not load. The stand-in database server computes its cars' values with it.
struct CarRecord;
uint32_t Carload_IntegrityOfRecord(const CarRecord* record, uint32_t driverIndex, uint32_t* bodyCheck);
void Carload_CopyTwoChars(char* out, const char* in);

// ---- The per-car module's race set-up, start and teardown ----
// Race set-up: loads the cars; a failed load records a race abort. Clears the integrity words.
void Cars_RaceInit();
// Each race start: the lists in registration order, every car on its grid place at rest, the
// kind flags of the race.
void Cars_RaceStart();
// Places one car at its start (a racer at its grid slot, traffic at slice 100).
void Cars_PlaceOnGrid(Cars_tCar* car);
// Race teardown: every car's driver, physics and parts released.
void Cars_RaceShutdown();
