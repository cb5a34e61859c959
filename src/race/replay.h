// Replays: every race that is not itself a replay is recorded while it runs into the last race's
// file, and a replay can be run in place of a race, its cars moved from the recorded positions and
// orientations. Recording and playback run in the per-car race task of the 32 Hz schedule, so one
// recorded tick is 1/32 s. The file layout and the coder are race/replayfile.h.
//
// Chunks go to the file and come from it through the database thread's file transfer; the main
// thread waits for it with 150 ms sleeps that run the timer's callbacks, for at most the
// "RequestWaitLimit". A wait that runs out stops the recording (with a log line) or ends the
// playback as a missing chunk does.
//
// Replay files come from other players: every header, chunk and block is checked against the
// file and its buffers before it is used, and saved names are kept inside the Saves folder.
// Main thread only.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "shell/replay.h"

struct Cars_tCar;
struct Parts_tCar;
struct tReplayHeader;

// Queries. Whether a replay plays (state 1) or a motion stream records or plays (the header's
// kind is 1), and the playback mode word (the playback state), are asked through shell/replay.h,
// which this module answers once Replay_Install has run.
int Replay_HasEnded();            // state 2
int Replay_IsStreamPlayback();    // a replay race with a motion stream
int Replay_GetSpeedStep();        // 0 quarter, 1 half, 2 normal, 3 double
int Replay_IsClipMarked();
int Replay_WasOnline();           // the replay being viewed is the race just run: it has results
int Replay_CanStayAtEnd();        // one chunk under 500 bytes: the replay halts at its end

// At the start of every race run: clears the state; a replay race plays from chunk 0 at normal
// speed with the next car's camera, any other race arms the recorder.
void Replay_InitRace();
// Per car per 32 Hz tick, in car-table order: records or plays the car.
void Replay_UpdateCar(Cars_tCar* car);
// After a recorded race: the open chunk, the set-up block and the car caches go into the file.
void Replay_FinishRecording();

void Replay_SetSpeedStep(int step);
void Replay_NextSpeedStep();
int Replay_StepForward();  // 1: there is no next chunk
int Replay_StepBack();     // 1: there is no earlier chunk
void Replay_ToggleClipMark();
int Replay_EndClip();      // the save dialog when a mark was set; the chunk count, 0 without a mark
void Replay_MarkStopped(); // playing again after an end
// Seeks to a fraction (0..0.999) of the chunks.
void Replay_SeekFraction(float fraction);
void Replay_ClearClipMark();

// The viewing lifecycle: the front end requests a file (null or "" the last race's), the race
// set-up takes the request and prepares it, the race run starts it and the teardown ends it.
int Replay_Request(const char* name);
int Replay_IsRequested();
const char* Replay_TakeRequest();
int Replay_PrepareView(const char* name);
void Replay_StartView(int online);
void Replay_EndView();

// Saving: the clip or the whole last race as "<save-data>Saves\<name>.rpm". Names with a path
// separator, "..", ':' or a control character are refused (0).
int Replay_SaveAs(const char* name);
int Replay_SavedExists(const char* name);
bool Replay_IsSafeName(const char* name);
// The path of a saved replay into `out`; false for an unsafe name or a path that does not fit.
bool Replay_SavedPath(const char* name, char* out, int size);

// The car blocks: a car's cache file (its parts and its body's deformation), a car's parts from
// the current file (null when it has none or they do not decode), and its damage block applied to
// the car's body model at full weight (1; 0 when there is none, it does not decode whole or it is
// not this model's).
void Replay_WriteCarCache(Cars_tCar* car);
Parts_tCar* Replay_LoadCarParts(int32_t index);
int Replay_LoadCarDamage(Cars_tCar* car);

// The version-6 player: the live controls of a car from the control stream.
void Replay_PlayControls(int32_t index);

// The last race's file: the save-data folder's "LR<race number, five digits>.rpm", or its
// "nofront.rpm" when the game runs without its front end.
void Replay_LastRaceFileName(char* out, int size);

// Installs the replay as the layers below ask it (shell/replay.h) and as the car loading takes a
// replayed car's parts.
void Replay_Install();

// The file transfer and its wait, replaceable by tests: `transfer` is DbFileTransfer's form, `wait`
// one pass of a wait on a busy transfer (150 ms with the timer's callbacks run). Null restores
// the game's.
struct tReplayIo {
  int (*transfer)(int write, void* buffer, uint32_t size, const char* path, uint32_t offset, DbStatusWord* status);
  void (*wait)();
  uint32_t (*limitMs)();  // the longest wait
};
void Replay_SetIo(const tReplayIo* io);

// For tests and tools: the header of the file being recorded or played, and the position of the
// recorder or player.
const tReplayHeader& Replay_Header();
int Replay_ChunkIndex();
// For the race loop's tests: the playback state and the viewed-online flag set directly.
void Replay_SetPlaybackState(int state);
void Replay_SetViewedOnline(int online);
