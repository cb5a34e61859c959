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
tAudioWeatherLog gAudioWeatherLog;
void AudioAmb_Lightning(float x, float z) {
  ++gAudioWeatherLog.thunders;
  gAudioWeatherLog.lastX = x;
  gAudioWeatherLog.lastZ = z;
}
void AudioAmb_PlayWeatherSound(int) { ++gAudioWeatherLog.weatherSounds; }
void AudioCmn_FreeSoftReverbs() {}

