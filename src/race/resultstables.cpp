// The results overlay's tables: what each list box shows of the result records, row by row.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commlib/bytes.h"
#include "frontend/fetext.h"
#include "gui/glistbox.h"
#include "online/gameserver.h"
#include "race/hudopts.h"
#include "race/racerules.h"
#include "race/results.h"
#include "race/resultsui.h"
#include "race/simgui.h"
#include "race/timing.h"
#include "shell/gmesetup.h"
#include "shell/textsys.h"

namespace {

constexpr int kTxtPlace = 222;
constexpr int kTxt60ft = 508, kTxt330ft = 509, kTxt0to60drag = 510, kTxt18mile = 511, kTxt1000ft = 512;
constexpr int kTxtElapsed = 513, kTxtReaction = 507, kTxtHandicap = 514, kTextTotalTime = 213;
constexpr int kTextFirst1 = 2035;
constexpr float kMetresPerFoot = 0.3048f;

// Unit setting 1 means metric; any other value is treated as imperial.
bool Metric() { return gGameOptions.hud.units == 1; }
// Without a rules object every query answers 0, so the columns and rows that depend on a rule stay
// off.
int32_t Ask(int32_t query) { return gRaceRules ? gRaceRules->Query(query, nullptr) : 0; }
bool Withheld() { return SimGUI_ResultsFailed() || SimGUI_ResultsCheat(); }
std::string Text(int id) { return TextSys_Get(id); }
std::string Unit() { return Text(Metric() ? 1613 : 1614); }

// The server's figure replaces the locally measured one as soon as the racer's result has arrived.
// The switch is made per record, so one table can mix official and local times. BestLap, TopSpeed
// and AverageSpeed below choose in the same way.
int32_t RaceTime(const Results_tRecord& r) { return r.serverResult ? r.serverTime : Race_GetFinalTime(&r.data); }
int32_t BestLap(const Results_tRecord& r) { return r.serverResult ? r.serverTime2 : r.data.bestLap; }
float TopSpeed(const Results_tRecord& r) {
  return r.serverResult ? static_cast<float>(r.serverTopSpeed) : r.data.topSpeed;
}
float AverageSpeed(const Results_tRecord& r) {
  return r.serverResult ? static_cast<float>(r.serverAvgSpeed) : r.data.averageSpeed;
}
// A record without a player slot has a dial-in of 0, so a non-negative elapsed time can never
// count as quicker than it.
int32_t DialIn(const Results_tRecord& r) { return r.playerSlot ? r.playerSlot->handicap : 0; }
// Counted from the moment the car left the line, not from the start signal. With startTime 100,
// lineTime 140 and finishTime 900, the elapsed time is 760 and the reaction, worked out
// separately, is 40.
int32_t Elapsed(const Results_tRecord& r) { return r.data.finishTime - r.data.lineTime; }
bool Finished(const Results_tRecord& r) { return r.data.finishState == kFinishDone; }
// Wider than Finished: only racers who left or fouled are excluded, so a record in some other
// unfinished state still gets its values in the drag table.
bool Ranked(const Results_tRecord& r) {
  return r.data.finishState != kFinishLeft && r.data.finishState != kFinishFouled;
}

// A speed cut to whole metres per second first, as the race table shows it.
std::string WholeSpeed(float speed) { return SimGUI_SpeedText(std::trunc(speed), false, false); }

// The format must take exactly one int. The result is cut to 31 characters if it would be longer.
std::string Number(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The records of the group's current order, a state-11 record included.
template <typename Visit>
void EachSorted(Visit visit) {
  for (int n = 0; n < kResultsPerGroup; ++n) {
    Results_tRecord* r = Results_Find(0, n, 0, 0);
    if (!r) break;
    visit(*r, n);
  }
}

// The race room's view of a racer: listed (and flagged there) or gone.
uint32_t RoomColour(const Results_tRecord& r) {
  if (!r.playerSlot) return 0;
  cTQN_User user;
  return Online_RaceRoomServer()->userList.FindCopy(r.playerSlot->personaId, &user) ? kCellGreen : kCellFaded;
}

// The time-trial entry's columns: name, rank, the two times and the two speeds.
void TrialRow(GListBox* list, int row, const Results_tTrialEntry& e) {
  char name[34];
  std::snprintf(name, sizeof name, "%s", e.name);
  SimGUI_SetCell(list, row, 0, std::string(name).substr(0, 15));
  SimGUI_SetCell(list, row, 1, Number("%d", e.rank));
  SimGUI_SetCell(list, row, 2, SimGUI_Time(e.time));
  SimGUI_SetCell(list, row, 3, SimGUI_Time(e.time2));
  SimGUI_SetCell(list, row, 4, SimGUI_SpeedText(e.speed, false, false));
  SimGUI_SetCell(list, row, 5, SimGUI_SpeedText(e.speed2, false, false));
}

// A club of the race as the summary reads it: the five best times ride in the row's 20 bytes.
struct Club {
  std::string name;
  int32_t turfRank, average;
  int32_t best[5];
};

// Gathers the clubs that can be shown from the pushed team rows, keeping their order. A row with
// id 0 or with no name to be found is dropped, so the result may be shorter than teamCount, and
// the summary's layout goes by the shortened count.
std::vector<Club> Clubs() {
  std::vector<Club> clubs;
  const Results_tServer& s = gResultsServer;
  // The count comes from a server message, so it is capped by the size of the array before it is
  // used as a bound.
  for (int i = 0; i < std::min(s.teamCount, kTeamRowsMax); ++i) {
    const Results_tTeamRow& t = s.teams[i];
    // strnlen keeps the read inside the array even when the name fills it without a terminator.
    std::string name(t.name, strnlen(t.name, sizeof t.name));
    // The separate club name list is searched by id only when the team row carries no name itself;
    // the loop ends as soon as a name is found.
    for (int c = 0; name.empty() && c < std::min(s.clubNameCount, kClubNamesMax); ++c)
      if (s.clubNames[c].id == t.id) name.assign(s.clubNames[c].name, strnlen(s.clubNames[c].name, 33));
    if (t.id == 0 || name.empty()) continue;
    Club club{name, t.values[0], t.values[1], {}};
    // Each time is four little-endian bytes: k = 0 reads bytes 0 to 3 and k = 4 reads bytes 16 to
    // 19, the last of the 20.
    for (int k = 0; k < 5; ++k) club.best[k] = static_cast<int32_t>(commlib::LoadLE32(t.bytes + 4 * k));
    clubs.push_back(club);
  }
  return clubs;
}

}  // namespace

uint32_t SimGUI_FillRaceTable(GListBox* list) {
  list->RemoveAll();
  if (Withheld()) return 0;
  struct Order {
    int key;
    bool descending;
  };
  const int column = gSimSortColumn;
  // Times sort ascending and speeds and winnings descending, so the best comes first in each case.
  // Column 1, and any column not named here, falls back to finishing position.
  const Order order = column == 0   ? Order{kResultsByName, false}
                      : column == 2 ? Order{kResultsByTime, false}
                      : column == 3 ? Order{kResultsByBestLap, false}
                      : column == 4 ? Order{kResultsByTopSpeed, true}
                      : column == 5 ? Order{kResultsByAverageSpeed, true}
                      : column == 6 ? Order{kResultsByServerValue, true}
                                    : Order{kResultsByPosition, false};
  // The sort rewrites the group's shared order, which EachSorted reads next. The order stays in
  // force afterwards, so a later Results_Find elsewhere sees it too.
  Results_Sort(0, order.key, order.descending);
  // Colours show who is still in the race room, which means something only online and with more
  // than one racer.
  const bool colours = GmeSetup_IsOnline() && gResults[0].count > 1;
  if (colours) SimGUI_UseColours(list);
  int row = 1;
  EachSorted([&](const Results_tRecord& r, int) {
    // Returning before the row counter moves on leaves no gap for a racer whose result is still
    // awaited.
    if (r.data.finishState == kFinishAwaitingServer) return;
    SimGUI_SetCell(list, row, 0, SimGUI_Name(&r), colours ? RoomColour(r) : 0);
    SimGUI_SetCell(list, row, 1, SimGUI_PlaceText(&r));
    // A racer who did not finish still gets a name and place, but the time and speed cells stay
    // blank.
    if (Finished(r)) {
      SimGUI_SetCell(list, row, 2, SimGUI_Time(RaceTime(r)));
      SimGUI_SetCell(list, row, 3, SimGUI_Time(BestLap(r)));
      SimGUI_SetCell(list, row, 4, WholeSpeed(TopSpeed(r)));
      SimGUI_SetCell(list, row, 5, WholeSpeed(AverageSpeed(r)));
      // Winnings need all three: an official result, an amount above zero and a rule set that
      // reports sim results.
      if (r.serverResult && r.serverValue > 0 && Ask(kRqSimResults)) SimGUI_SetCell(list, row, 6, Number("$%d", r.serverValue));
    }
    ++row;
  });
  return 0;
}

uint32_t SimGUI_FillDragTable(GListBox* list) {
  list->RemoveAll();
  if (Withheld()) return 0;
  // This choice selects between two layouts: five rows without dial-ins, or the full list of
  // splits with them.
  const bool dialIns = Ask(kRqShowHandicap) != 0;
  if (dialIns) SimGUI_UseColours(list);
  const bool imperial = !Metric();
  const std::string unit = Unit();
  for (int n = 0; n < 2; ++n) {
    const Results_tRecord* r = Results_Find(0, n, 0, 0);
    if (!r || r->data.finishState == kFinishAwaitingServer) continue;
    // The column follows the car index, not the sort order, so a racer stays in the same column
    // however the records were last sorted.
    const int column = r->carIndex == 0 ? 1 : 2;
    if (GUI* header = list->GetHeaderWidget(column)) header->SetText(GString(SimGUI_Name(r).c_str()));
    const bool values = Ranked(*r);
    const int32_t elapsed = Elapsed(*r);
    const int32_t reaction = r->data.lineTime - r->data.startTime;
    // A run quicker than the driver's own dial-in. With a dial-in of 800 and an elapsed time of
    // 760 both cells turn yellow; an equal time does not count.
    const bool brokeOut = dialIns && elapsed < DialIn(*r);
    // When write is false the value cell is left blank, which is how racers who left or fouled
    // appear without numbers.
    auto put = [&](int row, const std::string& label, bool write, const std::string& value, uint32_t colour = 0) {
      if (n == 0) SimGUI_SetCell(list, row, 0, label);
      if (write) SimGUI_SetCell(list, row, column, value, colour);
    };
    put(0, Text(kTxtPlace), true, SimGUI_PlaceText(r));
    const std::string quarter = "1/4 mile " + unit;
    if (!dialIns) {
      put(1, quarter, values, SimGUI_SpeedText(r->data.finishSpeed, true, false));
      put(2, Text(kTxtElapsed), values, SimGUI_Time(elapsed));
      // A start before the signal makes the reaction negative; the size alone is shown here, while
      // the dial-in layout also marks it yellow.
      put(3, Text(kTxtReaction), values, SimGUI_Time(std::abs(reaction)));
      put(4, Text(kTextTotalTime), values, SimGUI_Time(RaceTime(*r)));
      continue;
    }
    // The distance splits are stored on the race clock, so lineTime is taken off to count them
    // from the car's own departure, as Elapsed does.
    put(1, Text(kTxt60ft), values, SimGUI_Time(r->data.time60ft - r->data.lineTime));
    put(2, Text(kTxt330ft), values, SimGUI_Time(r->data.time330ft - r->data.lineTime));
    if (imperial) put(3, Text(kTxt0to60drag), values, SimGUI_Time(std::abs(r->data.to60mph)));
    // The 0 to 60 row exists only in imperial units, so the rows after it move up by one in
    // metric. The dial-in, at a + 4, is row 8 in imperial and row 7 in metric, and the total time
    // ends the table at row 12 or 11.
    const int a = imperial ? 4 : 3;
    put(a, Text(kTxt18mile), values, SimGUI_Time(r->data.timeEighth - r->data.lineTime));
    put(a + 1, Text(kTxt18mile) + " " + unit, values, SimGUI_SpeedText(r->data.speedEighth, true, false));
    put(a + 2, Text(kTxt1000ft), values, SimGUI_Time(r->data.time1000ft - r->data.lineTime));
    put(a + 3, quarter, values, SimGUI_SpeedText(r->data.finishSpeed, true, false));
    put(a + 4, "Dial-in Time", values, SimGUI_Time(DialIn(*r)), brokeOut ? kCellYellow : 0);
    put(a + 5, Text(kTxtElapsed), values, SimGUI_Time(elapsed), brokeOut ? kCellYellow : 0);
    put(a + 6, Text(kTxtReaction), values, SimGUI_Time(std::abs(reaction)), reaction < 0 ? kCellYellow : 0);
    // Depends on the handicap itself rather than on the finish state, so it is shown even for a
    // racer who fouled, and is blank when there is none.
    put(a + 7, Text(kTxtHandicap), r->data.handicap > 0, SimGUI_Time(r->data.handicap));
    put(a + 8, Text(kTextTotalTime), values, SimGUI_Time(RaceTime(*r)));
  }
  return 0;
}

uint32_t SimGUI_FillPerformanceTable(GListBox* list) {
  list->RemoveAll();
  // Takes the first record of the current order, so with several racers the last sort decides
  // whose figures are shown.
  const Results_tRecord* r = Results_Find(0, 0, 0, 0);
  if (!r || r->data.finishState == kFinishAwaitingServer) return 0;
  const Race_tCarData& d = r->data;
  const bool metric = Metric();
  // Zero stands for a test that was not completed: the label is written but its value stays blank.
  // The sign is dropped before display. The speed and braking helpers follow the same rule.
  auto time = [&](int row, int metricLabel, int imperialLabel, int32_t metricValue, int32_t imperialValue) {
    SimGUI_SetCell(list, row, 0, Text(metric ? metricLabel : imperialLabel));
    const int32_t v = std::abs(metric ? metricValue : imperialValue);
    if (v != 0) SimGUI_SetCell(list, row, 1, SimGUI_Time(v));
  };
  auto speed = [&](int row, const std::string& label, float value, bool unit) {
    SimGUI_SetCell(list, row, 0, label);
    if (value != 0.0f) SimGUI_SetCell(list, row, 1, SimGUI_SpeedText(std::fabs(value), true, unit));
  };
  time(0, 2498, 2499, d.to100kmh, d.to60mph);
  time(1, 2500, 2501, d.to160kmh, d.to100mph);
  time(2, 2502, 2503, d.m200, d.eighthMile);
  speed(3, Text(metric ? 2504 : 2505), d.speedEighth, true);
  // A drag race fills rows 5 to 9 with its own figures and returns, leaving row 4 empty; the
  // longer distance, braking and lap rows below are for other races.
  if (gDragRace) {
    speed(5, "1/4 mile " + Unit(), d.finishSpeed, false);
    SimGUI_SetCell(list, 6, 0, "Dial-in Time");
    if (DialIn(*r)) SimGUI_SetCell(list, 6, 1, SimGUI_Time(DialIn(*r)));
    auto plain = [&](int row, int label, int32_t value) {
      SimGUI_SetCell(list, row, 0, Text(label));
      if (value != 0) SimGUI_SetCell(list, row, 1, SimGUI_Time(value));
    };
    plain(7, kTxtElapsed, Elapsed(*r));
    plain(8, kTxtReaction, d.lineTime - d.startTime);
    plain(9, kTextTotalTime, RaceTime(*r));
    return 0;
  }
  time(4, 2506, 2507, d.m400, d.quarterMile);
  speed(5, Text(metric ? 2508 : 2509), d.finishSpeed, true);
  // The braking tests measure feet; the metric rows show metres.
  auto braking = [&](int row, int metricLabel, int imperialLabel, float metricFeet, float imperialFeet) {
    SimGUI_SetCell(list, row, 0, Text(metric ? metricLabel : imperialLabel));
    const float feet = std::fabs(metric ? metricFeet : imperialFeet);
    if (feet == 0.0f) return;
    char text[32];
    if (metric) std::snprintf(text, sizeof text, "%.1f m", feet * kMetresPerFoot);
    else std::snprintf(text, sizeof text, "%.1f ft", feet);
    SimGUI_SetCell(list, row, 1, text);
  };
  braking(6, 2510, 2511, d.braking[0].result[1], d.braking[0].result[0]);
  braking(7, 2512, 2513, d.braking[1].result[1], d.braking[1].result[0]);
  SimGUI_SetCell(list, 8, 0, Text(2514));
  if (BestLap(*r) != 0) SimGUI_SetCell(list, 8, 1, SimGUI_Time(std::abs(BestLap(*r))));
  // Falls back to the first lap's top speed while the overall one is still zero. This reads the
  // local car data, not the server's figure.
  const float top = std::fabs(d.topSpeed) != 0.0f ? std::fabs(d.topSpeed) : std::fabs(d.lapTopSpeed[0]);
  SimGUI_SetCell(list, 9, 0, Text(2515));
  if (top > 0.0f) SimGUI_SetCell(list, 9, 1, SimGUI_SpeedText(top, true, true));
  return 0;
}

// Writes the player's own time-trial outcome as lines of text and returns flags describing it.
// Nothing is written or flagged until the server's result for the local racer has arrived, since
// the comparisons rest on official times.
uint32_t SimGUI_FillTrialSummary(GListBox* list) {
  list->RemoveAll();
  if (SimGUI_WithheldRows(list)) return 0;
  const Results_tRecord* r = SimGUI_LocalRecord();
  if (!r || !r->serverResult) return 0;
  uint32_t flags = 0;
  const int state = r->data.finishState;
  if (state == kFinishLeft) {
    SimGUI_SetCell(list, 0, 0, Text(2102));
    flags |= kResultAborted;
  } else if (state == kFinishFouled) {
    SimGUI_SetCell(list, 0, 0, Text(515));
    flags |= kResultFouled;
  } else if (state == kFinishDone) {
    const int32_t q = gResultsTrial.qualifyingTime;
    const int32_t t = RaceTime(*r);
    const int32_t b = gResultsTrial.own.time;
    const int32_t k = gResultsTrial.own.rank;
    SimGUI_SetCell(list, 0, 0, "Time To Qualify: " + SimGUI_Time(q));
    std::string line = " Your Time: " + SimGUI_Time(t);
    // The server's best time equals this run's time exactly when this run is the best. The rank is
    // looked at only inside this branch, so an older best that ranks high brings no
    // congratulations for a slower run.
    if (t == b) {
      line += "  PERSONAL BEST!  ";
      flags |= kResultPersonalBest;
      // Rank praise also needs a qualifying time. With q = 5000, t = b = 4800 and rank 3, the line
      // gets the top ten text; at rank 12 it stops at the personal best.
      if (t <= q && k == 1) {
        line += std::string("CONGRATULATIONS! ") + "You have the best time!";
        flags |= kResultBestOfAll | kResultPersonalBest | kResultRecord;
      } else if (t <= q && k >= 1 && k <= 10) {
        line += std::string("CONGRATULATIONS! ") + "You have a top ten time.";
        flags |= kResultTopTen | kResultPersonalBest | kResultRecord;
      }
    }
    SimGUI_SetCell(list, 1, 0, line);
    // A time equal to the limit qualifies. With q = 5000, a time of 4800 is 200 under and 5100 is
    // 100 over; subtracting in the matching order keeps the shown difference from going negative.
    if (t <= q) {
      SimGUI_SetCell(list, 2, 0, "Under Time: " + SimGUI_Time(q - t) + "  Qualified!");
      flags |= kResultQualified;
    } else {
      SimGUI_SetCell(list, 2, 0, " Over Time: " + SimGUI_Time(t - q) + "  Did not qualify.");
      flags |= kResultNotQualified;
    }
    int row = 3;
    // An older best is shown only when it exists and differs from this run. It takes row 3 and
    // pushes the awards to row 4; otherwise the awards use row 3.
    if (b != 0 && b != t) SimGUI_SetCell(list, row++, 0, "Your Best Time: " + SimGUI_Time(b));
    std::string awards;
    if (r->serverLevel > 0) {
      awards += Number("Points Awarded: %d  ", r->serverLevel);
      flags |= kResultPoints;
    }
    if (r->serverValue != 0) {
      awards += std::string("Your Winnings: ") + FeFormatMoney(r->serverValue, 1).GetText();
      flags |= kResultWinnings;
    }
    SimGUI_SetCell(list, row, 0, awards);
  }
  // Bits 2 to 6 of the server flags travel in bits 26 to 30 of the result, so 0x04 becomes
  // 0x04000000. The mask drops the fouled bit 0x80 and the out-of-time bit 0x100.
  return flags | ((uint32_t{r->serverFlags} & 0x7Cu) << 24);
}

uint32_t SimGUI_FillLeaderBoard(GListBox* list) {
  list->RemoveAll();
  const Results_tTrial& trial = gResultsTrial;
  // A negative count means the number is not known, so all ten slots are tried and the empty ones
  // are passed over by their zero time.
  const int count = trial.count < 0 ? 10 : std::min(trial.count, 10);
  bool listed = false;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    const Results_tTrialEntry& e = trial.leaders[i];
    if (e.time == 0) continue;
    // The row is the leader's slot, so an empty slot leaves a blank row and the later leaders keep
    // their places.
    TrialRow(list, i, e);
    last = i;
    // Matching by name as well as by rank matters because the own row below is added only for
    // ranks above 10: a player already on the board under the same name must not appear twice.
    if (trial.own.rank != 0 && (trial.own.rank == i + 1 || !std::strncmp(trial.own.name, e.name, 33))) listed = true;
  }
  if (trial.count == 0 && trial.received) SimGUI_SetCell(list, 0, 0, "no leaders");
  const Results_tTrialEntry& own = trial.own;
  // The player's own row is added only for a qualifying time ranked outside the top ten. It goes
  // right below the last leader, or in row 1 when no leader was listed, leaving row 0 for the "no
  // leaders" text.
  if (own.time != 0 && own.time <= trial.qualifyingTime && !listed && own.rank > 10)
    TrialRow(list, last < 0 ? 1 : last + 1, own);
  return 0;
}

uint32_t SimGUI_FillRoundWinners(GListBox* list) {
  list->RemoveAll();
  if (Withheld()) return 0;
  for (int i = 0; i < Results_ContestRounds(); ++i) {
    // The round labels are consecutive texts, so round 0 uses 2035 and round 2 uses 2037.
    SimGUI_SetCell(list, i, 0, Text(kTextFirst1 + i));
    SimGUI_SetCell(list, i, 1, SimGUI_Name(Results_FindByCarIndex(0, Results_ContestWinner(i))));
    SimGUI_SetCell(list, i, 2, SimGUI_Time(Results_ContestTime(i)));
  }
  return 0;
}

uint32_t SimGUI_FillClubSummary(GListBox* list) {
  SimGUI_UseColours(list);
  list->RemoveAll();
  if (SimGUI_WithheldRows(list)) return 0;
  const std::vector<Club> clubs = Clubs();
  const size_t count = clubs.size();
  // The clubs are spread by their number: two clubs start at row 2 and fill rows 2 to 5, while
  // three are separated by a blank row and use 0-1, 3-4 and 6-7. One club or four run on from row
  // 0 without gaps.
  int row = count == 2 ? 2 : 0;
  for (size_t i = 0; i < count; ++i) {
    const Club& c = clubs[i];
    if (count == 3 && i > 0) ++row;
    // Turf rank and club average are shown only for a club with five times. With one time missing,
    // that time and the rank both read "none" and the average is left out.
    const bool allFive = std::all_of(std::begin(c.best), std::end(c.best), [](int32_t t) { return t != 0; });
    std::string line = "TURF RANK = ";
    line += allFive && c.turfRank != 0 ? Number("%d", c.turfRank) : std::string("none");
    line += "; BEST FIVE = ";
    for (int k = 0; k < 5; ++k) {
      if (k) line += ", ";
      line += c.best[k] ? SimGUI_Time(c.best[k]) : std::string("none");
    }
    if (allFive && c.average != 0) line += "; CLUB AVG = " + SimGUI_Time(c.average);
    SimGUI_SetCell(list, row++, 0, c.name, kCellYellow);
    SimGUI_SetCell(list, row++, 0, line);
  }
  return 0;
}

uint32_t SimGUI_FillClubRaceTable(GListBox* list) {
  list->RemoveAll();
  if (Withheld()) return 0;
  const int column = gSimSortColumn;
  // The same gSimSortColumn drives SimGUI_FillRaceTable, but the columns differ: 4 means club here
  // and top speed there. Every key sorts ascending, and column 0 or an unlisted one sorts by name.
  const int key = column == 1   ? kResultsByPosition
                  : column == 2 ? kResultsByTime
                  : column == 3 ? kResultsByBestLap
                  : column == 4 ? kResultsByClub
                                : kResultsByName;
  Results_Sort(0, key, false);
  int row = 0;
  EachSorted([&](const Results_tRecord& r, int) {
    if (r.data.finishState == kFinishAwaitingServer) return;
    SimGUI_SetCell(list, row, 0, SimGUI_Name(&r));
    SimGUI_SetCell(list, row, 1, SimGUI_PlaceText(&r));
    if (Finished(r)) {
      SimGUI_SetCell(list, row, 2, SimGUI_Time(RaceTime(r)));
      SimGUI_SetCell(list, row, 3, SimGUI_Time(BestLap(r)));
    }
    // Column 4, the player's club, stays empty: the player slots carry no club yet.
    ++row;
  });
  return 0;
}

uint32_t SimGUI_FillClubStandings(GListBox* list) {
  list->RemoveAll();
  const Results_tServer& s = gResultsServer;
  for (int i = 0; i < std::min(s.clubCount, kClubStandingsMax); ++i) {
    const Results_tClubRow& c = s.clubs[i];
    // The place is the row's position in the server's list. It is written before the name check,
    // so an unnamed entry keeps its numbered row with the rest blank.
    SimGUI_SetCell(list, i, 0, Number(" %d", i + 1));
    if (!c.name[0]) continue;
    SimGUI_SetCell(list, i, 1, std::string(c.name, strnlen(c.name, sizeof c.name)));
    SimGUI_SetCell(list, i, 2, SimGUI_Time(c.values[0]));
  }
  return 0;
}
