// The catalogue's entry functions and their handlers on the database thread. Any thread calls an
// entry function: it sets its status word to 2 and posts its event; the database thread works on
// the local database, asks the database server when online, and writes the word once. The caller
// owns a result block once the word has left 2 and frees it with the routine named.
#pragma once
#include <cstdint>

#include "catalog/dbcarload.h"
#include "catalog/dbparts.h"
#include "catalog/dbparttree.h"
#include "catalog/dbvehicles.h"
#include "db/dbevent.h"
#include "db/dbstatus.h"

struct KMessage;

// Cars. DbGetCar (145): a player's car, from the local database when cached, else from the server:
// a one-car DbCarListResult or a code (3 for id 0). Slot mode 1 leaves out the empty slots and the
// car's checks. DbLoadLocalCar (707): the stock car of a branded vehicle. DbRefreshCar (736, only
// online): the car fetched again into the local database, no status word. Freed with DbFreeCarList.
int DbGetCar(uint32_t vehicleId, DbStatusWord* status, int slotMode);
int DbLoadLocalCar(uint32_t brandedVehicleId, DbStatusWord* status, int readerKind);
int DbRefreshCar(uint32_t vehicleId);

// Buying (176). DbPurchase: a car-list result holding the new part (with its members) or car.
// DbPurchaseVehicle: a one-record DbPartListResult whose part id is the new vehicle's id (freed
// with DbFreeVehicleResult). Dealers: 14 the parts catalogue, 6 the new-car lot.
int DbPurchase(uint32_t brandedPartId, uint32_t personaId, uint32_t dealerId, uint32_t value2, uint32_t value3,
               DbStatusWord* status);
int DbPurchaseVehicle(uint32_t brandedVehicleId, uint32_t personaId, uint32_t dealerId, uint32_t skinId,
                      uint32_t tradeInVehicleId, DbStatusWord* status);
void DbFreeVehicleResult(intptr_t result);

// Installing and removing. DbInstallPart (768; 769 without a branded part): buys the part and puts
// it where the slot's part was, which is removed and destroyed. DbInstallIntoSlot (181): installs
// a part into slot `slotIndex` of the car's array, buying the groups the slot needs first.
// DbAttachPart (181): attaches a part to a parent at a point (below 12). DbSendPartOrder (182):
// detaches a part (an engine block takes the rest of its engine with it). DbDestroyPart (214).
int DbInstallPart(uint32_t brandedPartId, uint32_t personaId, uint32_t slotPartId, uint32_t attachPointId,
                  uint32_t parentPartId, uint32_t dealerId, const CarRecord* car, DbStatusWord* status);
int DbInstallIntoSlot(uint32_t partId, const PartRecord* parts, uint32_t count, uint32_t slotIndex,
                      DbStatusWord* status);
int DbAttachPart(uint32_t partId, uint32_t parentPartId, uint32_t attachPointId, DbStatusWord* status);
int DbSendPartOrder(uint32_t partId, DbStatusWord* status);
int DbDestroyPart(uint32_t partId, DbStatusWord* status);

// Parts. DbFetchPart (183): a DbCatalogPartList of the part with its members, freed with
// DbFreeFetchedPart. DbFetchLooseParts (174): the persona's loose parts, freed with
// DbFreeLooseParts.
int DbFetchPart(uint32_t partId, uint32_t userData, DbStatusWord* status);
int DbFetchLooseParts(uint32_t personaId, DbStatusWord* status);
int DbRepairPart(uint32_t partId, uint32_t aptId, DbStatusWord* status);  // 177 or 178
// The part's repair cost as the server prices it (740): a DbPartCost.
struct DbPartCost {
  DbMemHandle* own;
  uint32_t cost;
};
int DbGetPartCost(uint32_t partId, DbStatusWord* status);
void DbFreePartCost(intptr_t result);
int DbPurgePersonaParts(uint32_t personaId);  // 738, no status word

// Wear and damage after a race: sent to the server (240, only online), or sent and stored (241).
struct DbPartStatusList {
  uint32_t tag;
  uint32_t count;
  const DbPartStatusEntry* entries;
};
int DbSendPartStatus(const DbPartStatusList& list);  // 1 when posted
int DbSavePartWear(const DbPartStatusList& list, DbStatusWord* status);

// A car's damage blob. DbSaveCarDamage (202): sent (at most 1000 bytes) and stored. DbLoadCarDamage
// (743): cleared on the server and here. DbGetCarDamage (215): from the local database when cached,
// else from the server; *record gets a heap DbCarDamage (null for none), freed with DbFreeCarDamage.
int DbSaveCarDamage(const DbCarDamage* record, DbStatusWord* status);
int DbLoadCarDamage(uint32_t vehicleId, DbStatusWord* status);
int DbGetCarDamage(uint32_t vehicleId, DbCarDamage** record, DbStatusWord* status);

// Skins: one (730, a DbSkinResult freed with DbFreeSkin), a vehicle's (729, a DbSkinListResult
// freed with DbFreeVehicleSkins), every skin's name (764, into the caller's list).
int DbGetCarSkins(uint32_t skinId, DbStatusWord* status);
int DbGetVehicleSkins(uint32_t brandedVehicleId, DbStatusWord* status, uint32_t filter);
int DbGetSkinNameList(DbSkinNameList* list, DbStatusWord* status);

// The physics part-info list of parts (765): the list, freed with DbFreePartInfoList, or 3.
int DbGetPartInfoList(const PartRecord* parts, uint32_t count, DbStatusWord* status);

// Message-table handlers.
int DbOnGetCar(DbEvent* event);           // 145
int DbOnLoadLocalCar(DbEvent* event);     // 707
int DbOnRefreshCar(DbEvent* event);       // 736
int DbOnPurchase(DbEvent* event);         // 176
int DbOnInstallPart(DbEvent* event);      // 768
int DbOnRemoveDestroyPart(DbEvent* event);  // 769
int DbOnAttachPart(DbEvent* event);       // 181
int DbOnDetachPart(DbEvent* event);       // 182
int DbOnDestroyPart(DbEvent* event);      // 214
int DbOnFetchPart(DbEvent* event);        // 183
int DbOnLooseParts(DbEvent* event);       // 174
int DbOnRepairPart(DbEvent* event);       // 177
int DbOnPartCost(DbEvent* event);         // 740
int DbOnPurgePersonaParts(DbEvent* event);  // 738
int DbOnPartStatus(DbEvent* event);       // 240
int DbOnSavePartWear(DbEvent* event);     // 241
int DbOnSaveCarDamage(DbEvent* event);    // 202
int DbOnClearCarDamage(DbEvent* event);   // 743
int DbOnGetCarDamage(DbEvent* event);     // 215
int DbOnGetCarSkins(DbEvent* event);      // 730
int DbOnGetVehicleSkins(DbEvent* event);  // 729
int DbOnGetSkinNames(DbEvent* event);     // 764
int DbOnPartInfoList(DbEvent* event);     // 765
int DbOnCarReply(KMessage* msg, int msgId, int flag, uint8_t* payload);          // 145, 123
int DbOnPurchaseReply(KMessage* msg, int msgId, int flag, uint8_t* payload);     // 176, 142, 277
int DbOnAttachReply(KMessage* msg, int msgId, int flag, uint8_t* payload);       // 181
int DbOnDetachReply(KMessage* msg, int msgId, int flag, uint8_t* payload);       // 182
int DbOnFetchPartReply(KMessage* msg, int msgId, int flag, uint8_t* payload);    // 183, 184
int DbOnLoosePartsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);   // 174, 175
int DbOnRepairReply(KMessage* msg, int msgId, int flag, uint8_t* payload);       // 177, 178
int DbOnPartCostReply(KMessage* msg, int msgId, int flag, uint8_t* payload);     // 300
int DbOnCarDamageReply(KMessage* msg, int msgId, int flag, uint8_t* payload);    // 215, 216

// Puts the catalogue into the database service: its handlers into their rows of the message table
// (those above and the physics requests of dbphysics.h), its tables and caches into the service's
// start and end (tDbCatalogHooks), and its part records into the service's own part requests
// (tDbPartRecordHooks). The game main calls it at start-up; so does whatever else starts the
// service or opens the local database and needs the catalogue, before it does.
void DbCatEvents_Install();

// How long a handler waits inside its request for a server reply before it gives the request up.
constexpr int kDbNestedWaitMs = 60000;
