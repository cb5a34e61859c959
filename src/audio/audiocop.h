// The police sirens: up to four, one on each of channels 51-54 (numbered like the four heard-car
// slots of the car sounds), each switching between two siren patterns after random holds, or a
// fixed siren that never switches; and a counted run of alert sounds on channel 70.
//
// The race code starts no siren yet: Start, Update, SetAlert and ServiceAlert are offered for the
// police cars' use; the car sounds stop each slot's siren every tick. Main thread only.
#pragma once
#include <cstdint>

constexpr int kCopSirens = 4;

struct AudioCop_tSiren {
  int32_t active;
  int32_t pattern;  // 0 or 1
  int32_t counter;  // ticks in the pattern
  int32_t hold[2];  // ticks each pattern is held
  int32_t sample;   // -1 none
};
extern AudioCop_tSiren gCopSirens[kCopSirens];

void AudioCop_Reset();
int AudioCop_IsActive(int siren);
// Once, while inactive: a fixed siren plays sample 9 for good; otherwise pattern 0 (51 in 100)
// or pattern 1 with a random hold.
void AudioCop_Start(int siren, int fixed);
void AudioCop_Stop(int siren);
// Per tick while active: pitch 16.16 (65536 the sample's own), direction 16-bit.
void AudioCop_Update(int siren, int level, int32_t pitch, int direction);
void AudioCop_SetAlert(int level);
void AudioCop_ServiceAlert();
