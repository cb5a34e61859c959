// The computer opponents and what the driver controllers share: the table of named opponents the
// race set-up fills its computer slots from, every car's driving parameters by its slot's skill
// and style, the collision wait and recovery timers, the horn patterns, and the point a driver
// looks at. Also the car physics' side of the remote-car following: the start hold, replay
// ghosts, and putting a car on (or creeping it towards) the state its owner sent.
// Main thread only (the race set-up, the race's schedules).
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;
struct tPlayerSlot;

// ---- The opponent table ----
constexpr int32_t kAiOpponentRows = 40;
struct AiSetup_tOpponent {
  const char* name;
  int32_t skill;     // 0..6; the rows are ordered by it
  uint32_t carValue;  // the car reference's driver index
  uint32_t colours[4];  // ARGB, the car reference's driver colours
};
const AiSetup_tOpponent& AiSetup_Opponent(int32_t row);  // row 0 for an index out of range

// A row of the skills firstSkill..lastSkill that is not among the usedCount rows of `used`,
// drawn with the C runtime's random numbers; 0 when no row has firstSkill or every row of the
// range is used.
int32_t AiSetup_PickOpponent(const int32_t* used, int32_t usedCount, int32_t firstSkill, int32_t lastSkill);
// A computer opponent's slot from a row: kind 2, the words 0 and 22, the name with "!" (within
// the slot's 12 bytes), the plate (the name's first seven characters), skill, style and temper,
// and the car reference's driver values.
void AiSetup_FillSlot(tPlayerSlot* slot, int32_t row);
// Style (0..2) and temper (0..3) from a name's first and third characters.
int32_t AiSetup_StyleOf(const char* name);
int32_t AiSetup_TemperOf(const char* name);

// ---- Per-car driving values ----
// At every AI reset: the car's pending horn events dropped, the six parameters from the slot's
// skill and style, aimAhead, and the two gains.
void AiDriver_InitCar(Cars_tCar* car);
// The horn event pool made afresh (at the race set-up and every race run).
void AiDriver_InitPools();
// After a collision with another car: a computer-driven car damps its steering for a while
// (waitUntil), longer after a harder hit and against a computer racer or a human.
void AiDriver_CollisionWait(Cars_tCar* car);
// Whether the car is recovering from a collision now: a hard hit from another body starts
// nearest(hit) x 20 passes of recovery; each later call counts one down.
bool AiDriver_CollisionRecovery(Cars_tCar* car);

// ---- Horn patterns ----
// Queues a pattern: each character a horn event, off for even positions and on for odd ones,
// 5 x code - 320 ticks after the one before; the horn sounds from now. Refused while the car has
// events pending or the pool holds fewer nodes than the pattern has characters.
void AiHorn_Queue(Cars_tCar* car, const char* pattern);
// The car's first event whose time has come: taken off its list, the horn set by it.
void AiHorn_Run(Cars_tCar* car);
int32_t AiHorn_FreeNodes();                      // nodes left in the pool
int32_t AiHorn_Pending(const Cars_tCar* car);    // events waiting on the car's list

// The point the car's driver looks at (world): a finished racer low in the places looks around
// from side to side; otherwise the most interesting car ahead within 100 m, or the road ahead.
void AiDriver_LookAtPoint(Cars_tCar* car, tVector3* out);

// ---- The car physics' side of the driver ----
// True when the car's controller holds it on its received state (state code 3) and no reposition
// was asked for: the rigid-body step then corrects the car towards the state instead of
// integrating it.
int32_t AiDriver_IsHolding(const Cars_tCar* car);
// Puts the car exactly on its received state, at rest in its angular motion.
void AiDriver_TakeNetState(Cars_tCar* car);
// The physics step of a computer-driven or network-driven car: held before its start, a ghost
// copying its source, a remote car taken to, held on or crept towards its received state, or the
// lighter computer model; then the wheel spins follow the road speed, and in the air or on its
// side the engine runs down towards idle.
void AiDriver_PhysicsOverride(Cars_tCar* car);
// Installs the three above as the car physics' driver hooks and the look-at point as the car
// effects' (the game main does it at start).
void AiDriver_Install();
