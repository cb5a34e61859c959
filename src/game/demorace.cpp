/*
 * Runs a repeatable offline race from stored settings and reports on it in the log.
 * DemoRace_ReadSettings checks the values, DemoRace_Fill writes them into the race setup, and
 * DemoRace_StartTally hooks DemoRace_Tick into the simulation. The tick plays the scripted keys
 * and the roof turn and adds up figures per car in gTally, under the same index as the car table.
 * When the rules end the race, the closing lines are frozen for DemoRace_LogEnd, because the
 * replay moves the cars again. Scripts have to be set before the tally starts, and
 * DemoRace_StopTally releases the keys and the hook.
 */
#include "game/demorace.h"

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cars/aislice.h"
#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/parts.h"
#include "physics/newton.h"
#include "physics/racerules.h"
#include "race/sim.h"
#include "shell/sim.h"
#include "track/bworldsm.h"
#include "host/input.h"
#include "host/inputtest.h"
#include "host/registry.h"
#include "host/window.h"
#include "platform/graph.h"
#include "race/racerules.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/krvpc.h"
#include "track/track.h"

static_assert(kDemoRaceMaxLaps == 99, "the log line names the range");

namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Ostrelli\\Caldrevo";

// A missing value answers false, and the callers then keep their default without logging anything.
bool Read(const char* name, uint32_t& value) {
  return host::RegGetDword(host::RegRoot::LocalMachine, kSettingsKey, name, value);
}

void Log(const std::string& line) { KrvPc_LogLine(line.c_str()); }

// Indexed like gRaceCars.cars; readers and writers limit the index to kCarsMax.
tDemoRaceCar gTally[kCarsMax];

constexpr uint32_t kDemoRaceSeed = 0x0D3E0;

// No car crosses this many slices in one tick: a longer move is a reset (or a placement).
constexpr int32_t kResetJump = 16;

// A bad value says what it was and what is taken instead.
void Bad(const char* name, uint32_t value, const char* why, int32_t taken) {
  Log(std::string(name) + " " + std::to_string(value) + " " + why + "; " + std::to_string(taken) + " is taken.");
}

// A missing value or one above 1 leaves *out as it was, so the caller's default must already be in
// it.
void ReadFlag(const char* name, int32_t* out) {
  uint32_t v = 0;
  if (!Read(name, v)) return;
  if (v <= 1) *out = static_cast<int32_t>(v);
  else Bad(name, v, "is neither 0 nor 1", *out);
}

// A scripted key: its scan code, whether it is an extended key, and its virtual-key code.
struct tScriptKey {
  const char* name;
  uint8_t scan;
  bool extended;
  uint8_t vk;
};
// The position in this table is the key's bit in tKeyStep::keys and gKeysHeld, so the table can
// hold 32 keys at most.
constexpr tScriptKey kScriptKeys[] = {{"up", 0x48, true, 0x26},   {"down", 0x50, true, 0x28},
                                      {"left", 0x4B, true, 0x25}, {"right", 0x4D, true, 0x27},
                                      {"a", 0x1E, false, 0x41},   {"z", 0x2C, false, 0x5A}};

// From each step's race tick on, its keys are held and the others let go.
struct tKeyStep {
  int32_t tick = 0;
  uint32_t keys = 0;  // bit i: kScriptKeys[i]
};
// In rising tick order. gNextKeyStep is the first step not yet taken, and gKeysHeld is the mask of
// the keys now down.
std::vector<tKeyStep> gKeySteps;
size_t gNextKeyStep = 0;
uint32_t gKeysHeld = 0;

// Builds the lParam of a Windows key message: repeat count 1, the scan code from bit 16, the
// extended flag in bit 24. Pressing "up" gives 0x01480001; a release also sets bits 30 and 31 (key
// was down, key goes up), giving 0xC1480001.
void SendKey(const tScriptKey& key, bool down) {
  uint32_t lParam = 1u | (static_cast<uint32_t>(key.scan) << 16) | (key.extended ? 1u << 24 : 0u);
  if (!down) lParam |= 3u << 30;
  GRAPH_dispatch(down ? host::kWmKeyDown : host::kWmKeyUp, key.vk, static_cast<intptr_t>(lParam), nullptr);
}

// The car the script turns onto its roof, the tick it does, and the tick it stood upright on the
// road again, after a placement (-1: not yet).
struct tRoofStep {
  int32_t tick = -1;
  int32_t car = -1;
  bool turned = false;
  int32_t placements = 0;  // the car's placements when it was turned over
  int32_t backTick = -1;
  int32_t wheels = 0;
};
tRoofStep gRoof;

// Negating two axes keeps the matrix a proper rotation; negating a single one would mirror the
// car.
void TurnOntoRoof(Cars_tCar* car) {
  Newton_tObject& b = car->body;
  // Half a turn about the forward axis: right and up point the other way.
  for (int c = 0; c < 3; ++c) {
    b.orientation.m[0][c] = -b.orientation.m[0][c];
    b.orientation.m[1][c] = -b.orientation.m[1][c];
  }
  // Lifted by one so the roof does not start inside the road, and stopped so no earlier motion
  // carries on.
  b.position.y += 1.0f;
  b.velocity = b.angularVelocity = tVector3{0.0f, 0.0f, 0.0f};
  b.movingTicks = 1;
  // The world points follow from position and orientation, so they are worked out again after both
  // have changed; WheelsOnRoad reads them.
  Newton_UpdateWorldPoints(&b);
  // Remembered so that DemoRace_Tick can tell a later placement from those made before the turn.
  gRoof.placements = car->placeCount;
}

// Takes the steps that are due and sends messages just for the keys that change. Going from "up"
// (mask 1) to "up+left" (mask 5) differs in bit 2, so only "left" is sent. If several steps are
// due at once, the last one counts.
void HoldScriptedKeys() {
  uint32_t keys = gKeysHeld;
  while (gNextKeyStep < gKeySteps.size() && gKeySteps[gNextKeyStep].tick <= gRaceTicks)
    keys = gKeySteps[gNextKeyStep++].keys;
  for (size_t i = 0; i < std::size(kScriptKeys); ++i) {
    const uint32_t bit = 1u << i;
    if ((keys ^ gKeysHeld) & bit) SendKey(kScriptKeys[i], (keys & bit) != 0);
  }
  gKeysHeld = keys;
}

}  // namespace

// Takes "tick:car", so "120:2" turns car 2 over at race tick 120. The old step is cleared first,
// so a refused script leaves no roof turn set; a null or empty one clears it and succeeds.
bool DemoRace_ScriptRoof(const char* script) {
  gRoof = tRoofStep{};
  if (!script || !*script) return true;
  int tick = -1, car = -1, used = 0;
  // %n stores how many characters were read without counting towards the 2, so text left after the
  // car number is noticed and refused.
  if (std::sscanf(script, "%d:%d%n", &tick, &car, &used) != 2 || script[used] != '\0' || tick < 0 || car < 0 ||
      car >= kCarsMax)
    return false;
  gRoof.tick = tick;
  gRoof.car = car;
  return true;
}

// Takes steps such as "0:up;120:up+left;300:", where an empty key list lets everything go. Parsing
// fills a local list that replaces the old one at the end, so a refused script leaves the previous
// steps in force.
bool DemoRace_ScriptKeys(const char* script) {
  std::vector<tKeyStep> steps;
  const std::string text = script ? script : "";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string step = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = step.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    char* stop = nullptr;
    const long tick = std::strtol(step.c_str(), &stop, 10);
    // The number must end exactly at the colon, which refuses "12x:up".
    if (stop != step.c_str() + colon || tick < 0 || tick > INT32_MAX) return false;
    tKeyStep s;
    s.tick = static_cast<int32_t>(tick);
    // HoldScriptedKeys walks the list once from the front, so a step out of order would be taken
    // late. Equal ticks are allowed.
    if (!steps.empty() && s.tick < steps.back().tick) return false;
    const std::string keys = step.substr(colon + 1);
    for (size_t k = 0; k < keys.size();) {
      size_t plus = keys.find('+', k);
      if (plus == std::string::npos) plus = keys.size();
      const std::string name = keys.substr(k, plus - k);
      k = plus + 1;
      size_t i = 0;
      while (i < std::size(kScriptKeys) && name != kScriptKeys[i].name) ++i;
      if (i == std::size(kScriptKeys)) return false;
      s.keys |= 1u << i;
    }
    steps.push_back(s);
  }
  gKeySteps = std::move(steps);
  gNextKeyStep = 0;
  gKeysHeld = 0;
  return true;
}

// Starts from the defaults and replaces those whose stored value passes its check. A refused value
// is logged and its default stays, so a bad setting does not stop the race.
tDemoRace DemoRace_ReadSettings() {
  tDemoRace race;
  race.trackId = Track_IdAt(0);
  race.raceType = kRacePro;  // the standard lapped race
  uint32_t v = 0;
  if (Read("DemoRaceTrack", v)) {
    // The setting holds a track id, not a position in the track list; the lookup just proves that
    // the id is known.
    if (Track_IndexOf(static_cast<int>(v)) >= 0) race.trackId = static_cast<int32_t>(v);
    else Bad("DemoRaceTrack", v, "is no track of the track list", race.trackId);
  }
  if (Read("DemoRaceType", v)) {
    if (RaceRules_KnowsType(static_cast<int32_t>(v))) race.raceType = static_cast<int32_t>(v);
    else Bad("DemoRaceType", v, "is no race type the race rules know", race.raceType);
  }
  if (Read("DemoRaceLaps", v)) {
    if (v >= 1 && v <= static_cast<uint32_t>(kDemoRaceMaxLaps)) race.laps = static_cast<int32_t>(v);
    else Bad("DemoRaceLaps", v, "is outside 1..99", race.laps);
  }
  if (Read("DemoRaceOpponents", v)) {
    if (v <= static_cast<uint32_t>(kDemoRaceMaxOpponents)) race.opponents = static_cast<int32_t>(v);
    else Bad("DemoRaceOpponents", v, "is more computer cars than a race holds", race.opponents);
  }
  if (Read("DemoRaceCar", v)) {
    // Stock vehicles are numbered from 1 and 0 asks for the player's active car, hence the upper
    // bound is the count itself.
    if (v <= Parts_VehicleCount()) race.car = static_cast<int32_t>(v);
    else Bad("DemoRaceCar", v, "is no stock vehicle's number", race.car);
  }
  ReadFlag("DemoRaceNight", &race.night);
  ReadFlag("DemoRaceWet", &race.wet);
  if (Read("DemoRaceCamera", v)) {
    if (v >= 1 && v <= 5) race.camera = static_cast<int32_t>(v);
    else Bad("DemoRaceCamera", v, "is no driving camera (1..5)", race.camera);
  }
  ReadFlag("DemoRaceTraffic", &race.traffic);
  ReadFlag("DemoRaceDamage", &race.damage);
  return race;
}

namespace {
// The player's own camera choice while the demo's is in use; -1 when nothing is kept.
int32_t gKeptCameraSlot = -1;
}

void DemoRace_UseCamera(const tDemoRace& race) {
  // Kept on the first call only. With the player on 2, using 4 and then 5 still restores 2; saving
  // again would have kept the demo's 4.
  if (gKeptCameraSlot < 0) gKeptCameraSlot = gGameOptions.cameras.types[0];
  gGameOptions.cameras.types[0] = race.camera;
}

void DemoRace_RestoreCamera() {
  if (gKeptCameraSlot < 0) return;
  gGameOptions.cameras.types[0] = gKeptCameraSlot;
  gKeptCameraSlot = -1;
}

// Answers null when the setup is filled, otherwise a message saying why no race can be run. Both
// refusals come before the reset, so they leave the setup untouched.
const char* DemoRace_Fill(const tDemoRace& race) {
  if (Track_Count() < 1 || Track_IndexOf(race.trackId) < 0) return "There is no track to race on.";
  // Read before GmeSetup_Reset and set again after it, so the choice does not depend on what the
  // reset keeps.
  tCarRef car = GmeSetup_ActiveCar();
  if (race.car > 0 || car.IsEmpty()) {
    if (Parts_VehicleCount() == 0) return "There is no car to race: the stock vehicle list is empty.";
    // Vehicle 1 is index 0. The check below covers a race filled in by other means than the
    // settings, with a number beyond the list.
    uint32_t index = race.car > 0 ? static_cast<uint32_t>(race.car - 1) : 0;
    if (index >= Parts_VehicleCount()) index = 0;
    if (race.car == 0) Log("The player has no active car: the first stock vehicle is raced.");
    Parts_VehicleRefAt(index, &car);
  }

  GmeSetup_Reset();
  GmeSetup_SetActiveCar(car);
  GmeSetup_Set32(kRsOnline, 0);
  GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(race.raceType));
  GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(race.trackId));
  GmeSetup_Set32(kRsLaps, static_cast<uint32_t>(race.laps));
  GmeSetup_Set32(kRsNight, static_cast<uint32_t>(race.night));
  GmeSetup_Set32(kRsRain, static_cast<uint32_t>(race.wet));
  GmeSetup_Set32(kRsTraffic, static_cast<uint32_t>(race.traffic));
  GmeSetup_Set32(kRsDamage, static_cast<uint32_t>(race.damage));
  gRaceDamageMode = race.damage ? 0 : 1;
  // One player and the computer racers asked for; the same seed every time, so that the same
  // settings give the same race.
  GmeSetup_Set32(kRsMaxCars, static_cast<uint32_t>(1 + race.opponents));
  GmeSetup_Set32(kRsDriversAsked, static_cast<uint32_t>(race.opponents));
  GmeSetup_FixRaceSeed(kDemoRaceSeed);
  char line[160];
  std::snprintf(line, sizeof line,
                "Demo race: track %d, race type %d, %d laps, car %s, %d computer cars, night %d, wet %d, traffic %d.",
                race.trackId, race.raceType, race.laps, Parts_GetCarName(car), race.opponents, race.night, race.wet,
                race.traffic);
  Log(line);
  return nullptr;
}

namespace {
// The slice of road the car stands on now. The body's own slice is where it was last placed (its
// grid slot, or the last reset), which a car that drove has long left.
int32_t RoadSlice(const Cars_tCar* car) {
  return car->body.roadPos.slice >= 0 ? car->body.roadPos.slice : car->body.slice;
}

// How many slices a slice lies inside the stretch closed to traffic (0 on an open slice).
int32_t ClosedDepth(int32_t slice) {
  // Searches outwards both ways for the nearest open slice. With slices 100 to 109 closed, slice
  // 103 finds 99 open at k = 4, so its depth is 4, and slice 100 has depth 1. Half the count
  // reaches round a closed track from either side.
  const int32_t count = AiSlice_RecordCount();
  for (int32_t k = 0; k <= count / 2; ++k)
    if (AiSlice_TrafficAllowed(AiSlice_Offset(slice, k)) || AiSlice_TrafficAllowed(AiSlice_Offset(slice, -k))) return k;
  return count / 2;
}

// The wheels stand at the body's four lowest corners: how many have a road polygon under them.
int32_t WheelsOnRoad(const Cars_tCar* car) {
  int order[kNewtonPoints];
  for (int i = 0; i < kNewtonPoints; ++i) order[i] = i;
  // Sorted by the heights in the body's own frame, so the same four corners are picked when the
  // car lies on its roof.
  std::sort(order, order + kNewtonPoints,
            [&](int a, int b) { return car->body.localPoints[a].y < car->body.localPoints[b].y; });
  int32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    // Each corner starts from a fresh road position at the car's slice, so one search does not
    // carry over into the next.
    tRoadPos pos{};
    BWorldSm_InitRoadPos(RoadSlice(car), &pos);
    const tVector3 at = car->body.worldPoints[order[i]];
    n += BWorldSm_FindRoadPolygon(&at, &pos) == 1;
  }
  return n;
}
}  // namespace

// Answers false, with out untouched, when there is no local car. The grid slice is -1 when the
// grid is empty.
bool DemoRace_End(tDemoRaceEnd* out) {
  const Cars_tCar* car = Carload_LocalCar();
  if (!car || !out) return false;
  out->raceTicks = gRaceTicks;
  out->slice = RoadSlice(car);
  out->gridSlice = gCarGrid.count > 0 ? gCarGrid.slot[0].slice : -1;
  out->wheelsOnRoad = WheelsOnRoad(car);
  return true;
}

namespace {
// How the car's race stands: the rules' deadline ends a car that never finished as out of time.
const char* Outcome(const Cars_tCar* car) {
  // Tested first, so an expired deadline wins over the finished flag.
  if (car->raceData.finishState == kFinishOutOfTime) return "out of time";
  return (car->aiFlags & kCarFinished) ? "finished" : "racing";
}

// Once the race rules end the race, the teardown lines are taken at that tick: the replay shown
// behind the results afterwards runs the cars (and their race data) again from the grid.
bool gRaceOver = false;
std::vector<std::string> gOverLines;

// Gathers the report as text instead of logging it, so that it can be taken at the tick the race
// ends and written out later.
std::vector<std::string> EndLines() {
  std::vector<std::string> lines;
  auto Add = [&](const std::string& text) { lines.push_back(text); };
  tDemoRaceEnd end;
  if (!DemoRace_End(&end)) {
    Add("The demo race ended without a car.");
    return lines;
  }
  char line[384];
  std::snprintf(line, sizeof line,
                "The demo race ended after %d ticks: the player's car at slice %d (grid slice %d), %d of 4 "
                "wheels on the road.",
                end.raceTicks, end.slice, end.gridSlice, end.wheelsOnRoad);
  Add(line);
  std::snprintf(line, sizeof line, "The demo track has %d slices.", AiSlice_RecordCount());
  Add(line);
  const int32_t cars = std::min(gRaceCars.count, kCarsMax);
  const int32_t player =
      static_cast<int32_t>(std::find(gRaceCars.cars, gRaceCars.cars + cars, Carload_LocalCar()) - gRaceCars.cars);
  // std::find answers the end of the range when the car is not in the table; the index then equals
  // the count and the line is left out.
  if (player < cars) {
    std::snprintf(line, sizeof line, "The player's car first moved at race tick %d and turned %d 1024ths of a turn.",
                  gTally[player].firstMoveTick, gTally[player].turned);
    Add(line);
  }
  // One line per car, in the car table's order.
  const int32_t n = std::min(gRaceCars.count, kCarsMax);
  for (int32_t i = 0; i < n; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    // The order decides: traffic is named first, and the local car is "player" even if it also
    // carries the person flag.
    const char* kind = (car->carFlags & kCarTraffic)  ? "traffic"
                       : car == Carload_LocalCar()    ? "player"
                       : (car->carFlags & kCarPerson) ? "person"
                                                      : "computer";
    const char* name = car->playerSlot && car->playerSlot->name[0] ? car->playerSlot->name : car->label;
    // One byte longer than the plate field and zeroed, so a plate that fills its field still ends
    // in a zero. Without a player slot it stays empty.
    char plate[sizeof car->playerSlot->plate + 1] = {};
    if (car->playerSlot) std::memcpy(plate, car->playerSlot->plate, sizeof car->playerSlot->plate);
    std::snprintf(line, sizeof line,
                  "Demo race car %d: %s, plate \"%s\", %s, %d slices covered, %d resets, at least %d of 4 wheels on "
                  "the road, %d slices with the track and %d against it, fastest %.3f m/s, %d slices deep into "
                  "the road closed to traffic.",
                  i, name, plate, kind, gTally[i].covered, gTally[i].resets, gTally[i].leastWheelsOnRoad,
                  gTally[i].withTrack, gTally[i].againstTrack, gTally[i].fastest, gTally[i].closedDepth);
    Add(line);
  }
  if (gRoof.turned) {
    if (gRoof.backTick >= 0)
      std::snprintf(line, sizeof line,
                    "Demo race car %d was turned onto its roof at race tick %d and stood on the road again at race "
                    "tick %d, %d of 4 wheels on it.",
                    gRoof.car, gRoof.tick, gRoof.backTick, gRoof.wheels);
    else
      std::snprintf(line, sizeof line,
                    "Demo race car %d was turned onto its roof at race tick %d and has not stood on the road again.",
                    gRoof.car, gRoof.tick);
    Add(line);
  }
  // The standings: each racer's laps, whether it finished, its resets and its three damage values.
  const Carload_tLists& lists = gCarLists;
  for (int32_t p = 0; p < lists.standings.count; ++p) {
    const Cars_tCar* car = lists.standings.cars[p];
    if (!car || (car->carFlags & kCarTraffic)) continue;
    // A car that is not in the car table gets the index n, one past the last.
    const int32_t index =
        static_cast<int32_t>(std::find(gRaceCars.cars, gRaceCars.cars + n, car) - gRaceCars.cars);
    const tVehicleStatus& st = car->status;
    std::snprintf(line, sizeof line,
                  "Demo race standing %d: car %d, %d laps, progress %d, %s, %d resets asked, damage chassis %.3f, "
                  "engine %.3f, body %.3f.",
                  p + 1, index, car->laps, car->roadProgress, Outcome(car), car->autoResetCount,
                  static_cast<double>(st.chassisDamage), static_cast<double>(st.engineDamage),
                  static_cast<double>(st.bodyDamage));
    Add(line);
  }
  return lines;
}
}  // namespace

void DemoRace_LogEnd() {
  // The frozen lines if the rules ended the race, otherwise lines made now, as when the race is
  // left early.
  for (const std::string& line : gRaceOver ? gOverLines : EndLines()) Log(line);
}

// Clears the results but keeps the scripts, so the same keys and roof turn are played again from
// their start in each race.
void DemoRace_StartTally() {
  for (tDemoRaceCar& c : gTally) c = tDemoRaceCar{};
  gRoof.turned = false;
  gRoof.backTick = -1;
  gRaceOver = false;
  gOverLines.clear();
  gNextKeyStep = 0;
  // Steps already due are pressed before the first tick comes.
  HoldScriptedKeys();
  gSimRaceTickHook = DemoRace_Tick;
}

void DemoRace_StopTally() {
  // Keys still held are let go, as a player lets go when the race ends.
  gNextKeyStep = gKeySteps.size();
  for (size_t i = 0; i < std::size(kScriptKeys); ++i)
    if (gKeysHeld & (1u << i)) SendKey(kScriptKeys[i], false);
  gKeysHeld = 0;
  // Another hook installed in the meantime is left in place.
  if (gSimRaceTickHook == DemoRace_Tick) gSimRaceTickHook = nullptr;
}

const tDemoRaceCar* DemoRace_CarTally(int32_t carIndex) {
  return carIndex >= 0 && carIndex < kCarsMax ? &gTally[carIndex] : nullptr;
}

// Runs once per race tick: first the scripted input, then the roof step, then the tally, and last
// the check for the end, so the frozen report includes this tick.
void DemoRace_Tick() {
  if (gReplayRace) {
    // The race is over and its replay runs behind the results: a run bounded by a tick limit has
    // nothing more to race, so it leaves rather than replay the race again and again.
    if (gRaceOver && gSimLeaveAtTick > 0) gSimLeaveAtTick = gRaceTicks;
    return;
  }
  HoldScriptedKeys();
  if (gRoof.car >= 0 && gRoof.car < gRaceCars.count && gRaceCars.cars[gRoof.car]) {
    Cars_tCar* car = gRaceCars.cars[gRoof.car];
    // Turned on the first tick at or after the one asked for, as long as the car is in the table.
    if (!gRoof.turned && gRaceTicks >= gRoof.tick) {
      TurnOntoRoof(car);
      gRoof.turned = true;
    } else if (gRoof.turned && gRoof.backTick < 0 && car->placeCount > gRoof.placements &&
               car->body.axisUp.y > 0.9f && WheelsOnRoad(car) == 4) {
      gRoof.backTick = gRaceTicks;
      gRoof.wheels = WheelsOnRoad(car);
    }
  }
  const int32_t n = std::min(gRaceCars.count, kCarsMax);
  for (int32_t i = 0; i < n; ++i) {
    const Cars_tCar* car = gRaceCars.cars[i];
    if (!car) continue;
    tDemoRaceCar& t = gTally[i];
    const int32_t slice = car->body.roadPos.slice;
    // Without a road slice the car is skipped for this tick, and its last slice and heading stay
    // for the next comparison.
    if (slice < 0) continue;
    // The first sample has nothing to compare with and just stores the slice and the heading.
    if (t.lastSlice >= 0) {
      // The heading runs round in 1024ths of a turn: the shorter way between two ticks.
      int32_t turn = (car->heading - t.lastHeading) % 1024;
      // From 1020 to 4 the difference is -1016, which becomes 8: a small turn across the wrap, not
      // almost a full one back. The sum is signed, so turning left and then equally far right
      // cancels out.
      if (turn > 512) turn -= 1024;
      if (turn < -512) turn += 1024;
      t.turned += turn;
      const int32_t moved = AiSlice_Difference(slice, t.lastSlice);
      // A jump of 40 slices counts as a reset and adds no distance; a move of 16 still counts as
      // driving.
      if (moved > kResetJump || moved < -kResetJump) ++t.resets;
      else {
        // Covered is the net distance: 5 slices forward and 2 back give 3, with 5 counted with the
        // track and 2 against it.
        t.covered += moved;
        (moved > 0 ? t.withTrack : t.againstTrack) += std::abs(moved);
      }
    }
    // Updated after a reset too, so the next tick is measured from the new place and the jump is
    // counted once.
    t.lastSlice = slice;
    t.lastHeading = car->heading;
    if (car->body.active) {
      // Speed before the car's own start is left out of the fastest figure.
      if (Race_CarHasStarted(car)) t.fastest = std::max(t.fastest, car->roadSpeedAbs);
      t.closedDepth = std::max(t.closedDepth, ClosedDepth(slice));
    }
    t.leastWheelsOnRoad = std::min(t.leastWheelsOnRoad, WheelsOnRoad(car));
    const tVector3& v = car->body.velocity;
    // Squared horizontal speed, so no root is needed. Height is left out, because a car settling
    // on its springs has not moved off.
    if (t.firstMoveTick < 0 && v.x * v.x + v.z * v.z > 1.0f) t.firstMoveTick = gRaceTicks;
  }
  // gRaceOver makes this happen once; StartTally clears it for the next race.
  if (!gRaceOver && RaceRules_IsOver()) {
    gRaceOver = true;
    Log("The demo race is over by its rules at race tick " + std::to_string(gRaceTicks) + ".");
    gOverLines = EndLines();
  }
}

namespace {
// Owned here for as long as the input backend points at it; SetInputBackend is given the bare
// pointer.
std::unique_ptr<host::TestInput> gWheel;

const char* EffectTypeName(host::EffectType type) {
  switch (type) {
    case host::EffectType::Constant: return "constant";
    case host::EffectType::Square: return "square";
    case host::EffectType::Sine: return "sine";
    case host::EffectType::Spring: return "spring";
    default: return "other";
  }
}
}  // namespace

// Anything but exactly "1" leaves the real input in place and answers false.
bool DemoRace_InstallWheel(const char* setting) {
  if (!setting || std::strcmp(setting, "1") != 0) return false;
  gWheel = std::make_unique<host::TestInput>();
  gWheel->Add(host::DeviceClass::Mouse, "Mouse");
  gWheel->Add(host::DeviceClass::Keyboard, "Keyboard");
  const uint32_t id = gWheel->Add(host::DeviceClass::Joystick, "Demo Force Wheel", 3, 8, 1, true);
  gWheel->Change(id, [](host::TestInput::Device& d) {
    d.desc.kind = host::JoystickKind::Wheel;
    // Wheel centred, pedals up (the demo's wheel bindings read gas and brake from low to high).
    host::JoystickState s{};
    // The state is held as raw bytes, so it is copied out, changed and copied back. The smaller
    // size limits the first copy, and the resize makes room for the whole structure.
    std::memcpy(&s, d.state.data(), std::min(sizeof s, d.state.size()));
    s.y = s.z = 0;
    d.state.resize(sizeof s);
    std::memcpy(d.state.data(), &s, sizeof s);
  });
  // Installed after the wheel has been set up, so the game's first reading already finds the
  // pedals up.
  host::SetInputBackend(gWheel.get());
  Log("The demo race drives a simulated force-feedback wheel.");
  return true;
}

// Does nothing unless the simulated wheel was installed. It matches recorded calls to effects by
// object index and keeps the position of the last start and stop in the call list: a stop at 9 and
// a start at 12 mean the effect is playing at the end. An effect that was not started has -1 for
// both.
void DemoRace_LogWheel() {
  if (!gWheel) return;
  const std::vector<host::TestInput::Effect> effects = gWheel->Effects();
  const std::vector<host::TestInput::Call> calls = gWheel->Calls();
  for (size_t i = 0; i < effects.size(); ++i) {
    int starts = 0, stops = 0, sends = 0, lastStart = -1, lastStop = -1;
    for (size_t k = 0; k < calls.size(); ++k) {
      const host::TestInput::Call& c = calls[k];
      if (c.object != static_cast<int32_t>(i)) continue;
      if (c.op == "start") ++starts, lastStart = static_cast<int>(k);
      if (c.op == "stop") ++stops, lastStop = static_cast<int>(k);
      if (c.op == "setparameters") ++sends;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "Demo race wheel effect %zu: %s, started %d times, parameters sent %d times, stopped %d times, %s "
                  "at the end.",
                  i, EffectTypeName(effects[i].type), starts, sends, stops,
                  effects[i].playing || lastStart > lastStop ? "playing" : "stopped");
    Log(line);
  }
}
