/*
 * Runs the rules of one race, from choosing them to reporting the results. RaceRulesCreate picks a
 * rules class by race type and keeps the object in gRaceRules; the RaceRules methods here are the
 * defaults those classes inherit. RaceRules_Tick moves the object through its phases against the
 * clock gRaceTicks, and RaceRules_CarTick64 updates one car's progress, statistics and deadline.
 * The start lights are computed on demand from the same clock and each car's foul flags. Online,
 * finishes and integrity reports go to the database layer, and Race_OnlineStart blocks until its
 * report has been taken.
 */
#include "race/racerules.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

#include "audio/audiocmn.h"
#include "audio/speech.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/aislice.h"
#include "cars/interim.h"
#include "catalog/dbphysics.h"
#include "commlib/bytes.h"
#include "db/dbplayerstate.h"
#include "db/dbrace.h"
#include "host/system.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "platform/timer.h"
#include "race/interim.h"
#include "race/racetypes.h"
#include "race/sim.h"
#include "race/timing.h"
#include "render/lightfx.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "track/bwinit.h"

// Set by UpdateStart at the start tick and cleared by RaceRules_ResetForRun. While it is 0 the
// phase cannot move on to racing.
uint8_t gRaceStarted = 0;
uint8_t gDragStartArmed = 0;
// Set when the rules are created for a drag race or a drag test, and then copied to
// gRaceNoReverse.
uint8_t gDragRace = 0;

namespace {

Cars_tCar* FirstCar() { return gRaceCars.count > 0 ? gRaceCars.cars[0] : nullptr; }
bool PerCar() { return gRaceRules && gRaceRules->Query(kRqPerCarStart, nullptr); }
bool Online() { return GmeSetup_IsOnline(); }
// A car without a player slot has persona 0.
uint32_t PersonaOf(const Cars_tCar* car) {
  return car->slotIndex >= 0 ? GmeSetup_Slot(car->slotIndex).personaId : 0;
}

// The drag tree's light of one car.
bool LightOn(const Cars_tCar* car, int light) {
  const Race_tCarData& d = car->raceData;
  const int32_t s = Race_GetCarGreenTime(car);
  // A foul puts out every light but number 6. The tests before and after green both include tick
  // s: with s = 1000, an amber light and the green are both lit at tick 1000, and only the green
  // from 1001.
  const bool clean = d.foulFlags == 0;
  const bool beforeGreen = gRaceTicks <= s && clean;
  switch (light) {
    case 0: {
      // Lit from three slices before the line: with the line at slice 200, from slice 197 on.
      // There is no upper bound; passing the line does not put it out, green or a foul does.
      const int32_t line = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
      return car->roadSlice > line - 4 && beforeGreen;
    }
    case 1:
      return gDragStartArmed && beforeGreen;
    case 2:
    case 3:
    case 4:
      // Lights 2 to 4 map to treeTimes 0 to 2. Each stays lit once its time has come, until green
      // or a foul.
      return gRaceTicks >= d.treeTimes[light - 2] && beforeGreen;
    case 5:
      return gRaceTicks >= s && clean;
    case 6:
      return !clean;
    default:
      return false;
  }
}

// Waits on a status word while it reads 2 (pending), running the timer service between polls
// when on the main thread.
intptr_t WaitStatus(DbStatusWord& status) {
  // There is no timeout: the caller stays here until another thread changes the word, and then
  // gets whatever final status it holds.
  while (status.load() == DB_TASK_EXECUTING) {
    if (host::CurrentThreadId() == gMainThreadId) TIMER_service(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status.load();
}

// Allocates without throwing, so a failed allocation leaves gRaceRules null, which the tick
// functions test for. The raw operator new matches the raw operator delete in RaceRulesDestroy; a
// class with a non-trivial destructor fails to compile here.
template <typename T>
RaceRules* Make(uint8_t ranked) {
  static_assert(std::is_trivially_destructible_v<T>, "RaceRulesDestroy frees without a destructor");
  void* at = ::operator new(sizeof(T), std::nothrow);
  return at ? new (at) T(ranked) : nullptr;
}

// Needed because the RaceRulesStunt constructor is called without the ranked flag; the general
// version would pass it.
template <>
RaceRules* Make<RaceRulesStunt>(uint8_t) {
  static_assert(std::is_trivially_destructible_v<RaceRulesStunt>);
  void* at = ::operator new(sizeof(RaceRulesStunt), std::nothrow);
  return at ? new (at) RaceRulesStunt() : nullptr;
}

}  // namespace

// ---- base operations ----

void RaceRules::UpdatePhase() {
  // While the race runs, endTime is pushed ahead on each tick; once all have finished it stands
  // still and runs out. If it was last set at tick 5000 with a delay of 448, it is 5448 and the
  // race is over at tick 5449.
  if (phase == kPhaseAllFinished) {
    if (endTime < gRaceTicks) phase = kPhaseOver;
  } else if (phase != kPhaseOver) {
    endTime = gRaceTicks + GetEndDelay();
  }
}

// The tests run from the latest moment back to the earliest, so a tick matches the furthest point
// reached. If ticks are skipped, the calls in between are dropped rather than played late.
void RaceRules::UpdateStart() {
  if (gRaceStarted) return;
  Input_RecentreMouse();
  const Cars_tCar* car = FirstCar();
  const int32_t s = Race_GetCarStartTime(car);
  const int32_t countdown = Race_GetCarCountdownTime(car);
  // Remembers the stage in gSpeechCountdownStage, so that a sample plays once and not on every
  // tick of its stage.
  auto stage = [](int32_t number, int sample) {
    if (gSpeechCountdownStage == number) return;
    gSpeechCountdownStage = number;
    Speech_PlaySample(gAudioBanks[kSpeechBankRace].id, sample, 0, 127, 64, 9);
  };
  if (gRaceTicks >= s) {
    gRaceStarted = 1;
    // The "go" sample plays only if a count was under way; a start reached with no stage called
    // stays silent.
    if (gSpeechCountdownStage) {
      Speech_PlaySample(gAudioBanks[kSpeechBankRace].id, gSpeechCountdownBase + 3, 0, 127, 64, 9);
      gSpeechCountdownStage = 0;
      if (!gSpeechDJSpeaking) Speech_ResetDJ();
    }
  } else if (gRaceTicks >= Race_GetCarReadyTime(car)) {
    stage(1, gSpeechCountdownBase + 2);
  } else if (gRaceTicks >= Race_GetCarSetTime(car)) {
    stage(2, gSpeechCountdownBase + 1);
  } else if (gRaceTicks >= countdown) {
    stage(3, gSpeechCountdownBase + 0);
  } else if (gRaceTicks >= countdown - 384) {
    stage(4, 64);
  }
}

int32_t RaceRules::GetEndDelay() { return 448; }
int32_t RaceRules::GetFinishDeadline() { return 0; }

// Default answers for rules that do not override a question; an id not listed here gives 0.
int32_t RaceRules::Query(int32_t id, Cars_tCar* car) {
  switch (id) {
    case kRqStartTime:
      return 1024;
    case kRqMayReset:
    case kRqRaceAgain:
    case kRqStartLights:
    case kRqAiOpponents:
      return 1;
    case kRqOtherPlayerHere: {
      if (!Online() || gRaceCars.count < 2) return 0;
      // Without a car to exclude, two cars in an online race are enough for a yes and the room's
      // user list is not consulted.
      if (!car) return 1;
      for (int i = 0; i < gRaceCars.count; ++i) {
        const Cars_tCar* other = gRaceCars.cars[i];
        // Cars without a player slot have no persona to look up, and the asking car does not count
        // as its own company.
        if (!other || other == car || other->slotIndex < 0) continue;
        if (Online_RaceRoomServer()->room.userList.FindCopy(PersonaOf(other), nullptr)) return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

void RaceRules::CarEvent(int32_t, Cars_tCar*) {}
void RaceRules::CarStaged(Cars_tCar*) {}
// The next RaceRules_Tick only moves on to kPhaseBeforeStart, so the start is first checked on the
// tick after that.
void RaceRules::Reset() { phase = kPhaseReset; }

void RaceRules::UpdateReminder() {
  if (gReplayRace || !Query(kRqStartLights, nullptr)) return;
  const int32_t t = Race_GetCarCountdownTime(FirstCar());
  // Hides the reminder again both when the count begins and when the player turns the control tips
  // off beforehand.
  if (gRaceTicks < t && !gGameOptions.hud.bHideControlTips) {
    if (!SimGUI_IsReminderShown()) SimGUI_ShowReminder();
  } else if (SimGUI_IsReminderShown()) {
    SimGUI_HideReminder();
  }
}

// Progress comes first, so that the statistics and the deadline check see this step's values. A
// network-driven car takes the remote path only in a live race; in a replay it is handled like the
// others.
void RaceRules::CarStep64(Cars_tCar* car) {
  if ((car->carFlags & kCarNetworkDriven) && !gReplayRace) {
    CarProgressRemote(car);
  } else {
    CarProgress(car);
  }
  CarStats(car);
  CheckDeadline(car);
  CarSliceChange(car);
}

void RaceRules::EndRace(int32_t) {}
void RaceRules::CheckDeadline(Cars_tCar*) {}
void RaceRules::CarProgress(Cars_tCar*) {}
void RaceRules::CarProgressRemote(Cars_tCar*) {}
void RaceRules::CarStats(Cars_tCar* car) { Race_UpdateCarStats(car); }

// Records when and where the car last entered a new road slice. The slice is noted even for a
// finished car, but its progress and time then stay frozen.
void RaceRules::CarSliceChange(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  if (car->roadSlice == d.lastSlice) return;
  d.lastSlice = car->roadSlice;
  if (d.finishState == kFinishDone || d.finishState == 4) return;
  d.progressTime = gRaceTicks;
  d.progress = car->roadProgress;
}

void RaceRules::ReportFinish(Cars_tCar* car) {
  // Each client reports just the cars it drives itself, in live online races.
  if (!Online() || gReplayRace || (car->carFlags & kCarNetworkDriven)) return;
  // The local car's update report goes out first, and the call waits for it, so it precedes the
  // finish notice below.
  if (car == Race_LocalCar()) Race_OnlineStart(0);
  const Race_tCarData& d = car->raceData;
  const uint32_t raceId = static_cast<uint32_t>(GmeSetup_RaceId());
  switch (d.finishState) {
    case kFinishLeft:
      if (car->carFlags & kCarPerson) DbLeaveRace(raceId);
      break;
    case kFinishDone: {
      int32_t length = 0;
      const uint8_t* map = AiSlice_GetTravel(&length);
      // The finish speed is sent in hundredths, so 61.25 becomes 6125; the average speed loses its
      // fraction.
      DbSendRaceResults(PersonaOf(car), raceId, Race_GetFinalTime(&d), static_cast<int32_t>(d.finishSpeed * 100.0f),
                        static_cast<int32_t>(d.averageSpeed), d.bestLap, Cars_GetIntegrityFlags(), length, map);
      break;
    }
    case kFinishFouled:
      DbRaceNotice427(raceId, PersonaOf(car));
      break;
    case kFinishOutOfTime:
      if (car->carFlags & kCarPerson) DbRaceNotice335(raceId);
      break;
    default:
      break;
  }
}

void RaceRules::CarFinished(Cars_tCar*) {}
void RaceRules::CarCompleteResult(Cars_tCar*) {}
void RaceRules::CarComputeResult(Cars_tCar*) {}
void RaceRules::CarFouled(Cars_tCar*) {}

// ---- module functions ----

void RaceRulesCreate() {
  // Frees the previous race's rules first, so creating twice in a row does not leak them.
  RaceRulesDestroy();
  gDragRace = 0;
  const int32_t type = static_cast<int32_t>(GmeSetup_Get32(kRsRaceType));
  const int32_t subType = GmeSetup_TrackId();
  const uint8_t ranked = GmeSetup_Get32(kRsRanked) != 0;
  switch (type) {
    case 14:
      // On these two tracks a type 14 race runs as a drag test, with the number of rounds set to
      // 0.
      if (subType == 23 || subType == 24) {
        gDragRace = 1;
        GmeSetup_Set32(kRsRounds, 0);
        gRaceRules = Make<RaceRulesDragTest>(ranked);
      } else {
        gRaceRules = Make<RaceRulesTestDrive>(ranked);
      }
      break;
    case kRaceStreet:
      gRaceRules = Make<RaceRulesStreet>(ranked);
      break;
    case kRaceDrag:
      gDragRace = 1;
      if (GmeSetup_Get32(kRsHandicapRace)) {
        gRaceRules = Make<RaceRulesDrag>(ranked);
      } else {
        gRaceRules = Make<RaceRulesDragHeadsUp>(ranked);
      }
      break;
    case kRaceTimeTrial:
    case kRaceSponsoredTrial:
      gRaceRules = Make<RaceRulesTrial>(ranked);
      break;
    case 23:
      gRaceRules = Make<RaceRulesStunt>(ranked);
      break;
    // Unlisted types get the standard rules instead of failing; kRacePro arrives here too.
    // RaceRules_KnowsType is what tells known types from unknown ones.
    default:
      gRaceRules = Make<RaceRulesStandard>(ranked);
      break;
  }
  // Set after the switch so that it covers the drag test as well as the drag races.
  gRaceNoReverse = gDragRace;
}

// A separate list from the switch in RaceRulesCreate: a new race type has to be added to both.
int RaceRules_KnowsType(int32_t type) {
  switch (type) {
    case 14:
    case kRaceStreet:
    case kRacePro:
    case kRaceDrag:
    case kRaceTimeTrial:
    case kRaceSponsoredTrial:
    case 23:
      return 1;
    default:
      return 0;
  }
}

void RaceRules_Install() {
  // Static, so that the pointer handed over stays valid after this function returns.
  static const tRaceRulesHooks kHooks = {[](int32_t id, Cars_tCar* car) { return gRaceRules->Query(id, car); }};
  RaceRules_SetHooks(&kHooks);
  // The track's start-light glows follow the drag tree.
  static const tLightFxHooks kLights = {Race_TreeLightOn};
  LightFx_SetHooks(&kLights);
}

void RaceRulesDestroy() {
  // Every class is trivially destructible (checked where they are made): the memory is all.
  ::operator delete(static_cast<void*>(gRaceRules));
  // Deleting null does nothing and the pointer is cleared here, so a second call is harmless.
  gRaceRules = nullptr;
  gDragRace = 0;
  gRaceNoReverse = 0;
}

namespace {

// The countdown in the client log: each stage the announcer calls as it is reached, and the start.
// Stage 4 is the call before the count, 3 to 1 the count.
void LogCountdown(int32_t stageBefore) {
  char line[96];
  // Compares with the stage read before UpdateStart, so each stage is logged once. At the start
  // the stage drops to 0, outside this range, and only the "go" line below is written.
  if (gSpeechCountdownStage != stageBefore && gSpeechCountdownStage >= 1 && gSpeechCountdownStage <= 4) {
    if (gSpeechCountdownStage == 4)
      std::snprintf(line, sizeof line, "Race countdown: the start is called at tick %d", gRaceTicks);
    else
      std::snprintf(line, sizeof line, "Race countdown: %d at tick %d", gSpeechCountdownStage, gRaceTicks);
    KrvPc_LogLine(line);
  }
  if (gRaceStarted) {
    std::snprintf(line, sizeof line, "Race countdown: go at tick %d", gRaceTicks);
    KrvPc_LogLine(line);
  }
}

}  // namespace

// The start flags must be cleared along with the phase: with gRaceStarted still set, UpdateStart
// would return at once and the countdown would be skipped.
void RaceRules_ResetForRun() {
  gRaceStarted = 0;
  gDragStartArmed = 0;
  if (gRaceRules) gRaceRules->Reset();
}

// Makes at most one phase change per call. Racing and all-finished share the default branch, where
// UpdatePhase tells them apart.
void RaceRules_Tick() {
  RaceRules* r = gRaceRules;
  if (!r) return;
  switch (r->phase) {
    case kPhaseCreated:
      r->phase = kPhaseReset;
      break;
    case kPhaseReset:
      r->phase = kPhaseBeforeStart;
      break;
    case kPhaseBeforeStart: {
      const int32_t stage = gSpeechCountdownStage;
      r->UpdateStart();
      LogCountdown(stage);
      r->UpdateReminder();
      // Tested after UpdateStart, so the phase changes on the very tick the race starts, and the
      // countdown log is not called again.
      if (gRaceStarted) r->phase = kPhaseRacing;
      break;
    }
    case kPhaseOver:
      break;
    default:
      r->UpdatePhase();
      break;
  }
}

void RaceRules_CarTick64(Cars_tCar* car) {
  if (gRaceRules && car) gRaceRules->CarStep64(car);
}

void RaceRules_EndRace(int abandoned) {
  if (gRaceRules) gRaceRules->EndRace(abandoned);
}

int RaceRules_IsOver() { return gRaceRules && gRaceRules->phase == kPhaseOver; }

// ---- start lights ----

int Race_TreeLightOn(int firstCar, int light) {
  // A non-zero firstCar means the car at index 0, zero the one at index 1. Races without a per-car
  // start show no tree lights.
  const int index = firstCar ? 0 : 1;
  const Cars_tCar* car = index < gRaceCars.count ? gRaceCars.cars[index] : nullptr;
  if (!car || !PerCar()) return 0;
  return LightOn(car, light);
}

Cars_tCar* Race_LocalCar() {
  // Read as unsigned, so one comparison rejects both an index past the end and a negative one: -1
  // becomes 4294967295.
  const uint32_t local = GmeSetup_Get32(kRsOwnCar);
  return local < static_cast<uint32_t>(gRaceCars.count) ? gRaceCars.cars[local] : nullptr;
}

// ---- race start reports ----

namespace {

// Byte offsets of the two report layouts. The asserts tie them to the buffer sizes: a start entry
// of 496 bytes is a 16-byte head plus 8 bytes for each of 60 pairs. Changing the participant limit
// or an entry size alone breaks the build.
constexpr int kReportRaceIdAt = 6;
constexpr int kStartReportEntriesAt = 22;
constexpr int kStartReportEntrySize = 496;
constexpr int kUpdateReportEntriesAt = 10;
constexpr int kUpdateReportEntrySize = 12;
static_assert(kStartReportEntriesAt + kCarsParticipantsMax * kStartReportEntrySize == kRaceStartReportSize);
static_assert(kUpdateReportEntriesAt + kCarsParticipantsMax * kUpdateReportEntrySize == kRaceUpdateReportSize);
static_assert(16 + 8 * kRaceReportPairs == kStartReportEntrySize && kRaceReportPairs == kCarIntegrityPairs);

// Clamps the count to 0..kCarsParticipantsMax, so the writers stay inside the fixed buffers
// whatever count they are given.
int EntryCount(const Race_tReportValues& v) { return std::min(std::max(v.count, 0), kCarsParticipantsMax); }

// What both reports say of a participant first: persona, car checksum, parts summary.
void WriteEntryHead(uint8_t* entry, const Race_tReportEntry& e) {
  commlib::StoreLE32(entry, e.persona);
  commlib::StoreLE32(entry + 4, e.checksum);
  commlib::StoreLE32(entry + 8, e.summary);
}

}  // namespace

void Race_GatherReport(Race_tReportValues* v) {
  *v = Race_tReportValues{};
  v->raceId = static_cast<uint32_t>(GmeSetup_RaceId());
  v->trackCrc = Bwinit_GetTrackCrc();
  v->sliceCrc = AiSlice_GetCrc();
  v->tireCrc = DbTireAuxCrc();
  const int n = std::min(std::max(gRaceCars.participantCount, 0), kCarsParticipantsMax);
  for (int i = 0; i < n; ++i) {
    const Cars_tCar* car = gRaceCars.participants[i];
    // Empty participant places are skipped and the entries close up, so an entry's index need not
    // be the participant's index.
    if (!car) continue;
    Race_tReportEntry& e = v->entries[v->count++];
    e.persona = PersonaOf(car);
    e.checksum = Carload_GetCarIntegrity(e.persona, &e.summary, e.pairs);
  }
}

void Race_WriteStartReport(const Race_tReportValues& v, uint8_t out[kRaceStartReportSize]) {
  // Zeroing first gives the unwritten bytes a defined value: those before the race id, the gap in
  // each entry and the unused entries.
  std::memset(out, 0, kRaceStartReportSize);
  commlib::StoreLE32(out + kReportRaceIdAt, v.raceId);
  commlib::StoreLE32(out + 10, v.trackCrc);
  commlib::StoreLE32(out + 14, v.sliceCrc);
  commlib::StoreLE32(out + 18, v.tireCrc);
  for (int i = 0; i < EntryCount(v); ++i) {
    const Race_tReportEntry& e = v.entries[i];
    // Entry 1 starts at byte 22 + 496 = 518, and its pairs at 534.
    uint8_t* entry = out + kStartReportEntriesAt + i * kStartReportEntrySize;
    WriteEntryHead(entry, e);
    // entry + 12: four zero bytes
    for (int k = 0; k < 2 * kRaceReportPairs; ++k) commlib::StoreLE32(entry + 16 + 4 * k, e.pairs[k]);
  }
}

void Race_WriteUpdateReport(const Race_tReportValues& v, uint8_t out[kRaceUpdateReportSize]) {
  std::memset(out, 0, kRaceUpdateReportSize);
  commlib::StoreLE32(out + kReportRaceIdAt, v.raceId);
  for (int i = 0; i < EntryCount(v); ++i) {
    // Here an entry is just the 12-byte head, without gap or pairs, so entry 2 starts at byte 10 +
    // 24 = 34.
    WriteEntryHead(out + kUpdateReportEntriesAt + i * kUpdateReportEntrySize, v.entries[i]);
  }
}

void Race_RequestReport(DbStatusWord* status) {
  Race_tReportValues values;
  Race_GatherReport(&values);
  uint8_t block[kRaceStartReportSize];
  Race_WriteStartReport(values, block);
  DbSendPlayerState(block, status);
}

void Race_OnlineStart(int first) {
  Race_tReportValues values;
  Race_GatherReport(&values);
  // The database thread reads the block while the status word is 2, so it stays here until then.
  DbStatusWord status{DB_TASK_EXECUTING};
  // A non-zero first sends the full report with the track checksums and the integrity pairs; zero
  // sends the short update. Both forms block the calling thread until the status word changes.
  if (first) {
    uint8_t block[kRaceStartReportSize];
    Race_WriteStartReport(values, block);
    DbSendPlayerState434(block, &status);
    // The wait belongs inside the branch: the block goes out of scope at its closing brace, while
    // the database thread may still be reading it.
    WaitStatus(status);
  } else {
    uint8_t block[kRaceUpdateReportSize];
    Race_WriteUpdateReport(values, block);
    DbSendPlayerState435(block, &status);
    WaitStatus(status);
  }
}
