/*
 * Watches over an online race's room from the in-race interface and takes the player out when the
 * room is lost. SimGUI_CheckRoom drives this: while SimGUI_RoomUsable holds it sends a keep-alive,
 * otherwise it halts the race, finds the reason, leaves through SimGUI_LeaveRoom and ends the run
 * with a message. The interface's mOnline word is the latch they share, cleared on leaving so that
 * it happens once. The rematch and security notices have their own entry points and turn into race
 * events.
 */
#include "race/room.h"

#include <string>

#include "db/dbasync.h"
#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbrace.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/interim.h"
#include "online/session.h"
#include "race/racerules.h"
#include "race/ring.h"
#include "race/simgui.h"
#include "race/sim.h"
#include "race/ttrial.h"
#include "shell/force.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

namespace {

constexpr uint16_t kRaceAgainNotice = 337;
constexpr uint32_t kRemovedByAdmin = 0x18000000u;
constexpr uint32_t kRemoved = 0x10000000u;
constexpr int32_t kTxtCaldrevo = 47;
constexpr int32_t kTxtNotifyRoomBootByAdmin = 3521, kTxtNotifyRoomBootByHost = 3520, kTextConnectionLost = 2129;
constexpr int32_t kExitLeave = 6, kExitQuit = 25;
// The notice's race id is its third word: an item too short to hold it is no notice of ours.
constexpr uint32_t kNoticeSize = 12;

// The cast is made only after IsA has confirmed the class, because mOnline and mResult are reached
// through it. Callers take null to mean that there is no room to look after.
SimGUI_cUserInterface* Interface() {
  return gSimInterface && gSimInterface->IsA("SimGUI_cUserInterface") ? static_cast<SimGUI_cUserInterface*>(gSimInterface)
                                                                       : nullptr;
}

int32_t OnlineKind() { return static_cast<int32_t>(GmeSetup_Get32(kRsOnline)); }

void KeepAlive() {
  if (gOnlineRequestSink) gOnlineRequestSink->SendPitKeepAlive();
}

}  // namespace

bool SimGUI_RoomUsable() {
  if (OnlineKind() != 1) return true;
  return Sim_NetworkOk() && Online_Lobby()->connected.load() != 0 && FeScreens().pitInRaceRoom() != 0 &&
         Online_RaceRoomServer()->connected.load() != 0 && Online_RaceServer()->connected.load() != 0;
}

// The first broken level decides: lobby, then room, then the client's own reason. 0 means that no
// removal was recorded, which SimGUI_CheckRoom reports as a lost connection.
uint32_t SimGUI_RoomLossReason() {
  if (!Online_Lobby()->connected.load()) return gOnlineRemoval.removed.load() ? kRemoved : 0;
  if (!FeScreens().pitInRaceRoom()) return gOnlineRemoval.roomRemoved.load() ? kRemoved : 0;
  return gOnlineRemoval.reason.load();
}

void SimGUI_LeaveRoom() {
  SimGUI_cUserInterface* ui = Interface();
  if (!GmeSetup_IsOnline() || !ui || !ui->mOnline) return;
  // Cleared before the steps below, so that a second call, or a SimGUI_CheckRoom made meanwhile,
  // returns at its first test.
  ui->mOnline = 0;
  if (SimGUI_RoomUsable() && GmeSetup_HumanCount() > 1) {
    char text[] = "Leaving Race.";
    Chat_Send(0, text, nullptr, nullptr);
  }
  if (!gReplayRace) Race_OnlineStart(0);
  FeScreens().pitLeaveRoom(1);
  DbLeaveRace(static_cast<uint32_t>(GmeSetup_RaceId()));
}

int SimGUI_CheckRoom() {
  SimGUI_cUserInterface* ui = Interface();
  if (!GmeSetup_IsOnline() || !ui || !ui->mOnline || ui->mResult != 0) return 1;
  if (OnlineKind() != 1 || SimGUI_RoomUsable()) {
    KeepAlive();
    return 1;
  }
  Ring_SetHalted(1);
  Force_StopRaceEffects();
  // Taken before SimGUI_LeaveRoom, because it is read from the same room state that leaving goes
  // on to change.
  const uint32_t reason = SimGUI_RoomLossReason();
  SimGUI_LeaveRoom();
  const int32_t text = (reason & kRemovedByAdmin) ? kTxtNotifyRoomBootByAdmin
                       : reason                    ? kTxtNotifyRoomBootByHost
                                                   : kTextConnectionLost;
  FeMessageBox(1, FeTextById(text), FeTextById(kTxtCaldrevo));
  SimGUI_EndRun((reason & kRemovedByAdmin) ? kExitLeave : kExitQuit);
  return 0;
}

void SimGUI_OnRaceAgainNotice(DbAsyncDelivery* delivery) {
  if (!delivery || delivery->msgId != kRaceAgainNotice || delivery->count == 0) return;
  const auto raceId = static_cast<uint32_t>(GmeSetup_RaceId());
  for (uint32_t i = 0; i < delivery->count; ++i) {
    DbAsyncItem& item = delivery->items[i];
    if (!item.msg || !item.payload || item.msg->Len() < kNoticeSize) continue;
    if (commlib::LoadLE16(item.payload) != kRaceAgainNotice || commlib::LoadLE32(item.payload + 8) != raceId) continue;
    // A matching notice counts as handled even when no replay is running and no event is posted.
    // Items for another race stay unmarked.
    item.consumed = 1;
    if (gReplayRace && gSimInterface) SimGUI_PostRaceEvent(kRaceEventRaceAgain);
  }
}

void SimGUI_SecurityAlert() {
  std::string text = "This race has been canceled.  ";
  text += "No results have been recorded for this race due to possible cheat violations. ";
  text += "This race will be investigated by the QLM Security Team. ";
  if (!gSimInterface) return;
  gSimInterface->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventPause, 0);
  gSimInterface->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventLeaveRoom, 0);
  // The interface is tested again because it may have gone while the box was up.
  if (FeMessageBox(1, GString(text.c_str()), GString("Security Alert!")) != 0 && gSimInterface)
    gSimInterface->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventQuit, 0);
}
