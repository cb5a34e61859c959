// The least of the catalogue's part tree and vehicle modules that the database modules need until
// the catalogue runs on the database thread: the part writer and readers over the catalogue's
// saved queries and the stock vehicles' class columns.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"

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
