// The race rules: one object per race, chosen by the race type when the race is set up. It
// decides when each car starts, speaks the start countdown, moves the race through its phases
// until it is over, decides when and how a car finishes, reports results to the database server
// in an online race, and answers the rest of the race through numbered questions (Query), so that
// physics, cars, camera, audio and HUD never test race types themselves. The questions, the
// pointer to the current rules, the answer the world asks for and the flags the physics reads
// stand below the world in shell/racerules.h; the start times the rules give the cars in
// physics/racerules.h; the rules object, the factory, the phase machine and the reports here. The race types' own rules are
// in race/racetypes.h. Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "physics/racerules.h"
#include "shell/racerules.h"

struct Cars_tCar;

// The rules object. Its operations keep this order (the drag classes fill the last). It has no
// virtual destructor: every class is trivially destructible and RaceRulesDestroy frees it. The
// base behaviour of every operation is in race/racerules.cpp.
class RaceRules {
 public:
  // Phase 6 turns into 7 once endTime has passed; phases 3 to 5 push endTime to the race clock
  // plus the end delay on every run, so the race ends that long after the last finish.
  virtual void UpdatePhase();
  virtual void UpdateStart();  // the start countdown
  virtual int32_t GetEndDelay();  // 448
  virtual int32_t GetFinishDeadline();  // 0: none
  virtual int32_t Query(int32_t id, Cars_tCar* car);
  virtual void CarEvent(int32_t kind, Cars_tCar* car);
  virtual void CarStaged(Cars_tCar* car);
  virtual void Reset();  // phase 1
  virtual void UpdateReminder();  // the pre-start reminder panel
  // The 64 Hz step of one car: its progress (from the network for a network-driven car outside a
  // replay), statistics, finish deadline and road slice.
  virtual void CarStep64(Cars_tCar* car);
  virtual void EndRace(int32_t abandoned);
  virtual void CheckDeadline(Cars_tCar* car);
  virtual void CarProgress(Cars_tCar* car);
  virtual void CarProgressRemote(Cars_tCar* car);
  virtual void CarStats(Cars_tCar* car);
  virtual void CarSliceChange(Cars_tCar* car);
  // Online, not in a replay, for a car driven here: the finish's report to the database server.
  virtual void ReportFinish(Cars_tCar* car);
  virtual void CarFinished(Cars_tCar* car);
  virtual void CarCompleteResult(Cars_tCar* car);
  virtual void CarComputeResult(Cars_tCar* car);
  virtual void CarFouled(Cars_tCar* car);

  int32_t phase = kPhaseCreated;
  int32_t endTime = 0;

 protected:
  RaceRules() = default;
  ~RaceRules() = default;
};

extern uint8_t gRaceStarted;      // the first car of the car table reached its start time
extern uint8_t gDragStartArmed;   // the drag tree was laid out, on the first tick after the start
extern uint8_t gDragRace;         // the rules are a drag class (or the drag-strip test drive)

// Makes the rules of the race set-up's race type and sets gRaceRules (null without memory).
void RaceRulesCreate();
// 1 for a race type that has rules of its own (the others take the standard lapped race's).
int RaceRules_KnowsType(int32_t type);
void RaceRulesDestroy();
// Gives the layers below the race the rules' answers (RaceRules_Query); the game main calls it at
// start-up.
void RaceRules_Install();
// Before every run: the start flags cleared and the rules back to phase 1.
void RaceRules_ResetForRun();
// The "Sc32" task: the phases.
void RaceRules_Tick();
// The "Sc64" task of every car.
void RaceRules_CarTick64(Cars_tCar* car);
// 0 when the race is over, 1 when it is left.
void RaceRules_EndRace(int abandoned);
int RaceRules_IsOver();

// The drag tree's lights of the first (firstCar non-zero) or second car: 0 pre-stage, 1 stage,
// 2..4 the ambers, 5 green, 6 red (fouled).
int Race_TreeLightOn(int firstCar, int light);

// The local player's car, null when the table has none.
Cars_tCar* Race_LocalCar();

// The race start reports. The offline form goes to the database server as event 455; the race
// runs only once the status word reads success. The online forms (1 the start, 0 an update) are
// sent and waited for here, running the timer service on the main thread.
void Race_RequestReport(DbStatusWord* status);
void Race_OnlineStart(int first);

// What the reports carry: the race id, the checksums of the track's road file, its AI slice file
// and the tire table, and one entry for each participant (at most four) with its player's persona
// id, its car's data checksum, its parts' summary value and up to 60 (part id, value) pairs.
constexpr int kRaceStartReportSize = 2006;
constexpr int kRaceUpdateReportSize = 58;
constexpr int kRaceReportPairs = 60;
struct Race_tReportEntry {
  uint32_t persona, checksum, summary;
  uint32_t pairs[2 * kRaceReportPairs];
};
struct Race_tReportValues {
  uint32_t raceId, trackCrc, sliceCrc, tireCrc;
  int32_t count;
  Race_tReportEntry entries[4];
};
void Race_GatherReport(Race_tReportValues* values);
// The blocks, written field by field into zeroes: the start (2006 bytes) and the update (58).
void Race_WriteStartReport(const Race_tReportValues& values, uint8_t out[kRaceStartReportSize]);
void Race_WriteUpdateReport(const Race_tReportValues& values, uint8_t out[kRaceUpdateReportSize]);
