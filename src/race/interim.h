// Race services that the game shell and the race loop call before their own modules (replays,
// results and the in-race interface) are written. There is no in-race interface yet, so a race
// run answers 7 (no interface).
#pragma once
#include <cstdint>

struct Cars_tCar;
class GUI;

void Results_Reset();
void SimGUI_Create();
void SimGUI_Reset();
void SimGUI_Free();
// True while the race interface holds the player's controls (a chat line being typed, a menu
// open). No interface holds them yet: false.
int SimGUI_IsInputHeld();
void Replay_Reset();
void Replay_End();
void Replay_Free();
int Replay_PrepareRestart();
void Replay_Rewind();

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
// its end; speed step 0 quarter, 1 half, 2 normal, 3 double.
extern int32_t gReplayPlayback;
extern int32_t gReplaySpeedStep;
extern int32_t gReplayClipMarked;
int32_t Replay_IsPlaying();
int32_t Replay_IsRecording();  // nothing records a replay yet: 0
int Replay_HasEnded();
int Replay_GetSpeedStep();
int Replay_CanStayAtEnd();  // a replay this short halts at its end: none is
void Replay_MarkStopped();  // playing again after an end
void Replay_ToggleClipMark();
int Replay_EndClip();       // clears the clip mark (nothing to save yet); the chunk count: 0
int Replay_StepForward();   // 1: no chunk to step to
int Replay_StepBack();

// The in-race interface: its root (null: none exists; SimGUI_Create makes none yet) and the panel
// operations of the race state machine, which do nothing without panels.
extern GUI* gSimInterface;
void SimGUI_EndRun(int code);  // ends the root's modal run with an exit code
void SimGUI_ShowPause();
void SimGUI_HidePause();
void SimGUI_RefreshPauseTabs(int camerasOnly);
void SimGUI_FillResults(int withSpeech);
void SimGUI_ShowVcr();
int SimGUI_IsChatShown();
void SimGUI_ReplayOverlayTimer();

// The pre-start reminder panel ("<REMINDER>") of the in-race interface; kept as a flag until the
// panel exists.
int SimGUI_IsReminderShown();
void SimGUI_ShowReminder(int show);
// The race results: whether the server's results say that the local side won the drag contest
// (flag 0), and whether the contest is decided. No server results arrive yet and every contest
// is one round.
int Results_ServerFlag(int flag);
int Results_ContestDecided();

// The rear-view mirror's screen area (top, left, bottom, right) that the HUD reports; there is no
// HUD yet, so it is what gHudMirrorRect holds (all 0 unless a test sets it).
extern float gHudMirrorRect[4];
void Hud_GetMirrorRect(int index, float rect[4]);

// The replay's playback mode word (3 switches the in-car road shake off): gReplayPlayback.
int Replay_GetPlayState();
// The cockpit model's eye point in car space; no cockpit loads yet, so it is what gCockpitEyePoint
// holds ((0, 0, 0) unless a test sets it).
extern float gCockpitEyePoint[3];
struct tVector3;
void Cockpit_GetEyePoint(tVector3* out);
// The cockpit view's sway from the car's body-axis accelerations, when the view follows the car;
// there is no cockpit view yet, so nothing sways.
void Cockpit_Sway(const Cars_tCar* car);
