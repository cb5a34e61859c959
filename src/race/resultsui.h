// The results screens over the replay of the race just run: the overlay's named texts, lists and
// buttons filled from the result records, the result flags they gather for the race-result speech,
// and the tables (race, drag, performance, time trial, leader board, rounds, clubs). Every fill
// rebuilds each element from the records; only the sort column survives from one fill to the next.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

class GUI;
class GListBox;
struct Results_tRecord;

// Result flags: what the overlay said, as the speech reads it.
enum : uint32_t {
  kResultFirst = 0x1,
  kResultSecond = 0x2,
  kResultThird = 0x4,
  kResultLast = 0x8,
  kResultRecord = 0x10,
  kResultAborted = 0x20,
  kResultQualified = 0x40,
  kResultNotQualified = 0x80,
  kResultPersonalBest = 0x100,
  kResultTopTen = 0x200,
  kResultBestOfAll = 0x400,
  kResultPoints = 0x800,
  kResultWinnings = 0x1000,
  kResultWonCar = 0x2000,
  kResultPart = 0x4000,
  kResultLevel = 0x8000,
  kResultRank = 0x10000,
  kResultPointsLost = 0x20000,
  kResultBonus = 0x40000,
  kResultOverallWinner = 0x80000,
  kResultOtherWinner = 0x100000,
  kResultFouled = 0x1000000,
  kResultLostCar = 0x2000000,
};

// Server award flags of a record.
enum : uint16_t { kAwardWonCar = 0x0001, kAwardLostCar = 0x0002, kAwardBonus = 0x0200, kAwardCash = 0x1000 };

// The cell colours of the coloured lists (a cell's colour rides in its item's data word).
constexpr uint32_t kCellYellow = 0xFFFFFF00u, kCellGreen = 0xFF00FF00u, kCellFaded = 0xBFFFFFFFu;

// The time-trial standings the server sends: up to ten leaders and the local player's own entry.
struct Results_tTrialEntry {
  int32_t rank;
  char name[33];
  int32_t time, time2;
  float speed, speed2;
};
struct Results_tTrial {
  int32_t qualifyingTime;  // 1/64 s; 0 none
  uint8_t received;        // the leader board arrived
  int32_t count;
  Results_tTrialEntry leaders[10];
  Results_tTrialEntry own;
};
extern Results_tTrial gResultsTrial;

// Where the fill's flags go when it asks for speech (the race-result speech unless a test listens).
using tResultSpeech = int (*)(uint32_t flags);
extern tResultSpeech gSimResultSpeech;

// The results' two withheld states: the server could not record the scores, or withholds them for
// a cheat investigation (the server's contest flags, bits 1 and 2).
bool SimGUI_ResultsFailed();
bool SimGUI_ResultsCheat();

// The local player's record: the first in the last sorted order with the local car's index.
Results_tRecord* SimGUI_LocalRecord();
// A speed in metres per second as the player reads it ("%3.0f" or "%5.2f"), with its unit text.
std::string SimGUI_SpeedText(float speed, bool decimals, bool withUnit);
// The ordinal place text, or the aborted or disqualified text by the finish state.
std::string SimGUI_PlaceText(const Results_tRecord* record);

// The tables; each takes its list box and answers the result flags it gathered.
uint32_t SimGUI_FillRaceTable(GListBox* list);
uint32_t SimGUI_FillDragTable(GListBox* list);
uint32_t SimGUI_FillPerformanceTable(GListBox* list);
uint32_t SimGUI_FillTrialSummary(GListBox* list);
uint32_t SimGUI_FillLeaderBoard(GListBox* list);
uint32_t SimGUI_FillRoundWinners(GListBox* list);
uint32_t SimGUI_FillClubSummary(GListBox* list);
uint32_t SimGUI_FillClubRaceTable(GListBox* list);
uint32_t SimGUI_FillClubStandings(GListBox* list);

// Helpers the tables share with the overlay's fill.
void SimGUI_SetCell(GListBox* list, int row, int column, const std::string& text, uint32_t colour = 0);
void SimGUI_UseColours(GListBox* list);
std::string SimGUI_Time(int32_t ticks);
std::string SimGUI_Name(const Results_tRecord* record);
// The fixed rows of the two withheld states (three for a failed recording, two for a cheat);
// false when neither holds.
bool SimGUI_WithheldRows(GListBox* list);
