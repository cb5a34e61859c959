// The race types' rules: the lapped races (standard, street, time trial, test drive), the drag
// races (handicap, heads-up, the drag-strip test drive) and the stunt race. RaceRulesCreate picks
// one by the race type; the rest of the race sees only RaceRules.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "race/racerules.h"

class RaceRulesLapped : public RaceRules {
 public:
  explicit RaceRulesLapped(uint8_t rankedFlag) : ranked(rankedFlag) {}
  void UpdatePhase() override;
  int32_t GetFinishDeadline() override;
  int32_t Query(int32_t id, Cars_tCar* car) override;
  void EndRace(int32_t abandoned) override;
  void CheckDeadline(Cars_tCar* car) override;
  void CarProgress(Cars_tCar* car) override;
  void CarProgressRemote(Cars_tCar* car) override;
  void CarFinished(Cars_tCar* car) override;
  void CarCompleteResult(Cars_tCar* car) override;
  void CarComputeResult(Cars_tCar* car) override;

  uint8_t ranked;
  int32_t deadline = 0;  // race tick by which the others must finish; 0 none

 protected:
  // A completed lap's bookkeeping: its time, the lap mark, the split to the leader and the lap
  // index taken from the lap counter. Lap times are kept for indexes 0..7 only.
  void RecordLap(Cars_tCar* car);
};

class RaceRulesStandard : public RaceRulesLapped {
 public:
  using RaceRulesLapped::RaceRulesLapped;
  int32_t Query(int32_t id, Cars_tCar* car) override;
};

class RaceRulesStreet : public RaceRulesLapped {
 public:
  using RaceRulesLapped::RaceRulesLapped;
  int32_t Query(int32_t id, Cars_tCar* car) override;
};

class RaceRulesTrial : public RaceRulesLapped {
 public:
  using RaceRulesLapped::RaceRulesLapped;
  int32_t Query(int32_t id, Cars_tCar* car) override;
};

class RaceRulesTestDrive : public RaceRulesLapped {
 public:
  using RaceRulesLapped::RaceRulesLapped;
  void UpdateStart() override;  // no countdown: the start at 768
  int32_t Query(int32_t id, Cars_tCar* car) override;
  void EndRace(int32_t) override {}
  void ReportFinish(Cars_tCar*) override {}
};

// The two cars of a drag race are the first and second of the car table (lanes 0 and 1).
class RaceRulesDrag : public RaceRulesLapped {
 public:
  using RaceRulesLapped::RaceRulesLapped;
  void UpdatePhase() override;
  void UpdateStart() override;
  int32_t GetEndDelay() override { return 320; }
  int32_t Query(int32_t id, Cars_tCar* car) override;
  void CarStaged(Cars_tCar* car) override;
  void Reset() override;
  void UpdateReminder() override;
  void CarProgress(Cars_tCar* car) override;
  void CarProgressRemote(Cars_tCar* car) override;
  void CarFinished(Cars_tCar* car) override;
  void CarCompleteResult(Cars_tCar* car) override;
  void CarComputeResult(Cars_tCar* car) override;
  void CarFouled(Cars_tCar* car) override;

  int32_t staging[2] = {0, 0};  // race tick at which each lane staged; 0 not yet

 protected:
  // The tree of each car from a base time: start = base + handicap, reaction delay, ambers.
  void LayOutTree(Cars_tCar* car, int32_t base);
  void EndRun(Cars_tCar* car, int32_t finishState);
  // Sets gRaceStarted once the car's start time is reached; true on the first tick after it on
  // which the tree may be laid out (both cars present, race clock above 0, not armed yet).
  bool StartDue(bool laneZeroOnly);
};

class RaceRulesDragHeadsUp : public RaceRulesDrag {
 public:
  using RaceRulesDrag::RaceRulesDrag;
  void UpdateStart() override;
  int32_t Query(int32_t id, Cars_tCar* car) override;
};

class RaceRulesDragTest : public RaceRulesDrag {
 public:
  using RaceRulesDrag::RaceRulesDrag;
  void UpdateStart() override;
  int32_t Query(int32_t id, Cars_tCar* car) override;
};

// The jump being tracked in a stunt race.
struct RaceRules_tStunt {
  int32_t active;
  int32_t startTick;
  int32_t landedTick;  // first tick with all four wheels down; 0 none
  float multiplier;
  int32_t trickCount;  // at most 4
  int32_t trickFlags;  // bit 0 object touch, 1 spin, 2 flip, 3 roll
  int32_t score;
  tVector3 takeoff;
  float maxHeight;
  float maxDistance;
  tVector3 rotation;  // turns about the car's own axes since take-off
};

class RaceRulesStunt : public RaceRules {
 public:
  RaceRulesStunt() { ClearStunt(); }
  int32_t GetFinishDeadline() override { return 0; }
  int32_t Query(int32_t id, Cars_tCar* car) override;
  // Kind 0 the stunt step (every 32 Hz run), 1 the landing; only the local player's car counts.
  void CarEvent(int32_t kind, Cars_tCar* car) override;
  void Reset() override;
  void CheckDeadline(Cars_tCar*) override {}

  RaceRules_tStunt stunt;

 private:
  void ClearStunt();
  void StuntStep(Cars_tCar* car);
  void Landing(Cars_tCar* car);
};

// The drag reaction delay of a computer driver of a skill (0..6), from two fast random draws.
int32_t DragReaction(int32_t skill);
