/*
 * Keeps the results of a race and answers who came where, in what order, and who leads a drag
 * contest. Results_Fill copies the racers into group 0; offline it places them at once and books
 * the contest round, online it marks them as waiting until the server's messages fill them in.
 * Records stay where they are: sorting rearranges only the index list `order`, which Results_Find
 * walks up to the first -1. Contest rounds live outside the groups and carry over from race to
 * race. Server items are read at fixed offsets after a length test.
 */
#include "race/results.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "cars/carload.h"
#include "cars/cars.h"
#include "commlib/bytes.h"
#include "db/dbasync.h"
#include "commlib/kmessage.h"
#include "race/interim.h"
#include "race/racerules.h"
#include "race/simgui.h"
#include "race/timing.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "shell/textsys.h"

Results_tGroup gResults[kResultsGroups];
Results_tServer gResultsServer;

namespace {

// Rounds of the drag contest, kept across races until ContestRound finds the contest decided or
// Results_ClearContest is called; only the first gRoundCount entries count.
Results_tRound gRounds[kContestRoundsMax];
int gRoundCount = 0;

// Takes the place of a time of 0, which means none, so that a racer without a time sorts behind
// the others instead of first.
constexpr int32_t kNoTime = 999999;

int32_t FinalTime(const Results_tRecord& r) {
  const int32_t t = r.serverResult ? r.serverTime : Race_GetFinalTime(&r.data);
  return t ? t : kNoTime;
}
int32_t Position(const Results_tRecord& r) { return r.serverResult ? r.serverPosition : r.data.position; }
// Once a server result is in, serverTime2 serves as the best lap; ReadEntry stores the entry's
// second time there.
int32_t BestLap(const Results_tRecord& r) {
  const int32_t t = r.serverResult ? r.serverTime2 : r.data.bestLap;
  return t ? t : kNoTime;
}
int32_t TopSpeed(const Results_tRecord& r) {
  return r.serverResult ? r.serverTopSpeed : static_cast<int32_t>(r.data.topSpeed);
}
int32_t AverageSpeed(const Results_tRecord& r) {
  return r.serverResult ? r.serverAvgSpeed : static_cast<int32_t>(r.data.averageSpeed);
}
const char* Name(const Results_tRecord& r) { return r.playerSlot ? r.playerSlot->name : ""; }
uint32_t Persona(const Results_tRecord& r) { return r.playerSlot ? r.playerSlot->personaId : 0; }
// The player's club. The participant slots carry none yet, so every racer counts as clubless.
const char* Club(const Results_tRecord&) { return nullptr; }

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
// The difference is taken in 64 bits, since two int32 values far apart would overflow and swap the
// order.
int Compare(int32_t a, int32_t b) { return Sign(static_cast<int64_t>(a) - b); }

// A negative result puts `a` first. A tie falls through to the final time, and so does
// kResultsByTime, which has no case of its own.
int CompareBy(int key, const Results_tRecord& a, const Results_tRecord& b) {
  int c = 0;
  switch (key) {
    case kResultsByPosition: c = Compare(Position(a), Position(b)); break;
    case kResultsByTopSpeed: c = Compare(TopSpeed(a), TopSpeed(b)); break;
    case kResultsByWord74: c = Compare(a.data.driverWords[2], b.data.driverWords[2]); break;
    case kResultsByWord73: c = Compare(a.data.driverWords[1], b.data.driverWords[1]); break;
    case kResultsByWord76: {
      const bool ha = a.data.driverWords[4] != 0, hb = b.data.driverWords[4] != 0;
      // Records with the word set come first. Among those without it the larger driverWords[2]
      // leads, hence the swapped arguments; two that have it tie and go by time.
      if (ha != hb) c = ha ? -1 : 1;
      else if (!ha) c = Compare(b.data.driverWords[2], a.data.driverWords[2]);
      break;
    }
    case kResultsByName: c = Sign(strcasecmp(Name(a), Name(b))); break;
    case kResultsByBestLap: c = Compare(BestLap(a), BestLap(b)); break;
    case kResultsByAverageSpeed: c = Compare(AverageSpeed(a), AverageSpeed(b)); break;
    case kResultsByServerValue:
      c = Compare(a.serverResult ? a.serverValue : 0, b.serverResult ? b.serverValue : 0);
      break;
    case kResultsByClub: {
      const char *ca = Club(a), *cb = Club(b);
      if (!ca != !cb) c = ca ? -1 : 1;
      else if (ca) c = Sign(strcasecmp(ca, cb));
      break;
    }
    default: break;
  }
  return c ? c : Compare(FinalTime(a), FinalTime(b));
}

bool ValidGroup(int group) { return group >= 0 && group < kResultsGroups; }

// Every filter bit given must agree. The state and persona tests share the one `value`, so a call
// can use only one of these two kinds sensibly.
bool Passes(const Results_tRecord& r, int filter, int32_t value) {
  const uint32_t flags = static_cast<uint32_t>(r.carFlags);
  if ((filter & kResultsSkipComputer) && (flags & 0x2)) return false;
  if ((filter & kResultsSkipPerson) && (flags & 0x4)) return false;
  if ((filter & kResultsOnlyComputer) && !(flags & 0x2)) return false;
  if ((filter & kResultsOnlyPerson) && !(flags & 0x4)) return false;
  if ((filter & kResultsOnlyState) && r.data.finishState != value) return false;
  if ((filter & kResultsSkipState) && r.data.finishState == value) return false;
  if ((filter & kResultsOnlyPersona) && Persona(r) != static_cast<uint32_t>(value)) return false;
  if ((filter & kResultsSkipPersona) && Persona(r) == static_cast<uint32_t>(value)) return false;
  return true;
}

// The server's results and tables (the records are copied afresh after it).
void ClearServer() { gResultsServer = Results_tServer{}; }

// Empties every group but fills only group 0. The race data is copied, so later changes of place
// or state stay in the record, while playerSlot still points at the player's own slot. Each record
// is reset first, which drops the server values of the last race.
void CopyRacers() {
  for (Results_tGroup& g : gResults) {
    g.count = 0;
    std::fill(std::begin(g.order), std::end(g.order), int16_t{-1});
  }
  Results_tGroup& g = gResults[0];
  for (int i = 0; i < gRaceCars.count && g.count < kResultsPerGroup; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!car || !(car->carFlags & kCarRacer)) continue;
    Results_tRecord& r = g.records[g.count++];
    r = Results_tRecord{};
    r.carIndex = car->carIndex;
    r.carFlags = static_cast<int32_t>(car->carFlags);
    r.data = car->raceData;
    r.playerSlot = car->playerSlot;
  }
}

int32_t Elapsed(const Race_tCarData& d) { return d.finishTime - d.lineTime; }
int32_t DialIn(const Results_tRecord& r) { return r.playerSlot ? r.playerSlot->handicap : 0; }

// The record's local-car test: the set-up's own car.
bool IsLocal(const Results_tRecord& r) { return static_cast<uint32_t>(r.carIndex) == GmeSetup_Get32(kRsOwnCar); }

// `n` is a place in the current order, not a record number, and must be below the count: past it
// the entry is -1.
Results_tRecord& At(int n) { return gResults[0].records[gResults[0].order[n]]; }

// Writes the positions 1, 2, ... in the order given and makes it the group's order.
void Rank(std::vector<int16_t>& order) {
  Results_tGroup& g = gResults[0];
  for (size_t i = 0; i < order.size(); ++i) {
    g.order[i] = order[i];
    g.records[order[i]].data.position = static_cast<int32_t>(i + 1);
  }
}

// A drag race against a computer driver: a foul loses, else the further break-out under the
// dial-in loses.
void PlaceDrag() {
  Results_tGroup& g = gResults[0];
  if (g.count < 2) return;
  std::vector<int16_t> order(g.order, g.order + g.count);
  const auto fouled = [&](int n) { return g.records[order[n]].data.finishState == kFinishFouled; };
  // Looks for the first fouled racer and the first clean one. If none fouled, or all did, no such
  // pair is found and the margins below decide.
  for (int n = 0; n < g.count; ++n) {
    if (!fouled(n)) continue;
    for (int m = 0; m < g.count; ++m) {
      if (fouled(m)) continue;
      // The clean one first, the fouled one second, the rest as they were.
      const int16_t clean = order[m], foul = order[n];
      order.erase(std::remove_if(order.begin(), order.end(), [&](int16_t i) { return i == clean || i == foul; }),
                  order.end());
      order.insert(order.begin(), {clean, foul});
      Rank(order);
      return;
    }
  }
  Race_tCarData& r = g.records[order[0]].data;
  Race_tCarData& s = g.records[order[1]].data;
  // Only a finished run has an elapsed time to hold against its dial-in.
  const auto margin = [](const Race_tCarData& d, int32_t dialIn) {
    return d.finishState == kFinishDone ? Elapsed(d) - dialIn : 0;
  };
  const int32_t mr = margin(r, DialIn(g.records[order[0]])), ms = margin(s, DialIn(g.records[order[1]]));
  // A negative margin is a run quicker than its dial-in; it is marked in foulFlags even when the
  // places do not change.
  if (mr < 0) r.foulFlags |= 1;
  if (ms < 0) s.foulFlags |= 1;
  // The leader drops back when it alone broke out or did so by more: margins of -10 and -4 swap,
  // -4 and -10 do not.
  if (mr < 0 && (ms >= 0 || mr < ms)) std::swap(order[0], order[1]);
  Rank(order);
}

int WinsOf(int32_t carIndex) {
  int wins = 0;
  for (int i = 0; i < gRoundCount; ++i) wins += gRounds[i].winner == carIndex;
  return wins;
}

// The number of wins a racer must exceed, not reach: 3 rounds between 2 cars give 1, so the second
// win decides. Counting at least one car avoids a division by zero.
int RoundsToWin() {
  const int cars = std::max(gResults[0].count, 1);
  return static_cast<int>(GmeSetup_Get32(kRsRounds)) / cars;
}

bool SomeoneWon() {
  for (int i = 0; i < gRoundCount; ++i)
    if (WinsOf(gRounds[i].winner) > RoundsToWin()) return true;
  return false;
}

void AddRound(const Results_tRound& round) {
  if (gRoundCount < kContestRoundsMax) gRounds[gRoundCount++] = round;
}

// Reads the positions, so it must run after the ranking. It books nothing when no contest is set,
// when the winner did not finish, or when both finished in the same time.
void ContestRound() {
  const Results_tGroup& g = gResults[0];
  if (static_cast<int32_t>(GmeSetup_Get32(kRsRounds)) <= 0 || g.count < 2) return;
  if (SomeoneWon()) gRoundCount = 0;  // a new contest
  const Results_tRecord* w = nullptr;
  const Results_tRecord* l = nullptr;
  for (int i = 0; i < g.count; ++i) (g.records[i].data.position == 1 ? w : l) = &g.records[i];
  if (!w || !l || w->data.finishState != kFinishDone) return;
  if (l->data.finishState == kFinishDone && Race_GetFinalTime(&w->data) == Race_GetFinalTime(&l->data)) return;
  if (l->data.finishState == kFinishLeft) {
    // An opponent who left gives the contest away: the winner gets all the rounds still lacking.
    // With 3 rounds, 2 cars and no win so far that is 1 + 1 - 0 = 2 rounds. The wins are counted
    // once, before the first round is added.
    for (int n = RoundsToWin() + 1 - WinsOf(w->carIndex); n > 0; --n)
      AddRound({w->carIndex, Race_GetResultTime(&w->data), 0, 0});
    return;
  }
  AddRound({w->carIndex, Race_GetResultTime(&w->data), Elapsed(w->data), Elapsed(l->data)});
}

void DragRecord() {
  for (int i = 0; i < gResults[0].count; ++i) {
    const Results_tRecord& r = gResults[0].records[i];
    // A run that did not finish has no elapsed time to keep.
    if (!IsLocal(r) || r.data.finishState != kFinishDone || Elapsed(r.data) <= 0) continue;
    const tCarRef car = r.playerSlot ? r.playerSlot->car : GmeSetup_ActiveCar();
    float dialIn = 0, best = 0;
    GmeSetup_LoadDragRecord(car, &dialIn, &best);
    // Elapsed counts in 64ths, so 640 becomes 10.0. A best of zero or less means no record yet,
    // and this run replaces it.
    const float x = static_cast<float>(Elapsed(r.data)) / 64.0f;
    if (best <= 0 || best > x) {
      best = x;
      GmeSetup_SaveDragRecord(car, &dialIn, &best);
    }
  }
}

// Places the racers through `rank`: finished ones by their result time, states not listed below at
// kNoTime, the listed states above it. The stable sort keeps the time order among equal ranks. The
// drag steps come last and in this order, since PlaceDrag changes the positions that ContestRound
// reads.
void FillOffline() {
  Results_Sort(0, kResultsByTime, false);
  Results_Sort(1, kResultsByTime, false);
  Results_tGroup& g = gResults[0];
  int32_t b = 0;
  for (int n = 0; n < g.count; ++n)
    if (At(n).data.finishState != kFinishNotRacing) {
      b = Race_GetResultTime(&At(n).data);
      break;
    }
  // The racers without a time of their own come after the winner's, in this order of states.
  std::vector<int32_t> rank(static_cast<size_t>(g.count), 0);
  for (int n = 0; n < g.count; ++n)
    rank[static_cast<size_t>(g.order[n])] =
        At(n).data.finishState == kFinishDone ? Race_GetResultTime(&At(n).data) : kNoTime;
  int32_t next = b;
  for (const int32_t state : std::initializer_list<int32_t>{kFinishNotRacing, kFinishAwaitingServer, 4, kFinishLeft})
    for (int n = 0; n < g.count; ++n)
      if (At(n).data.finishState == state) {
        // Each gets a final time one higher than the last: with b = 5000, two racers who left get
        // 5001 and 5002, and ranks 1005000 and 1005001. The order list is not sorted again
        // meanwhile, so At(n) stays steady.
        Race_SetFinalTime(&At(n).data, ++next);
        rank[static_cast<size_t>(g.order[n])] = kNoTime + next;
      }
  std::vector<int16_t> order(g.order, g.order + g.count);
  std::stable_sort(order.begin(), order.end(),
                   [&](int16_t x, int16_t y) { return rank[static_cast<size_t>(x)] < rank[static_cast<size_t>(y)]; });
  Rank(order);

  if (!GmeSetup_IsDragRace()) return;
  bool computer = false;
  for (int i = 0; i < g.count; ++i) computer = computer || !(g.records[i].carFlags & kCarPerson);
  if (computer) PlaceDrag();
  ContestRound();
  DragRecord();
}

}  // namespace

bool Results_Fill() {
  ClearServer();
  const bool online = GmeSetup_IsOnline();
  CopyRacers();
  if (!online) {
    FillOffline();
  } else {
    Results_Sort(0, kResultsByTime, false);
    Results_Sort(1, kResultsByTime, false);
    for (int i = 0; i < gResults[0].count; ++i) {
      Results_tRecord& r = gResults[0].records[i];
      // Online the states are put on hold until ReadEntry sets them; only the local car's own
      // leaving is kept.
      if (!(IsLocal(r) && r.data.finishState == kFinishLeft)) r.data.finishState = kFinishAwaitingServer;
    }
  }
  const bool someoneLeft = !online && Results_FindSorted(0, 0, kResultsByTime, false, kResultsOnlyState, kFinishLeft);
  GmeSetup_WriteOptionsFile();
  return !someoneLeft;
}

void Results_Sort(int group, int key, bool descending) {
  if (!ValidGroup(group)) return;
  Results_tGroup& g = gResults[group];
  const int count = std::clamp(g.count, 0, kResultsPerGroup);
  int16_t order[kResultsPerGroup];
  for (int i = 0; i < count; ++i) order[i] = static_cast<int16_t>(i);
  // The sort is stable, so full ties keep record order in both directions. Descending reverses the
  // final-time tie-break too, which puts the slower of two equals first.
  std::stable_sort(order, order + count, [&](int16_t a, int16_t b) {
    const int c = CompareBy(key, g.records[a], g.records[b]);
    return descending ? c > 0 : c < 0;
  });
  std::fill(std::begin(g.order), std::end(g.order), int16_t{-1});
  std::copy(order, order + count, g.order);
}

Results_tRecord* Results_Find(int group, int n, int filter, int32_t value) {
  // The order has 12 entries: n = 12 would read past it.
  if (!ValidGroup(group) || n < 0 || n >= kResultsPerGroup) return nullptr;
  Results_tGroup& g = gResults[group];
  for (int i = 0; i < kResultsPerGroup && g.order[i] >= 0; ++i) {
    Results_tRecord& r = g.records[g.order[i]];
    // Only a passing record counts `n` down, because the decrement stands behind the test; n = 0
    // gives the first match.
    if (Passes(r, filter, value) && n-- == 0) return &r;
  }
  return nullptr;
}

// Borrows the group's order list for its own sort and puts the old one back. The result points
// into `records`, which sorting does not move, so it stays valid afterwards.
Results_tRecord* Results_FindSorted(int group, int n, int key, bool descending, int filter, int32_t value) {
  if (!ValidGroup(group)) return nullptr;
  int16_t saved[kResultsPerGroup];
  std::copy(std::begin(gResults[group].order), std::end(gResults[group].order), saved);
  Results_Sort(group, key, descending);
  Results_tRecord* r = Results_Find(group, n, filter, value);
  std::copy(saved, saved + kResultsPerGroup, gResults[group].order);
  return r;
}

Results_tRecord* Results_FindByCarIndex(int group, int32_t carIndex) {
  if (!ValidGroup(group)) return nullptr;
  for (int i = 0; i < gResults[group].count; ++i)
    if (gResults[group].records[i].carIndex == carIndex) return &gResults[group].records[i];
  return nullptr;
}

Results_tRecord* Results_FindByPersona(int group, uint32_t personaId) {
  if (!ValidGroup(group)) return nullptr;
  for (int i = 0; i < gResults[group].count; ++i)
    if (Persona(gResults[group].records[i]) == personaId) return &gResults[group].records[i];
  return nullptr;
}

void Results_PlayerName(const Results_tRecord* record, char* out) {
  out[0] = 0;
  if (record && record->playerSlot) {
    // The whole field is copied and then terminated, as the name may fill it to the last byte;
    // `out` needs one byte more than the field.
    std::memcpy(out, record->playerSlot->name, sizeof record->playerSlot->name);
    out[sizeof record->playerSlot->name] = 0;
  }
}

void Results_PlaceText(const Results_tRecord* record, char* out) {
  out[0] = 0;
  if (!record) return;
  const char* text = TextSys_GetText(2034 + Position(*record));
  if (text) std::snprintf(out, 64, "%s", text);
}

void Results_SpeedText(const Results_tRecord* record, char* out) {
  out[0] = 0;
  if (!record) return;
  const float speed = record->serverResult ? static_cast<float>(record->serverTopSpeed) : record->data.topSpeed;
  if (!(speed > 1.0f)) return;
  const bool metric = gGameOptions.hud.units != 0;
  const char* unit = TextSys_GetText(metric ? 2149 : 2148);
  // The factors turn metres per second into km/h or mph: 50 becomes 180.00 with metric units.
  // `out` must hold 64 bytes.
  std::snprintf(out, 64, "%5.2f %s", speed * (metric ? 3.6f : 2.23699f), unit ? unit : "");
}

int Results_ContestRounds() { return gRoundCount; }
int32_t Results_ContestWinner(int n) { return n >= 0 && n < gRoundCount ? gRounds[n].winner : -1; }
int32_t Results_ContestTime(int n) { return n >= 0 && n < gRoundCount ? gRounds[n].winnerTime : 0; }
void Results_ContestTimes(int n, int32_t* winnerElapsed, int32_t* loserElapsed) {
  const bool ok = n >= 0 && n < gRoundCount;
  if (winnerElapsed) *winnerElapsed = ok ? gRounds[n].winnerElapsed : 0;
  if (loserElapsed) *loserElapsed = ok ? gRounds[n].loserElapsed : 0;
}

bool Results_ContestDecided() {
  if (static_cast<int32_t>(GmeSetup_Get32(kRsRounds)) <= 0) return true;
  return SomeoneWon();
}

int Results_TeamIndex(int32_t id) {
  for (int i = 0; i < gResultsServer.teamCount; ++i)
    if (gResultsServer.teams[i].id == id) return i;
  return -1;
}

bool Results_ServerFlag(int bit) {
  return gResultsServer.present && bit >= 0 && bit < 8 && ((gResultsServer.contestFlags >> bit) & 1);
}

void Results_ClearContest() {
  gRoundCount = 0;
  gResultsServer.teamCount = 0;
  gResultsServer.clubNameCount = 0;
  std::memset(gResultsServer.teams, 0, sizeof gResultsServer.teams);
  std::memset(gResultsServer.clubNames, 0, sizeof gResultsServer.clubNames);
}

// ---- the server's messages ----

namespace {

// Reads an item within its length: a field past the end reads as absent.
struct Item {
  const uint8_t* p;
  uint32_t length;
  // Written as a subtraction because at + size could wrap round in 32 bits and pass. U32 and U16
  // do not check, so a caller must ask Has first.
  bool Has(uint32_t at, uint32_t size) const { return at <= length && size <= length - at; }
  uint32_t U32(uint32_t at) const { return commlib::LoadLE32(p + at); }
  uint16_t U16(uint32_t at) const { return commlib::LoadLE16(p + at); }
  // Up to `max` characters of the text at `at`, never past the item, always terminated.
  void Text(uint32_t at, uint32_t max, char* out) const {
    uint32_t n = 0;
    while (n < max && at + n < length && p[at + n]) ++n;
    std::memcpy(out, p + at, n);
    out[n] = 0;
  }
};

// Six entries of 1636 bytes from offset 8 end at 9824, where the round number stands.
constexpr uint32_t kEntrySize = 1636;
constexpr uint32_t kEntriesAt = 8;
constexpr int kEntriesMax = 6;
constexpr uint32_t kRoundAt = 9824, kRoundMaskAt = 9826, kContestFlagsAt = 9828;
constexpr uint32_t kEntryTextAt = 424;

bool ResultsShown() { return Replay_WasOnline() != 0; }

template <typename Handle>
void EachItem(DbAsyncDelivery* d, uint16_t id, bool needsShown, Handle handle) {
  for (uint32_t i = 0; i < d->count; ++i) {
    DbAsyncItem& item = d->items[i];
    if (!item.msg || !item.payload) continue;
    const Item it{item.payload, item.msg->Len()};
    if (!it.Has(0, 2) || it.U16(0) != id) continue;
    // Results wait in the queue until the results are on show.
    if (needsShown && !ResultsShown()) continue;
    // Marked before the handler runs, so an item it rejects, such as a result for another race, is
    // used up as well.
    item.consumed = 1;
    if (handle(it) && needsShown) {
      gResultsServer.present = 1;
      SimGUI_PostRaceEvent(kRaceEventRefreshResults);
    }
  }
}

// Finds the record by persona, so the entries need not follow record order; the place is the
// entry's number in the item. An unknown persona is skipped, yet its place stays used. OnResults
// has tested the full entry length, so the reads here need no test of their own.
void ReadEntry(const Item& it, uint32_t at, int place) {
  Results_tRecord* r = Results_FindByPersona(0, it.U32(at));
  if (!r) return;
  const int32_t final = static_cast<int32_t>(it.U32(at + 4));
  const int32_t second = static_cast<int32_t>(it.U32(at + 8));
  r->serverTopSpeed = it.U16(at + 12);
  r->serverAvgSpeed = it.U16(at + 14);
  r->serverLevel = static_cast<int16_t>(it.U16(at + 16));
  r->serverWord1 = it.U16(at + 18);
  r->serverWord2 = it.U16(at + 20);
  r->serverWord3 = it.U16(at + 22);
  r->serverLevelBytes[0] = it.p[at + 24];
  r->serverLevelBytes[2] = it.p[at + 25];
  r->serverTextId = static_cast<int32_t>(it.U32(at + 26));
  r->serverValue = std::max(static_cast<int32_t>(it.U32(at + 30)), 0);
  r->serverLevelBytes[1] = it.p[at + 34];
  r->serverLevelBytes[3] = it.p[at + 35];
  r->serverFlags = it.U16(at + 36);
  r->serverText[0] = 0;
  if (r->serverTextId) it.Text(at + kEntryTextAt, sizeof r->serverText - 1, r->serverText);
  r->serverTime2 = second;
  const bool drag = GmeSetup_IsDragRace();
  // A final time of zero means no finish: the flags then give the state and serverResult is not
  // set, so getters such as FinalTime go on with the local data unless an earlier item set it.
  if (final) {
    r->serverResult = 1;
    r->serverPosition = r->data.position = place;
    r->data.finishState = kFinishDone;
    r->serverTime = final;
    Race_SetFinalTime(&r->data, final);
    if (drag) Race_SetDragServerTimes(&r->data, final, second);
  } else if (drag && (r->serverFlags & kServerFouled)) {
    r->data.finishState = kFinishFouled;
  } else if (r->serverFlags & kServerOutOfTime) {
    r->data.finishState = kFinishOutOfTime;
  } else {
    r->data.finishState = kFinishLeft;
  }
}

bool OnResults(const Item& it) {
  if (!it.Has(4, 4) || it.U32(4) != static_cast<uint32_t>(GmeSetup_RaceId())) return false;
  // The item has room for 6 entries whatever the group holds.
  const int entries = std::min(gResults[0].count, kEntriesMax);
  for (int i = 0; i < entries; ++i) {
    const uint32_t at = kEntriesAt + static_cast<uint32_t>(i) * kEntrySize;
    if (!it.Has(at, kEntrySize)) break;
    ReadEntry(it, at, i + 1);
  }
  // The flags byte is the last of the three fields, so one test covers the round number and the
  // mask too. An item that ends before it still counts for its entries.
  if (!it.Has(kContestFlagsAt, 1)) return true;
  const int n = it.p[kRoundAt];
  const uint16_t mask = it.U16(kRoundMaskAt);
  gResultsServer.contestFlags = it.p[kContestFlagsAt];
  if (n > 0 && n <= kContestRoundsMax && GmeSetup_IsDragRace()) {
    const Results_tRecord* first = nullptr;
    const Results_tRecord* other = nullptr;
    for (int i = 0; i < gResults[0].count; ++i) {
      const Results_tRecord& r = gResults[0].records[i];
      (r.data.position == 1 && !first ? first : other) = &r;
    }
    if (first && other) {
      const Results_tRecord* local = IsLocal(*first) ? first : other;
      const Results_tRecord* remote = local == first ? other : first;
      // A round sent again overwrites its own slot instead of being added twice, and the server's
      // round number becomes the count.
      Results_tRound& round = gRounds[n - 1];
      // Bit n, not n - 1, belongs to round n and is set when the local car won: in round 2 a mask
      // of 4 gives it the win.
      round.winner = ((mask >> n) & 1) ? local->carIndex : remote->carIndex;
      round.winnerTime = Race_GetResultTime(&first->data);
      round.winnerElapsed = Elapsed(first->data);
      round.loserElapsed = Elapsed(other->data);
      gRoundCount = n;
    }
  }
  return true;
}


constexpr uint32_t kClubHeaderValueAt = 36, kClubRowsAt = 40, kClubRowSize = 46;
constexpr uint32_t kClubHeaderNameAt = 500, kClubHeaderValuesAt = 530;
constexpr uint32_t kClubNameSize = 30;

void ReadValues(const Item& it, uint32_t at, int32_t values[4]) {
  for (int v = 0; v < 4; ++v) values[v] = static_cast<int32_t>(it.U32(at + 4 * static_cast<uint32_t>(v)));
}

bool OnClubStandings(const Item& it) {
  Results_tServer& s = gResultsServer;
  s.clubCount = 0;
  std::memset(s.clubs, 0, sizeof s.clubs);
  s.clubHeader = Results_tClubRow{};
  s.clubResults = 1;
  // The header's row comes counted from 0 and is kept counted from 1, like the rows below.
  if (it.Has(kClubHeaderValueAt, 4)) s.clubHeader.row = static_cast<int32_t>(it.U32(kClubHeaderValueAt)) + 1;
  for (uint32_t i = 0; i < kClubStandingsMax; ++i) {
    const uint32_t at = kClubRowsAt + i * kClubRowSize;
    if (!it.Has(at, kClubRowSize)) break;
    // A first value of zero marks an unused row. Rows close up in `clubs` but keep their number:
    // if only the second is empty, the third is stored at index 1 with row 3.
    if (it.U32(at + kClubNameSize) == 0) continue;
    Results_tClubRow& row = s.clubs[s.clubCount++];
    row.row = static_cast<int32_t>(i + 1);
    it.Text(at, kClubNameSize, row.name);
    ReadValues(it, at + kClubNameSize, row.values);
  }
  // The header's name field runs into its values: only its first 30 bytes are the name.
  if (it.Has(kClubHeaderNameAt, kClubNameSize)) it.Text(kClubHeaderNameAt, kClubNameSize, s.clubHeader.name);
  if (it.Has(kClubHeaderValuesAt, 16)) ReadValues(it, kClubHeaderValuesAt, s.clubHeader.values);
  return true;
}


// Four team rows fit between 2 and 130. A club row has a 4-byte id, 32 bytes of text and one byte
// that is not read.
constexpr uint32_t kTeamsAt = 2, kTeamSize = 32, kClubNamesAt = 130, kClubNameRowSize = 37;

bool OnTeams(const Item& it) {
  Results_tServer& s = gResultsServer;
  s.teamCount = 0;
  s.clubNameCount = 0;
  std::memset(s.teams, 0, sizeof s.teams);
  std::memset(s.clubNames, 0, sizeof s.clubNames);
  for (uint32_t i = 0; i < kTeamRowsMax; ++i) {
    const uint32_t at = kTeamsAt + i * kTeamSize;
    if (!it.Has(at, kTeamSize)) break;
    // An id of zero is an empty slot. The filled ones move together, so an index into `teams` is
    // not the slot in the item; Results_TeamIndex looks rows up by id.
    if (it.U32(at) == 0) continue;
    Results_tTeamRow& row = s.teams[s.teamCount++];
    row.id = static_cast<int32_t>(it.U32(at));
    row.values[0] = static_cast<int32_t>(it.U32(at + 4));
    row.values[1] = static_cast<int32_t>(it.U32(at + 8));
    std::memcpy(row.bytes, it.p + at + 12, sizeof row.bytes);
  }
  for (uint32_t i = 0; i < kClubNamesMax; ++i) {
    const uint32_t at = kClubNamesAt + i * kClubNameRowSize;
    if (!it.Has(at, kClubNameRowSize)) break;
    if (it.U32(at) == 0) continue;
    Results_tClubName& club = s.clubNames[s.clubNameCount++];
    club.id = static_cast<int32_t>(it.U32(at));
    it.Text(at + 4, 32, club.name);
  }
  return true;
}


constexpr int32_t kCancelFromTick = 640;

// Returns false in every case, as the notice raises the alert itself and brings no result to
// refresh. One that comes before tick 640 is consumed without effect.
bool OnCancelled(const Item& it) {
  if (gRaceTicks >= kCancelFromTick && it.Has(8, 4) && it.U32(8) == static_cast<uint32_t>(GmeSetup_RaceId()))
    SimGUI_SecurityAlert();
  return false;
}


}  // namespace

// One callback serves all four messages. The flag passed to EachItem makes results wait until they
// can be shown, while a cancel notice is taken at once.
void Results_OnServerMessages(DbAsyncDelivery* delivery) {
  if (!delivery) return;
  switch (delivery->msgId) {
    case kMsgRaceResults: EachItem(delivery, kMsgRaceResults, true, OnResults); break;
    case kMsgClubStandings: EachItem(delivery, kMsgClubStandings, true, OnClubStandings); break;
    case kMsgTeams: EachItem(delivery, kMsgTeams, true, OnTeams); break;
    case kMsgRaceCancelled: EachItem(delivery, kMsgRaceCancelled, false, OnCancelled); break;
    default: break;
  }
}

void Results_SubscribeServer() {
  gResultsServer.present = 0;
  gResultsServer.contestFlags = 0;
  gResultsServer.clubResults = 0;
  for (uint32_t id : {kMsgRaceResults, kMsgClubStandings, kMsgTeams, kMsgRaceCancelled})
    DbAsyncSubscribe(id, Results_OnServerMessages);
}

void Results_UnsubscribeServer() {
  // The cancel notice stays subscribed: it can still come while the results are up.
  for (uint32_t id : {kMsgRaceResults, kMsgClubStandings, kMsgTeams}) DbAsyncUnsubscribe(id);
}
