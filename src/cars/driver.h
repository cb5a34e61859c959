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
  virtual void RunHornEvents();        // the car's queued horn pattern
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
  // Remote-car following: the mode chosen from the received state each pass and what it does to
  // the aim, the gear, the brake and the target speed (aidebug.cpp).
  virtual void NetSpeed();
  virtual void NetIdle();
  virtual void NetDrive();
  virtual void NetCatchUp();
  virtual void NetRelease();
  virtual void NetChase();
  virtual bool NetFollow();
  // Puts the car on the road at its slice and target offset, moving at its road speed; a point
  // off the road moves sideways to the nearest road polygon (drivertraffic.cpp).
  virtual void PlaceOnRoad();
  virtual void ExpireFlash();
  virtual void StartFlash();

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

// A traffic car's driver: it cruises either way along the road, keeps out of the slices the lane
// data closes to traffic, greets the player with lights and horn, and, when it takes part in
// respawning (aiFlags 0x2), is parked out of the player's sight and put back ahead of or behind the
// player's car (drivertraffic.cpp).
class AiTrafficDriver : public AiDriver {
 public:
  using AiDriver::AiDriver;
  void Reset() override;
  void ScanNeighbours() override;
  void React() override;
  int32_t PCellBonus() override { return 20; }
  virtual bool WatchesHumans() { return false; }
  virtual float SpeedCap();
  virtual float CruiseSpeed();
  virtual float FollowSpeed(const Cars_tCar* ahead);
  virtual bool AtRoadEdge();
  virtual bool NeedsStop();
  virtual bool HoldsPhase() { return false; }
  virtual bool SpawnStep();  // true: drive this pass
  virtual bool OutOfSight();
  virtual void Park();
  virtual bool ShouldRespawn();
  virtual bool Respawn();
  virtual int32_t LifeSpan();
  virtual void PlaceAt(int32_t slice, bool oncoming);
  // The car still faces against the way it now travels: it has turned back and is coming round.
  bool FacesBack() const;

  int32_t state = 0;  // 0 first pass, 1 parked, 2 driving
  Cars_tCar* playerCar = nullptr;
};

class AiTrafficCar : public AiTrafficDriver {
 public:
  using AiTrafficDriver::AiTrafficDriver;
  void Reset() override;
  void Update() override;
  void Evaluate() override;
  void ComputeTargetSpeed() override;
  int32_t SCellCost() override { return phase == 2 ? 100 : -5; }

  int32_t phase = 1;  // 1 cruise, 2 heading for the road edge, 3 stopped at the edge
};

// Traffic cars parked now; back to 0 at every race run.
extern int32_t gParkedTraffic;
int32_t Driver_ParkedTraffic();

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

// What the race gives the controllers (installed by the race): the replay's controls for a human
// car's index, a remote car put on its received state, and the race told a drag racer is ready.
// Empty entries do nothing.
struct tDriverRaceHooks {
  void (*playControls)(int32_t humanIndex);
  int (*takeRemoteState)(Cars_tCar* car);
  void (*carReady)(Cars_tCar* car);
};
void Driver_SetRaceHooks(const tDriverRaceHooks* hooks);
