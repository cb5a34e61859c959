#include "race/interim.h"

#include "gui/gui.h"
#include "platform/math.h"
#include "race/replayfile.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/krv.h"
#include "shell/paths.h"

#include <cstdio>
#include <string>

namespace {
// Set at the start of every run of a race that is not a replay: its end writes the file.
bool gReplayArmed = false;
}  // namespace

void Replay_Reset() { gReplayArmed = !gReplayRace; }

void Replay_End() {
  if (!gReplayArmed) return;
  gReplayArmed = false;
  // Without an install folder there is no save-data folder to write into.
  if (!*Paths_GetPath(1)) return;
  char name[1024];
  Replay_LastRaceFileName(name, sizeof name);
  if (!Replay_WriteSetupOnly(name, gRaceSetup, kRaceSetupSize)) {
    const std::string line = std::string("The last race's replay could not be written to ") + name + ".";
    KrvPc_LogLine(line.c_str());
  }
}
void Replay_Free() {}
int Replay_PrepareRestart() { return 0; }
void Replay_Rewind() {}

void Replay_LastRaceFileName(char* out, int size) {
  if (!out || size <= 0) return;
  if (gNoFrontEnd)
    std::snprintf(out, static_cast<size_t>(size), "%snofront.%s", Paths_GetPath(1), "rpm");
  else
    std::snprintf(out, static_cast<size_t>(size), "%sLR%05d.%s", Paths_GetPath(1), GmeSetup_RaceId(), "rpm");
}
int32_t gRaceSetupRestored = 0;
int Replay_LoadPlayback() { return 0; }
int Packet_RoomPlayer(int, uint8_t*, uint16_t*) { return 0; }


int32_t gReplayPlayback = 0;
int32_t gReplaySpeedStep = 2;
int32_t gReplayClipMarked = 0;

namespace {

int32_t IsPlaying() { return gReplayPlayback == 1; }
int32_t IsRecording() { return 0; }
int GetPlayState() { return gReplayPlayback; }
const tReplayHooks kReplay = {IsPlaying, IsRecording, GetPlayState};

}  // namespace

void Replay_PlayControls(int32_t) {}
void Replay_Install() { Replay_SetHooks(&kReplay); }
int Replay_HasEnded() { return gReplayPlayback == 2; }
int Replay_GetSpeedStep() { return gReplaySpeedStep; }
int Replay_CanStayAtEnd() { return 0; }
void Replay_MarkStopped() {
  if (gReplayPlayback == 2) gReplayPlayback = 1;
}
void Replay_ToggleClipMark() { gReplayClipMarked = !gReplayClipMarked; }
int Replay_EndClip() {
  gReplayClipMarked = 0;
  return 0;
}
int Replay_StepForward() { return 1; }
int Replay_StepBack() { return 1; }

int32_t gReplayWasOnline = 0;
int Replay_WasOnline() { return gReplayWasOnline; }
void Replay_SetSpeedStep(int step) { gReplaySpeedStep = step; }

void SimGUI_FillResults(int) {}
void SimGUI_ShowVcr() { SimGUI_SetPanel(false, "<VCR>", &gSimVcrShown); }
void SimGUI_HideVcr() { SimGUI_SetPanel(true, "<VCR>", &gSimVcrShown); }
void SimGUI_SaveReplayDialog() {}
void SimGUI_ShowPause() {
  SimGUI_SetPanel(false, "<PAUSE>", &gSimPauseShown);
  SimGUI_SetPanel(false, "<CAREDITOR>", &gSimPauseShown);
}
void SimGUI_HidePause() {
  SimGUI_SetPanel(true, "<PAUSE>", &gSimPauseShown);
  SimGUI_SetPanel(true, "<CAREDITOR>", &gSimPauseShown);
}
void SimGUI_RefreshPauseTabs(bool) {}
void SimGUI_RequestRaceAgain() {
  if (!GmeSetup_IsOnline()) {
    SimGUI_PostRaceEvent(kRaceEventRaceAgain);
  } else {
    gSimRaceAgainRequested = 1;
  }
}
int SimGUI_CheckRoom() { return 1; }
void SimGUI_LeaveRoom() {
  if (gSimInterface && gSimInterface->IsA("SimGUI_cUserInterface"))
    static_cast<SimGUI_cUserInterface*>(gSimInterface)->mOnline = 0;
}
void SimGUI_OnRaceAgainNotice(DbAsyncDelivery*) {}
void SimGUI_SecurityAlert() {
  if (!gSimInterface) return;
  gSimInterface->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventPause, 0);
  gSimInterface->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventLeaveRoom, 0);
  gSimInterface->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventQuit, 0);
}
void Hud_Create(GUI*) {}

float gCockpitEyePoint[3] = {0, 0, 0};

namespace {

void GetEyePoint(tVector3* out) { *out = tVector3{gCockpitEyePoint[0], gCockpitEyePoint[1], gCockpitEyePoint[2]}; }
void Sway(const Cars_tCar*) {}
const tCockpitHooks kCockpit = {Sway, GetEyePoint};

}  // namespace

void Cockpit_Install() { Cockpit_SetHooks(&kCockpit); }
