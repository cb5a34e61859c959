#include "audio/interim.h"

#include "host/msgbox.h"
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

int playmad(const char* name, int flag) { host::DebugOutput(std::string("playmad: no movie player, ") + (name ? name : "") + " not shown\n"); return 1; }
void AudioCmn_RaceSetup() {}
void CollisionAudio_Reset() {}

void AudioClc_Update() {}

Audio_tEventLog gAudioEventLog;

namespace {
std::deque<AudioClc_tWorldSound> gWorldSounds;
int32_t gNextEventId = 0;
}  // namespace

void AudioClc_PlayObjectSound(const AudioClc_tWorldSound* event) {
  if (!event) return;
  if (gWorldSounds.size() >= 256) gWorldSounds.pop_front();
  gWorldSounds.push_back(*event);
}
int32_t AudioClc_NewEventId() { return ++gNextEventId; }
int AudioClc_WorldSoundCount() { return static_cast<int>(gWorldSounds.size()); }
AudioClc_tWorldSound AudioClc_WorldSound(int index) {
  return index >= 0 && index < static_cast<int>(gWorldSounds.size()) ? gWorldSounds[static_cast<size_t>(index)]
                                                                      : AudioClc_tWorldSound{};
}
void AudioClc_ClearWorldSounds() { gWorldSounds.clear(); }
void AudioClc_PlayCarEvent(Cars_tCar*, int event) {
  ++gAudioEventLog.carEvents;
  gAudioEventLog.lastCarEvent = event;
}
void AudioCmn_PlayEvent(int sound, int value) {
  ++gAudioEventLog.soundEvents;
  gAudioEventLog.lastSound = sound;
  gAudioEventLog.lastValue = value;
}
void AudioCmn_StopLoops() {}
void AudioCmn_PlayContactSound(int, int, int, int, int32_t, int) {}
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
void AudioCop_Reset() {}
void AudioEng_Load(int, int, int, int) {}
void AudioEng_Silence(int) {}
void AudioEng_Unload() {}

int32_t AudioClc_SourceGeometry(const tVector3* point, int32_t* across, int32_t* ahead) {
  const tRenderViewCamera& listener = gRenderViewCameras[0];
  const tVector3 d{point->x - listener.position.x, point->y - listener.position.y, point->z - listener.position.z};
  auto octagonal = [](float a, float b) {
    a = std::fabs(a), b = std::fabs(b);
    return std::max(a, b) + std::min(a, b) * 0.25f;
  };
  const float estimate = octagonal(octagonal(d.x, d.z), d.y);
  auto fraction = [&](const float* axis) {
    if (estimate <= 0.0f) return 0;
    const float f = std::clamp((d.x * axis[0] + d.y * axis[1] + d.z * axis[2]) / estimate, -1.0f, 1.0f);
    return static_cast<int32_t>(f * 65536.0f);
  };
  *across = fraction(listener.orientation.m[0]);
  *ahead = fraction(listener.orientation.m[2]);
  return static_cast<int32_t>(std::min(estimate * 65536.0f, 2147483520.0f));
}
