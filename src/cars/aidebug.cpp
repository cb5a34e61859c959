/*
 * Turns opponent rows into player slots, slots into driving parameters, and decides how
 * computer-driven and remotely driven cars behave from tick to tick. For a remote car, NetFollow
 * picks a mode from the received error and leaves a state code on the controller;
 * AiDriver_PhysicsOverride later reads that code to take, hold or creep towards the received
 * state. Horn events come from one shared pool, so AiDriver_InitPools has to run before a pattern
 * can be queued. AiDriver_Install hands the collision, physics and effects code the functions they
 * call back.
 */
#include "cars/aidebug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/aislice.h"
#include "cars/aivehicl.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/driver.h"
#include "cars/interim.h"
#include "host/crand.h"
#include "physics/psimai.h"
#include "physics/psimcar.h"
#include "physics/psimengine.h"
#include "physics/psimpart.h"
#include "physics/racerules.h"
#include "physics/timing.h"
#include "shell/gmesetup.h"
#include "shell/quatern.h"
#include "shell/replay.h"
#include "shell/sim.h"
#include "track/collide.h"
#include "track/cars.h"

namespace {

// The rows must stay in ascending skill order, because AiSetup_PickOpponent treats a skill range
// as one unbroken block. Skill 0 fills rows 0 to 5, skill 1 rows 6 to 11, skill 2 rows 12 to 18.
// The name matters beyond display: style and temper are computed from its letters, so renaming an
// opponent can change how it drives.
constexpr AiSetup_tOpponent kOpponents[kAiOpponentRows] = {
    {"Bogey", 0, 14, {0xFFCEA47A, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Bandit", 0, 19, {0xFFCEA47A, 0xFFFFF2A7, 0xFFD45252, 0xFF444444}},
    {"Clyde", 0, 6, {0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Lugnut", 0, 4, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Dallas", 0, 5, {0xFFCEA47A, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Rusty", 0, 15, {0xFFFFCEA5, 0xFFAC450D, 0xFFD45252, 0xFF444444}},
    {"Wild 1", 1, 17, {0xFF705F4E, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Caesar", 1, 8, {0xFFCEA47A, 0xFFFFFFFF, 0xFFD45252, 0xFF444444}},
    {"Fuzzy", 1, 26, {0xFFCEA47A, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Star", 1, 1, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Saber", 1, 2, {0xFF705F4E, 0xFF000000, 0xFFD45252, 0xFF444444}},
    {"TheFly", 1, 14, {0xFFFFCEA5, 0xFF7A6431, 0xFFD45252, 0xFF444444}},
    {"Dusty", 2, 12, {0xFFCEA47A, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Sleepy", 2, 18, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Hank", 2, 28, {0xFF705F4E, 0xFF000000, 0xFFD45252, 0xFF444444}},
    {"Patriot", 2, 23, {0xFFCEA47A, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Jazz", 2, 7, {0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Carl", 2, 0, {0xFFCEA47A, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Boss", 2, 8, {0xFFCEA47A, 0xFFAC450D, 0xFFD45252, 0xFF444444}},
    {"Grace", 3, 9, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Andrio", 3, 20, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Bully", 3, 10, {0xFFCEA47A, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Comet", 3, 13, {0xFF705F4E, 0xFF000000, 0xFFD45252, 0xFF444444}},
    {"Ernie", 3, 8, {0xFFCEA47A, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Mugsy", 3, 2, {0xFFFFCEA5, 0xFF7A6431, 0xFFD45252, 0xFF444444}},
    {"Eracer", 4, 3, {0xFFFFCEA5, 0xFF000000, 0xFFD45252, 0xFF444444}},
    {"Scream", 4, 25, {0xFFFFCEA5, 0xFFFFFFFF, 0xFFD45252, 0xFF444444}},
    {"Jiffy", 4, 10, {0xFFCEA47A, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Champ", 4, 27, {0xFF705F4E, 0xFF000000, 0xFFD45252, 0xFF444444}},
    {"Sidney", 4, 0, {0xFFCEA47A, 0xFF51411D, 0xFFD45252, 0xFF444444}},
    {"Lucky", 4, 21, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Ace", 5, 5, {0xFFCEA47A, 0xFFFFF2A7, 0xFFD45252, 0xFF444444}},
    {"Sarge", 5, 2, {0xFFFFCEA5, 0xFFFFFFFF, 0xFFD45252, 0xFF444444}},
    {"Buster", 5, 16, {0xFF705F4E, 0xFF000000, 0xFFD45252, 0xFF444444}},
    {"Ben", 5, 12, {0xFFCEA47A, 0xFFFFFFFF, 0xFFD45252, 0xFF444444}},
    {"Gator", 5, 29, {0xFFFFCEA5, 0xFFAC450D, 0xFFD45252, 0xFF444444}},
    {"Gotcha", 6, 11, {0xFFCEA47A, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"RamRod", 6, 22, {0xFFFFCEA5, 0xFFF4DB4C, 0xFFD45252, 0xFF444444}},
    {"Chi Chi", 6, 9, {0xFFCEA47A, 0xFFFFF2A7, 0xFFD45252, 0xFF444444}},
    {"Hawk", 6, 27, {0xFFFFCEA5, 0xFF51411D, 0xFFD45252, 0xFF444444}},
};

// Under the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Nearest(float x) { return static_cast<int32_t>(std::nearbyint(x)); }

// ---- The horn event pool: 32 nodes shared by the race's cars, one list per car index ----
constexpr int32_t kHornNodes = 32;
constexpr int32_t kHornOn = 1, kHornOff = 2;
// A node is linked by index and belongs either to the free list or to one car's list. Moving it
// means rewriting next, so the old next has to be read first.
struct tHornNode {
  int32_t tick;
  int32_t event;
  int32_t next;  // -1 ends a list
};
tHornNode gHornNodes[kHornNodes];
// With -1 here the pool counts as empty, and AiHorn_Queue refuses patterns until
// AiDriver_InitPools has chained the nodes.
int32_t gHornFree = -1;
// Every list starts empty, also before the pools are first set up: a zeroed head would name node
// 0 and loop its free list into itself.
int32_t gHornList[kCarsMax] = {};
const bool gHornListsEmpty = [] {
  std::fill(std::begin(gHornList), std::end(gHornList), -1);
  return true;
}();

// Guards the indexing of gHornList: a null car or an index outside 0..kCarsMax-1 has no list.
bool HasList(const Cars_tCar* car) { return car && car->carIndex >= 0 && car->carIndex < kCarsMax; }

// Pushes the list's nodes one by one onto the front of the free list and leaves the head at -1, so
// freeing an empty list does nothing.
void FreeList(int32_t& head) {
  while (head >= 0) {
    const int32_t n = gHornNodes[head].next;
    gHornNodes[head].next = gHornFree;
    gHornFree = head;
    head = n;
  }
}

// The vertical part of the car's up axis: 1 when level, 0 on its side, negative on its roof.
float Upright(const Cars_tCar* car) { return car->body.axisUp.y; }

}  // namespace

// ---- The opponent table ----

const AiSetup_tOpponent& AiSetup_Opponent(int32_t row) {
  return kOpponents[row >= 0 && row < kAiOpponentRows ? row : 0];
}

int32_t AiSetup_PickOpponent(const int32_t* used, int32_t usedCount, int32_t firstSkill, int32_t lastSkill) {
  // Finds the first row of firstSkill. A skill no row has gives row 0, which is also a valid row,
  // so a caller cannot tell the two apart by the result.
  int32_t b = 0;
  while (b < kAiOpponentRows && kOpponents[b].skill != firstSkill) ++b;
  if (b == kAiOpponentRows) return 0;
  // One past the last row of the range. Skills 1 to 2 give b = 6 and end = 19, so rows 6 to 18 are
  // candidates.
  int32_t end = b + 1;
  while (end < kAiOpponentRows && kOpponents[end].skill <= lastSkill) ++end;
  // Only the rows still free are drawn among, so a range whose rows are all taken ends the
  // search at once instead of drawing for ever.
  auto isUsed = [&](int32_t r) {
    // A null `used` array counts as nothing used, whatever usedCount says.
    for (int32_t i = 0; i < usedCount; ++i)
      if (used && used[i] == r) return true;
    return false;
  };
  int32_t free = 0;
  for (int32_t r = b; r < end; ++r) free += isUsed(r) ? 0 : 1;
  // Has to come before the draw, since the remainder by zero is undefined. It also means that a
  // full range consumes no random number.
  if (free == 0) return 0;
  // k is a position among the free rows, not a row number. With rows 6 and 8 used in the range 6
  // to 18, 11 rows are free; k = 1 passes over row 7 and returns row 9.
  int32_t k = host::CrtRand() % free;
  for (int32_t r = b; r < end; ++r) {
    if (isUsed(r)) continue;
    if (k-- == 0) return r;
  }
  return 0;
}

// Uses the first character's code modulo 8: "Clyde" starts with code 67, remainder 3, so style 2.
// The unsigned cast keeps codes above 127 from giving a negative remainder.
int32_t AiSetup_StyleOf(const char* name) {
  switch (static_cast<uint8_t>(name[0]) % 8) {
    case 0: case 5: return 0;
    case 3: case 4: case 7: return 2;
    default: return 1;
  }
}

int32_t AiSetup_TemperOf(const char* name) {
  // A shorter name has no third character to read, so it gets the default temper. For "Bogey" the
  // third character is code 103, remainder 7, which gives temper 3.
  if (std::strlen(name) < 3) return 2;
  switch (static_cast<uint8_t>(name[2]) % 8) {
    case 0: return 0;
    case 1: case 2: return 1;
    case 7: return 3;
    default: return 2;
  }
}

void AiSetup_FillSlot(tPlayerSlot* slot, int32_t row) {
  if (!slot) return;
  const AiSetup_tOpponent& o = AiSetup_Opponent(row);
  slot->kind = kSlotComputer;
  slot->aiWord0 = 0;
  slot->aiWord1 = 22;
  // The name keeps at most 11 characters and its "!" only when there is room for it and the end.
  const size_t n = std::min<size_t>(std::strlen(o.name), 11);
  // Clearing first supplies the terminating zero, as the copy below brings none of its own.
  std::memset(slot->name, 0, sizeof slot->name);
  std::memcpy(slot->name, o.name, n);
  slot->skill = o.skill;
  std::memset(slot->plate, 0, sizeof slot->plate);
  // The plate is copied from the row's name, so it never carries the "!".
  std::memcpy(slot->plate, o.name, std::min<size_t>(n, 7));
  // With a 12-byte name, "Boss" (n = 4) becomes "Boss!", while an 11-character name fills the room
  // up to the terminator and gets no mark.
  if (n + 1 < sizeof slot->name) slot->name[n] = '!';
  // SetValues takes the driver index first and then the four colours in table order.
  const uint32_t values[5] = {o.carValue, o.colours[0], o.colours[1], o.colours[2], o.colours[3]};
  slot->car.SetValues(values);
  slot->style = AiSetup_StyleOf(o.name);
  slot->temper = AiSetup_TemperOf(o.name);
}

// ---- Per-car driving values ----

void AiDriver_InitCar(Cars_tCar* car) {
  // kP0, kP3 and kP4 are indexed by skill, kP1 and kP2 by style. Their sizes match the clamps
  // below and have to change together with them.
  static constexpr float kP0[7] = {0.25f, 0.45f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f};
  static constexpr float kP1[3] = {1.1f, 1.0f, 0.9f};
  static constexpr float kP2[3] = {0.9f, 1.0f, 1.0f};
  static constexpr float kP3[7] = {0.98f, 0.99f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  static constexpr float kP4[7] = {0.93f, 0.96f, 0.99f, 0.0f, 0.0f, 0.0f, 0.0f};
  // Pending events go back to the pool here; otherwise a pattern from before the reset would still
  // switch the horn afterwards.
  if (HasList(car)) FreeList(gHornList[car->carIndex]);
  // A car without a player slot drives as skill 0 and style 1. The clamps keep a slot's values
  // inside the tables.
  const int skill = std::clamp(car->playerSlot ? car->playerSlot->skill : 0, 0, 6);
  const int style = std::clamp(car->playerSlot ? car->playerSlot->style : 1, 0, 2);
  const bool traffic = (car->carFlags & kCarTraffic) != 0;
  // Traffic gets its own fixed value here whatever its skill; the other five parameters still come
  // from the tables.
  car->aiParam0 = traffic ? 0.15f : kP0[skill];
  car->aiParam1 = kP1[style];
  car->aiParam2 = kP2[style];
  car->aiParam3 = car->aiParam5 = kP3[skill];
  car->aiParam4 = kP4[skill];
  car->aimAhead = traffic ? 0 : 1;
  car->steerGain = car->speedGain = 1.0f / 32.0f;
}

void AiDriver_InitPools() {
  // Chains node 0 to 1, 1 to 2 and so on, with node 31 ending the free list at -1.
  for (int32_t i = 0; i < kHornNodes; ++i) gHornNodes[i] = {0, 0, i + 1 < kHornNodes ? i + 1 : -1};
  gHornFree = 0;
  // All nodes are free again, so a list still pointing at one would share it with the next pattern
  // that takes it.
  std::fill(std::begin(gHornList), std::end(gHornList), -1);
}

// Works from the body's latest collision notice. Anything but a computer-driven car hit by another
// car leaves waitUntil alone.
void AiDriver_CollisionWait(Cars_tCar* car) {
  if (!car || !(car->carFlags & kCarComputer)) return;
  const Newton_tObject* other = car->body.collisionNotice.other;
  if (!other || !other->isCar) return;
  const Cars_tCar* o = Cars_FromBody(other);
  // Strength times inverse mass makes the hit relative to the car's own mass, so the same blow
  // counts for less on a heavier car.
  const float s = car->body.collisionNotice.strength * car->body.inverseMass;
  const float c = gRaceDamageMode != 0 ? 0.0f : 0.5f * (car->status.chassisDamage + car->status.bodyDamage);
  int32_t d = Nearest(s * (1.0f + 0.5f * c));
  const bool racer = (car->carFlags & kCarRacer) != 0;
  // The factor f depends on both cars: 5 for a racer hit by a computer racer, 15 for a racer hit
  // by a person, 20 for a non-racer hit by either. For other cars f stays 0 and there is no wait.
  int32_t f = 0;
  if ((o->carFlags & kCarRacer) && (o->carFlags & kCarComputer) && !(o->carFlags & kCarPerson)) f = racer ? 5 : 20;
  else if (o->carFlags & kCarPerson) f = racer ? 15 : 20;
  if (f == 0 || d == 0) return;
  const int32_t skill = car->playerSlot ? car->playerSlot->skill : 0;
  // Skills 0 to 2 wait twice the hit, higher skills one and a half times, in whole numbers. For a
  // racer hit by a person with d = 8, skill 0 gives 16 x 15 = 240 ticks and skill 4 gives 12 x 15
  // = 180.
  d = skill <= 2 ? 2 * d : d + d / 2;
  // One hit adds at most 256 ticks counted from now, and the maximum keeps a lighter second hit
  // from shortening a wait already running.
  car->waitUntil = std::max(car->waitUntil, gRaceTicks + std::min(f * d, 256));
}

bool AiDriver_CollisionRecovery(Cars_tCar* car) {
  const float a = car->body.collisionNotice.strength * car->body.inverseMass;
  if (a != 0.0f && car->body.collisionNotice.other) {
    // A hit of 6.4 starts 6 x 20 = 120 passes. While the notice still holds that hit, each call
    // restarts the count and takes another tenth off the target speed.
    if (a > 5.0f) {
      car->recoverTicks = Nearest(a) * 20;
      car->targetSpeed *= 0.9f;
      return true;
    }
    // A hit of 5 or less starts no recovery, and this call does not count down one that is already
    // running.
    return false;
  }
  if (car->recoverTicks > 0) {
    --car->recoverTicks;
    return true;
  }
  return false;
}

// ---- Horn patterns ----

void AiHorn_Queue(Cars_tCar* car, const char* pattern) {
  if (!HasList(car) || !pattern) return;
  int32_t& head = gHornList[car->carIndex];
  if (head >= 0) return;  // a pattern is still pending
  const int32_t n = static_cast<int32_t>(std::strlen(pattern));
  // The whole pattern is refused when the pool is short, so a list never holds half a pattern and
  // the loop below can take nodes without checking.
  if (n == 0 || AiHorn_FreeNodes() < n) return;
  car->hornOn = 1;
  int32_t t = gRaceTicks;
  int32_t tail = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = gHornFree;
    gHornFree = gHornNodes[k].next;
    // Times add up from one event to the next. Code 64 means no delay and each code above it 5
    // ticks more: "DB" (68, 66) switches the horn off after 20 ticks and on again at 30.
    t += 5 * static_cast<uint8_t>(pattern[i]) - 320;
    // The horn has just been switched on, so even positions switch it off. A pattern of odd length
    // therefore ends silent.
    gHornNodes[k] = {t, (i & 1) ? kHornOn : kHornOff, -1};
    // `head` refers to the car's entry in gHornList, so this assignment is what attaches the new
    // list to the car.
    if (tail < 0) head = k;
    else gHornNodes[tail].next = k;
    tail = k;
  }
}

// Handles at most one event a call, so two events due in the same tick take two calls. Only the
// head is compared with the race tick; later events wait behind it even when their own time has
// passed.
void AiHorn_Run(Cars_tCar* car) {
  if (!HasList(car)) return;
  int32_t& head = gHornList[car->carIndex];
  if (head < 0 || gHornNodes[head].tick > gRaceTicks) return;
  const int32_t k = head;
  // Taken before the node joins the free list, which overwrites next.
  head = gHornNodes[k].next;
  const int32_t event = gHornNodes[k].event;
  gHornNodes[k].next = gHornFree;
  gHornFree = k;
  if (event == kHornOn || event == kHornOff) car->hornOn = event == kHornOn ? 1 : 0;
}

int32_t AiHorn_FreeNodes() {
  int32_t n = 0;
  // The bound on n ends the walk even if the chain ever looped.
  for (int32_t k = gHornFree; k >= 0 && n <= kHornNodes; k = gHornNodes[k].next) ++n;
  return n;
}

int32_t AiHorn_Pending(const Cars_tCar* car) {
  if (!HasList(car)) return 0;
  int32_t n = 0;
  for (int32_t k = gHornList[car->carIndex]; k >= 0 && n <= kHornNodes; k = gHornNodes[k].next) ++n;
  return n;
}

// ---- The look-at point ----

void AiDriver_LookAtPoint(Cars_tCar* car, tVector3* out) {
  const Newton_tObject& b = car->body;
  // Row 2 of the orientation is the forward axis and row 0, used below, the sideways axis.
  const tVector3 forward = {b.orientation.m[2][0], b.orientation.m[2][1], b.orientation.m[2][2]};
  if ((car->carFlags & kCarRacer) && Race_CarHasFinished(car)) {
    // Rounded up: with three human racers the half is 2, so third place looks around. Finish state
    // 4 does so in any place.
    const int32_t half = (gCarLists.humanRacers.count + 1) / 2;
    if (car->raceData.position > half || car->raceData.finishState == 4) {
      // Bit 5 of the tick changes every 32 ticks, which swings the point between 2 m to one side
      // and 2 m to the other, 3 m in front of the car.
      const float side = (gRaceTicks & 32) ? -2.0f : 2.0f;
      for (int i = 0; i < 3; ++i)
        (&out->x)[i] = (&b.position.x)[i] + 3.0f * (&forward.x)[i] + side * b.orientation.m[0][i];
      return;
    }
  }
  // Above 3 m/s the default is where the car would be in one second at its present velocity;
  // slower than that it is the car's own position. A better scoring car below replaces it.
  const float speed = VEC3_length(&b.velocity);
  *out = speed > 3.0f ? tVector3{b.position.x + b.velocity.x, b.position.y + b.velocity.y, b.position.z + b.velocity.z}
                      : b.position;
  float best = 0.0f;
  for (int i = 0; i < gRaceCars.count; ++i) {
    const Cars_tCar* o = gRaceCars.cars[i];
    if (!o || o == car || !o->body.active) continue;
    const tVector3 d = {o->body.position.x - b.position.x, o->body.position.y - b.position.y,
                        o->body.position.z - b.position.z};
    const float len = VEC3_length(&d);
    // Besides the distance limit, this drops cars more than 60 degrees off the forward axis, since
    // the cosine of 60 degrees is 0.5.
    if (len > 100.0f || VEC3_dot(&forward, &d) < len * 0.5f) continue;
    // Nearness is the base score. A traffic car 30 m ahead going the same way gets 70 - 20 - 30 =
    // 20, while an overturned, standing car at 60 m gets 40 + 40 - 30 = 50 and wins.
    float score = 100.0f - len;
    if (o->body.axisUp.y < 0.5f) score += 40.0f;
    if (o->carFlags & kCarTraffic) score -= 20.0f;
    // Only a car moving clearly against this one escapes the deduction; a standing car gives a
    // product of 0 and loses the 30 points.
    if (VEC3_dot(&b.velocity, &o->body.velocity) > -3.0f) score -= 30.0f;
    if (score > best) {
      best = score;
      *out = o->body.position;
    }
  }
}

// ---- Remote-car following: the controller's side ----

namespace {

// 5 mph in metres per second. Below it the received speed is too small to decide direction or to
// drive by.
constexpr float kMph5 = 2.23515f;
// 32 times kMph5, that is 160 mph. It caps the raised target speeds in modes 4 and 6.
constexpr float kNetTopSpeed = 71.5248f;
constexpr uint16_t kNetReposition = 0x800;  // bit 3 of the state word's high byte
constexpr uint16_t kNetFullBrake = 0x10;

bool Remote(const Cars_tCar* car) { return (car->carFlags & kCarNetworkDriven) != 0; }

// The sender drives against the race direction. The received state word carries no such bit: the
// received road speed tells it, its sign mirrored on a track raced backward.
bool NetAgainstRace(const Cars_tCar* car) {
  const bool backward = (car->aiFlags & kCarReversed) != 0;
  return backward ? car->netRoadSpeed > 0.0f : car->netRoadSpeed < 0.0f;
}

// The gear sits in bits 7 to 10 of the state word, and the brake is all or nothing. A word of
// 0x190 gives gear 3 with the brake at 255.
void GearAndBrake(Cars_tCar* car) {
  car->drive.currentGear = (car->netStateWord >> 7) & 15;
  car->brake = (car->netStateWord & kNetFullBrake) ? 255 : 0;
}

// Raises a lower gear index to 2 and leaves a higher one as it is.
void AtLeastSecond(Cars_tCar* car) { car->drive.currentGear = std::max(car->drive.currentGear, 2); }

void SetAgainst(Cars_tCar* car, bool on) {
  if (on) car->aiFlags |= kAiAgainstRace;
  else car->aiFlags &= ~kAiAgainstRace;
}

}  // namespace

// Chooses netMode from the received errors and then acts on it. True comes back for modes 3 to 6,
// in which the car still has to be driven; idling, repositioning and the stall reset return false.
bool AiDriver::NetFollow() {
  Cars_tCar* car = car_;
  // A hold of 3 makes the next two calls return at once and the third choose again, which keeps
  // the mode from flickering at a threshold.
  if (netModeHold > 0) --netModeHold;
  if (!Remote(car) || netModeHold > 0) return false;
  const int32_t diff = car->netProgressError;
  const int32_t ad = std::abs(diff);
  // A requested reposition overrides every error band, but waits until resetGrace has run out.
  const bool reposition = (car->netStateWord & kNetReposition) && car->resetGrace == 0;
  if (reposition) {
    netMode = 7;
  } else {
    // The error bands run from worst to best: 641 and up, 257 to 640, 33 to 256. At 32 or less the
    // progress difference and the received speed decide.
    const int32_t e = std::abs(car->netError);
    if (e >= 641) {
      netMode = 8;
      netModeHold = 5;
    } else if (e >= 257) {
      netMode = 5;
      netModeHold = 3;
    } else if (e >= 33) {
      netMode = 4;
      netModeHold = 3;
    } else if (netMode == 6 && ad > 50) {
      netMode = 7;
    } else if (std::fabs(car->netRoadSpeed) >= kMph5 || ad > 1) {
      // Driving with a progress error of 4 gives mode 3, and one of 20 gives mode 6. If the error
      // then passes 50 while in mode 6, the branch above turns it into mode 7.
      netMode = ad < 6 ? 3 : 6;
      netModeHold = 3;
    } else {
      netMode = 1;
    }
  }
  // The tick goes stale only while the car is at least 3 off in progress, has moved no more than
  // one slice since the mark and rolls at 1 mph or less.
  if (std::abs(car->progressMark - car->roadProgress) > 1 || ad < 3 || car->roadSpeedAbs > 0.44703f) {
    lastProgressTick = gRaceTicks;
    car->progressMark = car->roadProgress;
  }
  switch (netMode) {
    case 1:
      NetIdle();
      return false;
    case 2:
      Cars_ManualReset(car, 5);
      lastProgressTick = gRaceTicks;
      netMode = 6;
      return false;
    case 3:
      NetDrive();
      stateCode = 3;
      return true;
    case 4:
      NetCatchUp();
      stateCode = 2;
      return true;
    case 5:
      NetRelease();
      stateCode = 2;
      return true;
    case 6:
      NetChase();
      stateCode = 2;
      return true;
    case 7:
      // Past 90, or on request, the car is put on the received position at once. A smaller gap
      // sets the body's resync count instead.
      if (ad > 90 || reposition) {
        car->body.position = car->netPosition;
        Cars_ResetState(car);
        // Clearing the bit keeps one request from repositioning the car again on the next call;
        // AiDriver_IsHolding reads the same bit.
        car->netStateWord = static_cast<uint16_t>(car->netStateWord & ~kNetReposition);
      } else {
        car->body.resyncTicks = 32;
        car->body.auxWord = 64;
      }
      // Taking over the received progress goes with an error of 0. The old error would otherwise
      // send the next call straight back into a chase.
      car->roadProgress = car->netProgress;
      car->netProgressError = 0;
      // State code 4 makes AiDriver_PhysicsOverride copy the whole received state onto the body,
      // once the car is on the ground and upright.
      stateCode = 4;
      GearAndBrake(car);
      return false;
    case 8:
      NetRelease();
      StallReset();
      return false;
    default:
      return false;
  }
}

void AiDriver::NetIdle() {
  // State code 5 selects Creep in the physics override.
  stateCode = 5;
  GearAndBrake(car_);
}

void AiDriver::NetDrive() {
  Cars_tCar* car = car_;
  // Has to come before the reversing choice, because the slow branch below reads the flag it sets.
  SetAgainst(car, NetAgainstRace(car));
  GearAndBrake(car);
  if (std::fabs(car->netRoadSpeed) >= kMph5)
    car->reversing = Backward() ? 1 : (car->netRoadSpeed <= 0.0f ? 1 : 0);
  else
    car->reversing = car->netProgressError <= 0 ? 0 : ((car->aiFlags & kAiAgainstRace) ? 1 : 0);
}

// Returns the car to plain forward driving with the race. Modes 4, 5 and 8 share it and differ in
// the speed NetSpeed sets or in the stall reset.
void AiDriver::NetRelease() {
  car_->reversing = 0;
  AtLeastSecond(car_);
  SetAgainst(car_, false);
}

void AiDriver::NetCatchUp() { NetRelease(); }

void AiDriver::NetChase() {
  car_->reversing = 0;
  AtLeastSecond(car_);
  // Mode 6 is chosen at an error of 6 or more either way, so this amounts to a test of sign: a
  // positive error sends the car back against the race, a negative one forward.
  SetAgainst(car_, car_->netProgressError > -5);
}

// Changes only the size of targetSpeed; copysign at the end keeps its direction. It relies on the
// mode NetFollow chose.
void AiDriver::NetSpeed() {
  Cars_tCar* car = car_;
  if (!Remote(car)) return;
  const float v = car->targetSpeed;
  const float av = std::fabs(v);
  const int32_t diff = car->netProgressError;
  float r;
  switch (netMode) {
    case 3:
      // The floor of 5 mph keeps a car that still has ground to cover from stopping when its
      // sender is nearly at rest.
      r = std::max(std::fabs(car->netRoadSpeed), kMph5);
      break;
    case 4:
      // A positive error slows the car and a negative one speeds it up by 1.5% a unit. At a target
      // of 40, an error of 4 gives 37.6 and one of -10 gives 46; above 5 it waits at 0.
      if (std::abs(diff) < 3) r = std::fabs(car->netRoadSpeed);
      else if (diff > 5) r = 0.0f;
      else r = std::min(av * (1.0f - 0.015f * static_cast<float>(diff)), kNetTopSpeed);
      break;
    case 5:
      r = av;
      break;
    case 6: {
      // The gain is 0.4% a unit and stops at 40%: an error of 20 turns 40 into 43.2.
      const int32_t d = std::clamp(diff, -100, 100);
      r = std::min(av * (1.0f + 0.004f * static_cast<float>(std::abs(d))), kNetTopSpeed);
      break;
    }
    // Modes without a case here, such as 1, 7 and 8, leave the target speed as it was.
    default:
      return;
  }
  car->targetSpeed = std::copysign(r, v);
}

// ---- Remote-car following: the physics' side ----

int32_t AiDriver_IsHolding(const Cars_tCar* car) {
  const AiDriver* d = Driver_Get(car);
  return d && d->stateCode == 3 && !(car->netStateWord & kNetReposition) ? 1 : 0;
}

void AiDriver_TakeNetState(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  b.position = car->netPosition;
  b.orientation = car->netOrientation;
  // The transpose of a rotation is its inverse. It has to be renewed before the next line uses it
  // to turn the velocity into body axes.
  MATRIX_transpose(&b.orientation, &b.inverseOrientation);
  b.velocity = car->netVelocity;
  VEC3_mulmatrix(&b.velocity, &b.inverseOrientation, &car->localVel);
  b.angularVelocity = {0.0f, 0.0f, 0.0f};
  car->localAngAccel = {0.0f, 0.0f, 0.0f};
  car->localAccel = {0.0f, 0.0f, 0.0f};
}

namespace {

// Keeps only the vertical motion, pitch and roll of a car on the grid: in body axes its sideways
// and forward velocity and its yaw rate go.
void HoldOnGrid(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  tVector3 v, w;
  VEC3_mulmatrix(&b.velocity, &b.inverseOrientation, &v);
  VEC3_mulmatrix(&b.angularVelocity, &b.inverseOrientation, &w);
  v.x = v.z = 0.0f;
  w.y = 0.0f;
  VEC3_mulmatrix(&v, &b.orientation, &b.velocity);
  VEC3_mulmatrix(&w, &b.orientation, &b.angularVelocity);
  // The local copies have to match the body's velocities, as the wheel spins are computed from
  // localVel right after this.
  car->localVel = v;
  car->localAngVel = w;
}

void CopyGhost(Cars_tCar* car) {
  const Cars_tCar* s = car->ghostOf;
  // A ghost without a source stays where it is.
  if (!s) return;
  Newton_tObject& b = car->body;
  b.position = s->body.position;
  b.orientation = s->body.orientation;
  b.inverseOrientation = s->body.inverseOrientation;
  b.angularVelocity = s->body.angularVelocity;
  b.velocity = s->body.velocity;
  car->laps = s->laps;
  car->roadProgress = s->roadProgress;
  car->brake = s->brake;
  // The road position is worked out anew from the source's slice instead of being copied with the
  // rest.
  BWorldSm_InitRoadPos(s->body.roadPos.slice, &b.roadPos);
}

// Clears the angular acceleration and correction velocity as well, so nothing left from before the
// jump pushes the car off its new state.
void TakeStateCode4(Cars_tCar* car) {
  AiDriver_TakeNetState(car);
  car->body.angAccel = {0.0f, 0.0f, 0.0f};
  car->body.correctionVelocity = {0.0f, 0.0f, 0.0f};
}

// State code 5: braked to a stand, crept at most 0.25 m an axis and 0.08 of the turn a tick
// towards the received state.
void Creep(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  car->brake = 255;
  car->brakeOut = 1.0f;
  b.velocity = b.angularVelocity = {0.0f, 0.0f, 0.0f};
  car->localVel = car->localAngVel = car->localAccel = car->localAngAccel = {0.0f, 0.0f, 0.0f};
  car->speed = car->roadSpeedAbs = car->signedSpeed = 0.0f;
  for (int i = 0; i < 3; ++i) {
    float& p = (&b.position.x)[i];
    const float d = (&car->netPosition.x)[i] - p;
    // Each axis moves separately: a gap of 1 m along one axis closes in four ticks, and one of 0.1
    // m closes at once.
    p += std::clamp(d, -0.25f, 0.25f);
  }
  // The blend goes into a separate matrix, so the orientation is not overwritten while it is being
  // read.
  tMatrix3 m;
  Quatern_LerpMatrix(&b.orientation, &car->netOrientation, 0.08f, &m);
  b.orientation = m;
  MATRIX_transpose(&b.orientation, &b.inverseOrientation);
}

}  // namespace

void AiDriver_PhysicsOverride(Cars_tCar* car) {
  // A parked car skips everything here, wheel spins and engine included.
  if (car->aiFlags & kAiParked) return;
  Newton_tObject& b = car->body;
  const bool onGround = !b.auxFlag;
  // 0.9 is the cosine of about 26 degrees, so a car leaning further than that counts as tipped.
  const bool upright = Upright(car) >= 0.9f;
  // The order of the tests is a ranking: the start hold comes before replay, replay before ghosts,
  // and the controller's state code last. A car in the air or tipped gets none of them.
  if (onGround && upright) {
    if (!Race_CarHasStarted(car)) {
      HoldOnGrid(car);
      PSimEngine_Step(car);
    } else if (Replay_IsPlaying() && Replay_IsRecording()) {
      PSimAI_Step(car);
    } else if (car->aiFlags & kAiGhost) {
      CopyGhost(car);
    } else {
      const AiDriver* d = Driver_Get(car);
      switch (d ? d->stateCode : 0) {
        case 4: TakeStateCode4(car); break;
        // State 3 does nothing here, since AiDriver_IsHolding already has the rigid-body step
        // correct the car towards its received state.
        case 3: break;
        case 5: Creep(car); break;
        default:
          // A remote car without a controller has nothing telling it where to go: it is left as it is.
          if (d || !(car->carFlags & kCarNetworkDriven)) PSimAI_Step(car);
          break;
      }
    }
  }
  // Rolling without slip: 30 m/s on a wheel of 0.3 m radius gives 100 radians a second. A wheel of
  // radius 0 is passed over to avoid the division.
  for (tSimWheel& w : car->wheel)
    if (w.radius > 0.0f) w.spin = car->localVel.z / w.radius;
  if (!onGround || !upright) {
    const int32_t idle = car->params ? car->params->idleRpm : 0;
    // Drops 500 rpm a call but not below idle, and never raises a slower engine. With idle at 900,
    // 3000 becomes 2500, 1200 becomes 900 and 700 stays 700.
    car->engine.rpm = std::max(car->engine.rpm - 500, std::min(idle, car->engine.rpm));
    // The factor is 2 pi / 60, which turns revolutions a minute into radians a second, so 3000 rpm
    // gives about 314.
    car->engine.omega = static_cast<float>(car->engine.rpm) * 0.10471976f;
  }
}

namespace {
// The entries are positional and have to follow the order of the fields in tPSimDriverHooks.
const tPSimDriverHooks kControllers = {AiDriver_IsHolding, AiDriver_TakeNetState, AiDriver_PhysicsOverride};
// Adapts the look-at function to the hook's form; the 1 is constant because that function writes a
// point on every path.
int LookAt(Cars_tCar* car, tVector3* out) {
  AiDriver_LookAtPoint(car, out);
  return 1;
}
}  // namespace

namespace {
// A network-driven car whose controller stands in state 6 takes no part in the pair and object tests.
int32_t CollideLeftOut(const Newton_tObject* body) {
  const Cars_tCar* car = Cars_FromBody(body);
  if (!(car->carFlags & kCarNetworkDriven)) return 0;
  AiDriver* d = Driver_Get(car);
  return d && d->GetStateCode() == 6 ? 1 : 0;
}
// Only computer-driven cars are told about walls, while fixed objects are reported for any car.
void CollideWall(Newton_tObject* body, const tVector3* normal) {
  Cars_tCar* car = Cars_FromBody(body);
  if (car->carFlags & kCarComputer) NoticeWallCollision(car, normal);
}
void CollideFixedObject(Newton_tObject* body, float x, float y, float z, float radius) {
  NoticeFixedObjectCollision(Cars_FromBody(body), x, y, z, radius);
}
const tCollideCarHooks kCollideCarHooks = {CollideLeftOut, CollideWall, CollideFixedObject};
}  // namespace

// The collision and physics code receive pointers to the tables, which is why both are static
// constants that outlive this call.
void AiDriver_Install() {
  Collide_SetCarHooks(&kCollideCarHooks);
  PSimCar_SetDriverHooks(&kControllers);
  gCarEffectServices.lookAtPoint = LookAt;
}
