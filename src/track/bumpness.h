// Road bumpiness: each wheel on the road gets a small disturbance, an offset and a force, that
// depends on the surface under it. The car simulation asks once per car per step; the track
// loader resets the table at each load. The force-feedback road rumble reads the same table.
#pragma once
#include <cstdint>

struct Cars_tCar;

constexpr int kRoadSurfaceKinds = 31;

struct tRoadBump {
  float amplitude;
  float frequency;
};

// Per road surface kind 0..30; filled at start and again at each track load.
extern tRoadBump gRoadBumpiness[kRoadSurfaceKinds];

// Puts the constant table into gRoadBumpiness.
void Bump_LoadTable();
// The bump offset and force of each of the car's wheels from the surface under it, the car's
// distance along the road and its speed; both are 0 for a wheel off the road.
void Bump_UpdateWheels(Cars_tCar* car);
// The 256 noise bytes the bumps follow along the road: a permutation of 0..255.
const uint8_t* Bump_NoiseTable();

// The surface effect table's first word: how brightly a light's pool shows on each road surface
// (0..256, 0 none) under each weather kind (0 dry, 1 rain, 2 snow). Only this word of the
// table is kept; the values are ours, set for the demo tracks' asphalt (surfaces 1 and 3): dry
// asphalt shows nothing, a wet road a strong pool, snow a faint one.
constexpr int kRoadWeatherKinds = 3;
extern const int32_t kRoadReflection[kRoadWeatherKinds][kRoadSurfaceKinds];
// The brightness for a surface (its low five bits) and weather kind; 0 outside the table.
int32_t Road_ReflectionBrightness(int32_t surface, int32_t weatherKind);
