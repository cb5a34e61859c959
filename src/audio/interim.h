// Audio and media services of modules not written yet: the movie player, the ambience and reverb,
// the race announcer. Each does the least its callers need: nothing sounds.
#pragma once
#include <cstdint>

#include "audio/audio.h"
#include "platform/math.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"
#include "audio/speech.h"

// playmad says in the debug output that it did not play its movie.
int playmad(const char* name, int flag);
// The race announcer's start and lap calls, the track's ambient zones, thunder and reverb, as
// the player car's mix runs them every tick; nothing sounds yet.
struct Cars_tCar;
void AudioCmn_AnnounceStart(Cars_tCar* car);
void AudioCmn_AnnounceLap(Cars_tCar* car);
void AudioAmb_Update(Cars_tCar* car, int heading);
void AudioAmb_ThunderTick();
int AudioCmn_FindReverbZone(Cars_tCar* car);  // -1 none
void AudioCmn_ApplyReverb(int zone);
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
