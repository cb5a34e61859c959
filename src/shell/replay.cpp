/*
 * Passes replay questions to an installed callback table, kept by pointer; each call checks both
 * the table and its entry for null.
 */
#include "shell/replay.h"

namespace {

const tReplayHooks* gHooks = nullptr;

}  // namespace

int32_t Replay_IsPlaying() { return gHooks && gHooks->isPlaying ? gHooks->isPlaying() : 0; }
int32_t Replay_IsRecording() { return gHooks && gHooks->isRecording ? gHooks->isRecording() : 0; }
int Replay_GetPlayState() { return gHooks && gHooks->getPlayState ? gHooks->getPlayState() : 0; }

void Replay_SetHooks(const tReplayHooks* hooks) { gHooks = hooks; }
