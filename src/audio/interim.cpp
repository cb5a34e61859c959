#include "audio/interim.h"

#include "host/msgbox.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

int playmad(const char* name, int flag) { host::DebugOutput(std::string("playmad: no movie player, ") + (name ? name : "") + " not shown\n"); return 1; }
void AudioCmn_AnnounceStart(Cars_tCar*) {}
void AudioCmn_AnnounceLap(Cars_tCar*) {}
void AudioAmb_Update(Cars_tCar*, int) {}
void AudioAmb_ThunderTick() {}
int AudioCmn_FindReverbZone(Cars_tCar*) { return -1; }
void AudioCmn_ApplyReverb(int) {}
void AudioAmb_Reset() {}
int32_t gAudioParticleSounds = 0;
void AudioAmb_PlayParticleSound(int) { ++gAudioParticleSounds; }
void AudioCmn_FreeSoftReverbs() {}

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
void Speech_LoadSettings() {}
int Speech_IsDJUnavailable() { return 1; }
int Speech_IsDJActive() { return 0; }
int Speech_StepDJ() { return 1; }
void Speech_StartDJPatter() {}
void Speech_StopDJ() {}
void Speech_SetDJ() {}
void Speech_ResetDJ() { gSpeechDJSpeaking = 0; }
void Speech_ResetRace() {}
int Speech_PlayedCount() { return static_cast<int>(gPlayed.size()); }
Speech_tPlayed Speech_Played(int index) {
  if (index < 0 || index >= Speech_PlayedCount()) return {};
  return gPlayed[static_cast<size_t>(index)];
}
void Speech_ClearPlayed() { gPlayed.clear(); }
namespace {
int gSpeechServiceRuns = 0;
}  // namespace
void Speech_Service() {
  ++gSpeechServiceRuns;
  Audio_UpdateMenuMusic();
}
int Speech_ServiceRuns() { return gSpeechServiceRuns; }
