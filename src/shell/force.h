// What the driver feels through a force-feedback controller during a race: a collision jolt, a
// road rumble, an engine rumble and a steering spring, made once on the first force-feedback
// controller when the options are loaded and driven from the local player's car every frame and
// from collision and engine events. The strengths are the options' "effectVol" settings
// (collision, road, engine, tension: 0 switches one off); the device's own gain is its record's.
//
// Every entry does nothing without a force-feedback controller, for any car but the bound one and
// while a replay is shown. Main thread only.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

// What the effects read of a car; the cars layer fills it (Force_SetCarHooks).
struct tForceCarState {
  tVector3 position;
  tMatrix3 orientation;
  float speed;           // m/s, signed
  int32_t surfaceKind;   // road surface kind under the car, 0..30
  bool offRoad;          // read as surface kind 17
  bool halted;           // the car is not driving (stopped racing, or its race is over)
  float ground;          // share of the wheels on the road; below 0.5 the car counts as halted
  int32_t mode;          // 1 with a speed of exactly 0: no collision jolt (the car is being reset)
  float steerForce[2];   // the steering spring's stiffness to each side, with its sign
  bool steerContact[2];  // the wheel that gives that side's force holds the road
  float drive;           // 1 at full drive: the y spring then follows the acceleration
  float acceleration;    // along the car (m/s^2)
  float vibration[5];    // the engine's roughness values, weighted 5000, 500, 1000, 1000, 1000
  float rpm;
};

struct tForceCarHooks {
  // The local player's race car, or null.
  Cars_tCar* (*playerCar)();
  void (*read)(const Cars_tCar* car, tForceCarState* out);
  // The road bumpiness of a surface kind: the rumble's magnitude and frequency factors.
  void (*roadFactors)(int32_t kind, float* magnitude, float* frequency);
};
// Null takes the cars away again: no car is ever bound.
void Force_SetCarHooks(const tForceCarHooks* hooks);

// Made at options load: the four effects on the first force-feedback controller (state cleared
// first; the effects stay for the program's life).
void Force_CreateEffects();
// Race set-up: binds the car and stops the rumble and spring (not for a replay).
void Force_Setup();
// Race start (also after a pause): binds the car again when it steers on the device.
void Force_StartRaceEffects();
// Race end.
void Force_Free();
// Every effect stopped, the road state and the jolt's cool-down cleared.
void Force_StopRaceEffects();
// The local player's car when some binding of the key map is an axis of the force-feedback
// device, else null; the car is bound either way.
Cars_tCar* Force_FindPlayerCar();
// True when Left or Right is an axis of a force-feedback controller.
bool Force_SteeringOnDevice();
// The bound car, a device, no replay and a device gain.
bool Force_IsActiveFor(const Cars_tCar* car);
// The per-frame update of the bound car: road rumble, steering spring and engine rumble.
void Force_UpdateEffects(Cars_tCar* car);
// A collision at a world point, of a strength (impact speed).
void Force_Collision(Cars_tCar* car, const tVector3* point, float strength);
// A hit on a track object: the hit's result (0 nothing, 2 half strength) and the object's offsets
// from the car in 16.16, x giving the side.
void Force_CollisionJolt(Cars_tCar* car, int32_t hit, int32_t dx, int32_t dz);
// The gear-change kick (up: to a higher gear), by engine speed.
void Force_GearShift(Cars_tCar* car, int up);
// The engine bump: a short square pulse through the road effect.
void Force_Jolt(Cars_tCar* car);
// Every effect stopped and the actuators off (the platform's shutdown, before the controllers go).
void Force_Shutdown();

// The state, for the game's diagnostics and tests.
struct tForceState {
  int device;          // -1: no force-feedback controller
  int16_t effect[4];   // collision, road, engine, steering; -1 absent
  Cars_tCar* car;
  int32_t surfaceKind;
  bool halted;
  bool roadPlaying;
  int32_t roadFrequency, roadMagnitude;
  bool springPlaying;
  int32_t bumpCountdown;
  int32_t nextJoltFrame;
  bool microsoft;      // the device's product name says "Microsoft"
};
const tForceState& Force_State();
