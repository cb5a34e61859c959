#include "race/interim.h"

#include "gui/gui.h"
#include "platform/math.h"
#include "race/sim.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/krv.h"
#include "shell/paths.h"

#include <cstdio>
#include <string>

int32_t gRaceSetupRestored = 0;
int Packet_RoomPlayer(int, uint8_t*, uint16_t*) { return 0; }


void SimGUI_FillResults(int) {}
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

float gCockpitEyePoint[3] = {0, 0, 0};

namespace {

void GetEyePoint(tVector3* out) { *out = tVector3{gCockpitEyePoint[0], gCockpitEyePoint[1], gCockpitEyePoint[2]}; }
void Sway(const Cars_tCar*) {}
int IsEnabled() { return 0; }
const tCockpitHooks kCockpit = {Sway, GetEyePoint, IsEnabled};

}  // namespace

void Cockpit_Install() { Cockpit_SetHooks(&kCockpit); }
