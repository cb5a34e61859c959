#include "race/interim.h"

#include <chrono>
#include <thread>

#include "gui/gui.h"
#include "platform/math.h"
#include "race/sim.h"

int Race_StartHandshake() { return 0; }
void Results_Reset() {}
void Race_PrepareOnlineStart() {}
int Race_WaitReady(int (*poll)()) { return poll ? poll() : 1; }
void SimGUI_Create() {}
void SimGUI_Reset() {}
void SimGUI_Free() {}
void Packet_Reset(int) {}
void Packet_Clear() {}
void Replay_Reset() {}
void Replay_End() {}
void Replay_Free() {}
int Replay_PrepareRestart() { return 0; }
void Replay_Rewind() {}
int32_t gRaceSetupRestored = 0;
int Replay_LoadPlayback() { return 0; }
int Packet_WaitLoadingStage(int) { return 0; }
int32_t gPacketLocalIndex = 0;
int Packet_RoomPlayer(int, uint8_t*, uint16_t*) { return 0; }


int Packet_WaitStage(int, cAbortCheck* abort) {
  if (!abort) return 0;
  while (!abort->Check()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
int Packet_ConnectionCount() { return 0; }
int32_t gPacketDisabled = 0;
void SPAM_Init() {}
void SPAM_Reset() {}
void SPAM_Shutdown() {}
void SPAM_SendCarStates(int32_t) {}
int Simcom_SyncTick() { return 1; }

int32_t gReplayPlayback = 0;
int32_t gReplaySpeedStep = 2;
int32_t gReplayClipMarked = 0;
int32_t Replay_IsPlaying() { return gReplayPlayback == 1; }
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
void SPAM_SendCarStats() {}
void SPAM_SendScore(Cars_tCar*, int32_t) {}
int Results_ServerFlag(int) { return 0; }
int Results_ContestDecided() { return 1; }

float gHudMirrorRect[4] = {0, 0, 0, 0};
void Hud_GetMirrorRect(int, float rect[4]) {
  for (int i = 0; i < 4; ++i) rect[i] = gHudMirrorRect[i];
}

int Replay_GetPlayState() { return gReplayPlayback; }
float gCockpitEyePoint[3] = {0, 0, 0};
void Cockpit_GetEyePoint(tVector3* out) { *out = tVector3{gCockpitEyePoint[0], gCockpitEyePoint[1], gCockpitEyePoint[2]}; }
