// The races' traffic with the database server: creating a race room in a lobby (230), joining a
// race (218), the race's set-up (232), each car's result (234), leaving (235), running out of time
// (335), a drag foul (427), racing again (336), message 229, the pit keep-alive (448), and the
// race results the server pushes (237), turned into one pushed item for the race's results.
// Outside the online mode nothing is sent and the entries answer 3.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalog/dbparts.h"
#include "db/dbevent.h"
#include "db/dbmem.h"

// Payload sizes.
constexpr int kDbRaceResultsHeader = 30;
constexpr int kDbRaceNoticeSize = 10;
constexpr int kDbRaceRequestSize = 16;
constexpr int kDbRaceJoinSize = 12;
constexpr int kDbRaceSetupSize = 70;
constexpr int kDbRaceResultsPushSize = 238;

// The lobby's race type (0 for an unknown lobby), from the front end's lobby list: the game main
// installs the front end's lookup; without one every lobby is unknown.
using DbLobbyTypeFn = int (*)(uint32_t lobbyId);
void DbSetLobbyTypeSource(DbLobbyTypeFn source);

// Result blocks.
struct DbRaceRequestResult {
  DbMemHandle* own;
  uint32_t values[6];  // the new race's id first
};
struct DbRaceJoinResult {
  DbMemHandle* own;
  uint32_t values[3];
};
#pragma pack(push, 1)
struct DbRaceSetupEntry {
  uint32_t value;
  uint8_t flag;
};
#pragma pack(pop)
struct DbRaceSetupResult {
  DbMemHandle* own;
  uint32_t values[2];
  DbRaceSetupEntry entries[6];
};

// The pushed item of a race's results: byte-exact, pointer-free.
#pragma pack(push, 1)
struct DbRaceResultEntry {
  uint8_t block[36];  // the server's result block; its word at 26 is a branded-part id
  uint16_t value;
  uint16_t spare;
  PartRecord part;    // that part, filled from the catalogue
};
struct DbRaceResultsItem {
  uint16_t msgId;  // 237
  uint16_t spare;
  uint32_t raceId;
  DbRaceResultEntry entries[6];
  uint8_t byte234;
  uint8_t spare2;
  uint16_t value235;
  uint8_t byte237;
  uint8_t spare3[3];
};
#pragma pack(pop)
static_assert(sizeof(DbRaceResultEntry) == 1636 && offsetof(DbRaceResultEntry, part) == 40);
static_assert(sizeof(DbRaceResultsItem) == 9832 && offsetof(DbRaceResultsItem, entries) == 8);
static_assert(offsetof(DbRaceResultsItem, byte234) == 9824 && offsetof(DbRaceResultsItem, value235) == 9826 &&
              offsetof(DbRaceResultsItem, byte237) == 9828);

// ---- entry functions ----
// A race room in a lobby: 3 at once (nothing posted) when not online; then the result or a code.
int DbRequestRace(uint32_t lobbyId, uint8_t flagB, uint8_t flagC, uint32_t valueD, uint32_t valueE,
                  DbStatusWord* status);
// Joining a race: the result, or the refusal's code (15, 26, 39, 40, 41, 42, 44, else 3).
int DbRaceJoin(uint32_t raceId, uint32_t value, uint8_t byteA, uint8_t byteB, DbStatusWord* status);
// The 70-byte race set-up record (copied): the result, 39 for an unknown race, else 3.
int DbSendRaceSetup(const uint8_t record[kDbRaceSetupSize], DbStatusWord* status);
// A car's result. The data (the travel map, `length` bytes) is copied; with a length of 0 the
// message ends in one zero byte. 3 when not online or when the data cannot fit in a message.
int DbSendRaceResults(uint32_t personaId, uint32_t raceId, int32_t finalTime, int32_t speed100, int32_t average,
                      int32_t elapsed, uint32_t checkFlags, int32_t length, const uint8_t* data);
int DbLeaveRace(uint32_t raceId);                          // 1 posted, 3 not online
int DbRaceNotice335(uint32_t raceId);                      // timed out
int DbRaceNotice427(uint32_t raceId, uint32_t personaId);  // fouled
int DbRaceAgain(uint32_t raceId);
// Message 229: its value and further fields, of which only the value is sent. 3 not online, 5 no memory.
int DbRaceMsg229(uint32_t value, const uint8_t fields[20]);
int DbPitKeepAlive(uint32_t raceId);  // sent whatever the mode

// Free a result block; a status code is ignored.
void DbFreeRaceRequest(intptr_t result);
void DbFreeRaceJoin(intptr_t result);
void DbFreeRaceSetupResult(intptr_t result);

// ---- the sends themselves, without an event ----
int DbSendRaceRequestNow(uint32_t lobbyId, uint8_t flagB, uint8_t flagC, uint32_t valueD, uint32_t valueE,
                         DbStatusWord* status);
int DbSendRaceJoinNow(uint32_t raceId, uint32_t value, uint8_t byteA, uint8_t byteB, DbStatusWord* status);
int DbSendRaceSetupNow(const uint8_t record[kDbRaceSetupSize], DbStatusWord* status);
int DbSendLeaveRaceNow(uint32_t raceId);
int DbSendRaceNotice335Now(uint32_t raceId);
int DbSendRaceNotice427Now(uint32_t raceId, uint32_t personaId);
int DbSendRaceAgainNow(uint32_t raceId);
int DbSendRaceMsg229Now(uint32_t value);
// Turns a received 237 (at least 238 bytes) into the pushed item, part records filled. False
// when the payload is too short.
bool DbConvertRaceResults(const uint8_t* payload, uint32_t length, DbRaceResultsItem* item);

// Message-table handlers.
int DbOnRaceRequest(DbEvent* event);  // 230
int DbOnRaceRequestReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 230, 223
int DbOnRaceJoin(DbEvent* event);     // 218
int DbOnRaceJoinReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 218, 224
int DbOnRaceSetup(DbEvent* event);    // 232
int DbOnRaceSetupReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 232, 233
int DbOnRaceResults(DbEvent* event);  // 234
int DbOnRaceResultsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // ignores any answer
int DbOnLeaveRace(DbEvent* event);      // 235
int DbOnRaceNotice335(DbEvent* event);  // 335
int DbOnRaceNotice427(DbEvent* event);  // 427
int DbOnRaceAgain(DbEvent* event);      // 336
int DbOnRaceMsg229(DbEvent* event);     // 229
int DbOnPitKeepAlive(DbEvent* event);   // 448
int DbOnRaceResultsPush(KMessage* msg, int msgId, int flag, uint8_t* payload);  // 237
