#include "audio/interim.h"

#include "host/msgbox.h"

#include <deque>
#include <string>

void Audio_FadeOutMusic() {}
void Audio_StopAll() {}
void Audio_StartFrontEndMusic() {}
void Audio_StartRaceMusic() {}
int Audio_GetCDVolume() { return 0; }
void Audio_SetCDVolume(int) {}
int playmad(const char* name, int flag) { host::DebugOutput(std::string("playmad: no movie player, ") + (name ? name : "") + " not shown\n"); return 1; }
void AudioCmn_LoadRaceBanks() {}
void AudioCmn_RaceSetup() {}
void AudioCmn_Reset() {}
void AudioCmn_UnloadRace() {}
void CollisionAudio_Reset() {}

void Audio_SetDefaults() {}
void Audio_SetupVoices() {}
void Audio_Init() {}
void Audio_OpenMusicStream() {}
void Audio_CloseMusicStream() {}
void Audio_Shutdown() {}

void Audio_Pause() {}
void Audio_Resume() {}

void Audio_UpdateSimMusic() {}
void AudioClc_Update() {}
void AudioCmn_PauseRaceSounds() {}
void AudioCmn_ResumeRaceSounds() {}
void AudioCmn_StopLoops() {}

namespace {
std::deque<Speech_tPlayed> gPlayed;
}  // namespace
int32_t gSpeechCountdownStage = 0;
int32_t gSpeechCountdownBase = 0;
int32_t gSpeechDJSpeaking = 0;
int Speech_PlaySample(int bank, int sample, int pitch, int volume, int pan, int category) {
  gPlayed.push_back({bank, sample, pitch, volume, pan, category});
  if (gPlayed.size() > 64) gPlayed.pop_front();
  return -1;
}
void Speech_ResetDJ() { gSpeechDJSpeaking = 0; }
int Speech_PlayedCount() { return static_cast<int>(gPlayed.size()); }
Speech_tPlayed Speech_Played(int index) {
  if (index < 0 || index >= Speech_PlayedCount()) return {};
  return gPlayed[static_cast<size_t>(index)];
}
void Speech_ClearPlayed() { gPlayed.clear(); }
void AudioCmn_PlaySound(int, int, int, int, int) {}
namespace {
int gSpeechServiceRuns = 0;
}  // namespace
void Speech_Service() { ++gSpeechServiceRuns; }
int Speech_ServiceRuns() { return gSpeechServiceRuns; }
