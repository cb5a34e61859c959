// Audio and media services of modules not written yet: the movie player, the ambience and reverb,
// the car, engine and siren sounds. Each does the least its callers need: nothing sounds.
#pragma once
#include <cstdint>

#include "audio/audio.h"
#include "platform/math.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"
#include "audio/speech.h"

// playmad says in the debug output that it did not play its movie.
int playmad(const char* name, int flag);
void AudioCmn_RaceSetup();
void CollisionAudio_Reset();

// A world point against the listener (the main view's camera): its offset on the listener's right
// and forward axes as 16.16 fractions of an octagonal estimate of its distance (the larger axis
// difference plus a quarter of the smaller, over x and z, then y), each clamped to -1..1; answers
// the estimate in 16.16.
struct tVector3;
int32_t AudioClc_SourceGeometry(const tVector3* point, int32_t* across, int32_t* ahead);

// The race's car and world sounds, run by the race loop; nothing sounds yet.
void AudioClc_Update();
// The car's gear-change sound (events 1..3) and the sound-event call (the gear grind is sound 84
// with value 39). Nothing sounds yet: the calls are counted and the last one kept, for the tests.
struct Cars_tCar;
void AudioClc_PlayCarEvent(Cars_tCar* car, int event);
void AudioCmn_PlayEvent(int sound, int value);
struct Audio_tEventLog {
  int carEvents, lastCarEvent;
  int soundEvents, lastSound, lastValue;
};
extern Audio_tEventLog gAudioEventLog;
// World-sound events (kinds 1..8: knock-over objects, impacts, sound points, animated figures)
// with their position, velocity, continuous-sound id, kind, material, value, strength, size,
// density, sample and range. Nothing sounds yet: the events are recorded (the newest 256, in
// order) for the tests. Event ids for continuous sounds come from a running counter.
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
void AudioClc_PlayObjectSound(const AudioClc_tWorldSound* event);
int32_t AudioClc_NewEventId();
int AudioClc_WorldSoundCount();              // recorded since the last clear
AudioClc_tWorldSound AudioClc_WorldSound(int index);  // 0 the oldest kept
void AudioClc_ClearWorldSounds();
void AudioCmn_StopLoops();
// A skid or scrape on a channel; nothing sounds yet.
void AudioCmn_PlayContactSound(int channel, int surfaceKind, int surfaceType, int amount, int32_t distance,
                               int direction);
// Ambience and reverb: the track's zone tables and reverb files. Nothing is read yet.
void AudioAmb_Reset();
// The sound of a particle hitting a view's lens; nothing sounds yet: the calls are counted.
void AudioAmb_PlayParticleSound(int view);
extern int32_t gAudioParticleSounds;
// Thunder for a strike at (x, z) from the listener, and a weather sound (a negative sample picks
// one at random); nothing sounds yet: the calls are counted, the last strike kept.
void AudioAmb_Lightning(float x, float z);
void AudioAmb_PlayWeatherSound(int sample);
struct tAudioWeatherLog {
  int32_t thunders, weatherSounds;
  float lastX, lastZ;
};
extern tAudioWeatherLog gAudioWeatherLog;
void AudioCmn_FreeSoftReverbs();
// Police sirens: nothing to reset yet.
void AudioCop_Reset();
// The engine sound's banks and tables, loaded per race with the car's engine options; none yet.
void AudioEng_Load(int turbo, int blowOff, int supercharger, int kind);
void AudioEng_Silence(int set);
void AudioEng_Unload();
