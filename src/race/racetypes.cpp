/*
 * Implements the race types' own behaviour: lapped circuits with their standard, street, time
 * trial and test drive variants, the drag races, and the stunt race. A car's step records laps or
 * strip marks in its raceData and ends with a finish state; UpdatePhase reads those states to move
 * the phase on, then lets the base class close the race. A finish stores the raw times first,
 * derives the result figures from them next and is reported last. While a car races, lapMark holds
 * an absolute tick; finishing turns it into a race time, and later code compares it as such. Query
 * answers a type's own questions and passes the rest up the class chain, so an override also
 * changes what inherited methods such as GetFinishDeadline get back.
 */
#include "race/racetypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audioann.h"
#include "audio/audiocmn.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "physics/interim.h"
#include "physics/psimwag.h"
#include "race/interim.h"
#include "race/results.h"
#include "race/spam.h"
#include "race/round.h"
#include "race/sim.h"
#include "race/timing.h"
#include "shell/fastrand.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

namespace {

// Bounds the writes and reads of lapTimes; lap indices are checked or clamped against it before
// use.
constexpr int32_t kLapTimes = 8;
constexpr int32_t kLappedDeadline = 15360;  // 240 s
constexpr int32_t kDragDeadline = 7680;     // 120 s
// The start time answered while a car has yet to stage: 3200 ticks are 50 s, after which StartDue
// starts the race anyway.
constexpr int32_t kNotStaged = 3200;
constexpr float kSliceMetres = 6.0f;
constexpr float kTicksPerMetreAt60mph = 64.0f * 0.037283104f;  // 60 mph is 26.8218 m/s

// The drag strip's marks past the start line (metres).
constexpr float k60ft = 18.288f;
constexpr float k330ft = 100.584f;
constexpr float k1000ft = 304.8f;

// True only when all the given flags are set, so kCarRacer | kCarComputer picks computer racers
// and not any car with one of the two.
bool Has(const Cars_tCar* car, uint32_t flags) { return (car->carFlags & flags) == flags; }
bool Finished(const Cars_tCar* car) { return (car->aiFlags & kCarFinished) != 0; }
bool Online() { return GmeSetup_IsOnline(); }
bool FinishDecided(int32_t state) {
  return state == kFinishLeft || state == kFinishDone || state == kFinishFouled || state == kFinishOutOfTime;
}
int32_t Laps() { return static_cast<int32_t>(GmeSetup_Get32(kRsLaps)); }
int32_t TrackSlices() { return static_cast<int32_t>(GmeSetup_Get32(kRsRaceSpan)); }
float FastFraction() { return static_cast<float>(FastRand_Next()) / 65536.0f; }

template <typename Visit>
void EachCar(Visit visit) {
  for (int i = 0; i < gRaceCars.count; ++i)
    if (Cars_tCar* car = gRaceCars.cars[i]) visit(car);
}

// Every car that races has finished: the players' cars and the computer racers, the cars whose race
// the rules step. The traffic shares the car table but never races, so it never finishes, and
// counting it would keep a race with traffic from ever ending.
bool EveryCarFinished() {
  // An empty car table leaves this true, which counts as everyone having finished.
  bool all = true;
  EachCar([&](Cars_tCar* car) {
    const bool races = Has(car, kCarPerson) || Has(car, kCarRacer | kCarComputer);
    all = all && (!races || Race_CarHasFinished(car));
  });
  return all;
}

Cars_tCar* Lane(int lane) { return lane < gRaceCars.count ? gRaceCars.cars[lane] : nullptr; }
// The lane is the car's place in the car table; cars past the first two get -1, which the staging
// and lane-crossing code tests for.
int LaneOf(const Cars_tCar* car) {
  for (int lane = 0; lane < 2; ++lane)
    if (Lane(lane) == car) return lane;
  return -1;
}

tPlayerSlot SlotOf(const Cars_tCar* car) { return GmeSetup_Slot(car->slotIndex); }

// Where the car's front stands along the strip, the start line at 0.
float Front(const Cars_tCar* car) { return car->stripPosition + car->body.halfExtents.z; }

// Ticks the car needs to roll from where it stands to the start line at its launch acceleration.
int32_t RollIn(const Cars_tCar* car) {
  // From d = a * t * t / 2. A car 2 m short of the line at 4 m/s² needs 1 s, so 64 ticks, and one
  // without the person flag 74. Without a positive acceleration the answer is a flat 50, which
  // also avoids the division by zero.
  const float a = car->launchAccel;
  if (!(a > 0.0f)) return 50;
  const float distance = std::max(0.0f, -Front(car));
  int32_t ticks = Race_Round(std::sqrt(2.0f * distance / a) * 64.0f);
  if (!(car->carFlags & kCarPerson)) ticks += 10;
  return ticks;
}

}  // namespace

// ---- lapped races ----

void RaceRulesLapped::UpdatePhase() {
  Cars_tCar* local = Race_LocalCar();
  if (phase == kPhaseRacing) {
    // The local car's finish outranks the others', so finding it ends the scan, even after another
    // car has already set kPhaseCarFinished.
    for (int i = 0; i < gRaceCars.count; ++i) {
      const Cars_tCar* car = gRaceCars.cars[i];
      if (!car || !Has(car, kCarRacer) || car->raceData.finishState != kFinishDone) continue;
      if (car == local) {
        phase = kPhaseLocalFinished;
        break;
      }
      phase = kPhaseCarFinished;
    }
  } else if (phase == kPhaseCarFinished) {
    if (local && Has(local, kCarRacer) && local->raceData.finishState == kFinishDone) phase = kPhaseLocalFinished;
  }
  // Tested after the steps above, so a last finisher moves the phase straight to kPhaseAllFinished
  // within the same run.
  if (phase >= kPhaseRacing && phase <= kPhaseLocalFinished && EveryCarFinished()) phase = kPhaseAllFinished;
  RaceRules::UpdatePhase();
}

int32_t RaceRulesLapped::GetFinishDeadline() {
  // The deadline runs only while another car has finished and the local one has not; leaving that
  // phase clears it, so it can be set afresh.
  if (phase != kPhaseCarFinished) {
    deadline = 0;
    return 0;
  }
  // The first call in the phase fixes the deadline and later calls return the same tick. A first
  // call at tick 10000 gives 25360 in a lapped race, and 17680 in a drag race, whose Query answers
  // 7680.
  if (!deadline) deadline = gRaceTicks + Query(kRqDeadlineLength, nullptr);
  return deadline;
}

int32_t RaceRulesLapped::Query(int32_t id, Cars_tCar* car) {
  switch (id) {
    case kRqAiPhysicsTerm:
    case kRqStartLights:
    case kRqWrongWay:
      return 1;
    case kRqMayReset:
      // A car may be reset from 5 s (320 ticks) after its own start time.
      return gRaceTicks >= Race_GetCarStartTime(car) + 320;
    case kRqRanked:
      return ranked;
    case kRqRaceAgain:
      return ranked != 0;
    case kRqDeadlineLength:
      return kLappedDeadline;
    default:
      return RaceRules::Query(id, car);
  }
}

// Settles the cars still undecided when the race ends. Players driven here are marked as having
// left, then computer racers driven here get an estimated result. States from kFinishNotRacing to
// kFinishOutOfTime are kept, so results already earned are not overwritten.
void RaceRulesLapped::EndRace(int32_t) {
  Cars_tCar* local = Race_LocalCar();
  EachCar([&](Cars_tCar* car) {
    if (!(car->carFlags & kCarPerson) || (car->carFlags & kCarNetworkDriven)) return;
    int32_t& state = car->raceData.finishState;
    if (car->carFlags & kCarNoStandings) {
      state = kFinishNotRacing;
    } else if (state < kFinishNotRacing || state > kFinishOutOfTime) {
      state = kFinishLeft;
      if (car == local) ReportFinish(car);
    }
  });
  EachCar([&](Cars_tCar* car) {
    if (!Has(car, kCarRacer | kCarComputer) || (car->carFlags & kCarNetworkDriven)) return;
    const int32_t state = car->raceData.finishState;
    if (state >= kFinishNotRacing && state <= kFinishOutOfTime) return;
    // The order matters: the estimate fills lapMark and the lap table, which CarCompleteResult
    // then reads. Once marked done, this car can also serve as the slowest finisher for the next
    // car's estimate.
    CarComputeResult(car);
    car->raceData.finishState = kFinishDone;
    CarCompleteResult(car);
    if (Online()) ReportFinish(car);
  });
  if (Online()) SPAM_SendCarStats();
}

void RaceRulesLapped::CheckDeadline(Cars_tCar* car) {
  const int32_t due = GetFinishDeadline();
  // The division drops part seconds, so a car runs out of time as soon as fewer than 64 ticks are
  // left: 64 ticks still give 1, 63 give 0.
  if (!due || (due - gRaceTicks) / 64 > 0) return;
  Race_tCarData& d = car->raceData;
  if (d.finishState != kFinishRacing) return;
  d.finishState = kFinishOutOfTime;
  d.progressTime = gRaceTicks;
  d.progress = car->roadProgress;
  // Turns the tick of the last recorded lap into the time from the car's start to that lap, the
  // form a finished car's lapMark has.
  d.lapMark -= Race_GetCarStartTime(car);
  car->aiFlags |= kCarFinished;
  ReportFinish(car);
}

// Closes the lap that began at lapMark: a mark of 1000 and a clock of 6760 give 5760 ticks, 90 s.
// The new mark is the start of the next lap.
void RaceRulesLapped::RecordLap(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  const int32_t lapTime = gRaceTicks - d.lapMark;
  // The lap index of a network-driven car comes from its own machine: only the table's eight
  // entries are ever written, whatever it says.
  const bool inTable = d.lapIndex >= 0 && d.lapIndex < kLapTimes;
  if (inTable) d.lapTimes[d.lapIndex] = lapTime;
  d.lapMark = gRaceTicks;
  const Cars_tCar* leader = Race_GetLeader();
  // Compares the same lap of the leader, so it must run before lapIndex moves on. The car's own
  // time is already stored, which gives the leader itself a split of 0.
  d.lapSplit = inTable && leader ? lapTime - leader->raceData.lapTimes[d.lapIndex] : 0;
  d.lapIndex = car->lapCount;
}

void RaceRulesLapped::CarProgress(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  if (d.lapIndex > kLapTimes - 1) return;
  // Work is due only when the lap count has moved on or the car has just been flagged as finished.
  if (d.lapIndex == car->lapCount && !Finished(car)) return;
  // A car whose race is decided (finished, left, fouled, out of time) keeps its result: its
  // finished flag is set then too, and must not turn it into a finisher on its next step.
  if (FinishDecided(d.finishState)) return;
  // Must come before CarFinished, which subtracts the start time from the lapMark set here to get
  // the race time.
  RecordLap(car);
  if (Finished(car) && d.finishState != 4) CarFinished(car);
}

// For a network-driven car the finish comes from finishRequest rather than from the finished flag;
// laps are still timed on the local race clock.
void RaceRulesLapped::CarProgressRemote(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  if (d.finishState != kFinishDone && (d.lapIndex != car->lapCount || Finished(car))) RecordLap(car);
  if (d.finishState != kFinishRacing) return;
  if (car->finishRequest == kFinishLeft) {
    d.finishState = kFinishLeft;
    car->aiFlags |= kCarFinished;
  } else if (car->finishRequest == kFinishDone) {
    CarFinished(car);
  }
}

void RaceRulesLapped::CarFinished(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  d.progressTime = gRaceTicks;
  d.finishState = kFinishDone;
  d.progress = car->roadProgress;
  // Asks through Query, so a type that overrides kRqStartTime is measured from its own start time.
  d.lapMark -= Query(kRqStartTime, car);
  car->aiFlags |= kCarFinished;
  CarCompleteResult(car);
  ReportFinish(car);
}

void RaceRulesLapped::CarCompleteResult(Cars_tCar* car) {
  // A replay keeps its stored figures, and a network-driven car or one outside the standings gets
  // none worked out here.
  if (gReplayRace || (car->carFlags & (kCarNetworkDriven | kCarNoStandings))) return;
  Race_tCarData& d = car->raceData;
  const int32_t raceTime = d.lapMark;
  if (raceTime > 64) d.averageSpeed = d.distance / (static_cast<float>(raceTime) / 64.0f);
  float top = 0.0f, engine = 0.0f;
  if (Has(car, kCarRacer | kCarComputer) && PSim_SpeedCapValues(car, &top, &engine)) {
    float cap;
    if (Online()) {
      // Limits a computer racer's lap top speeds to just under what its car can reach. Online the
      // margin is a fixed 4 * engine; offline it is a random share of 6 * engine. With top 70 and
      // engine 0.5 the cap is 68 online and between 67 and 70 offline.
      cap = top - 4.0f * engine;
    } else {
      const float r = std::clamp(FastFraction(), 0.0f, 1.0f);
      cap = top - 6.0f * r * engine;
    }
    for (float& lap : d.lapTopSpeed) lap = std::min(lap, cap);
  }
  d.topSpeed = *std::max_element(std::begin(d.lapTopSpeed), std::end(d.lapTopSpeed));
  // Stands for no lap found and becomes 0 below; laps with a time of 0 or less are left out of the
  // search.
  int32_t best = 1000000;
  const int32_t recorded = std::clamp(d.lapIndex, 0, kLapTimes);
  for (int i = 0; i < recorded; ++i)
    if (d.lapTimes[i] > 0) best = std::min(best, d.lapTimes[i]);
  d.bestLap = best == 1000000 ? 0 : best;
  for (int32_t* slot : {&d.to60mph, &d.to100kmh, &d.to100mph, &d.to160kmh, &d.quarterMile, &d.m400, &d.eighthMile,
                        &d.m200}) {
    // Negative timings lose their sign, then those under 64 ticks (1 s) count as not set: -700
    // becomes 700, while 40 and -40 become 0.
    if (*slot < 0) *slot = -*slot;
    if (*slot < 64) *slot = 0;
  }
}

// Invents a believable result for a car that has not finished. The race time is the slowest
// finisher's plus the gap to it, or, with no finisher, the whole distance at 60 mph: 500 slices
// and 3 laps are 9000 m, about 21475 ticks or 335 s.
void RaceRulesLapped::CarComputeResult(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  const Cars_tCar* slowest = nullptr;
  EachCar([&](Cars_tCar* other) {
    if (other == car || !Has(other, kCarRacer) || other->raceData.finishState != kFinishDone) return;
    if (!slowest || other->raceData.lapMark > slowest->raceData.lapMark) slowest = other;
  });
  const int32_t laps = std::clamp(Laps(), 0, kLapTimes);
  const int32_t slices = TrackSlices();
  int32_t raceTime;
  if (slowest) {
    raceTime = slowest->raceData.lapMark + std::abs(Race_TimeGap(slowest, car));
  } else {
    raceTime = Race_Round(static_cast<float>(slices) * static_cast<float>(laps) * kSliceMetres * kTicksPerMetreAt60mph);
  }
  // Laps really driven keep their times; only the laps still open are filled in.
  const int32_t recorded = std::clamp(d.lapIndex, 0, laps);
  int32_t covered = 0;
  for (int i = 0; i < recorded; ++i) covered += d.lapTimes[i];
  const int32_t open = laps - recorded;
  if (open > 0) {
    const float remaining = static_cast<float>(raceTime - covered);
    for (int i = recorded; i < laps; ++i) {
      // An open lap gets an even share of the remaining time plus f, which is 2 ticks and a random
      // part of up to 5% of that share. With 14475 ticks left for 2 laps the share is 7237.5, so f
      // lies between 2 and about 364. The race time grows by the same whole ticks, while remaining
      // stays as it was before the loop.
      const float f = remaining / (20.0f * static_cast<float>(open)) * FastFraction() + 2.0f;
      d.lapTimes[i] = static_cast<int32_t>(remaining / static_cast<float>(open) + f);
      raceTime += static_cast<int32_t>(f);
    }
    d.lapIndex = laps;
  }
  d.lapMark = raceTime;
  for (int i = 0; i < laps; ++i)
    if (d.lapTopSpeed[i] == 0.0f && d.lapTimes[i] > 0)
      d.lapTopSpeed[i] = static_cast<float>(slices) * kSliceMetres * 64.0f / static_cast<float>(d.lapTimes[i]);
  d.topSpeed = *std::max_element(std::begin(d.lapTopSpeed), std::end(d.lapTopSpeed));
}

namespace {

// What the standard and the street race answer alike; false for the questions they leave to the
// lapped rules.
bool CircuitAnswer(int32_t id, uint8_t ranked, int32_t* answer) {
  // Writes the answer only when it returns true, so callers must not read it otherwise.
  switch (id) {
    case kRqPreStart:
    case kRqSimResults:
    case kRqAltTimer:
      *answer = 1;
      return true;
    case kRqRanked2:
      *answer = ranked;
      return true;
    case kRqClubRace:
      *answer = GmeSetup_Get32(kRsClubRace) != 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t RaceRulesStandard::Query(int32_t id, Cars_tCar* car) {
  int32_t answer;
  if (CircuitAnswer(id, ranked, &answer)) return answer;
  if (id == kRqStreetSetup) return 1;
  return RaceRulesLapped::Query(id, car);
}

int32_t RaceRulesStreet::Query(int32_t id, Cars_tCar* car) {
  int32_t answer;
  if (CircuitAnswer(id, ranked, &answer)) return answer;
  if (id == kRqLightsInColumn) return 1;
  return RaceRulesLapped::Query(id, car);
}

int32_t RaceRulesTrial::Query(int32_t id, Cars_tCar* car) {
  switch (id) {
    case kRqTimeTrial:
    case kRqPreStart:
    // Overrides the lapped rules' 5 s wait after the start.
    case kRqMayReset:
    case kRqSimResults:
    case kRqRaceAgain:
      return 1;
    case kRqRanked2:
      return ranked;
    case kRqAltTimer:
    case kRqOtherPlayerHere:
      return 0;
    default:
      return RaceRulesLapped::Query(id, car);
  }
}

void RaceRulesTestDrive::UpdateStart() {
  // Only the start flag is set here; this type runs no countdown.
  if (!gRaceStarted && gRaceCars.count > 0 && gRaceTicks >= Race_GetCarStartTime(gRaceCars.cars[0]))
    gRaceStarted = 1;
}

int32_t RaceRulesTestDrive::Query(int32_t id, Cars_tCar* car) {
  switch (id) {
    case kRqStartTime:
      // A fixed 12 s, whichever car asks.
      return 768;
    case kRqPreStart:
    case kRqSimResults:
    case kRqStartLights:
    case kRqWrongWay:
      return 0;
    case kRqRanked2:
    case kRqTestDrive:
      return 1;
    default:
      return RaceRulesLapped::Query(id, car);
  }
}

// ---- drag races ----

int32_t DragReaction(int32_t skill) {
  // Blends two random values, t1 between c and d and t2 between e and a, with t2 weighing w times
  // as much. With both random numbers at 32768, row 3 gives t1 = 20 and t2 = 10, so (3 * 10 + 20)
  // / 4 = 12 ticks. Later rows have narrower ranges and react more evenly.
  struct Bounds {
    int32_t c, d, e, a, w;
  };
  static constexpr Bounds kTable[7] = {
      {-16, 90, 8, 35, 2}, {-10, 80, 3, 25, 2}, {-10, 70, 2, 20, 3}, {-8, 48, 1, 20, 3},
      {-8, 48, 1, 20, 4},  {-2, 20, 0, 10, 4},  {0, 12, 0, 8, 6},
  };
  // A skill outside the table uses the middle row.
  const Bounds& b = kTable[skill >= 0 && skill < 7 ? skill : 3];
  const int32_t r1 = static_cast<int32_t>(FastRand_Next());
  const int32_t r2 = static_cast<int32_t>(FastRand_Next());
  const int32_t t1 = b.c + ((r1 * (b.d - b.c)) >> 16);
  const int32_t t2 = b.e + ((r2 * (b.a - b.e)) >> 16);
  return (b.w * t2 + t1) / (b.w + 1);
}

void RaceRulesDrag::UpdatePhase() {
  if (phase >= kPhaseRacing && phase <= kPhaseLocalFinished) {
    int finished = 0, count = 0;
    EachCar([&](Cars_tCar* car) {
      ++count;
      finished += Race_CarHasFinished(car) != 0;
    });
    // Tested before the count of one, so a lone car's finish ends the run. kPhaseLocalFinished is
    // not set here, so the finish deadline runs on for the second car even when the local one
    // finished first.
    if (finished == count) {
      phase = kPhaseAllFinished;
    } else if (finished == 1) {
      phase = kPhaseCarFinished;
    }
  }
  RaceRules::UpdatePhase();
}

// Has a side effect: it sets gRaceStarted once a start time is reached. It returns true only until
// the caller sets gDragStartArmed, which keeps the tree from being laid out twice, and only with
// the needed lanes occupied.
bool RaceRulesDrag::StartDue(bool laneZeroOnly) {
  for (int lane = 0; lane < (laneZeroOnly ? 1 : 2); ++lane)
    if (Cars_tCar* car = Lane(lane); car && gRaceTicks >= Query(kRqStartTime, car)) gRaceStarted = 1;
  return gRaceStarted && gRaceTicks > 0 && !gDragStartArmed && Lane(0) && (laneZeroOnly || Lane(1));
}

// Needs the handicap already set. Base 1000 with handicap 64 gives a start at 1064 and tree times
// of 968, 1000 and 1032, half a second apart. Taking the roll-in time off the reaction lets the
// car set off early enough to reach the line at its reaction time.
void RaceRulesDrag::LayOutTree(Cars_tCar* car, int32_t base) {
  Race_tCarData& d = car->raceData;
  d.startTime = base + d.handicap;
  d.reaction = DragReaction(GmeSetup_DriverClass(SlotOf(car).level)) - RollIn(car);
  d.treeTimes[0] = d.startTime - 96;
  d.treeTimes[1] = d.startTime - 64;
  d.treeTimes[2] = d.startTime - 32;
}

namespace {

// The base time of the tree: a random moment with computer drivers, a fixed one between players,
// so that both machines of an online race light the same tree.
int32_t TreeBase() {
  bool computers = false;
  EachCar([&](Cars_tCar* car) { computers = computers || (car->carFlags & kCarComputer); });
  if (!computers) return gRaceTicks + 512;
  // 6 s from now plus a random part of up to 3 s; between players it is 8 s.
  return gRaceTicks + 384 + static_cast<int32_t>((FastRand_Next() * 192u) >> 16);
}

// A car's expected run (seconds) from its player's dial-in, or an estimate that a computer
// driver then dials in 0.2 s under.
float ExpectedTime(Cars_tCar* car) {
  tPlayerSlot slot = SlotOf(car);
  // The dial-in is kept in 1/64 s, so 896 means 14 s; 0 means none was given.
  if (slot.handicap) return static_cast<float>(slot.handicap) / 64.0f;
  // A car not yet given its parameters is taken for a 14 s car.
  const float estimate = car->params ? PSimWAG_QuarterMile(car->params, PSimWAG_Area(car->params)) : 14.0f;
  float expected = estimate * 0.96f;
  if (!(car->carFlags & kCarPerson)) {
    // An estimate of 14 s becomes 13.44, and the computer driver dials in 13.24 s, stored as 847.
    // Once stored in the slot, later calls return that dial-in instead of a new estimate.
    slot.handicap = static_cast<uint16_t>(Race_Round((expected - 0.2f) * 64.0f));
    if (car->slotIndex >= 0) GmeSetup_SetSlot(car->slotIndex, slot);
    expected -= 0.2f;
  }
  return expected;
}

}  // namespace

void RaceRulesDrag::UpdateStart() {
  if (!StartDue(false)) return;
  gDragStartArmed = 1;
  Cars_tCar* cars[2] = {Lane(0), Lane(1)};
  const float expected[2] = {ExpectedTime(cars[0]), ExpectedTime(cars[1])};
  cars[0]->raceData.handicap = cars[1]->raceData.handicap = 0;
  // The slower car starts first and the faster one waits out the difference: 14.0 s against 12.5 s
  // gives 96, so the second car's start comes 96 ticks later. Both handicaps must stand before
  // LayOutTree reads them.
  const int32_t g = Race_Round((expected[0] - expected[1]) * 64.0f);
  if (g < 0) {
    cars[0]->raceData.handicap = -g;
  } else {
    cars[1]->raceData.handicap = g;
  }
  const int32_t base = TreeBase();
  for (Cars_tCar* car : cars) LayOutTree(car, base);
}

// Both lanes share one base and no handicap, so they start on the same tick; dial-ins are neither
// read nor written.
void RaceRulesDragHeadsUp::UpdateStart() {
  if (!StartDue(false)) return;
  gDragStartArmed = 1;
  const int32_t base = TreeBase();
  for (int lane = 0; lane < 2; ++lane) {
    Lane(lane)->raceData.handicap = 0;
    LayOutTree(Lane(lane), base);
  }
}

void RaceRulesDragTest::UpdateStart() {
  if (!StartDue(true)) return;
  gDragStartArmed = 1;
  Race_tCarData& d = Lane(0)->raceData;
  // A single lane and a fixed 8 s wait, without the random base or a reaction for a computer
  // driver.
  d.startTime = gRaceTicks + 512;
  d.handicap = 0;
  d.treeTimes[0] = d.startTime - 96;
  d.treeTimes[1] = d.startTime - 64;
  d.treeTimes[2] = d.startTime - 32;
  staging[1] = 0;
}

int32_t RaceRulesDrag::Query(int32_t id, Cars_tCar* car) {
  switch (id) {
    case kRqDragStrip:
    case kRqPerCarStart:
    case kRqDragCamera:
    case kRqSimResults:
    case kRqStreetSetup:
    case kRqShowHandicap:
    case kRqDragAudio:
      return 1;
    case kRqStartTime:
      // 2 s after the later car staged: ticks 900 and 1000 give 1128. A staging tick of 0 means
      // not staged.
      return staging[0] && staging[1] ? std::max(staging[0], staging[1]) + 128 : kNotStaged;
    case kRqAiPhysicsTerm:
    case kRqPreStart:
    case kRqAiOpponents:
    case kRqOtherPlayerHere:
      return 0;
    case kRqMayReset:
      return car && !(car->carFlags & kCarPerson);
    case kRqRanked2:
      return ranked;
    case kRqRaceAgain:
      if (!Online() || Results_ServerFlag(0)) return Results_ContestDecided() ? ranked != 0 : 2;
      return 0;
    case kRqDeadlineLength:
      return kDragDeadline;
    default:
      return RaceRulesLapped::Query(id, car);
  }
}

int32_t RaceRulesDragHeadsUp::Query(int32_t id, Cars_tCar* car) {
  if (id == kRqShowHandicap) return 0;
  return RaceRulesDrag::Query(id, car);
}

int32_t RaceRulesDragTest::Query(int32_t id, Cars_tCar* car) {
  switch (id) {
    case kRqStartTime:
      return staging[0] ? staging[0] + 128 : kNotStaged;
    case kRqRaceAgain:
    case kRqTestDrive:
      return 1;
    case kRqShowHandicap:
    case kRqDragAudio:
      return 0;
    default:
      return RaceRulesDrag::Query(id, car);
  }
}

void RaceRulesDrag::CarStaged(Cars_tCar* car) {
  const int lane = LaneOf(car);
  // Keeps the first staging tick; a later call must not push the start time back.
  if (lane >= 0 && !staging[lane]) staging[lane] = gRaceTicks;
}

void RaceRulesDrag::Reset() {
  phase = kPhaseReset;
  // A replay keeps the staging ticks, because the start time is worked out from them.
  if (!gReplayRace) staging[0] = staging[1] = 0;
}

void RaceRulesDrag::UpdateReminder() {
  if (!gReplayRace && !gRaceStarted && !gGameOptions.hud.bHideControlTips) {
    if (!SimGUI_IsReminderShown()) SimGUI_ShowReminder();
  } else if (SimGUI_IsReminderShown()) {
    SimGUI_HideReminder();
  }
}

void RaceRulesDrag::CarProgress(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  // Follows the clock until the car is done, when EndRun has replaced it with the run's time.
  if (d.finishState != kFinishDone) d.lapMark = gRaceTicks;
  const float front = Front(car);
  const int lane = LaneOf(car);
  if (front > 0.0f && gRaceTicks < Race_GetCarGreenTime(car)) d.foulFlags |= kFoulJumpStart;
  // The marks down the strip work by being overwritten until the front passes them, so each keeps
  // the last tick before the crossing. lineTime is thus the moment the car left the line, and the
  // 60 mph time counts from there.
  if (front <= 0.0f) {
    d.lineTime = gRaceTicks;
    // Once the tree is laid out, standing more than 1 m behind the line counts as not staged.
    if (gDragStartArmed && front < -1.0f) d.foulFlags |= kFoulNotStaged;
  }
  if (d.finishState == kFinishRacing &&
      ((lane == 0 && car->stripLateral > 0.0f) || (lane == 1 && car->stripLateral < 0.0f)))
    d.foulFlags |= kFoulLaneCrossed;
  if (car->speed >= kSpeed60mph && d.to60mph == 0) d.to60mph = gRaceTicks - d.lineTime;
  if (front <= k60ft) d.time60ft = gRaceTicks;
  if (front <= k330ft) d.time330ft = gRaceTicks;
  if (front <= kEighthMile) {
    d.timeEighth = gRaceTicks;
    d.speedEighth = car->speed;
  }
  if (front <= k1000ft) d.time1000ft = gRaceTicks;
  if (front > kQuarterMile) {
    // A value of 1, the lowest flag alone, still lets the car finish; a higher flag turns the
    // finish into a foul. The state checks keep either from being repeated on later steps.
    if (d.foulFlags > 1) {
      if (d.finishState != kFinishFouled) CarFouled(car);
    } else if (d.finishState != kFinishDone) {
      CarFinished(car);
    }
  }
}

void RaceRulesDrag::CarProgressRemote(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  if (d.finishState == kFinishRacing) {
    if (car->finishRequest == kFinishLeft) {
      d.finishState = kFinishLeft;
      car->aiFlags |= kCarFinished;
    } else if (car->finishRequest == kFinishDone) {
      CarFinished(car);
    } else if (car->finishRequest == kFinishFouled) {
      CarFouled(car);
    }
  }
  // Zero from the network leaves the flags already held here untouched.
  if (car->netFoulFlags) d.foulFlags = car->netFoulFlags;
}

void RaceRulesDrag::EndRun(Cars_tCar* car, int32_t finishState) {
  Race_tCarData& d = car->raceData;
  d.finishTime = d.progressTime = gRaceTicks;
  // startTime already contains the handicap, so this is the time since the tree's common base and
  // the smaller value crossed first. With base 1000, handicap 96 and a finish at 1900 it is 900,
  // though the car's own run from its green took 804.
  d.lapMark = gRaceTicks + d.handicap - d.startTime;
  d.lapTimes[0] = d.lapMark;
  d.progress = car->roadProgress;
  d.finishSpeed = car->speed;
  car->aiFlags |= kCarFinished;
  d.finishState = finishState;
}

void RaceRulesDrag::CarFinished(Cars_tCar* car) {
  EndRun(car, kFinishDone);
  CarCompleteResult(car);
  ReportFinish(car);
}

// Unlike CarFinished, it derives no average speed, best lap or top speed before reporting.
void RaceRulesDrag::CarFouled(Cars_tCar* car) {
  EndRun(car, kFinishFouled);
  ReportFinish(car);
}

void RaceRulesDrag::CarCompleteResult(Cars_tCar* car) {
  if (gReplayRace || (car->carFlags & kCarNetworkDriven)) return;
  Race_tCarData& d = car->raceData;
  // Measured from leaving the line and not from the green, so the reaction is not part of it: 800
  // ticks are 12.5 s, about 32 m/s on average. Fewer than 11 ticks count as no run.
  int32_t elapsed = std::abs(d.finishTime - d.lineTime);
  if (elapsed < 11) {
    elapsed = 0;
    d.averageSpeed = 0.0f;
  } else {
    d.averageSpeed = kQuarterMile / (static_cast<float>(elapsed) / 64.0f);
  }
  d.bestLap = elapsed;
  d.topSpeed = d.lapTopSpeed[0] >= 0.0f ? d.lapTopSpeed[0] : 0.0f;
}

void RaceRulesDrag::CarComputeResult(Cars_tCar* car) {
  RaceRulesLapped::CarComputeResult(car);
  Race_tCarData& d = car->raceData;
  // EndRun's formula turned round, so it needs the lapMark that the lapped estimate has just
  // written.
  d.finishTime = d.startTime + d.lapMark - d.handicap;
}

// ---- stunt race ----

int32_t RaceRulesStunt::Query(int32_t id, Cars_tCar* car) {
  // Unanswered questions go straight to the base rules, not to the lapped ones.
  switch (id) {
    case kRqPreStart:
    case kRqRanked2:
    case kRqNoDamage:
    case kRqStuntPhysics:
    case kRqNoTraffic:
      return 1;
    case kRqSimResults:
    case kRqAltTimer:
    case kRqWrongWay:
      return 0;
    default:
      return RaceRules::Query(id, car);
  }
}

void RaceRulesStunt::ClearStunt() {
  stunt = RaceRules_tStunt{};
  // Tricks multiply this value, so it must start at 1; a zeroed one would wipe out every score.
  stunt.multiplier = 1.0f;
}

void RaceRulesStunt::Reset() {
  phase = kPhaseReset;
  ClearStunt();
}

void RaceRulesStunt::CarEvent(int32_t kind, Cars_tCar* car) {
  // Only the local player's car is scored, so one stunt record is enough.
  if (!car || car != Race_LocalCar()) return;
  if (kind == 0) {
    StuntStep(car);
  } else if (kind == 1) {
    Landing(car);
  }
}

namespace {

constexpr int kStuntChannel = 68;
constexpr int kStuntSound = 32;

void StuntSound(int sound) { AudioCmn_PlaySound(kStuntChannel, sound, 64, 127, 0); }

float Dot(const tVector3& a, const float* row) { return a.x * row[0] + a.y * row[1] + a.z * row[2]; }

}  // namespace

// Follows one flight from takeoff to landing. While idle it waits for all wheels to leave the
// ground and records the takeoff; measuring begins on the next step. The flight ends in a crash, a
// reset or a landing, each of which clears the record.
void RaceRulesStunt::StuntStep(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  const Newton_tObject& body = car->body;
  if (!stunt.active) {
    d.stuntAirScore = 0;
    d.stuntAirMultiplier = 0;
    if (car->wheelsOnGround == 0 && !car->resetting) {
      ClearStunt();
      stunt.startTick = gRaceTicks;
      stunt.takeoff = body.position;
      stunt.active = 1;
    }
    return;
  }
  stunt.maxHeight = std::max(stunt.maxHeight, car->heightAboveGround);
  const tVector3 from{body.position.x - stunt.takeoff.x, body.position.y - stunt.takeoff.y,
                      body.position.z - stunt.takeoff.z};
  stunt.maxDistance = std::max(stunt.maxDistance, std::sqrt(from.x * from.x + from.y * from.y + from.z * from.z));
  // The spin in the car's own frame: the body's axes are the orientation's rows.
  stunt.rotation.x += Dot(body.angularVelocity, body.orientation.m[0]) / 32.0f;
  stunt.rotation.y += Dot(body.angularVelocity, body.orientation.m[1]) / 32.0f;
  stunt.rotation.z += Dot(body.angularVelocity, body.orientation.m[2]) / 32.0f;
  auto trick = [&](int bit, bool done, float factor) {
    // A trick counts once in a flight. All four together multiply the score by 2 * 3 * 2 * 2 = 24,
    // and the count picks sounds 33 to 36.
    if (!done || (stunt.trickFlags & (1 << bit))) return;
    stunt.trickFlags |= 1 << bit;
    stunt.multiplier *= factor;
    stunt.trickCount = std::min(stunt.trickCount + 1, 4);
    StuntSound(kStuntSound + stunt.trickCount);
  };
  trick(1, std::fabs(stunt.rotation.z) > 1.0f, 2.0f);
  trick(2, std::fabs(stunt.rotation.x) > 1.0f, 3.0f);
  trick(3, std::fabs(stunt.rotation.y) > 1.0f, 2.0f);
  trick(0, car->touchingRestingObject && car->contactState == 4, 2.0f);
  if (car->wheelsOnGround == 0 && stunt.maxHeight >= 2.0f && stunt.maxDistance >= 10.0f) {
    // Airtime earns 10 points a second, height 100 a metre and distance 5 a metre. 128 ticks, 3.04
    // m and 40 m give 100 + 20 + 304 + 200 = 624, cut to 620. Height and distance are the flight's
    // maxima, so the score does not fall while the car comes down.
    int32_t score = 100 + Race_Round(static_cast<float>(gRaceTicks - stunt.startTick) * 0.15625f) +
                    Race_Round(stunt.maxHeight * 100.0f) + Race_Round(stunt.maxDistance * 5.0f);
    score -= score % 10;
    if (score != d.stuntAirScore) StuntSound(kStuntSound);
    stunt.score = score;
    d.stuntAirScore = score;
    d.stuntAirMultiplier = static_cast<int32_t>(stunt.multiplier);
  }
  // With no wheel down and the up axis tilted by more than about 26 degrees, the flight is lost
  // along with its points.
  const bool crashed = car->contactState == 2 && car->wheelsOnGround == 0 && body.axisUp.y < 0.9f;
  if (crashed || car->resetting) {
    if (stunt.score) d.stuntEndTime = gRaceTicks;
    ClearStunt();
    return;
  }
  if (car->wheelsOnGround == 4) {
    if (!stunt.landedTick) {
      stunt.landedTick = gRaceTicks;
    } else if (gRaceTicks - stunt.landedTick > 64) {
      Landing(car);
    }
  } else {
    stunt.landedTick = 0;
  }
}

// Pays out the flight. A score of 620 with multiplier 6 gives 3720; landing higher than the
// takeoff adds 1000, and moving faster sideways than forwards adds 2000, for 6720 in all. The
// bonuses need a score, so a small hop earns nothing and clears the last-score fields.
void RaceRulesStunt::Landing(Cars_tCar* car) {
  Race_tCarData& d = car->raceData;
  int32_t b = 0;
  if (stunt.score) {
    b = Race_Round(static_cast<float>(stunt.score) * stunt.multiplier);
    if (car->body.position.y > stunt.takeoff.y) b += 1000;
    const float forward = std::fabs(Dot(car->body.velocity, car->body.orientation.m[2]));
    const float sideways = std::fabs(Dot(car->body.velocity, car->body.orientation.m[0]));
    if (forward < sideways) b += 2000;
    b -= b % 10;
  }
  if (b > 0) {
    d.stuntLastScore = b;
    d.stuntLastTime = gRaceTicks;
    d.stuntTotal += b;
    SPAM_SendScore(car);
  } else {
    d.stuntLastScore = d.stuntLastTime = d.stuntAirScore = d.stuntAirMultiplier = 0;
  }
  // Makes the tracker idle again, so the same flight cannot be paid twice.
  ClearStunt();
}
