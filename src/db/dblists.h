// Lists that the server sends in several packets (lobbies, sponsored cars, web addresses) and its
// chat notice. Each list request answers its status word with a list result or a status code.
#pragma once
#include <cstdint>

#include "db/dbevent.h"
#include "db/dbmem.h"

// The list result. The status word holds the header's address; its first word is its own block.
struct DbListResult {
  DbMemHandle* own;
  uint32_t count;
  void* entries;
  uint32_t capacity;
  DbMemHandle* entriesHandle;
};

// The sponsored-car list's variant, with a spare word after its own block.
struct DbSponsorListResult {
  DbMemHandle* own;
  uint32_t spare;
  uint32_t count;
  void* entries;
  uint32_t capacity;
  DbMemHandle* entriesHandle;
};

constexpr uint32_t kDbLobbyEntrySize = 537;
constexpr uint32_t kDbSponsorCarEntrySize = 8;
constexpr uint32_t kDbUrlEntrySize = 516;
// A list packet's payload: 16-bit id, 16-bit entry count, 8-bit "more follow", then the entries.
constexpr uint32_t kDbListPacketHeader = 5;
constexpr uint32_t kDbListRequestSize = 10;

// Entry functions: set *status to 2 and post the request; the word ends with the list or a code.
int DbGetLobbyList(DbStatusWord* status);
// A non-zero `refuse` answers 3 at once and posts nothing.
int DbGetSponsorCarList(DbStatusWord* status, int refuse);
int DbGetUrlTable(DbStatusWord* status);
// Free a list result; a status code is ignored.
void DbFreeLobbyList(intptr_t list);
void DbFreeSponsorCarList(intptr_t list);
void DbFreeUrlTable(intptr_t list);

// Message-table handlers.
int DbOnGetLobbyList(DbEvent* event);
int DbOnGetSponsorCarList(DbEvent* event);
int DbOnGetUrlTable(DbEvent* event);
int DbOnLobbyListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnSponsorCarListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnUrlTableReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnServerNotice(KMessage* msg, int msgId, int flag, uint8_t* payload);
