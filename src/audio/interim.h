// Audio and media services of modules not written yet: the movie player, the speech and radio DJ,
// the ambience and reverb, the race announcer. Each
// does the least its callers need: nothing sounds, and the DJ says it is unavailable, so the music
// service plays tune after tune without breaks.
#pragma once
#include <cstdint>

#include "audio/audio.h"
#include "platform/math.h"
#include "audio/audiocmn.h"
#include "audio/tunes.h"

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
void AudioCmn_FreeSoftReverbs();

// Speech. The speech banks are not read yet: a sample asked for is remembered (the newest 64, in
// order) instead of spoken, and -1 answered. The countdown's stage (0 none, then 4..1 as its
// samples play) and sample base, and the DJ-speaking flag, are the speech module's words that the
// race's countdown reads and writes.
constexpr int kSpeechBankRace = 1;
int Speech_PlaySample(int bank, int sample, int pitch, int volume, int pan, int category);
void Speech_LoadSettings();
// The radio DJ: unavailable (1), so the music service never waits for patter; never active.
int Speech_IsDJUnavailable();
int Speech_IsDJActive();
// One step of the DJ's patter: 1 when it is over (always, as none runs).
int Speech_StepDJ();
void Speech_StartDJPatter();
void Speech_StopDJ();
void Speech_SetDJ();
void Speech_ResetDJ();
// Race start and end: the speech queue emptied.
void Speech_ResetRace();
extern int32_t gSpeechCountdownStage;
extern int32_t gSpeechCountdownBase;
extern int32_t gSpeechDJSpeaking;
struct Speech_tPlayed {
  int bank, sample, pitch, volume, pan, category;
};
int Speech_PlayedCount();
Speech_tPlayed Speech_Played(int index);  // 0 the oldest kept
void Speech_ClearPlayed();

// The front end's once-a-frame service of the scheduled callbacks, speech, dealer speech and the
// menu music. Only the music exists yet; it counts its runs (the front end's frames must run it
// even while nothing is drawn).
void Speech_Service();
int Speech_ServiceRuns();
