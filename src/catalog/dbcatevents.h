// The catalogue's entry functions for cars and skins: any thread calls them; each sets its status
// word to 2 and posts its event, which the database thread answers into the word. The caller owns
// the result block once the word has left 2 and frees it with the routine named.
#pragma once
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbstatus.h"

// A player's car by its vehicle id (event 145): a one-car DbCarListResult, or a code (3 for id 0).
// Slot mode 1 leaves out the empty slots and the car's checks. Freed with DbFreeCarList.
int DbGetCar(uint32_t vehicleId, DbStatusWord* status, int slotMode);
// The stock car of a branded vehicle from the local database (event 707): a one-car
// DbCarListResult, or DB_FAILURE. Freed with DbFreeCarList.
int DbLoadLocalCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind);
// One skin (event 730): a DbSkinResult, or DB_FAILURE.
int DbGetCarSkins(uint32_t skinId, DbStatusWord* status);
void DbFreeSkin(intptr_t result);  // a status code is ignored
