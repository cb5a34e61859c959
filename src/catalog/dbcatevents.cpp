#include "catalog/dbcatevents.h"

#include "db/dbevent.h"
#include "db/dbmem.h"

namespace {

// The catalogue's events keep the status word in their fourth word and a second value in their
// fifth.
int PostCatalogEvent(int id, uint32_t arg, DbStatusWord* status, intptr_t value) {
  if (!status) return DB_FAILURE;
  const DbEvent event{id, static_cast<intptr_t>(arg), 0, reinterpret_cast<intptr_t>(status), value};
  return DbPostWithStatus(event, status, kDbStatusWord4);
}

}  // namespace

int DbGetCar(uint32_t vehicleId, DbStatusWord* status, int slotMode) {
  return PostCatalogEvent(145, vehicleId, status, slotMode);
}

int DbLoadLocalCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind) {
  return PostCatalogEvent(707, brandedVehicleId, status, readerKind);
}

int DbGetCarSkins(uint32_t skinId, DbStatusWord* status) { return PostCatalogEvent(730, skinId, status, 0); }

void DbFreeSkin(intptr_t result) {
  if (DbIsStatusCode(result)) return;
  DbMemFree(reinterpret_cast<DbSkinResult*>(result)->own);
}
