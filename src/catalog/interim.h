// The least of the catalogue's part tree and vehicle modules that the database modules need until
// the catalogue runs on the database thread: the part writer and readers over the catalogue's
// saved queries and the stock vehicles' class columns; and the least answers to the car and skin
// events that the assembled cars post.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbstatus.h"

class DBQuery;

// Writes parts through "Part_InsertNew", or "Part_UpdatePartNew" when the insert fails.
struct DbPartWriter {
  DBQuery* insert = nullptr;
  DBQuery* update = nullptr;
  DBQuery* setParent = nullptr;
};
int DbPartWriterOpen(DbPartWriter* writer);
// 1 or 3; 3 for a part id of 0.
int DbPartWriterStore(DbPartWriter* writer, uint32_t partId, uint32_t owner, uint32_t brandedPartId,
                      uint32_t parentPartId, uint32_t byteA, uint32_t damage, uint32_t wear, uint32_t valueC,
                      uint32_t valueD);

// Fills the instance fields of every record with a part id from "Part_SelectENew": 1, 3 when the
// query fails, 20 when a part is not in the database.
int DbPartReadNew(uint32_t count, PartRecord* records);
// Fills the catalogue fields of every record with a branded part id from "BrandPart_SelectE".
int DbFillBrandedParts(uint32_t count, PartRecord* records, int filter, int physics, int cache);
// Columns 0 and 1 of "StockVehicleAttributes_SelectClass"; 0 for an id of 0 or no row.
uint32_t DbStockVehicleClassId(uint32_t brandedPartId);
uint32_t DbStockVehicleClassValue(uint32_t brandedPartId);

// Skins, without the skin cache: fills each record from "PTSkin_SelectE" by its skin id. 1, or 3
// when the query fails; a skin without a row keeps its fields.
struct DbSkinRecord;
int DbReadSkins(uint32_t count, DbSkinRecord* records);
// One skin into *status: a DbSkinResult, or DB_FAILURE.
int DbReadSkin(uint32_t skinId, DbStatusWord* status);

// A player's car from the local database into *status: a one-car car list, or a code. The least
// walk: the vehicle and its members breadth first (the vehicle and the groups expanded), their
// instance and catalogue fields, the skin, flags, class, model year and check word. It adds no
// empty slots, keeps the walk's order, runs none of the checks (the car state stays 0), sets no
// tree indexes and leaves the performance summary and the group names empty.
int DbLoadCarLocal(uint32_t vehicleId, DbStatusWord* status, int slotMode);
// The stock car of a branded vehicle into *status: a one-car car list, or DB_FAILURE. The least
// build: the vehicle and its stock assembly with their catalogue fields (reader kind 0 through
// "StockAssembly_Select", any other through "StockAssembly_SelectWithFiles"), the name, class,
// model year and check word; no tree indexes, spec sheets, summary or group names.
int DbBuildStockCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind);

// Request handlers of events 145 (a car: answered from the local database; nothing is asked of
// the database server yet), 707 (a stock car) and 730 (a skin).
struct DbEvent;
int DbOnGetCar(DbEvent* event);
int DbOnLoadLocalCar(DbEvent* event);
int DbOnGetCarSkins(DbEvent* event);
