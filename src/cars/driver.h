// The per-car driver controllers. Every racer (and, once it lands, every traffic car) owns one: asked
// once per 32 Hz pass, it looks at the road's lane cells and the cars about it and, for a car the
// computer drives, writes the car's aim (target offset and speed, steering error, two gains) into
// the car record, which the computer-driven model turns into steering, drive and braking. The
// local player's car reads its keys and pads here and its controller stays idle.
//
// Scoring: the road ahead is seen as nine one-metre columns of the lane profile around the car's
// own cell (refCell = the cell under the car - 4); every evaluator adds points to one component of
// some columns, and the best total becomes the aim. Two derived tests run throughout:
// T (the car travels against the track's own direction: aiFlags 0x800 and 0x200 differ) picks the
// lane data's direction and the sign of a slice step ahead; M mirrors the columns.
// Main thread, inside the race's schedules.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

constexpr int kDriverColumns = 9;
constexpr int kDriverComponents = 10;

class AiDriver {
 public:
  explicit AiDriver(Cars_tCar* car) : car_(car) {}
  virtual ~AiDriver() = default;
  AiDriver(const AiDriver&) = delete;
  AiDriver& operator=(const AiDriver&) = delete;

  // The operations in their slot order; the base does what the comment says.
  virtual void Reset();                // columns, neighbours, aim, mood and network state cleared
  virtual void Update() {}             // the per-pass entry
  virtual int32_t GetStateCode() { return stateCode; }
  virtual void ScanNeighbours();
  virtual void React() {}
  virtual void Evaluate();             // clears the columns
  virtual void ChooseAndAim();
  virtual void ComputeTargetSpeed();   // target 0
  virtual void FinishSpeed();
  virtual void Steer();
  virtual void SetGains();
  virtual void RunHornEvents() {}      // no horn patterns are queued yet
  virtual float GripScale();
  virtual void StallReset();
  virtual int32_t SCellCost() { return -1; }
  virtual int32_t PCellBonus() { return 2; }
  virtual void ScoreOncoming();
  virtual void CheckTurnAhead();
  virtual void ScoreRemoteTarget();
  virtual void CheckBendAhead();
  virtual void ScoreCells();
  virtual void ScoreSlowCars();
  virtual void ScoreStoppedCars();
  virtual void Evaluator24() {}
  virtual void Evaluator25() {}
  virtual void ScoreWaypoint();
  virtual void ScorePCells();
  // Remote-car following. Not written yet: no car asks to follow a received state, and none of
  // the following steps changes the car.
  virtual void NetSpeed() {}
  virtual void NetIdle() {}
  virtual void NetDrive() {}
  virtual void NetCatchUp() {}
  virtual void NetRelease() {}
  virtual void NetChase() {}
  virtual bool NetFollow() { return false; }
  virtual void PlaceOnRoad() {}
  virtual void ExpireFlash() {}
  virtual void StartFlash() {}

  Cars_tCar* car() const { return car_; }

  // Travels against the track's own direction (T), and the columns mirrored (M).
  bool Backward() const;
  bool Mirrored() const;
  // Moves the aim to the slice `gap` ahead when that lies nearer than the present aim.
  void PullAim(int32_t gap);
  // A profile index as a column of the window (mirrored under M), kept within 0..8.
  int32_t ColumnOf(int32_t index) const;

  int32_t refCell = 28;
  uint8_t bestColumn = 0;
  int32_t aimSlice = 0;
  int32_t columns[kDriverColumns][kDriverComponents] = {};
  int32_t columnTotals[kDriverColumns] = {};
  Cars_tCar* aheadCar[kDriverColumns] = {};
  int32_t aheadGap[kDriverColumns] = {};
  Cars_tCar* behindCar[kDriverColumns] = {};
  int32_t behindGap[kDriverColumns] = {};
  int32_t mood = 0;
  int32_t netMode = 0, netModeHold = 0, stateCode = 0, lastProgressTick = 0;

 protected:
  Cars_tCar* car_;
};

class AiRacer : public AiDriver {
 public:
  using AiDriver::AiDriver;
  void Reset() override;
  void Update() override;
  void React() override;
  void Evaluate() override;
  void ComputeTargetSpeed() override;
  virtual void KeepOnCourse();
  virtual void ScoreFastCars();

  int32_t state = 0;  // 0 start, 1 driving, 2 recovering from a collision, 3 finished
  float tableSpeed = 0.0f;
  float wantedSpeed = 0.0f;
  uint8_t overtaking = 0;
};

class AiDragRacer : public AiDriver {
 public:
  using AiDriver::AiDriver;
  void Reset() override;
  void Update() override;
  void Evaluate() override;
  void ComputeTargetSpeed() override;
  // Rolls the car to the start line; true once it stands there.
  virtual bool DragStart();

  int32_t state = 0;  // 0, 1 waiting at the line, 2 racing, 3 finished
};

// The AI surface table: the grip factor of a road surface kind (0..30) in a road condition (0 dry,
// 1 wet, 2 rain).
float Driver_SurfaceFactor(int32_t kind, int32_t condition);
// The target-speed scale of a player slot's skill.
float Driver_SkillFactor(int32_t skill);

// ---- The controller table ----
void Driver_ClearTable();
void Driver_Create(Cars_tCar* car);
void Driver_Destroy(Cars_tCar* car);
void Driver_ResetAll();
void Driver_Update(Cars_tCar* car);
AiDriver* Driver_Get(const Cars_tCar* car);  // null: the car has no controller
// Toggles aiFlags 0x400 and 0x800 together: the car has turned round.
void AiDriver_FlipDirection(Cars_tCar* car);

// ---- The opponent set-up's services the controllers call ----
// At every AI reset: the parameters from the slot's skill and style, the gains and aimAhead. No
// horn patterns are kept yet, so there is no pending list to clear.
void AiDriver_InitCar(Cars_tCar* car);
// Whether a collision holds the car in recovery now. No collision recovery is written yet: never.
bool AiDriver_CollisionRecovery(Cars_tCar* car);

// What the race gives the controllers (installed by the race): the replay's controls for a human
// car's index, a remote car put on its received state, and the race told a drag racer is ready.
// Empty entries do nothing.
struct tDriverRaceHooks {
  void (*playControls)(int32_t humanIndex);
  int (*takeRemoteState)(Cars_tCar* car);
  void (*carReady)(Cars_tCar* car);
};
void Driver_SetRaceHooks(const tDriverRaceHooks* hooks);
