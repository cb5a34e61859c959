// The spray effects: the race's 24 built-in particle kinds, from the dust and gravel the wheels
// throw up to exhaust flames, engine steam and burning tyres, their 24 effect textures, and the
// emitters through which cars, track objects and the physics start them. "sfx.ini" in the game-art
// folder may override any kind's values key by key at every race load. What a kind does once
// emitted is the particle system's (particle.h).
//
// Every emitter asks for its particles rate-limited, so a kind with tickDelay d emits only on
// every (d + 1)-th half tick, and all of them follow the special-effects setting.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "platform/math.h"
#include "render/particle.h"
#include "render/texture.h"

struct Cars_tCar;
struct Newton_tObject;

// Kind ids; 0 is no effect.
enum : int32_t {
  kSprayNone = 0,
  kSprayDust = 1,
  kSpraySparks = 2,
  kSprayGravel = 3,
  kSprayGrass = 4,
  kSpraySmoke = 5,
  kSprayFire = 6,
  kSprayFireSmoke = 7,
  kSprayBlackSmoke = 8,
  kSprayWater = 9,
  kSprayMud = 10,
  kSprayLeaves = 11,
  kSprayBlowOut = 12,
  kSprayGlass = 13,
  kSprayEngineSmokeOil = 14,
  kSprayEngineSmokeSteam = 15,
  kSprayEngineSmokeBlack = 16,
  kSprayPipeSmokeBlack = 17,
  kSprayPipeSmokeBlue = 18,
  kSprayPipeSmokeWhite = 19,
  kSprayPipeSmokeFlames = 20,
  kSprayPipeSmokeNitro = 21,
  kSprayGarbageSm = 22,
  kSprayGarbageLg = 23,
  kSprayTireFire = 24,
};
constexpr int kSprayKinds = 24;
constexpr int kSpraySlots = 24;

// The kind table (kind id k at k - 1) and the effect texture slots its kinds point to.
extern tParticleType gSprayKinds[kSprayKinds];
extern Texture_tTexture gSprayTextures[kSpraySlots];

// The kind of an id; null for 0 and ids outside 1..24.
tParticleType* Spray_Kind(int32_t id);
// The kind's section name in "sfx.ini" ("Dust" ... "TireFire"); null outside 1..24.
const char* Spray_KindName(int32_t id);
// Puts every kind back to its built-in values (game start; tests).
void Spray_RestoreBuiltIns();

// Reads "sfx.ini" of the game-art folder into the kind table (the race load). A missing file or
// key keeps the value the kind holds.
void Spray_ReadSettings();
void Spray_ReadSettingsFrom(const std::string& path);

// Fills the 24 texture slots, each from the track's own "TrSfx.fsh" when it holds the shape, else
// from `shapeFile` (the effects shape file; null: none), by night from the night names.
void Spray_LoadTextures(uint8_t* shapeFile);
// The shape a slot takes by day or by night.
const char* Spray_SlotShape(int slot, int night);

// Sparks where a car scrapes; an impact strength of 20 or more gives the kind's full number.
void Spray_EmitFromEffect(Cars_tCar* car, const tVector3* point, float strength);
// One particle of a kind at a point (velocity may be null); null when none started or kind is 0.
tParticle* Spray_EmitAtPoint(int32_t kind, const tVector3* point, const tVector3* velocity, float intensity);
// Exhaust smoke or flames at every exhaust pipe.
void Spray_EmitPipeSmoke(Cars_tCar* car, int32_t kind, float strength);
// Engine smoke, oil smoke or steam at the engine.
void Spray_EmitEngineSmoke(Cars_tCar* car, int32_t kind, float strength);
// A burning car: black smoke, fire, sparks and fire smoke at a point.
void Spray_EmitCarFire(Cars_tCar* car, const tVector3* point);
// A burst of debris from a hit object, fanned along `direction` (the caller's vector is kept).
void Spray_EmitFromBox(const Newton_tObject* object, const tVector3* point, int32_t kind, float strength,
                       const tVector3* direction);
// Gives the world's knock-over objects and track effects their particles, sprays, world sounds,
// light flares and effect textures (track/boom.h). Set once at start-up.
void Spray_InstallWorldFx();
// What a wheel (0..3) throws up.
void Spray_EmitFromWheel(Cars_tCar* car, int wheel, int32_t kind, float strength);
