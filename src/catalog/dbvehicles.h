// Vehicles, skins, damage and stock cars in the local database: a player's vehicle row (skin,
// flags, cached damage), the paint skins of each model with their cache, the damage blob, and the
// stock car of a branded vehicle built from its stock assembly. Database thread only.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbstatus.h"

int DbVehicleGetSkin(uint32_t vehicleId, uint32_t* skinId);  // 1; 26 for NULL; 3 on failure
int DbVehicleGetFlags(uint32_t vehicleId, uint32_t* flags);  // 1
int DbVehicleSetSkin(uint32_t vehicleId, uint32_t skinId);
int DbVehicleInsert(uint32_t vehicleId, uint32_t skinId);     // a new row without flags or class
int DbVehicleSetFlags(uint32_t vehicleId, uint32_t flags);
// Forgets the vehicle's stored damage (not cached, no blob): the first failing status, else 1.
int DbVehicleForgetDamage(uint32_t vehicleId);
// Columns 0 and 1 of the branded vehicle's stock attributes; 0 for id 0, no row or NULL.
uint32_t DbStockVehicleClass(uint32_t brandedPartId);
uint32_t DbStockVehicleClass2(uint32_t brandedPartId);

// Fills skin records from their skin ids, through the skin cache. 1, or 3 when the query fails; a
// skin without a row keeps its fields.
int DbReadSkins(uint32_t count, DbSkinRecord* records);
// One skin (event 730) into *status: a DbSkinResult, or 3. The value written.
intptr_t DbReadSkin(uint32_t skinId, DbStatusWord* status);
void DbFreeSkin(intptr_t result);  // a status code is ignored

// The skins of a branded vehicle (event 729), with a filter when it is not 0.
struct DbSkinListResult {
  DbMemHandle* own;
  uint32_t spare;
  uint32_t count;
  DbSkinResult* records;  // each record followed by the records' block
  DbMemHandle* recordsBlock;
};
intptr_t DbReadVehicleSkins(uint32_t brandedPartId, DbStatusWord* status, uint32_t filter);
void DbFreeVehicleSkins(intptr_t result);

// The names of every skin (event 764) into the caller's record.
struct DbSkinNameEntry {
  uint32_t value1;
  uint32_t skinId;
  uint32_t value2;
  char name[64];
};
static_assert(sizeof(DbSkinNameEntry) == 76, "skin name entry size");
struct DbSkinNameList {
  DbMemHandle* block;
  uint32_t count;
  DbSkinNameEntry* entries;
};
int DbReadSkinNames(DbSkinNameList* list);  // 1 or 3
void DbFreeSkinNameList(DbSkinNameList* list);  // frees the entries and clears the record

// A car's damage blob (heap).
struct DbCarDamage {
  uint32_t vehicleId;
  uint8_t* data;
  uint32_t length;
  uint32_t value;  // travels only to the server
};
// Marks the damage cached and stores the blob (NULL for none or an empty record).
int DbStoreCarDamage(uint32_t vehicleId, const DbCarDamage* record);
// *out gets a new record when damage is cached and not empty (else null). 1; 0 when the field is
// not a byte array; 3 when not cached or the select fails; 5 when a copy fails.
int DbReadCarDamage(uint32_t vehicleId, DbCarDamage** out);
// 1 when the vehicle's damage is cached, 0 when not, -1 when it cannot be read.
int DbCarDamageCached(uint32_t vehicleId);
DbCarDamage* DbNewCarDamage(uint32_t vehicleId, const uint8_t* data, uint32_t length, uint32_t value);
void DbFreeCarDamage(DbCarDamage* record);

// The stock assembly of a branded vehicle: the vehicle then its parts, from the pool (*block).
// Reader kind 0 reads "StockAssembly_Select" and fills every record; any other kind reads the file
// codes, and kind 1 fills only the records that have one (and engine blocks), kind 2 only the
// vehicle. 1, or 3.
int DbBuildStockAssembly(uint32_t brandedVehicleId, uint32_t* count, PartRecord** records, DbMemHandle** block,
                         int readerKind);
// The stock car (event 707) into *status: a one-car DbCarListResult, or 3. The value written.
intptr_t DbBuildStockCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind);
