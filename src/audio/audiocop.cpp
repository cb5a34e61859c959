/*
 * Keeps one record per siren and a shared alert countdown, and turns both into calls on fixed
 * channels. Start plays a first pattern, Update counts its own calls and swaps the pattern when
 * the hold runs out, and Stop clears the record, after which Update does nothing. Apart from this,
 * SetAlert sets a count that ServiceAlert spends one sound at a time.
 */
#include "audio/audiocop.h"

#include <climits>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "host/crand.h"

AudioCop_tSiren gCopSirens[kCopSirens];

namespace {

constexpr int kFirstChannel = 51, kAlertChannel = 70;
int32_t gAlertCounter = 0;
int32_t gAlertLevel = 0;

bool Valid(int siren) { return siren >= 0 && siren < kCopSirens; }

int32_t NewHold(int pattern) {
  return pattern == 0 ? 240 + host::CrtRand() % 120 : 120 + host::CrtRand() % 60;
}

// A channel is idle when it holds no sound or its sound has ended.
bool ChannelIdle(int channel) {
  const AudioCmn_tChannel& ch = gAudioChannels[channel];
  if (ch.handle < 0) return true;
  AudioSndLocked lock;
  return gAudioHost->isdone(ch.handle) != 0;
}

}  // namespace

void AudioCop_Reset() {
  for (AudioCop_tSiren& s : gCopSirens) s = {0, 0, 0, {240, 120}, -1};
  gAlertCounter = 0;
  gAlertLevel = 0;
}

int AudioCop_IsActive(int siren) { return Valid(siren) && gCopSirens[siren].active ? 1 : 0; }

void AudioCop_Start(int siren, int fixed) {
  if (!Valid(siren) || gCopSirens[siren].active) return;
  AudioCop_tSiren& s = gCopSirens[siren];
  s.active = 1;
  s.counter = 0;
  if (fixed) {
    s.pattern = 1;
    s.hold[1] = INT32_MAX;  // never reached: the fixed siren does not switch
    s.sample = 9;
  } else if (host::CrtRand() % 100 < 51) {
    s.pattern = 0;
    s.hold[0] = NewHold(0);
    s.sample = 0;
  } else {
    s.pattern = 1;
    s.hold[1] = NewHold(1);
    s.sample = 1;
  }
  AudioCmn_PlaySound(kFirstChannel + siren, s.sample, 64, 0, 0);
}

void AudioCop_Stop(int siren) {
  if (!Valid(siren)) return;
  gCopSirens[siren] = {0, 0, 0, {240, 120}, gCopSirens[siren].sample};
  AudioCmn_StopChannel(kFirstChannel + siren);
}

void AudioCop_Update(int siren, int level, int32_t pitch, int direction) {
  if (!AudioCop_IsActive(siren)) return;
  AudioCop_tSiren& s = gCopSirens[siren];
  if (++s.counter >= s.hold[s.pattern]) {
    s.counter = 0;
    AudioCmn_StopChannel(kFirstChannel + siren);
    s.pattern ^= 1;
    s.hold[s.pattern] = NewHold(s.pattern);
    s.sample = s.pattern;
    AudioCmn_PlaySound(kFirstChannel + siren, s.sample, 64, 0, 0);
  }
  // Maps 16.16 to a scale where 64 is the sample's own pitch: 65536 gives 64, and 131072 gives
  // 128, cut to 127 below. The product is 64-bit because 32 bits would overflow from 33554432 up.
  int p = static_cast<int>(static_cast<int64_t>(pitch) * 64 / 65536);
  if (p & 0x8000) p = 0;
  if (p > 127) p = 127;
  if (p < 0) p = 0;
  AudioCmn_PlaySound(kFirstChannel + siren, s.sample, p, level, direction);
}

void AudioCop_SetAlert(int level) {
  if (level > gAlertLevel) {
    gAlertCounter = level;
    AudioCmn_PlaySound(kAlertChannel, 67, 64, 127, 0);
  }
  gAlertLevel = level;
}

void AudioCop_ServiceAlert() {
  if (gAlertCounter <= 0 || !ChannelIdle(kAlertChannel)) return;
  // After a rise to 3, counts 3, 2 and 1 play sound 66. If the level then falls to 1, counts 3 and
  // 2 play 67 and count 1 plays 66.
  AudioCmn_PlaySound(kAlertChannel, gAlertCounter > gAlertLevel ? 67 : 66, 64, 127, 0);
  --gAlertCounter;
}
