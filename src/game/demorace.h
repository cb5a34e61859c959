// The demo race: the one race the game runs without its front end (gNoFrontEnd). Its settings are
// DWORDs under SOFTWARE\Ostrelli\Caldrevo; a value that is missing takes its default, a value
// that makes no sense is logged and takes its default too, so that a mistyped setting still gives a
// race.
#pragma once
#include <cstdint>

struct tDemoRace {
  int32_t trackId = 0;    // DemoRaceTrack: a track id of the track list; the first track
  int32_t raceType = 0;   // DemoRaceType: a race type with rules; the standard lapped race
  int32_t laps = 2;       // DemoRaceLaps: 1..kDemoRaceMaxLaps
  int32_t opponents = 3;  // DemoRaceOpponents: computer cars, 0..7
  int32_t car = 0;        // DemoRaceCar: 0 the player's active car, N the N-th stock vehicle
  int32_t night = 0;      // DemoRaceNight: 0 or 1
  int32_t wet = 0;        // DemoRaceWet: 0 or 1
  // DemoRaceCamera: the driving camera the race starts with, as the player's camera slots name
  // them (1 bumper, 2 hood, 3 near chase, 4 far and low, 5 far); the near chase by default, so the
  // player's own car is seen.
  int32_t camera = 3;
  // DemoRaceTraffic: 0 or 1, the race set-up's traffic cars (the slots the race's cars leave
  // free of six: two beside the player and three computer racers); on by default.
  int32_t traffic = 1;
  // DemoRaceDamage: 0 or 1, whether the cars take damage (the race's damage mode); on by default.
  int32_t damage = 1;
};

constexpr int32_t kDemoRaceMaxLaps = 99;
constexpr int32_t kDemoRaceMaxOpponents = 7;  // the set-up block's spare slots beside one player

// The settings, checked against the track list and the stock vehicle list (both built by then).
tDemoRace DemoRace_ReadSettings();

// Fills the race set-up block for one offline race of one player. Null when it is filled, else
// the reason the race cannot be set up.
const char* DemoRace_Fill(const tDemoRace& race);

// The demo race's camera goes into the player options' first camera slot for the race alone:
// DemoRace_UseCamera keeps the slot's value and puts the race's in its place, and
// DemoRace_RestoreCamera gives the slot back before anything writes the options file.
void DemoRace_UseCamera(const tDemoRace& race);
void DemoRace_RestoreCamera();

// Where the race left the player's car, for the log at the race's end (before the teardown): the
// race clock, the car's slice and its grid slot's, and how many of its wheels (the body's four
// lowest corners: the car is still its chassis' box) the road query finds on a road polygon. False
// while no car races; DemoRace_LogEnd writes it to the client log.
struct tDemoRaceEnd {
  int32_t raceTicks = 0;
  int32_t slice = -1;
  int32_t gridSlice = -1;
  int32_t wheelsOnRoad = 0;
};
bool DemoRace_End(tDemoRaceEnd* out);
void DemoRace_LogEnd();

// What each car did in the race, tallied every race tick from the start of the run: the road
// slices it moved forward (back counts against it), its resets, seen as a jump of more road
// than a car runs in one tick, and the fewest of its four wheels that stood on a road polygon on
// any tick. Index: the car's place in the race's car table.
struct tDemoRaceCar {
  int32_t lastSlice = -1;
  int32_t covered = 0;
  int32_t withTrack = 0, againstTrack = 0;  // the slices of `covered` run each way
  float fastest = 0.0f;        // the highest road speed (m/s) while it raced
  int32_t closedDepth = 0;     // the furthest it went, active, into slices closed to traffic
  int32_t resets = 0;
  int32_t leastWheelsOnRoad = 4;
  // The race tick on which the car first ran faster than 1 m/s (-1: never), and how far it has
  // turned since the first tick (1024ths of a turn, the heading's own sense).
  int32_t firstMoveTick = -1;
  int32_t lastHeading = 0;
  int32_t turned = 0;
};
// Clears the tallies and hooks them to the race clock; DemoRace_StopTally unhooks them.
void DemoRace_StartTally();
void DemoRace_StopTally();
const tDemoRaceCar* DemoRace_CarTally(int32_t carIndex);  // null past the car table
// Counts one race tick; the race clock's hook.
void DemoRace_Tick();

// Scripted keys for the demo race's tests: the race clock's hook presses and lets go of keys on
// the race ticks a script gives, through the window's own key messages (the key table the race's
// keyboard controls read), so that a run is the same whatever the machine's speed. The script is
// "tick:key+key;tick:key..." in rising ticks, with the keys up, down, left, right, a and z; an
// empty key list lets every key go. False (and nothing changed) for a script it cannot read;
// null or empty clears the script.
bool DemoRace_ScriptKeys(const char* script);

// A car turned onto its roof for the demo race's tests (CALDREVO_DEMO_RACE_ROOF="tick:car"): on that
// race tick the race clock's hook turns the car with that index of the car table over, a metre up,
// and watches it until it stands upright on the road again; the teardown's log says when. False
// (nothing scripted) for a setting it cannot read; null or empty scripts nothing.
bool DemoRace_ScriptRoof(const char* script);

// A simulated force-feedback wheel in place of the controllers, for trying the race's force
// feedback without one (CALDREVO_DEMO_RACE_WHEEL=1): installed before the platform starts its
// input; DemoRace_LogWheel writes what each effect received to the client log (after the race's
// shutdown, so that the end's stops are counted). False for a setting other than 1.
bool DemoRace_InstallWheel(const char* setting);
void DemoRace_LogWheel();
