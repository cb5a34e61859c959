// The replay as the layers below the race ask it: whether a replay plays or records, and its
// playback mode word. The replay recorder and player are the race's (race/interim.h); it installs
// itself here when the game main starts (Replay_Install). Before that, or with an entry empty, no
// replay plays or records and the mode word is 0. Main thread only.
#pragma once
#include <cstdint>

int32_t Replay_IsPlaying();
int32_t Replay_IsRecording();
// The playback mode word: 0 while no replay plays; 3 switches the in-car road shake off.
int Replay_GetPlayState();

struct tReplayHooks {
  int32_t (*isPlaying)();
  int32_t (*isRecording)();
  int (*getPlayState)();
};
// Null takes the replay away again.
void Replay_SetHooks(const tReplayHooks* hooks);
