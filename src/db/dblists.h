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

// Lists of other modules that come in packets of the same kind, with their own layout.
struct DbListPacketLayout {
  uint32_t countAt;    // 16-bit entry count
  uint32_t moreAt;     // 8-bit flag, not 0 while more packets follow
  uint32_t entriesAt;  // the entries run from here to the payload's end at most
  uint32_t entrySize;
  // The room the first packet makes (count, more follow); null: its count, doubled while more follow.
  uint32_t (*firstCapacity)(uint32_t count, bool more);
};
// A list result with room for `capacity` entries (none yet when 0); null without pool memory.
DbListResult* DbNewListResult(uint32_t capacity, uint32_t entrySize);
void DbFreeListResult(intptr_t list);  // a status code is ignored
// The reply handler's work for one packet: the list pending with the request (its context, or a new
// one) takes the packet's entries; the request stays pending while more follow; the last packet
// writes the list, a refusal or a packet that claims more than it carries writes 3.
int DbListPacketReply(KMessage* msg, int flag, const uint8_t* payload, const DbListPacketLayout& layout);

// Message-table handlers.
int DbOnGetLobbyList(DbEvent* event);
int DbOnGetSponsorCarList(DbEvent* event);
int DbOnGetUrlTable(DbEvent* event);
int DbOnLobbyListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnSponsorCarListReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnUrlTableReply(KMessage* msg, int msgId, int flag, uint8_t* payload);
int DbOnServerNotice(KMessage* msg, int msgId, int flag, uint8_t* payload);
