// What the race tells the database server about itself while it runs: each car's result (234),
// the player leaving the race (235), running out of time (335) and a drag foul (427). Nothing
// answers them; outside the online mode nothing is sent and the entries answer 3.
#pragma once
#include <cstdint>

#include "db/dbevent.h"

// A car's result. The data (the travel map, `length` bytes) is copied; with a length of 0 the
// message ends in one zero byte.
int DbSendRaceResults(uint32_t personaId, uint32_t raceId, int32_t finalTime, int32_t speed100, int32_t average,
                      int32_t elapsed, uint32_t checkFlags, int32_t length, const uint8_t* data);
int DbLeaveRace(uint32_t raceId);
int DbRaceNotice335(uint32_t raceId);                      // timed out
int DbRaceNotice427(uint32_t raceId, uint32_t personaId);  // fouled

// Payload sizes.
constexpr int kDbRaceResultsHeader = 30;
constexpr int kDbRaceNoticeSize = 10;

// Message-table handlers.
int DbOnRaceResults(DbEvent* event);  // 234
int DbOnRaceResultsReply(KMessage* msg, int msgId, int flag, uint8_t* payload);  // ignores any answer
int DbOnLeaveRace(DbEvent* event);      // 235
int DbOnRaceNotice335(DbEvent* event);  // 335
int DbOnRaceNotice427(DbEvent* event);  // 427
