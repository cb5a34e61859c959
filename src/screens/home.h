// The home page: the persona's name, rank and progress, the active car and its performance, the
// race history's sums, the city's figures, the racers of each kind of race, the buttons into the
// rest of the game, and, when the page is first laid out, the mayor's letter and the paychecks.
// Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "gui/gstring.h"
#include "gui/gui.h"

constexpr uint32_t kHomePaycheckSize = 52;
constexpr int kHomeRankCount = 8;
constexpr uint32_t kHomeWordsSize = 116;  // the longest amount in words is 115 characters

// Kinds of paycheck.
enum : uint16_t {
  kPayWeeklySalary = 1,
  kPayRankBonus = 2,
  kPayStarterCash = 3,
  kPayTopDog = 4,
  kPayTurf = 5,
  kPayOpenTrial = 6,
};

// One paycheck as the database server sends it (52 bytes, little-endian), read field by field.
struct HomePaycheck {
  uint32_t id = 0;
  uint32_t amount = 0;
  uint16_t kind = 0;
  // Weekly salary only.
  uint32_t captainBonus = 0, officerBonus = 0, recruited = 0, members = 0, salaryLevel = 0, baseSalary = 0;
  int16_t year = 0;
  uint16_t month = 0, day = 0;
  uint16_t lobbyId = 0;  // winnings only: where the money was won
};
HomePaycheck Home_ReadPaycheck(const uint8_t record[kHomePaycheckSize]);

// The amount in words, each word followed by a blank ("One Thousand Two hundred Thirty Four "),
// empty for 0. One buffer of the page that the next call overwrites.
const char* Home_AmountInWords(uint32_t amount);
// "%d-%b-%Y" as the C locale writes it ("07-Mar-2026"); a month outside 1 to 12 reads "???".
GString Home_ChequeDate(int16_t year, uint16_t month, uint16_t day);

// The rank's banner and gradient colours (ARGB); the rank is held to 0..7.
uint32_t Home_BannerColour(int32_t rank);
uint32_t Home_GradientColour(int32_t rank);
int32_t Home_ClampRank(int32_t rank);

// What the paycheck run calls of the database layer and the audio; tests fill it differently. An
// empty entry takes the real service.
struct tHomeServices {
  int (*takeMayorLetter)(int clear);
  int (*takePaycheck)(int clear);
  int (*getPaychecks)(DbStatusWord* status);  // a DbListResult of 52-byte records, or a status code
  void (*freePaychecks)(intptr_t result);
  int (*cashPaycheck)(uint32_t id, DbStatusWord* status);
  int (*playFeSound)(int sound, int volume);
  void (*blinkCash)();
};
void Home_SetServices(const tHomeServices* services);  // null restores the real ones

// The handlers the page's description binds by name.
int Home_OnMayorsLetter(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_FactAndFigures(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Name(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Rank(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Pop_RACES_SIM_STREET(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Pop_RACES_SIM_PRO(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Pop_RACES_SIM_DRAG(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Pop_RACES_SIM_TIMETRIAL(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Pop_RACES_ARC_TIMETRIAL(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Jump_RACES_SIM_STREET(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Jump_RACES_SIM_PRO(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Jump_RACES_SIM_DRAG(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Jump_RACES_SIM_TIMETRIAL(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Jump_RACES_ARC_TIMETRIAL(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_ShardName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_PointsToLevel(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_PointsToRank(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_NumCars(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_NumParts(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_CarAuctions(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_MyAuctions(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_CarSales(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Garage(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Workshop(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_DetailShop(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_ShowRoom(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Catalog(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_PartsAuction(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_CarName(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_CarPerformance(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_RaceHistory(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_TintBanner(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_TintGradient(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_RankBar(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_RankAdvBanner(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Logo(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_JoinSim(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_Population(GUI* widget, int32_t type, GEventParam a, GEventParam b);
int Home_TestDrive(GUI* widget, int32_t type, GEventParam a, GEventParam b);
