#include "race/interim.h"

#include "gui/gui.h"
#include "platform/math.h"
#include "race/sim.h"

void Results_Reset() {}
void SimGUI_Create() {}
void SimGUI_Reset() {}
void SimGUI_Free() {}
int SimGUI_IsInputHeld() { return 0; }
void Replay_Reset() {}
void Replay_End() {}
void Replay_Free() {}
int Replay_PrepareRestart() { return 0; }
void Replay_Rewind() {}
int32_t gRaceSetupRestored = 0;
int Replay_LoadPlayback() { return 0; }
int Packet_RoomPlayer(int, uint8_t*, uint16_t*) { return 0; }


int32_t gReplayPlayback = 0;
int32_t gReplaySpeedStep = 2;
int32_t gReplayClipMarked = 0;
int32_t Replay_IsPlaying() { return gReplayPlayback == 1; }
int32_t Replay_IsRecording() { return 0; }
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

GUI* gSimInterface = nullptr;
void SimGUI_EndRun(int code) {
  if (gSimInterface) gSimInterface->EndModal(code);
}
void SimGUI_ShowPause() {}
void SimGUI_HidePause() {}
void SimGUI_RefreshPauseTabs(int) {}
void SimGUI_FillResults(int) {}
void SimGUI_ShowVcr() {}
int SimGUI_IsChatShown() { return 0; }
void SimGUI_ReplayOverlayTimer() {}

namespace {
int gReminderShown = 0;
}  // namespace
int SimGUI_IsReminderShown() { return gReminderShown; }
void SimGUI_ShowReminder(int show) { gReminderShown = show != 0; }
int Results_ServerFlag(int) { return 0; }
int Results_ContestDecided() { return 1; }

float gHudMirrorRect[4] = {0, 0, 0, 0};
void Hud_GetMirrorRect(int, float rect[4]) {
  for (int i = 0; i < 4; ++i) rect[i] = gHudMirrorRect[i];
}

int Replay_GetPlayState() { return gReplayPlayback; }
float gCockpitEyePoint[3] = {0, 0, 0};
void Cockpit_GetEyePoint(tVector3* out) { *out = tVector3{gCockpitEyePoint[0], gCockpitEyePoint[1], gCockpitEyePoint[2]}; }
void Cockpit_Sway(const Cars_tCar*) {}
