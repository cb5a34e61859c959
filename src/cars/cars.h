// The per-car race record. It begins with the car's rigid body, so that the physics and the
// collision code, which see bodies, reach a car's own fields from a body whose isCar is set.
// Only the fields the rigid-body physics and the race read are here so far; the car modules add
// theirs.
#pragma once
#include <cstdint>
#include <type_traits>

#include "physics/newton.h"
#include "race/cardata.h"

// carFlags.
enum : uint32_t {
  kCarRacer = 0x1,           // driven on this machine: the local player's car or a computer racer
  kCarComputer = 0x2,        // computer-driven
  kCarPerson = 0x4,          // driven by a person, here or over the network
  kCarNoStandings = 0x80,    // left out of the standings and results
  kCarNetworkDriven = 0x200, // driven over the network
};

// carFlags2.
enum : uint32_t {
  kCarReversed = 0x800,   // runs the track in reverse
  kCarFinished = 0x1000,  // the race is over for the car (finished, left, fouled or out of time)
};

// The car's performance figures.
struct Cars_tPerformance {
  int32_t automatic;  // automatic gearbox
  int32_t maxRpm;     // the engine's limit
  float nitrous;      // capacity
};

// One wheel of the car's simulation: 0 front left, 1 front right, 2 rear right, 3 rear left. Only
// the fields the track's road bumpiness reads and writes are here so far.
struct tSimWheel {
  int32_t surface;         // road surface kind under the wheel (0..31)
  float bumpAccel;         // vertical acceleration from road bumps
  float contactTolerance;  // how far above the road the wheel may be and still touch it
  uint8_t onGround;
  float bumpOffset;        // vertical bump displacement, kept from step to step
};

struct Cars_tCar {
  Newton_tObject body;
  int32_t carIndex;   // index of the car's driver controller
  uint32_t carFlags;
  // The last state received for a network-driven car, valid at network tick netStateTick.
  int32_t netStateTick;
  tVector3 netPosition;
  tMatrix3 netOrientation;
  tVector3 netVelocity;
  tVector3 netAngularVelocity;
  // What the car physics leaves for the race after each step: speed in metres per second (signed:
  // negative backwards), the lateral and longitudinal acceleration, the height above the road and
  // the wheels touching it (0 in the air).
  float speed;
  float lateralAccel;
  float longitudinalAccel;
  float heightAboveGround;
  int32_t wheelsOnGround;
  const Cars_tPerformance* performance;  // null: no limits known
  uint8_t stepCounter;   // the cars module's per-step counter, summed into the statistics
  uint8_t measureRuns;   // the race times the car's standing starts (0-60 mph, quarter mile...)
  uint8_t brakeTests;    // the race measures the car's stopping distances
  Race_tCarData raceData;
  tSimWheel wheel[4];
  float roadDistance;  // distance run along the road (m); the phase of the road's bumps
  uint32_t carFlags2;
  int32_t slotIndex;     // the participant slot of the race set-up that the car races for; -1 none
  int32_t roadSlice;     // the road slice under the car
  int32_t roadProgress;  // slices run since the start, laps included
  int32_t lapCount;      // laps completed, as the track-relative step counts them
  // Received with a network-driven car's state: its finish request (0 none, 1 left, 3 finished,
  // 5 fouled) and its drag fouls.
  int32_t finishRequest;
  int32_t netFoulFlags;
  // A drag strip's coordinates of the car's centre: along the strip from its start line (the
  // middle of the start slice and the one before it; forward positive) and across it (lane 0 on
  // the negative side).
  float stripPosition;
  float stripLateral;
  float launchAccel;  // the acceleration it launches at (m/s^2), for the time it takes to roll in
  // The stunt step's view of the car: its contact state (2 crashed into something, 4 resting on a
  // track object) and whether that object rests; set while the car is being reset.
  int32_t contactState;
  uint8_t touchingRestingObject;
  uint8_t resetting;
  // What the cameras read; the car and physics modules keep them.
  uint8_t present;       // the record holds a loaded car
  uint8_t raceOver;      // the car's race is over
  int16_t contact;       // 0 while the wheels hold the road (the in-car road shake runs)
  float uprightness;     // 1 upright; below 0.707 the car leans past 45 degrees
  tMatrix3 bodyFrame;    // the reference frame of the track's camera animations
  float sideSpeed;
  int32_t surface;       // road surface kind under the car, into the bump table
  int32_t view;          // written by the cameras: the view that follows the car
  float lurch;           // the bumper view leans with lurchVector while |lurch| is above 1
  tVector3 lurchVector;
  float speedValue;      // m/s; the bumper view's steer look stops below 8.9406
  float yawRate;         // turns per tick
  int32_t resetCountdown;
  float forwardSpeed, directorSpeed;
  float crossSpeed;      // sideways speed (m/s)
  float steering;        // turns
  int32_t cameraHold[2]; // while set: the orbit, the wide orbit
  // What the race's network messages read of the car and write into it.
  uint8_t active;          // the car takes part; a departed player's car is made inactive
  uint8_t brakeOn;
  uint8_t shiftState;      // the last shift's result: bit 4 and bit 6
  int32_t lapBase;         // the lap count at the race start
  int32_t lampMode;        // 0..2
  int32_t currentGear;     // 4 bits
  int32_t contactCounter;
  float effectLevel[4];
  int32_t dragStartFlags;
  int32_t sliceTime;       // race tick at which the car last entered a new road slice
  int32_t ruleTime;        // race tick the race rules stored (at the finish among others)
  // The network state of a network-driven car, besides the target above (netPosition ...):
  // the state word of the last pass (bit 13 while it applied a fresh record), the received
  // progress, the road frame at the received position, the road speed along it, the progress
  // the car should have now, the local view's error against it and the state's age in ticks.
  uint16_t netStateWord;
  int16_t netProgress;
  tMatrix3 netRoadFrame;
  float netRoadSpeed;
  int32_t netPredictedProgress;
  int16_t netProgressError;
  int32_t netAge;
  // What the race's sound banks read of the car's engine record and horn: the engine layout value
  // (1 selects the exhaust-idle layer), the supercharger value, the engine-sound code ("" for the
  // generic "snb"), and whether the car has a horn with its code.
  int32_t engineLayout;
  int32_t superchargerValue;
  char engineSoundCode[8];
  uint8_t hornFlag;
  char hornCode[8];
};
static_assert(std::is_standard_layout_v<Cars_tCar>, "the body must stay at the record's start");

// The car whose record begins with this body; only for a body whose isCar is set.
inline Cars_tCar* Cars_FromBody(Newton_tObject* body) { return reinterpret_cast<Cars_tCar*>(body); }
inline const Cars_tCar* Cars_FromBody(const Newton_tObject* body) { return reinterpret_cast<const Cars_tCar*>(body); }

// The race's cars: pointers by car index, with their count. The car loading fills it; until that
// exists it stays empty (src/cars/interim.cpp).
constexpr int kCarsMax = 12;
constexpr int kCarsParticipantsMax = 4;
struct Cars_tCarTable {
  Cars_tCar* cars[kCarsMax];
  int32_t count;
  // The racers whose players the race start reports name: at most four.
  Cars_tCar* participants[kCarsParticipantsMax];
  int32_t participantCount;
};
extern Cars_tCarTable Cars_CarTable;
