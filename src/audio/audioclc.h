// The race's car, collision and world sounds, run once per simulation tick: the listener at the
// current camera, the player's car (engine through audioeng.h, tyres, scrapes, horn, wrong-way
// warning, damage), the four nearest other cars, and the positional world-sound events that the
// knock-over objects, the track effects, the scene animations and the track's sound points hand
// in. Also the contact-sound choosers and the player car's level mix of the common module.
//
// Main thread only (the race's tick schedule). Levels 0..127, pitch 64 the sample's own, a
// direction a 16-bit azimuth (0 ahead), distances squared world units, factors 16.16.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

// A world-sound event: position and velocity (world units, the velocity for the doppler factor),
// the id that keeps a continuous sound on its channel, the kind (1 knock-over object at rest, 2
// knock-over object hit, 3 impact, 4 impact with the fixed rule for type 17, 5 one-shot point, 6
// continuous point, 7 animation one-shot, 8 continuous animation sound), the material or object
// type, a value, the strength (0..1), size and density (neither chooses nor plays anything), the
// sample and the range (world units).
struct AudioClc_tWorldSound {
  tVector3 position;
  tVector3 velocity;
  int32_t eventId;
  int32_t kind;
  int32_t material;
  int32_t value;
  float strength;
  float size, density;
  int32_t sample;
  float range;
};

// What the race tells the car sounds, installed by the game main at start: whether a car has
// finished, a car's countdown and start times and the race's pre-start time (race ticks). Without
// them no car has finished and every time is 0 (the engines start at once).
struct tAudioRaceHooks {
  int (*carHasFinished)(const Cars_tCar* car);
  int32_t (*carCountdownTime)(const Cars_tCar* car);
  int32_t (*carStartTime)(const Cars_tCar* car);
  int32_t (*preStartTime)();
  // For the announcer: the race's top-speed reference (m/s; without it no speed test holds) and
  // the race set-up's mode, flag and count words (without them 0, 0, 1).
  float (*topSpeedReference)();
  void (*setupWords)(int32_t* mode, int32_t* flag, int32_t* count);
};
void AudioClc_SetRaceHooks(const tAudioRaceHooks* hooks);  // null removes them
int32_t AudioClc_CountdownTime(const Cars_tCar* car);
float AudioClc_TopSpeedReference();
void AudioClc_SetupWords(int32_t* mode, int32_t* flag, int32_t* count);

// Race set-up: refresh flags, queues and event ids cleared, no listener velocity.
void AudioClc_Reset();
// The per-tick run.
void AudioClc_Update();
// Plays a one-shot event now, or queues a continuous one for this tick's ranking (at most 32).
void AudioClc_PlayObjectSound(const AudioClc_tWorldSound* event);
int32_t AudioClc_NewEventId();
void AudioClc_EmptyHook(Cars_tCar* car, int value);
// 16.16, 0..2; negative (the sound is skipped) when the source outruns the sound toward the
// listener. Velocities may be null.
int32_t AudioClc_DopplerFactor(const tVector3* position, const tVector3* velocity, const tVector3* listenerVelocity);
void AudioClc_PlayCarDamage(Cars_tCar* car, int direction, int32_t distance, int32_t factor);
// A car's gear-change sounds: 1 the shift (from the player's car), 2 the player's own, 3 a missed
// shift.
void AudioClc_PlayCarEvent(Cars_tCar* car, int event);
void AudioClc_UpdatePlayerCar(Cars_tCar* car);
void AudioClc_UpdateCar(Cars_tCar* car, int slot);
// The `most` nearest heard cars into the slots; their count.
int AudioClc_FindHeardCars(int most);
void AudioClc_FindNearHelicopter();
int32_t AudioClc_Direction(const tVector3* point);
int32_t AudioClc_Distance(const tVector3* a, const tVector3* b);
// A world point against the listener (the main view's camera): its offset on the listener's right
// and forward axes as 16.16 fractions of an octagonal estimate of its distance (the larger axis
// difference plus a quarter of the smaller, over x and z, then y), each clamped to -1..1; answers
// the estimate in 16.16.
int32_t AudioClc_SourceGeometry(const tVector3* point, int32_t* across, int32_t* ahead);

// The listener of this tick, and the channels' refresh flags (0 idle, 1 refreshed this tick, 2
// not), for the tests and the diagnostics.
struct AudioClc_tListener {
  tVector3 position, right, forward;
  tVector3 velocity;
  int32_t hasVelocity;
};
extern AudioClc_tListener gAudioListener;
int AudioClc_RefreshFlag(int channel);
// The heard car of a slot this tick, or null.
Cars_tCar* AudioClc_HeardCar(int slot);

// The newest world-sound events handed in (at most 256, 0 the oldest kept), for the diagnostics
// and the tests of the modules that report them.
int AudioClc_WorldSoundCount();
AudioClc_tWorldSound AudioClc_WorldSound(int index);
void AudioClc_ClearWorldSounds();

// ---- The common module's car sounds ----
// A skid, scrape or impact on a channel: surface kind and type, amount 16.16.
void AudioCmn_PlayContactSound(int channel, int surfaceKind, int surfaceType, int32_t amount, int32_t distance,
                               int direction);
// An impact's sample by strength (0..127), surface kind and type; 0 none. The last answer is kept,
// so that a repeat is swapped for a neighbour.
int AudioCmn_ChooseImpactSound(int strength, int kind, int type);
void AudioCmn_PlayWrongWay();
void AudioCmn_PlayRaceCue(int flag);
// The player car's tick of the common mix: engine start, load and level, tyre thumps, the engine
// voices' inputs and the base tone.
void AudioCmn_MixPlayerCar(Cars_tCar* car, int32_t distance, int rpmLevel, int32_t factor, int direction,
                           int heading, int32_t facing);
// The engine's start state of the player's car: 0 off, 1 starting, 2 running.
int AudioCmn_EngineState();
