// Race services that the game shell, the race loop and the in-race interface call before their own
// modules (replays, the in-race panels, the room watch and the HUD) are written. Each says
// what it lacks.
#pragma once
#include <cstdint>

#include "race/simgui.h"
#include "shell/cockpit.h"
#include "shell/replay.h"

struct Cars_tCar;
class GUI;

// The recorder's least form: each run of a race that is not a replay arms it, and its end writes
// the last race's file with the race set-up block and no motion (race/replayfile.h).
void Replay_Reset();
// A human car's controls from the replay, for its human index. Replays keep no controls yet: it
// feeds nothing.
void Replay_PlayControls(int32_t humanIndex);
void Replay_End();
void Replay_Free();
int Replay_PrepareRestart();
void Replay_Rewind();
// The last race's replay file: the save-data folder's "LR<race number, five digits>.rpm", or its
// "nofront.rpm" when the game runs without its front end.
void Replay_LastRaceFileName(char* out, int size);

// Set by the game main when a race set-up was aborted and the saved set-up block put back.
extern int32_t gRaceSetupRestored;

// Replay playback: no replay can be loaded yet.
int Replay_LoadPlayback();
// The race room's player list; no room exists yet: the list is empty.
// The room player at `index` as a 164-byte player slot and its player number (0xFFFF: empty entry);
// 0 past the list's end.
int Packet_RoomPlayer(int index, uint8_t* slot, uint16_t* playerNumber);


// Replay playback. Nothing loads or plays a replay yet; the state is the replay module's, kept
// here until it exists (the race loop's tests set it): playback 0 not playing, 1 playing, 2 at
// its end; speed step 0 quarter, 1 half, 2 normal, 3 double. Its questions of the layers below
// (shell/replay.h) answer from it once Replay_Install has run: playing is playback 1, the mode
// word is the playback word, and nothing records a replay yet.
extern int32_t gReplayPlayback;
extern int32_t gReplaySpeedStep;
extern int32_t gReplayClipMarked;
void Replay_Install();
int Replay_HasEnded();
int Replay_GetSpeedStep();
int Replay_CanStayAtEnd();  // a replay this short halts at its end: none is
void Replay_MarkStopped();  // playing again after an end
void Replay_ToggleClipMark();
int Replay_EndClip();       // clears the clip mark (nothing to save yet); the chunk count: 0
int Replay_StepForward();   // 1: no chunk to step to
int Replay_StepBack();

// Whether the replay being played is the race just run (its results can be shown): set by the
// race loop's tests; no replay is ever reloaded yet.
extern int32_t gReplayWasOnline;
int Replay_WasOnline();
void Replay_SetSpeedStep(int step);  // gReplaySpeedStep

// The in-race panels that later work fills in (their operations are declared with the interface):
// - results: SimGUI_FillResults fills nothing (no results tables yet);
// - replay panel: SimGUI_ShowVcr/HideVcr only show and hide "<VCR>" (no button states, no speed
//   label); SimGUI_SaveReplayDialog does nothing (replays cannot be saved yet);
// - pause menu: SimGUI_ShowPause/HidePause show and hide "<PAUSE>" and "<CAREDITOR>" with no tabs
//   filled; SimGUI_RefreshPauseTabs does nothing;
// - race again: SimGUI_RequestRaceAgain posts race event 3 offline; online it only records the
//   request (no rematch is asked of the server and no chat line is sent);
// - room watch: SimGUI_CheckRoom always answers true (no room is watched), SimGUI_LeaveRoom only
//   clears the interface's online field, SimGUI_OnRaceAgainNotice handles no item, and
//   SimGUI_SecurityAlert dispatches race events 1, 13 and 2 without showing its message.
// The HUD root: no HUD is built inside the interface yet.
void Hud_Create(GUI* parent);

// The cockpit as the layers below ask it (shell/cockpit.h), once Cockpit_Install has run: no
// cockpit loads yet, so its eye point in car space is what gCockpitEyePoint holds ((0, 0, 0)
// unless a test sets it), and there is no cockpit view yet, so nothing sways.
extern float gCockpitEyePoint[3];
void Cockpit_Install();
