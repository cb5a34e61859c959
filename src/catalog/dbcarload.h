// Loading a car's part tree from the local database: the breadth-first walk from the vehicle, the
// empty slots the part-type tree allows, the fixed order, the completed records, the car's checks
// (worn-out and missing parts), its performance summary, whether a car is cached locally, and the
// loose parts of an owner. Database thread only.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbmem.h"
#include "db/dbstatus.h"

struct DbWalkOptions {
  int withSlots;    // add the empty slots
  int slotMode;     // 1 leaves out the slots and the car's checks
  int withDetails;  // read the instances and complete the records
  int ordered;      // put the records in the part-type tree's order
};

// The walk's array, from the database pool.
struct DbPartTree {
  PartRecord* records = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  DbMemHandle* block = nullptr;
};
// Reads the tree below a part (the part first). 1; 3 without a root, when a query fails or memory
// runs out; the instance read's code. On failure nothing is left to free.
int DbPartTreeRead(uint32_t rootPartId, const DbWalkOptions& options, DbPartTree* out);
void DbPartTreeFree(DbPartTree* tree);

// A car from the local database into *status: a one-car DbCarListResult, or a code; the value
// written is returned.
intptr_t DbLoadCarLocal(uint32_t vehicleId, DbStatusWord* status, int slotMode);
// The completion of a car read from the local database: checks, skin, class, flags, summary,
// body names, check word. 1, or 3.
int DbFinishCar(CarRecord* car, uint32_t vehicleId, int slotMode);
// 70 cached, 71 not cached (or not in the local database), 3 failure or not a vehicle.
int DbCarCacheState(uint32_t vehicleId);
// The owner's loose parts with their members: a DbCatalogPartList (DbFreeLooseParts), or 3.
intptr_t DbReadLooseParts(uint32_t owner);
// Fills the car's performance summary from its parts.
void DbCarSummary(DbPerfSummary* summary, const PartRecord* parts, uint32_t count);
// The check word of a car's parts: the exclusive-or of their physics check words.
uint32_t DbCarCheckWord(const PartRecord* parts, uint32_t count);
uint32_t DbCarRealParts(const PartRecord* parts, uint32_t count);  // present and not groups
// Gives the first present body the vehicle's names, the car's name and the model year.
void DbCarNameBody(PartRecord* parts, uint32_t count, const char* carName);
// Names the groups of a car (engines, cylinder heads, transmissions, tyres, brakes, springs), each
// kind only when the one before it succeeded; the last one's result.
int DbCarNameGroups(uint32_t count, PartRecord* parts);

// What the car's checks ask of the car physics, installed by the cars module: without it a car
// cannot be examined (state 4).
struct DbCarPhysicsHooks {
  // The physics part-info list of the parts, or null; freed with freeInfoList.
  void* (*buildInfoList)(const PartRecord* parts, uint32_t count);
  void (*freeInfoList)(void* list);
  // Whether the car cannot be driven without a part of the type.
  int (*isPhysicsPart)(uint32_t aptId);
  // The required parts the list lacks, at most `max` of them into `out`; how many were written.
  uint32_t (*listMissing)(const void* list, DbCarProblem* out, uint32_t max);
  // The performance estimate of the list's car into the summary (its figures and result word);
  // 1 when made, 0 when the car's parameters cannot be built.
  int (*estimate)(void* list, DbPerfSummary* summary);
  // The physics' own figures that the spec sheets show.
  float (*brakeFadeTemp)(int32_t pad);  // degrees C
  float (*spoilerDrag)(float value);
  float (*transTorqueLimit)(int32_t duty);  // N m
  float (*axleTorqueLimit)(int32_t duty);   // N m
  float (*rollingCoefficient)(int32_t kind, float speed);
};
// The hooks installed, or null.
const DbCarPhysicsHooks* DbGetCarPhysicsHooks();
void DbSetCarPhysicsHooks(const DbCarPhysicsHooks* hooks);
// The physics part-info list (event 765), or null; database thread only.
void* DbBuildPartInfoList(const PartRecord* parts, uint32_t count);
void DbFreePartInfoList(void* list);

// Group names. Each names every group of its kind in the array (DB_SUCCESS); the parts' own
// names come from their brand and model (dbpartdef.h).
int DbNameEngines(uint32_t count, PartRecord* parts);        // after the block, or the stock engine
int DbNameHeads(uint32_t count, PartRecord* parts);          // the exhaust: "Single", "Dual Crossflow" ...
int DbNameTransmissions(uint32_t count, PartRecord* parts);  // "4 Speed Manual 3.73"
int DbNameTyres(uint32_t count, PartRecord* parts);
int DbNameBrakes(uint32_t count, PartRecord* parts);
int _fNameSpring(uint32_t count, PartRecord* parts);
// One tyre's or brake's name into out (64 bytes): 1, or 0 (and an empty text) when its values
// name nothing.
int _fNameTire(const PartRecord* part, char* out);
int _fNameBrake(const PartRecord* part, char* out);
