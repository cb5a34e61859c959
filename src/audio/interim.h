// Audio and media services the game shell calls before the audio system is written. Nothing
// sounds yet; playmad says in the debug output that it did not play its movie.
#pragma once
#include <cstdint>

void Audio_FadeOutMusic();
void Audio_StopAll();
void Audio_StartFrontEndMusic();
void Audio_StartRaceMusic();
int Audio_GetCDVolume();
void Audio_SetCDVolume(int volume);
int playmad(const char* name, int flag);
void AudioCmn_LoadRaceBanks();
void AudioCmn_RaceSetup();
void AudioCmn_Reset();
void AudioCmn_UnloadRace();
void CollisionAudio_Reset();

// Audio start and end at the platform set-up and shutdown; nothing sounds yet.
void Audio_SetDefaults();
void Audio_SetupVoices();
void Audio_Init();
void Audio_OpenMusicStream();
void Audio_CloseMusicStream();
void Audio_Shutdown();

// The game's audio while the window is in the background: master volume off, then back. Nothing
// sounds yet.
void Audio_Pause();
void Audio_Resume();

// The race's sounds and music, run by the race loop; nothing sounds yet.
void Audio_UpdateSimMusic();
void AudioClc_Update();
void AudioCmn_PauseRaceSounds();
void AudioCmn_ResumeRaceSounds();
void AudioCmn_StopLoops();

// The sound library's scoped lock, held around work that must not overlap the sound service (the
// screen colour probe's read). Acquire takes the library's lock once while the library runs; the
// sound library is not written yet, so there is nothing to take.
class AudioLock {
 public:
  AudioLock() = default;
  ~AudioLock() { Release(); }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;
  void Acquire() {}
  void Release() {}
};

// Speech. The speech banks are not read yet: a sample asked for is remembered (the newest 64, in
// order) instead of spoken, and -1 answered. The countdown's stage (0 none, then 4..1 as its
// samples play) and sample base, and the DJ-speaking flag, are the speech module's words that the
// race's countdown reads and writes.
constexpr int kSpeechBankRace = 1;
int Speech_PlaySample(int bank, int sample, int pitch, int volume, int pan, int category);
void Speech_ResetDJ();
extern int32_t gSpeechCountdownStage;
extern int32_t gSpeechCountdownBase;
extern int32_t gSpeechDJSpeaking;
struct Speech_tPlayed {
  int bank, sample, pitch, volume, pan, category;
};
int Speech_PlayedCount();
Speech_tPlayed Speech_Played(int index);  // 0 the oldest kept
void Speech_ClearPlayed();
// A sound on one of the race's sound channels; nothing sounds yet.
void AudioCmn_PlaySound(int channel, int sound, int pan, int volume, int pitchOffset);

// The front end's once-a-frame service of the scheduled callbacks, speech, dealer speech and race
// music. None of them exists yet, so it only counts its runs (the front end's frames must run it
// even while nothing is drawn).
void Speech_Service();
int Speech_ServiceRuns();
