#include "game/demorace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/parts.h"
#include "physics/newton.h"
#include "shell/sim.h"
#include "track/bworldsm.h"
#include "host/registry.h"
#include "race/racerules.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "track/track.h"

static_assert(kDemoRaceMaxLaps == 99, "the log line names the range");

namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Ostrelli\\Caldrevo";

bool Read(const char* name, uint32_t& value) {
  return host::RegGetDword(host::RegRoot::LocalMachine, kSettingsKey, name, value);
}

void Log(const std::string& line) { KrvPc_LogLine(line.c_str()); }

// A bad value says what it was and what is taken instead.
void Bad(const char* name, uint32_t value, const char* why, int32_t taken) {
  Log(std::string(name) + " " + std::to_string(value) + " " + why + "; " + std::to_string(taken) + " is taken.");
}

void ReadFlag(const char* name, int32_t* out) {
  uint32_t v = 0;
  if (!Read(name, v)) return;
  if (v <= 1) *out = static_cast<int32_t>(v);
  else Bad(name, v, "is neither 0 nor 1", *out);
}

}  // namespace

tDemoRace DemoRace_ReadSettings() {
  tDemoRace race;
  race.trackId = Track_IdAt(0);
  race.raceType = kRacePro;  // the standard lapped race
  uint32_t v = 0;
  if (Read("DemoRaceTrack", v)) {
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
    if (v <= Parts_VehicleCount()) race.car = static_cast<int32_t>(v);
    else Bad("DemoRaceCar", v, "is no stock vehicle's number", race.car);
  }
  ReadFlag("DemoRaceNight", &race.night);
  ReadFlag("DemoRaceWet", &race.wet);
  return race;
}

const char* DemoRace_Fill(const tDemoRace& race) {
  if (Track_Count() < 1 || Track_IndexOf(race.trackId) < 0) return "There is no track to race on.";
  tCarRef car = GmeSetup_ActiveCar();
  if (race.car > 0 || car.IsEmpty()) {
    if (Parts_VehicleCount() == 0) return "There is no car to race: the stock vehicle list is empty.";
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
  GmeSetup_Set32(kRsTraffic, 0);
  // Computer drivers cannot drive yet: the race holds the player's car alone.
  GmeSetup_Set32(kRsDriversAsked, 0);
  if (race.opponents > 0)
    Log("DemoRaceOpponents " + std::to_string(race.opponents) +
        ": there are no computer drivers yet, so the player's car races alone.");
  char line[160];
  std::snprintf(line, sizeof line, "Demo race: track %d, race type %d, %d laps, car %s, night %d, wet %d.",
                race.trackId, race.raceType, race.laps, Parts_GetCarName(car), race.night, race.wet);
  Log(line);
  return nullptr;
}

bool DemoRace_End(tDemoRaceEnd* out) {
  const Cars_tCar* car = Carload_LocalCar();
  if (!car || !out) return false;
  out->raceTicks = gRaceTicks;
  out->slice = car->body.slice;
  out->gridSlice = gCarGrid.count > 0 ? gCarGrid.slot[0].slice : -1;
  // The wheels stand at the body's four lowest corners: each must have a road polygon under it.
  int order[kNewtonPoints];
  for (int i = 0; i < kNewtonPoints; ++i) order[i] = i;
  std::sort(order, order + kNewtonPoints,
            [&](int a, int b) { return car->body.localPoints[a].y < car->body.localPoints[b].y; });
  out->wheelsOnRoad = 0;
  for (int i = 0; i < 4; ++i) {
    tRoadPos pos{};
    BWorldSm_InitRoadPos(car->body.slice, &pos);
    const tVector3 at = car->body.worldPoints[order[i]];
    out->wheelsOnRoad += BWorldSm_FindRoadPolygon(&at, &pos) == 1;
  }
  return true;
}

void DemoRace_LogEnd() {
  tDemoRaceEnd end;
  if (!DemoRace_End(&end)) {
    Log("The demo race ended without a car.");
    return;
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "The demo race ended after %d ticks: the player's car at slice %d (grid slice %d), %d of 4 "
                "wheels on the road.",
                end.raceTicks, end.slice, end.gridSlice, end.wheelsOnRoad);
  Log(line);
}
