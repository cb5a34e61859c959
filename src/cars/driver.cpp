/*
 * Drives the race cars by scoring nine side-by-side columns of road and steering for the best one.
 * gDrivers holds one controller per car index; Driver_Update first brings in replayed, remote or
 * local input and then runs that controller's state machine. In the driving state the steps depend
 * on their order: ScanNeighbours sets the reference cell, the aim slice and the nearest cars,
 * Evaluate fills the scores and may pull the aim closer, and ChooseAndAim turns the result into an
 * aim vector. Target speed, steering error and gains are then written to the car's own fields.
 */
#include "cars/driver.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "cars/aidebug.h"
#include "cars/aislice.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/control.h"
#include "physics/psimcar.h"
#include "physics/psimpart.h"
#include "physics/racerules.h"
#include "physics/timing.h"
#include "shell/gmesetup.h"
#include "shell/input.h"
#include "shell/replay.h"
#include "shell/sim.h"
#include "track/cars.h"
#include "track/frd.h"

namespace {

constexpr int kCentreColumn = 4;
// One mph in the unit of the speeds here. The thresholds below are multiples of it: 13.4109 is 30
// mph, 17.8812 is 40 and 22.3515 is 50.
constexpr float kMph1 = 0.44703f;

// Indexed by carIndex and owning its objects; a null entry means that the car has no controller.
AiDriver* gDrivers[kCarsMax] = {};
tDriverRaceHooks gRaceHooks = {};

// Rounds to the nearest whole number, with halves going to the even one in the default rounding
// mode: -0.5 gives 0.
int32_t Nearest(float x) { return static_cast<int32_t>(std::nearbyint(x)); }

bool IsComputer(const Cars_tCar* car) { return (car->carFlags & kCarComputer) != 0; }
bool IsRemote(const Cars_tCar* car) { return (car->carFlags & kCarNetworkDriven) != 0; }
bool RaceBackward(const Cars_tCar* car) { return (car->aiFlags & kCarReversed) != 0; }
bool LocalHuman(const Cars_tCar* car) { return car->humanIndex >= 0 && car == Carload_LocalCar(); }
float Speed(const Cars_tCar* car) { return car->roadSpeedAbs; }
// Two cars move the same way along the road.
bool SameWay(const Cars_tCar* a, const Cars_tCar* b) { return (a->signedSpeed < 0.0f) == (b->signedSpeed < 0.0f); }

// A remote car finishes here only once it stands where its owner's last state put it: until then
// it still follows that state over the line.
bool FinishedHere(const Cars_tCar* car) { return !IsRemote(car) || car->netProgressError == 0; }

int32_t SliceGap(const AiDriver* d, int32_t slice) {
  return std::abs(AiSlice_Difference(slice, d->car()->roadSlice));
}

}  // namespace

// ---- AiDriver ----

bool AiDriver::Backward() const {
  // The two flags cancel: a car going against a reversed race runs forward along the track again.
  return ((car_->aiFlags & kCarReversed) != 0) != ((car_->aiFlags & kAiAgainstRace) != 0);
}

// A computer car is judged by the way it is meant to go, any other car by the way it is really
// going, through wrongWay.
bool AiDriver::Mirrored() const {
  if (IsComputer(car_)) return Backward();
  return ((car_->aiFlags & kCarReversed) != 0) == (car_->wrongWay == 0);
}

// With refCell 28, cell 32 is column 4 in both layouts, while cell 34 is column 6, or 2 when
// mirrored. Cells outside the nine columns fall on the nearest edge column.
int32_t AiDriver::ColumnOf(int32_t index) const {
  const int32_t c = Mirrored() ? refCell - index + 8 : index - refCell;
  return std::clamp(c, 0, kDriverColumns - 1);
}

// Moves the aim closer to the car but not further away, so several scoring steps can call it and
// the shortest request stands.
void AiDriver::PullAim(int32_t gap) {
  const int32_t s = AiSlice_Offset(car_->roadSlice, Backward() ? -gap : gap);
  const bool nearer = Backward() ? AiSlice_IsAhead(s, aimSlice) : AiSlice_IsBehind(s, aimSlice);
  if (nearer) aimSlice = s;
}

void AiDriver::Reset() {
  for (auto& column : columns) std::fill(std::begin(column), std::end(column), 0);
  std::fill(std::begin(columnTotals), std::end(columnTotals), 0);
  std::fill(std::begin(aheadCar), std::end(aheadCar), nullptr);
  std::fill(std::begin(behindCar), std::end(behindCar), nullptr);
  std::fill(std::begin(aheadGap), std::end(aheadGap), 0);
  std::fill(std::begin(behindGap), std::end(behindGap), 0);
  bestColumn = 0;
  aimSlice = 0;
  // Zero is the unset mood, which lets AiRacer::React choose one again.
  mood = 0;
  netMode = netModeHold = stateCode = 0;
  lastProgressTick = gRaceTicks;
  // Puts the centre column on cell 32, the cell from which ChooseAndAim measures lateral offsets.
  refCell = 28;
}

void AiDriver::ScanNeighbours() {
  Cars_tCar* car = car_;
  if (Speed(car) > 10.0f) car->stuckCount = 0;
  // The count is cleared as soon as the car exceeds speed 10, so the reset falls on a car that has
  // gathered more than eight counts without getting away.
  if (car->stuckCount > 8) {
    Cars_ManualReset(car, 1);
    car->stuckCount = 0;
  }
  // Ends a reverse that was given a time limit. Without the flag, reversing is left for other code
  // to end.
  if ((car->aiFlags & kAiTimedReverse) && car->reverseUntil < gRaceTicks) {
    car->reversing = 0;
    car->aiFlags &= ~kAiTimedReverse;
  }
  // Taking 4 off puts the car's own cell in the centre column.
  refCell = AiSlice_CellUnder(car->roadSlice, car->body.position) - 4;
  // Set before the early return because a car alone in the race still needs an aim.
  aimSlice = AiSlice_LookAhead(car, 1.1f, 4, 14);
  if (gRaceCars.count <= 1) return;

  // The aim distance is also the search range. Gaps start at that limit and a car must be strictly
  // nearer to be entered, so an empty column reads as free up to the aim.
  const int32_t e = std::abs(AiSlice_Difference(aimSlice, car->roadSlice));
  for (int c = 0; c < kDriverColumns; ++c) {
    aheadGap[c] = e;
    behindGap[c] = -e;
    aheadCar[c] = nullptr;
    behindCar[c] = nullptr;
  }
  const int32_t sign = Backward() ? -1 : 1;
  for (int i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* other = gRaceCars.cars[i];
    if (!other || other == car || !other->body.active) continue;
    // The sign turns the difference into distance along this car's own direction: positive is
    // ahead even when it runs backward.
    const int32_t l = AiSlice_Difference(other->roadSlice, car->roadSlice) * sign;
    if (std::abs(l) > e) continue;
    // Becomes the lowest and highest cell under the other car's four points, so a car standing
    // across the road blocks every column it covers. The starting values lie outside the valid
    // cells so that the first point replaces both.
    int32_t u = kAiSliceProfileCells, v = -1;
    for (int k = 0; k < 4; ++k) {
      const int32_t x = AiSlice_CellUnder(other->roadSlice, other->body.worldPoints[k]);
      u = std::min(u, x);
      v = std::max(v, x);
    }
    if (v < refCell || u >= refCell + kDriverColumns) continue;
    // Mirroring reverses the order of the cells, hence the swap before the loop.
    int32_t a = ColumnOf(u), b = ColumnOf(v);
    if (a > b) std::swap(a, b);
    for (int c = a; c <= b; ++c) {
      // A car on the same slice counts as ahead with gap 0. On equal gaps the car found first
      // stays.
      if (l < 0 && l > behindGap[c]) {
        behindGap[c] = l;
        behindCar[c] = other;
      } else if (l >= 0 && l < aheadGap[c]) {
        aheadGap[c] = l;
        aheadCar[c] = other;
      }
    }
  }
}

// Scoring steps add to the table, so derived versions call this first; otherwise the scores of the
// last pass would pile up.
void AiDriver::Evaluate() {
  for (auto& column : columns) std::fill(std::begin(column), std::end(column), 0);
}

void AiDriver::ChooseAndAim() {
  for (int c = 0; c < kDriverColumns; ++c) {
    int32_t t = 0;
    for (int k = 0; k < kDriverComponents; ++k) t += columns[c][k];
    columnTotals[c] = t;
  }
  // Ties keep the centre, then the lower column on the right, then the nearer one on the left.
  static constexpr int kOrder[kDriverColumns] = {4, 5, 6, 7, 8, 3, 2, 1, 0};
  int best = kCentreColumn;
  int32_t bestTotal = -100000;
  for (int c : kOrder) {
    if (columnTotals[c] > bestTotal) {
      best = c;
      bestTotal = columnTotals[c];
    }
  }
  bestColumn = static_cast<uint8_t>(best);
  // Offset of the middle of the chosen cell. With refCell 28 and column 6 it is 28 + 6 - 32 + 0.5
  // = 2.5, and the mirrored layout gives -2.5.
  float o = static_cast<float>(refCell + best - 32) + 0.5f;
  if (Mirrored()) o = -o;
  car_->targetOffset = o;
  const tTrackSlice* s = Track_GetSlice(aimSlice);
  // Without a slice the aim vector of the last pass stays in use.
  if (!s) return;
  const tVector3& p = car_->body.position;
  // Vector from the car to the point that lies o along the slice's right axis.
  car_->aimVector = {s->position.x + s->right.x * o - p.x, s->position.y + s->right.y * o - p.y,
                     s->position.z + s->right.z * o - p.z};
}

void AiDriver::ComputeTargetSpeed() { car_->targetSpeed = 0.0f; }

void AiDriver::RunHornEvents() { AiHorn_Run(car_); }

// After the finish the car keeps rolling at 25 mph while it is within two slices of the line and
// the three middle cells are all 'P'. As soon as either fails, the target becomes zero and the car
// is marked parked.
void AiDriver::FinishSpeed() {
  Cars_tCar* car = car_;
  float target = 11.17575f;
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  char run[kDriverColumns];
  const bool reverse = ((car->aiFlags & kCarReversed) != 0) == (car->wrongWay == 0);
  AiSlice_GetCellRun(car->roadSlice, refCell, kDriverColumns, reverse, run);
  if (std::abs(AiSlice_Difference(car->roadSlice, finish)) > 2 || run[3] != 'P' || run[4] != 'P' || run[5] != 'P') {
    target = 0.0f;
    car->parked = 1;
  }
  // Each flag turns the sign once, so both together give a positive target.
  if (RaceBackward(car)) target = -target;
  if (car->aiFlags & kAiAgainstRace) target = -target;
  car->targetSpeed = target;
}

// Leaves the steering error in turns, from -0.5 to 0.5, as heading minus bearing to the aim.
void AiDriver::Steer() {
  Cars_tCar* car = car_;
  const tVector3& aim = car->aimVector;
  if ((car->carFlags & kCarRacer) && !car->reversing) {
    const tMatrix3& m = car->body.orientation;
    // The dot product with the third row of the orientation is positive when the aim lies in front
    // of the car.
    car->aimAhead = m.m[2][0] * aim.x + m.m[2][1] * aim.y + m.m[2][2] * aim.z > 0.0f ? 1 : 0;
  }
  const int32_t a = car->heading;
  // Turns the heading, 1024 units to a full circle, into a positive fraction: 256 gives about 0.25
  // and -256 gives 0.75.
  const float h = a <= 0 ? static_cast<float>(a + 512) / 1024.0f + 0.5f : static_cast<float>(a) * 0.00097656f;
  float b = MATH_atan2(aim.x, aim.z);
  if (b < 0.0f) b += 1.0f;
  float e = h - b;
  // Takes the short way round: heading 0.95 and bearing 0.05 differ by 0.9, which becomes -0.1.
  if (e > 0.5f) e -= 1.0f;
  if (e < -0.5f) e += 1.0f;
  if (car->reversing == 1 && std::fabs(e) > 0.25f) {
    e = e >= 0.0f ? -(0.5f - e) : -(e + 0.5f);
  } else if (car->localVel.z < 0.0f && std::fabs(e) < 0.25f) {
    // Rolling backward, the same wheel angle swings the nose the other way, so the error changes
    // sign.
    e = -e;
  }
  car->steerError = e;
}

void AiDriver::SetGains() {
  Cars_tCar* car = car_;
  // These defaults remain while reversing or at walking pace, where dividing by the speed would
  // give huge gains.
  car->steerGain = car->speedGain = 1.0f / 32.0f;
  const float v = Speed(car);
  if (car->reversing || v <= kMph1) return;
  // Within a thirtieth of a turn, 12 degrees, the gain falls with speed: 6 / 30 = 0.2 at speed 30.
  // Larger errors keep 1/32.
  if (std::fabs(car->steerError) < 0.033333335f) car->steerGain = 6.0f / v;
  car->speedGain = 12.0f / v;
  const float off = std::fabs(std::fabs(car->targetSpeed) - v);
  // Beyond 10 mph of speed error the gain shrinks in proportion, so an error of 20 mph halves it.
  if (off > 4.4703f) car->speedGain *= 4.4703f / off;
}

// Lowers the car's pace for weak front tyres, a high roll gradient and a wide turning circle. A
// tyre value of 1.0 gives about 0.91, and a turn radius 2 above its limit takes off another 3
// percent. The result stays between 0.65 and 1, and is 1 without parameters.
float AiDriver::GripScale() {
  const tCarParams* p = car_->params;
  if (!p) return 1.0f;
  const float g = p->tireFront.auxValue90;
  float s = g >= 1.3f ? 1.0f : std::min(1.0f, g * 0.7692308f * 1.18f);
  const float r = car_->consts.rollGradient;
  if (r > 3.11113f) s *= 1.0f - (r - 3.11113f) * 0.015f;
  const float t = p->turnRadius;
  if (t > 5.5626f) s *= 1.0f - (t - 5.5626f) * 0.015f;
  return std::max(s, 0.65f);
}

void AiDriver::StallReset() {
  // A car that is airborne or tilted is left alone until it settles.
  if (car_->wheelsOnGround > 0 && car_->uprightness > 0.9f) {
    car_->stallTicks = 0;
    PSimCar_Reset(car_);
    car_->brake = 255;
  }
}

void AiDriver::ScoreCells() {
  Cars_tCar* car = car_;
  // The run must be read in the same left-to-right order as the columns are laid out, or costs
  // would land on the opposite side.
  const bool reverse = LocalHuman(car) ? ((car->aiFlags & kCarReversed) != 0) == (car->wrongWay == 0) : Backward();
  const int32_t dir = Backward() ? -1 : 1;
  char run[kDriverColumns];
  const int32_t distance = SliceGap(this, aimSlice);
  // Walks from the car to the aim looking for a 'U' in the centre column. The cells are scored
  // afterwards on the aim slice alone, which this walk may have moved.
  if (distance > 1) {
    for (int32_t i = 1; i <= distance; ++i) {
      const int32_t s = AiSlice_Offset(car->roadSlice, i * dir);
      AiSlice_GetCellRun(s, refCell, kDriverColumns, reverse, run);
      if (run[kCentreColumn] == 'U') {
        aimSlice = s;  // the road ends there: aim no further
        break;
      }
    }
  }
  AiSlice_GetCellRun(aimSlice, refCell, kDriverColumns, reverse, run);
  for (int c = 0; c < kDriverColumns; ++c) {
    switch (run[c]) {
      case 'O': columns[c][0] += -20; break;
      case 'S':
        // A cost of zero or more is ignored, so this cell kind can hold a column back but not
        // favour it.
        if (SCellCost() < 0) columns[c][0] += SCellCost();
        break;
      case 'U': columns[c][0] += -60; break;
      default: break;
    }
  }
}

void AiDriver::ScorePCells() {
  // Cell 32 stands for either side cell that the search does not set.
  int32_t a = 32, b = 32;
  // The right half of the profile unless the columns are mirrored: a car keeps to its own right,
  // which for one travelling against the track is the profile's left.
  const int32_t side = Mirrored() ? 1 : 0;
  AiSlice_FindSideCells(car_->roadSlice, side, &a, &b);
  // The first cell gets 2 more than the second, which settles the choice between them when the
  // rest is equal.
  columns[ColumnOf(a)][1] += PCellBonus() + 2;
  columns[ColumnOf(b)][1] += PCellBonus();
}

void AiDriver::ScoreWaypoint() {
  Cars_tCar* car = car_;
  const int32_t d = Backward() ? 1 : 0;
  // A car more than 5.5 away from the waypoint line aims at most five slices ahead, to come back
  // to it sooner.
  if (SliceGap(this, aimSlice) > 4 &&
      std::fabs(car->lateralOffset - AiSlice_GetWaypointOffset(car->roadSlice, d)) > 5.5f)
    PullAim(5);
  const float w = AiSlice_GetWaypointOffset(aimSlice, d);
  // An offset of 40 or more either way is treated as no waypoint.
  if (std::fabs(w) >= 40.0f || AiSlice_InStartZone(car, 0) || (car->aiFlags & kAiAgainstRace)) return;
  // An offset of 2.0 rounds to 2, and with refCell 28 gives column 2 - 28 + 32 = 6, or 2 when
  // mirrored.
  const int32_t i = Nearest(w + 0.4f) - refCell + 32;
  const int32_t c = std::clamp(Mirrored() ? 8 - i : i, 0, kDriverColumns - 1);
  columns[c][2] += 10;
  // Waives the cell penalty of 'O' or 'U' on the waypoint's own column. This needs the cell scores
  // to be in place, so ScoreCells has to run earlier.
  if (columns[c][0] < -10) columns[c][0] = 0;
}

void AiDriver::ScoreStoppedCars() {
  for (int c = 0; c < kDriverColumns; ++c) {
    const Cars_tCar* o = aheadCar[c];
    if (!o || aheadGap[c] <= 1 || Speed(o) >= 0.89406f) continue;
    // The penalty grows by one per mph of own speed: at speed 10 it is -23 - 3 = -26. Gaps of 0
    // and 1 are skipped above.
    const int32_t a = Nearest(-2.2369862f * Speed(car_) - 0.5f) - 3;
    if (a < 0) {
      columns[c][4] += a;
      PullAim(aheadGap[c]);
    }
  }
}

void AiDriver::ScoreSlowCars() {
  for (int c = 0; c < kDriverColumns; ++c) {
    const Cars_tCar* o = aheadCar[c];
    const int32_t g = aheadGap[c];
    if (!o || g <= 1 || !(Speed(o) > 0.89406f && Speed(o) < 13.4109f)) continue;
    // For cars between 2 and 30 mph. At own speed 20 the base is -45; a gap of 10 eases it to -43,
    // while a gap of 3 makes it -48.
    const int32_t b = Nearest(-2.2369862f * Speed(car_) - 0.5f) + (g >= 6 ? g - 8 : -3);
    if (b < 0) {
      columns[c][5] += b;
      PullAim(g);
    }
  }
}

void AiDriver::ScoreOncoming() {
  for (int c = 0; c < kDriverColumns; ++c) {
    const Cars_tCar* o = aheadCar[c];
    const int32_t g = aheadGap[c];
    if (!o || g <= 1 || SameWay(o, car_)) continue;
    const float x = Speed(o) + Speed(car_);
    if (std::fabs(x) <= 3.57624f) continue;
    // Counts six units of length per slice to get the time until the cars meet. Gap 10 at a
    // closing speed of 40 is 1.5 seconds and scores 7 - 45 = -38; from about ten seconds on there
    // is no penalty.
    const int32_t a = -Nearest(static_cast<float>(g) * 6.0f / x * -4.375f - 0.5f) - 45;
    if (a < 0) {
      columns[c][6] += a;
      PullAim(g);
    }
  }
}

void AiDriver::ScoreRemoteTarget() {
  Cars_tCar* car = car_;
  if (!IsRemote(car)) return;
  // The slice difference counts how far the car runs ahead of its received state along the race,
  // so the state lies that many slices back (forward on a race run backward): its lateral place is
  // read against that slice's own axis, which on a bend is not the car's.
  const int32_t diff = car->netProgressError;
  const int32_t at = AiSlice_Offset(car->roadSlice, RaceBackward(car) ? diff : -diff);
  const int32_t index = AiSlice_CellUnder(at, car->netPosition);
  if (index < 0 || index >= kAiSliceProfileCells) return;
  // The pull towards the received position grows with the aim distance: nothing up to 3 slices, 6
  // at 6 slices, and 15 from 11 slices on.
  columns[ColumnOf(index)][9] += std::clamp(2 * SliceGap(this, aimSlice) - 6, 0, 15);
}

void AiDriver::CheckTurnAhead() {
  if (AiSlice_TurnAhead(car_)) PullAim(2);
}

// Stops the aim at the first slice where the road has turned about 37 degrees (cosine 0.8) from
// its direction at the car, so that the car does not cut across the bend. Aims under six slices
// are left as they are.
void AiDriver::CheckBendAhead() {
  const int32_t distance = SliceGap(this, aimSlice);
  if (distance < 6) return;
  const int32_t dir = Backward() ? -1 : 1;
  auto direction = [](int32_t from, int32_t to, float* x, float* z) {
    const tTrackSlice* a = Track_GetSlice(from);
    const tTrackSlice* b = Track_GetSlice(to);
    if (!a || !b) return false;
    *x = b->position.x - a->position.x;
    *z = b->position.z - a->position.z;
    const float l = std::sqrt(*x * *x + *z * *z);
    // Slices at the same place have no direction; reporting failure avoids a division by zero.
    if (!(l > 0.0f)) return false;
    *x /= l;
    *z /= l;
    return true;
  };
  const int32_t s0 = car_->roadSlice;
  float x1, z1;
  if (!direction(s0, AiSlice_Offset(s0, dir), &x1, &z1)) return;
  int32_t previous = AiSlice_Offset(s0, dir);
  for (int32_t i = 2; i < distance; ++i) {
    // i stays below the aim distance, so a slice found here is nearer than the present aim.
    const int32_t s = AiSlice_Offset(s0, i * dir);
    float x, z;
    if (direction(previous, s, &x, &z) && std::fabs(x * x1 + z * z1) < 0.8f) {
      aimSlice = s;
      return;
    }
    previous = s;
  }
}

// ---- AiRacer ----

void AiRacer::Reset() {
  AiDriver::Reset();
  state = 0;
  tableSpeed = wantedSpeed = 0.0f;
  overtaking = 0;
}

void AiRacer::Update() {
  Cars_tCar* car = car_;
  if (LocalHuman(car)) KeepOnCourse();
  RunHornEvents();
  // State 0 lasts one pass, 1 is driving, 2 is recovery from a collision and 3 is the run-out
  // after the finish.
  switch (state) {
    case 0:
      state = 1;
      break;
    case 1:
      // A human's own car skips the whole calculation unless NetFollow asks for it, because its
      // requests come from the controls.
      if (NetFollow() || IsComputer(car)) {
        ScanNeighbours();
        React();
        Evaluate();
        ChooseAndAim();
        ComputeTargetSpeed();
        NetSpeed();
        Steer();
        SetGains();
      }
      // The finish is tested after the recovery, so a car that meets both conditions in one pass
      // goes to state 3.
      if (!IsRemote(car) && AiDriver_CollisionRecovery(car)) state = 2;
      if (Race_CarHasFinished(car) && FinishedHere(car)) state = 3;
      break;
    case 2:
      if (!AiDriver_CollisionRecovery(car)) state = 1;
      break;
    case 3:
      // No column is chosen here, but the scan is still needed: FinishSpeed reads the cells from
      // the refCell it sets.
      ScanNeighbours();
      FinishSpeed();
      Steer();
      stateCode = 0;
      break;
    default:
      break;
  }
}

// Runs once after a reset. Temper 0 to 3 becomes mood 1 to 4, anything higher 5, and a car without
// a player slot gets mood 1.
void AiRacer::React() {
  if (mood != 0) return;
  const int32_t temper = car_->playerSlot ? car_->playerSlot->temper : 0;
  mood = temper <= 0 ? 1 : temper == 1 ? 2 : temper == 2 ? 3 : temper == 3 ? 4 : 5;
}

// Order matters: the oncoming and bend checks may shorten the aim before ScoreCells reads the
// cells there, and ScoreWaypoint comes last because it can cancel a cell penalty.
void AiRacer::Evaluate() {
  AiDriver::Evaluate();
  ScoreOncoming();
  CheckBendAhead();
  ScoreRemoteTarget();
  ScoreCells();
  ScoreSlowCars();
  ScoreStoppedCars();
  Evaluator24();
  ScoreFastCars();
  Evaluator25();
  ScoreWaypoint();
}

void AiRacer::ScoreFastCars() {
  bool flag = false;
  const float own = Speed(car_);
  for (int c = 0; c < kDriverColumns; ++c) {
    const Cars_tCar* o = aheadCar[c];
    // A fast car level with this one gets no score, but it keeps an overtaking move from being
    // called off.
    if (o && aheadGap[c] == 0 && SameWay(o, car_) && Speed(o) > 13.4109f) flag = true;
  }
  for (int c = 0; c < kDriverColumns; ++c) {
    const Cars_tCar* o = aheadCar[c];
    const int32_t g = aheadGap[c];
    if (!o || g < 1 || g > 4 || !SameWay(o, car_) || Speed(o) <= 13.4109f) continue;
    flag = true;
    // Closing at over 20 mph simply discourages the column. Otherwise, if the wanted speed beats
    // the other car by more than 7 mph, the move to overtake starts, provided the aim is at least
    // six slices away. A car that is not worth passing makes its column attractive to follow.
    if (own - Speed(o) > 8.9406f) {
      columns[c][7] += -6;
    } else if (wantedSpeed - Speed(o) > 3.12921f) {
      if (SliceGap(this, aimSlice) >= 6) {
        columns[c][7] += -11;
        PullAim(g);
        overtaking = 1;
      } else {
        columns[c][7] += -6;
      }
    } else {
      columns[c][7] += 6;
    }
  }
  // No fast car level or within four slices: the overtaking move is over.
  if (!flag) overtaking = 0;
}

void AiRacer::ComputeTargetSpeed() {
  Cars_tCar* car = car_;
  const int32_t d = Backward() ? 1 : 0;
  const float v = Speed(car);
  float target;
  // On a coasting slice above 35 mph the present speed becomes the target, so the car neither
  // gains nor sheds speed on purpose.
  if (AiSlice_IsCoast(car->roadSlice, d) && v > 15.64605f) {
    target = v;
  } else if (car->aiFlags & kAiAgainstRace) {
    target = 22.3515f;
  } else {
    target = AiSlice_GetSpeed(car->roadSlice, d);
    if (target > 13.4109f && !overtaking && car->playerSlot && car->playerSlot->style == 2) {
      const int32_t off = std::abs(Nearest(car->lateralOffset - AiSlice_GetWaypointOffset(car->roadSlice, d)));
      // Half a percent off for each unit away from the waypoint line: an offset of 10 leaves 95
      // percent.
      if (off > 5) target *= 1.0f - 0.005f * static_cast<float>(off);
    }
  }

  const float s = GripScale() * Driver_SurfaceFactor(car->body.surfaceKind, car->body.wetness) * 0.999f;
  car->throttleScale = std::min(s, 1.0f);
  // Taken before skill and handicap are applied, so it reflects the slice speed, grip and surface
  // alone.
  tableSpeed = target * car->throttleScale;
  if (!IsRemote(car)) {
    const float k = Driver_SkillFactor(car->playerSlot ? car->playerSlot->skill : 5);
    // The setting packs three bits per car: car 2 uses bits 6 to 8. The largest value, 7, gives a
    // factor of 0.979.
    const uint32_t handicap = (GmeSetup_Get32(kRsHandicapRace) >> (3 * (car->carIndex & 31))) & 7u;
    const float h = 1.0f - 0.003f * static_cast<float>(handicap);
    // While overtaking, skill and handicap are left out and the car may use its full grip speed.
    car->throttleScale = std::min(overtaking ? s : k * h * s, 1.0f);
  }
  target *= car->throttleScale;
  wantedSpeed = target;

  // Following the car ahead in the centre column.
  const Cars_tCar* lead = aheadCar[kCentreColumn];
  const int32_t g = aheadGap[kCentreColumn];
  if (lead && SameWay(lead, car)) {
    // Both half lengths in slices of 6, but at least 1: two cars of half length 2.4 give 4.8 / 6,
    // cut to 0 and raised to 1.
    const int32_t minGap =
        std::max(1, static_cast<int32_t>((lead->body.halfExtents.z + car->body.halfExtents.z) / 6.0f));
    if (g >= minGap) {
      const float m = v - Speed(lead);
      if (g <= 2 && (IsRemote(lead) || mood == 1 || mood == 2)) {
        target = 0.9f * lead->signedSpeed;
      } else if (g == 1) {
        target = lead->signedSpeed;
      } else if (m > 0.0f) {
        // Wanted distance: a base set by mood plus the closing speed. In mood 3, closing at 10
        // with a gap of 3, it is 26 against 18 available, so the target drops by 10 x (1 - 18 /
        // 26), about 3.1.
        const float o = (mood == 1 ? 32.0f : mood == 3 ? 16.0f : (mood == 4 || mood == 5) ? 8.0f : 20.0f) + m;
        const float t = 6.0f * static_cast<float>(g);
        if (o >= t) target -= m * (1.0f - t / o);
      }
    }
  }
  // When even the centre column scores badly, a car above 40 mph is held to 30.
  if (v > 17.8812f && target > 17.8812f && columnTotals[kCentreColumn] < -10) target = 13.4109f;
  // The cap must come before the sign changes, since a minimum would not limit a negative target.
  target = std::min(target, car->consts.topSpeed);
  if (RaceBackward(car)) target = -target;
  if (car->aiFlags & kAiAgainstRace) target = -target;
  car->targetSpeed = target;
}

// Acts when start and finish differ, at least one limit is set and the car stands on a closed
// slice.
void AiRacer::KeepOnCourse() {
  Cars_tCar* car = car_;
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const int32_t c = static_cast<int32_t>(GmeSetup_Get32(kRsLimitSlices));
  const int32_t d = static_cast<int32_t>(GmeSetup_Get32(kRsLimitSlices + 4));
  if (start == finish || (c == -1 && d == -1) || !AiSlice_IsClosed(car->roadSlice)) return;
  const int32_t r = std::abs(AiSlice_Difference(car->roadSlice, start));
  const int32_t q = std::abs(AiSlice_Difference(car->roadSlice, finish));
  const int32_t e = start < finish ? 2 : -2;
  // With start 100 and finish 300, a car nearer the finish goes to slice 302 and one nearer the
  // start to 98. The wrap below brings results past either end of the track back into range.
  int32_t s = r >= q ? finish + e : start - e;
  const int32_t count = Track_SliceCount();
  if (count > 0) {
    if (s < 0) s += count;
    if (s >= count) s -= count;
  }
  car->roadSlice = s;
  Cars_ManualReset(car, 0);
}

// ---- AiDragRacer ----

void AiDragRacer::Reset() {
  AiDriver::Reset();
  state = 0;
}

void AiDragRacer::Update() {
  Cars_tCar* car = car_;
  switch (state) {
    case 0:
      state = 1;
      // Even a human's car is driven by the computer while it rolls up to the line; the flag is
      // taken off again once the car has started.
      car->carFlags |= kCarComputer;
      break;
    case 1:
      // Repeats on each pass until the race lets the car start, so the hook may be told more than
      // once that the car is ready.
      if (DragStart() && gRaceHooks.carReady) gRaceHooks.carReady(car);
      if (!Race_CarHasStarted(car)) break;
      if (car->humanIndex >= 0) {
        car->carFlags &= ~kCarComputer;
        state = 2;
      } else if (gRaceTicks >= Race_GetCarStartTime(car)) {
        // The race record keeps no start delay yet: the car goes at its start time.
        state = 2;
      }
      break;
    case 2:
      if (NetFollow() || IsComputer(car)) {
        ScanNeighbours();
        React();
        Evaluate();
        ChooseAndAim();
        ComputeTargetSpeed();
        NetSpeed();
        Steer();
        SetGains();
      }
      if (Race_CarHasFinished(car) && FinishedHere(car)) state = 3;
      break;
    case 3:
      ScanNeighbours();
      FinishSpeed();
      Steer();
      stateCode = 0;
      break;
    default:
      break;
  }
}

// Other cars carry no score here, nor does the waypoint line: the road cells and a remote car's
// received position decide the column.
void AiDragRacer::Evaluate() {
  AiDriver::Evaluate();
  ScoreCells();
  ScoreRemoteTarget();
}

void AiDragRacer::ComputeTargetSpeed() {
  car_->targetSpeed = 400.0f;
  // Launched means rolling forward above 5 mph and pointing within 5 degrees (1/72 of a turn) of
  // the aim.
  if (car_->localVel.z > 2.23515f && std::fabs(car_->steerError) < 0.013888889f) car_->launched = 1;
}

// Holds the car for the first 320 ticks, then brings it up to the line: speed 5 while it is well
// short, 2 when close, 0 at the line. Returns true once it is staged.
bool AiDragRacer::DragStart() {
  Cars_tCar* car = car_;
  bool ready = false;
  if (gRaceTicks < 320) {
    car->startHold = 0.98f;
    car->targetSpeed = 255.0f;
  } else {
    car->startHold = 0.0f;
    const int32_t S = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
    const tTrackSlice* a = Track_GetSlice(S);
    const tTrackSlice* b = Track_GetSlice(S - 1);
    if (car->roadSlice < S - 1) {
      car->targetSpeed = 5.0f;
      car->reversing = 0;
    } else {
      const float f = car->body.position.z + 0.5f * car->body.halfExtents.z;
      // The line is midway between the start slice and the one before it. If either is missing,
      // the car's own position stands in and it counts as being at the line.
      const float L = a && b ? (a->position.z + b->position.z) * 0.5f : f;
      if (f < L - 0.7f) {
        car->targetSpeed = 2.0f;
      } else {
        car->targetSpeed = 0.0f;
        car->reversing = 0;
        // With the line at 100, the creep ends at 99.3. Ready follows when the speed is under 2 or
        // the car has passed 99.65.
        if (Speed(car) < 2.0f || f > L - 0.35f) {
          StallReset();
          ready = true;
        }
      }
    }
  }
  // Keeps the car on its present lateral place and pointing straight while it waits.
  car->targetOffset = car->lateralOffset;
  car->steerError = 0.0f;
  car->reverseUntil = 0;
  car->progressMark = car->roadProgress;
  car->throttleScale = 1.0f;
  car->startTick = gRaceTicks;
  return ready;
}

// ---- Tables ----

float Driver_SurfaceFactor(int32_t kind, int32_t condition) {
  static constexpr float kCondition[3] = {1.0f, 0.87f, 0.75f};
  float row = 1.0f;
  switch (kind) {
    case 3: case 9: case 13: case 15: row = 0.9f; break;
    case 6: case 20: row = 0.8f; break;
    case 8: row = 0.6f; break;
    default: break;
  }
  // Surface and condition multiply: kind 8 with condition 1 gives 0.6 x 0.87 = 0.522. Conditions
  // outside 0 to 2 take the nearest value.
  return row * kCondition[std::clamp(condition, 0, 2)];
}

float Driver_SkillFactor(int32_t skill) {
  switch (skill) {
    case 0: return 0.82f;
    case 1: return 0.88f;
    case 2: return 0.94f;
    case 3: return 0.95f;
    case 4: return 0.96f;
    case 6: return 1.0f;
    // Covers level 5, which a car without a player slot also uses, and values out of range.
    default: return 0.98f;
  }
}

// ---- The controller table ----

int32_t gParkedTraffic = 0;
int32_t Driver_ParkedTraffic() { return gParkedTraffic; }

namespace {
// Returns a reference so that callers can replace the entry. A null car or bad index gets a shared
// dummy that is cleared on every such call, so nothing written to it lasts.
AiDriver*& Entry(const Cars_tCar* car) {
  static AiDriver* none = nullptr;
  if (!car || car->carIndex < 0 || car->carIndex >= kCarsMax) {
    none = nullptr;
    return none;
  }
  return gDrivers[car->carIndex];
}
}  // namespace

AiDriver* Driver_Get(const Cars_tCar* car) { return Entry(car); }

// Forgets the pointers without deleting the objects; freeing them is the work of Driver_Destroy.
void Driver_ClearTable() {
  for (AiDriver*& d : gDrivers) d = nullptr;
}

void Driver_Create(Cars_tCar* car) {
  AiDriver*& d = Entry(car);
  // The old pointer is dropped, not deleted, so an existing controller has to be destroyed before
  // creating another.
  d = nullptr;
  if (!car || car->carIndex < 0 || car->carIndex >= kCarsMax) return;
  // The traffic flag is tested first and wins over the racer flag. If allocation fails the entry
  // stays null, which Driver_Update accepts.
  if (car->carFlags & kCarTraffic) {
    d = new (std::nothrow) AiTrafficCar(car);
  } else if (car->carFlags & kCarRacer) {
    if (GmeSetup_IsDragRace())
      d = new (std::nothrow) AiDragRacer(car);
    else
      d = new (std::nothrow) AiRacer(car);
  }
}

void Driver_Destroy(Cars_tCar* car) {
  AiDriver*& d = Entry(car);
  delete d;
  d = nullptr;
}

void Driver_ResetAll() {
  const bool night = GmeSetup_Get32(kRsNight) != 0, wet = GmeSetup_Get32(kRsRain) != 0;
  const bool backward = GmeSetup_Get32(kRsBackward) != 0;
  gParkedTraffic = 0;
  for (int i = 0; i < gRaceCars.count; ++i) {
    Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    if (AiDriver* d = Entry(car)) d->Reset();
    car->recoverTicks = car->reverseChanges = car->reverseChangeTick = 0;
    car->trafficLife = car->trafficGrace = car->flashUntil = 0;
    car->aimVector = {0.0f, 0.0f, 0.0f};
    car->steerError = car->targetSpeed = car->targetOffset = 0.0f;
    car->steerGain = car->speedGain = 0.0f;
    car->aimAhead = car->launched = 0;
    car->waitUntil = car->stuckCount = car->stallTicks = car->progressMark = car->startTick = 0;
    car->aiSteer = 0.0f;
    car->reversing = car->reverseUntil = 0;
    car->roadSpeedAbs = car->signedSpeed = car->lateralOffset = 0.0f;
    car->throttleScale = 1.0f;
    car->parked = 0;
    // A remote human stays as the network drives it.
    if ((car->carFlags & kCarPerson) && !IsRemote(car)) car->carFlags &= ~kCarComputer;
    car->lightMode = night || wet ? 1 : 0;
    // Replaces the whole flag word, so against-race, flipped and timed-reverse marks from an
    // earlier run are gone before AiDriver_InitCar sees the car.
    car->aiFlags = backward ? static_cast<uint32_t>(kCarReversed) : 0u;
    AiDriver_InitCar(car);
  }
}

void Driver_Update(Cars_tCar* car) {
  AiDriver* d = Entry(car);
  if (Replay_IsPlaying()) {
    // While a replay is both playing and recording, neither the controls nor the controller run.
    if (Replay_IsRecording()) return;
    // Replayed input goes through the same Control_ReadPlayer as live input; the hook has to
    // supply that player's controls first.
    if (car->humanIndex >= 0) {
      if (gRaceHooks.playControls) gRaceHooks.playControls(car->humanIndex);
      Control_ReadPlayer(car);
    }
  } else if (IsRemote(car)) {
    if (gRaceHooks.takeRemoteState) gRaceHooks.takeRemoteState(car);
  } else if (car->humanIndex >= 0 && car == Carload_LocalCar()) {
    // Must come before the copy, or the car would act on the input of the previous pass.
    Input_ReadLocal();
    Control_ReadPlayer(car);
  }
  if (d) d->Update();
}

// Both bits change together, so a second call restores the first direction.
void AiDriver_FlipDirection(Cars_tCar* car) { car->aiFlags ^= kAiFlipped | kCarReversed; }

// The table is copied, so the caller need not keep it. Null clears the hooks, and callers here
// test each one before use.
void Driver_SetRaceHooks(const tDriverRaceHooks* hooks) { gRaceHooks = hooks ? *hooks : tDriverRaceHooks{}; }

