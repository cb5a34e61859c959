// The results of a race: a record per racer built from the car table when the race is over,
// completed with times for the cars that did not finish, sorted and ranked, with the drag
// contest's rounds and the local drag record kept; online, the database server's official results
// and club and team tables, pushed as messages 237, 319 and 443, fill the same records, and 225
// cancels the race. The results screens read everything through the lookups here. Main thread
// only: the pushed items are delivered by the in-race interface's tick.
#pragma once
#include <cstdint>

#include "race/cardata.h"

struct tPlayerSlot;
struct DbAsyncDelivery;

constexpr int kResultsGroups = 2;
constexpr int kResultsPerGroup = 12;
constexpr int kContestRoundsMax = 8;
constexpr int kClubStandingsMax = 10;
constexpr int kTeamRowsMax = 4;
constexpr int kClubNamesMax = 5;

// Finish state of a racer whose official result the server has not sent yet.
constexpr int32_t kFinishAwaitingServer = 11;
// Server result flags.
enum : uint16_t { kServerFouled = 0x80, kServerOutOfTime = 0x100 };

struct Results_tRecord {
  int32_t carIndex;
  int32_t carFlags;
  Race_tCarData data;  // position and finishState are rewritten here
  const tPlayerSlot* playerSlot;
  uint8_t serverResult;  // 1 once the server's result for the racer arrived
  int32_t serverPosition;
  int32_t serverTime;   // ticks; 0 did not finish
  int32_t serverTime2;  // best lap or elapsed time
  int32_t serverTopSpeed;
  int32_t serverAvgSpeed;
  int32_t serverValue;  // never negative
  int32_t serverLevel;  // when nonzero, serverLevelBytes hold its four bytes
  int32_t serverWord1, serverWord2, serverWord3;
  uint8_t serverLevelBytes[4];
  int32_t serverTextId;
  uint16_t serverFlags;
  char serverText[64];
};

struct Results_tGroup {
  int32_t count;
  int16_t order[kResultsPerGroup];  // of the last sort; -1 none
  Results_tRecord records[kResultsPerGroup];
};
extern Results_tGroup gResults[kResultsGroups];

struct Results_tRound {
  int32_t winner;      // car index
  int32_t winnerTime;  // result time
  int32_t winnerElapsed;
  int32_t loserElapsed;
};

struct Results_tClubRow {
  int32_t row;  // 1..10
  char name[31];
  int32_t values[4];
};
struct Results_tTeamRow {
  int32_t id;
  int32_t values[2];
  uint8_t bytes[20];
  char name[33];
};
struct Results_tClubName {
  int32_t id;
  char name[33];
};
// What the server sent beside the racers' records.
struct Results_tServer {
  uint8_t contestFlags;  // bit 0 the local side won the contest
  uint8_t present;       // any of 237, 319, 443 arrived
  uint8_t clubResults;
  int32_t clubCount;
  Results_tClubRow clubs[kClubStandingsMax];
  Results_tClubRow clubHeader;  // its row is the header value + 1
  int32_t teamCount;
  Results_tTeamRow teams[kTeamRowsMax];
  int32_t clubNameCount;
  Results_tClubName clubNames[kClubNamesMax];
};
extern Results_tServer gResultsServer;

// The sort keys.
enum : int {
  kResultsByTime = 0,
  kResultsByPosition = 1,
  kResultsByTopSpeed = 3,
  kResultsByWord74 = 4,
  kResultsByWord73 = 5,
  kResultsByWord76 = 6,
  kResultsByName = 7,
  kResultsByBestLap = 8,
  kResultsByAverageSpeed = 9,
  kResultsByServerValue = 10,
  kResultsByClub = 11,
};
// Filter bits of Results_Find.
enum : int {
  kResultsSkipComputer = 0x01,  // car flags bit 1
  kResultsSkipPerson = 0x02,    // car flags bit 2
  kResultsOnlyComputer = 0x04,
  kResultsOnlyPerson = 0x08,
  kResultsOnlyState = 0x10,
  kResultsSkipState = 0x20,
  kResultsOnlyPersona = 0x40,
  kResultsSkipPersona = 0x80,
};

// Builds the records once the race is over; false when, offline, a racer left the race. The
// player options are written either way.
bool Results_Fill();
void Results_Sort(int group, int key, bool descending);
// The n-th record (from 0) of the last sort that passes the filter; null when there is none.
Results_tRecord* Results_Find(int group, int n, int filter, int32_t value);
// The same under a sort of its own; the group's order is put back afterwards.
Results_tRecord* Results_FindSorted(int group, int n, int key, bool descending, int filter, int32_t value);
Results_tRecord* Results_FindByCarIndex(int group, int32_t carIndex);
Results_tRecord* Results_FindByPersona(int group, uint32_t personaId);
// `out` holds at least 32 characters (a slot's name); 64 for the place and the speed.
void Results_PlayerName(const Results_tRecord* record, char* out);
void Results_PlaceText(const Results_tRecord* record, char* out);
void Results_SpeedText(const Results_tRecord* record, char* out);

int Results_ContestRounds();
int32_t Results_ContestWinner(int n);
int32_t Results_ContestTime(int n);
void Results_ContestTimes(int n, int32_t* winnerElapsed, int32_t* loserElapsed);
// Some car has won more rounds than the rounds over the cars of the race. A race without a
// contest is decided by itself.
bool Results_ContestDecided();
int Results_TeamIndex(int32_t id);  // -1 none
// A bit of the server's contest flags; false until server results are present.
bool Results_ServerFlag(int bit);

// The server's pushed messages for the race.
enum : uint16_t { kMsgRaceCancelled = 225, kMsgRaceResults = 237, kMsgClubStandings = 319, kMsgTeams = 443 };

// The callback of the four messages: 237, 319 and 443 are taken once the results are on show
// (until then they wait in the queue), each then marks the server's results present and asks the
// interface to refill its panel; 225 cancels the race from race tick 640 on. Each item is read
// within its length.
void Results_OnServerMessages(DbAsyncDelivery* delivery);

// The in-race interface of an online race: clears the server's data and subscribes the handlers
// of 237, 319, 443 and 225; the teardown takes back all but 225's.
void Results_SubscribeServer();
void Results_UnsubscribeServer();
// Race set-up: no rounds and no team tables.
void Results_ClearContest();
