// The player's persona on the server and in the local database: the persona record with its
// driver model, the licence plate and car numbers, the driver-model values, the current vehicle,
// the persona's option flags, the race history, the notice that a persona was deleted, and two
// local lists (stock vehicle attributes, the makes seen at auctions). The local `Player` row
// operations run on the database thread.
#pragma once
#include <cstdint>

#include "db/persona.h"
#include "db/dbevent.h"
#include "db/dblists.h"
#include "db/dbmem.h"

constexpr uint32_t kDbPersonaRecordSize = 196;
constexpr uint32_t kDbDriverModelSize = 26;
constexpr uint32_t kDbRaceHistoryEntrySize = 32;
constexpr uint32_t kDbAuctionMakeEntrySize = 68;
constexpr int kDbPersonaWaitSeconds = 300;

// Result blocks: the record first, the pool handle after it.
struct DbPersonaResult {
  PersonaRecord record;
  DbMemHandle* own;
};
struct DbDriverModelResult {
  uint8_t block[kDbDriverModelSize];  // 264, the persona id, five values
  DbMemHandle* own;
};
// The options: O4 to O15 in option[0] to option[11].
struct DbPersonaOptions {
  DbMemHandle* own;
  uint8_t option[12];
  uint8_t& O(int n) { return option[n - 4]; }
};

// A stock vehicle's attributes: columns 0 to 7 of its row are numbers, 8 and 9 texts.
struct DbStockAttrEntry {
  int32_t column0;
  int32_t column7;
  char column8[64];
  char column9[64];
  int32_t columns1to6[6];
};
static_assert(sizeof(DbStockAttrEntry) == 160);
// The caller's record that the list of event 763 fills.
struct DbStockAttrList {
  DbMemHandle* own;  // the entries' block
  uint32_t count;
  DbStockAttrEntry* entries;
};
#pragma pack(push, 1)
struct DbAuctionMakeEntry {
  int32_t makeId;
  char make[64];
};
#pragma pack(pop)
static_assert(sizeof(DbAuctionMakeEntry) == kDbAuctionMakeEntrySize);

// ---- entry functions: a status word goes 2 before posting (3 when no copy can be made) ----
int DbGetPersona(uint32_t personaId, DbStatusWord* status);  // the persona block, a code; 4 after 300 s
// The plate (code, text of at most 7 characters), the six car numbers (3 bytes each) and the value
// the persona record carries; 1, 3, or 18 when the server finds the plate taken.
int DbSetPersonaLook(uint32_t personaId, uint8_t flag, uint16_t plateCode, const char carNumbers[18], uint32_t value,
                     const char* plateText, DbStatusWord* status);
// Online only: the local `Player` row of the login persona and the server. 1 posted, 3 not online.
int DbSetCurrentVehicle(uint32_t vehicleId);
int DbSetPersonaSettings(uint32_t personaId, const int32_t model[5], DbStatusWord* status);  // 1 or 3
// After the persona was deleted elsewhere: tells the server and disconnects from it.
int DbPersonaDeleted(uint32_t persona);
int DbGetPersonaOptions(uint32_t personaId, DbStatusWord* status);  // the defaults; 7 for persona 0
int DbSetPersonaOptions(DbStatusWord* status, uint32_t personaId, const DbPersonaOptions* options);  // 1, 3, 7
int DbGetRaceHistory(uint32_t personaId, DbStatusWord* status);  // the list; 6 none; 7 persona 0
int DbGetStockVehicleAttributes(DbStockAttrList* list, DbStatusWord* status);  // 1 or 3
int DbGetAuctionMakes(int32_t persona, DbStatusWord* status);  // -1 every persona's; the list or 3
uint32_t DbGetMyPersonaId();

// Free functions; status codes are ignored.
void DbFreePersona(intptr_t result);
void DbFreePersonaOptions(intptr_t result);
void DbFreeRaceHistory(intptr_t result);
void DbFreeAuctionMakes(intptr_t result);
void DbFreeStockVehicleAttributes(DbStockAttrList* list);  // and clears the record

// The option bits of message 326 from the bytes, and back (which sets O12 as well).
uint32_t DbEncodePersonaOptions(const DbPersonaOptions& options);
void DbDecodePersonaOptions(uint32_t bits, DbPersonaOptions* options);

// ---- database thread ----
// The persona and then its driver model, waiting for each while replies are dispatched; the
// status word gets the persona block or the first step's code.
int DbFetchPersona(uint32_t personaId, DbStatusWord* status);
int DbPlayerSetVehicle(uint32_t playerId, uint32_t vehicleId);  // 1 or 3
int DbPlayerGetVehicle(uint32_t playerId, uint32_t* vehicleId);  // 1 (0 when none) or 3
int DbPlayerCarCount(uint32_t playerId, uint32_t* count, DbStatusWord* status);
int DbPlayerExists(uint32_t playerId);  // 1 when exactly one row has it
const DbPersonaResult* DbFindPersonaRecord(const DbPersonaResult* blocks, uint32_t count, uint32_t personaId);
// Row writers: a new local player with placeholder texts, and a player from a persona record.
int DbWriteNewLocalPlayer(uint32_t playerId, const char* name);
int DbWritePersonaRecord(const PersonaRecord& record);

// Message-table handlers.
int DbOnGetPersona(DbEvent* event);                                            // 108
int DbOnPersonaReply(KMessage* msg, int msgId, int flag, uint8_t* payload);      // 108, 122
int DbOnDriverModelReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 264, 265
int DbOnSetPersonaLook(DbEvent* event);                                        // 109
int DbOnSetPersonaLookReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnSetCurrentVehicle(DbEvent* event);                                     // 163
int DbOnSetPersonaSettings(DbEvent* event);                                    // 266
int DbOnSetPersonaSettingsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnPersonaDeleted(DbEvent* event);                                        // 320
int DbOnPersonaDeletedReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnGetPersonaOptions(DbEvent* event);                                     // 711
int DbOnGetPersonaOptionsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnSetPersonaOptions(DbEvent* event);                                     // 712
int DbOnSetPersonaOptionsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 712, 326
int DbOnGetRaceHistory(DbEvent* event);                                        // 361
int DbOnRaceHistoryReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 361, 362, 327
int DbOnGetStockVehicleAttributes(DbEvent* event);                             // 763
int DbOnGetAuctionMakes(DbEvent* event);                                       // 772
