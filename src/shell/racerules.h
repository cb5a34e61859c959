// The race rules as the layers below the race ask them: the rules object's interface with its
// numbered questions and phases, the pointer to the current race's rules, and the two flags the
// rules' factory sets for the car physics. Physics, cars, camera, audio and track ask these
// questions instead of testing race types themselves. The rules are the race's: their base
// behaviour, the race types, the factory, the phase machine and the reports are race/racerules.h,
// which sets the pointer when a race is set up; the start times they give the cars are
// physics/racerules.h. Main thread only.
#pragma once
#include <cstdint>

struct Cars_tCar;

// Questions of Query; the comments give the base answer.
enum : int32_t {
  kRqDragStrip = 1,         // 0: straight-line drag strip rules
  kRqTimeTrial = 2,         // 0
  kRqPerCarStart = 3,       // 0: start times come from each car's race data (the drag tree)
  kRqStartTime = 4,         // 1024: the car's start time in race ticks
  kRqDragCamera = 5,        // 0
  kRqAiPhysicsTerm = 6,     // 0
  kRqPreStart = 7,          // 0: the race has a pre-start phase
  kRqMayReset = 8,          // 1: the car may be reset or repositioned now
  kRqSimResults = 9,        // 0: the simulation's results layout
  kRqRanked = 10,           // 0
  kRqRanked2 = 11,          // 0
  kRqRaceAgain = 12,        // 1: 1 race again, 2 the next round of a drag contest, 0 nothing
  kRqNoDamage = 13,         // 0
  kRqAltTimer = 14,         // 0
  kRqStuntPhysics = 15,     // 0
  kRqStreetSetup = 16,      // 0
  kRqTestDrive = 17,        // 0
  kRqStartLights = 18,      // 1: start lights shown, reminder allowed
  kRqWrongWay = 19,         // 0
  kRqAiOpponents = 20,      // 1
  kRqNoTraffic = 21,        // 0
  kRqShowHandicap = 22,     // 0
  kRqDragAudio = 23,        // 0
  kRqClubRace = 24,         // 0
  kRqOtherPlayerHere = 25,  // see RaceRules::Query
  kRqDeadlineLength = 26,   // 0
  kRqLightsInColumn = 27,   // 0
  kRqCount = 27,
};

// The race's phases.
enum : int32_t {
  kPhaseCreated = 0,
  kPhaseReset = 1,
  kPhaseBeforeStart = 2,
  kPhaseRacing = 3,
  kPhaseCarFinished = 4,    // a car finished; lapped and drag races run their finish deadline
  kPhaseLocalFinished = 5,
  kPhaseAllFinished = 6,    // endTime is fixed
  kPhaseOver = 7,
};

// The rules object. Its operations keep this order (the drag classes fill the last). It has no
// virtual destructor: every class is trivially destructible and RaceRulesDestroy frees it. The
// base behaviour of every operation is the race's (race/racerules.cpp): the layers below only
// call through the object.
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

// The current race's rules, set by the race's factory; null when none (every query a caller
// would ask then answers 0).
extern RaceRules* gRaceRules;
// The drag-style races forbid reversing: the computer's shifting never selects reverse then.
extern uint8_t gRaceNoReverse;
// The rules' grip flag: tyres grip 5 % more. None of our race types sets it yet.
extern uint8_t gRaceGripFlag;
