// The race rules as the layers below the race ask them: the numbered questions and phases, the
// pointer to the current race's rules and the answer to a question, and the two flags the rules'
// factory sets for the car physics. Physics, cars, camera, audio and track ask these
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

// The rules object is the race's (race/racerules.h); below the race it is only pointed at, and
// asked through RaceRules_Query.
class RaceRules;

// The current race's rules, set by the race's factory; null when none.
extern RaceRules* gRaceRules;

// The current rules' answer to a question (the kRq numbers above); 0 without rules, or before the
// race installed its answer (RaceRules_Install, when the game main starts).
int32_t RaceRules_Query(int32_t id, Cars_tCar* car);
struct tRaceRulesHooks {
  int32_t (*query)(int32_t id, Cars_tCar* car);
};
// Null takes the answer away again.
void RaceRules_SetHooks(const tRaceRulesHooks* hooks);
// The drag-style races forbid reversing: the computer's shifting never selects reverse then.
extern uint8_t gRaceNoReverse;
// The rules' grip flag: tyres grip 5 % more. None of our race types sets it yet.
extern uint8_t gRaceGripFlag;
