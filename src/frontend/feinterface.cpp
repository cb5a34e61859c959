/*
 * Gives front-end pages their common behaviour: the newest page registers itself as current, reads
 * its settings, watches the connection it lives on and ends itself with an exit code. Load fills
 * mConn and mUpUI, InitParts uses mConn to drop the rooms the page does not need, and OnTick then
 * polls the login, lobby room or race room accordingly. The checks and the connection-lost event
 * share mConnectionLost, which is set before a message box opens so that one loss is told once. To
 * move on, a page sets its next page before it calls EndModal.
 */
#include "frontend/feinterface.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "db/dbasync.h"
#include "frontend/fei.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetracker.h"
#include "frontend/fedbhook.h"
#include "frontend/fetutor.h"
#include "frontend/fehelp.h"
#include "frontend/gameevents.h"
#include "graphics/winstate.h"
#include "gui/gclass.h"
#include "gui/gcontainer.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "platform/thread.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/krvpc.h"

const GValueName kVInterfaceConnNames[] = {
    {"VICONN_NONE", 0, VICONN_NONE}, {"VICONN_LOGIN", 0, VICONN_LOGIN}, {"VICONN_LOBBY", 0, VICONN_LOBBY},
    {"VICONN_PIT", 0, VICONN_PIT},   {"VICONN_SIM", 0, VICONN_SIM},     {nullptr, 0, 0},
};

namespace {

int32_t TextId(const char* key) { return GFindTextId(key); }

void ShowMessage(const char* textKey) { FeMessageBoxById(1, TextId(textKey), TextId("kTxtCaldrevo")); }

void AddLostNotice() { FePostChatNotice(GGetText(TextId("kTextConnectionLost")), 1); }

}  // namespace

// --- VInterface ---

VInterface::VInterface(GUI* parent) : GInterface(parent) {
  gFePage = this;
  gFePageId = mID;
}

VInterface::~VInterface() {
  // Clears the globals only while they still name this page. If a newer page was constructed
  // before this one is destroyed, its registration must survive.
  if (gFePage == this) {
    gFePage = nullptr;
    gFePageId = 0;
  }
}

int VInterface::IsA(const char* name) const {
  if (name && !std::strcmp(name, "VInterface")) return 1;
  return GInterface::IsA(name);
}

uint32_t VInterface::GetCurrentId() { return gFePageId; }

int VInterface::Load(GPropertyFile& file) {
  file.ReadString("VInterface.mUpUI", mUpUI, GString());
  file.ReadInt("VInterface.mbStackable", mbStackable, 0);
  file.ReadEnum("VInterface.mConn", mConn, kVInterfaceConnNames, VICONN_NONE);
  file.ReadText("VInterface.mTitle", mTitle, GString());
  file.ReadText("VInterface.mNavPath", mNavPath, GString());
  return GInterface::Load(file);
}

// Keys and defaults mirror those in Load. Change both together, or a saved description will not
// read back the same.
int VInterface::Save(GPropertyFile& file) {
  file.WriteString("VInterface.mUpUI", mUpUI.GetText(), nullptr);
  file.WriteInt("VInterface.mbStackable", mbStackable, 0);
  file.WriteEnum("VInterface.mConn", mConn, kVInterfaceConnNames, VICONN_NONE);
  file.WriteText("VInterface.mTitle", mTitle, GString());
  file.WriteText("VInterface.mNavPath", mNavPath, GString());
  return GInterface::Save(file);
}

int VInterface::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  // While the driver is locked the display switch is skipped, but the event still reaches the base
  // class below.
  if ((type == kFeEventAltTab || type == kFeEventRestore) && !SYS_isdriverlocked()) {
    const bool chosenWindow = Window_RunInWindowChosen() != 0;
    const bool windowed = Screen_IsWindowed() != 0;
    if (type == kFeEventAltTab) {
      // Minimising from full screen goes through a window first.
      if ((!chosenWindow && !windowed) || windowed) Window_Minimise();
    } else if (!chosenWindow && windowed) {
      // Full screen comes back only if the player has not chosen window mode and the screen is
      // windowed now, which is the state left by minimising from full screen.
      Window_RestoreFullScreen();
    }
    // A burst of switches is answered once.
    int32_t queuedType = 0;
    GEventParam qa = 0, qb = 0;
    PeekEvent(queuedType, qa, qb, kFeEventAltTab, kFeEventRestore, 1);
  }
  return GInterface::HandleEvent(type, a, b);
}

// --- FEInterface ---

FEInterface::FEInterface(GUI* parent) : VInterface(parent) {}

int FEInterface::IsA(const char* name) const {
  if (name && !std::strcmp(name, "FEInterface")) return 1;
  return VInterface::IsA(name);
}

// Calls GUI::Realize directly, passing over the classes in between. Focus is set only once
// realizing has succeeded.
int FEInterface::Realize() {
  const int ok = GUI::Realize();
  if (ok) FocusTabWindow();
  return ok;
}

int FEInterface::InitParts() {
  GInterface::InitParts();
  mPagePartId = FindChildId("<PAGE>");
  bool hasTip = false;
  // The search stops at the first tooltip child; the default one is created only for a page that
  // brings none.
  for (uint32_t i = 0; i < GetChildCount() && !hasTip; ++i) hasTip = GetChild(i, GORDER_ID)->IsA("GToolTip");
  if (!hasTip) GCreateWidget("scn.deftooltip", "<DEFAULT_TOOLTIP>", "VToolTip", this);
  // Leaves what the previous page may have held. A race-room page falls to the default and so
  // keeps its room, while a lobby page leaves the race room but keeps the lobby.
  switch (mConn) {
    case VICONN_NONE: FeScreens().garageRestoreCurrentCar(0); break;
    case VICONN_LOGIN: GmeSetup_SavePlayerOptions(nullptr); break;
    case VICONN_LOBBY:
      FeScreens().pitLeaveRoom(0);
      FeScreens().garageRestoreCurrentCar(0);
      break;
    default: break;
  }
  // Pages outside the lobby and race room need no game room server, so the lobby is left first and
  // the server is then disconnected if still connected.
  if (mConn == VICONN_NONE || mConn == VICONN_LOGIN) {
    FeScreens().lobbyLeave(0);
    cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
    if (lobby->gameRoomServer.connected.load()) lobby->gameRoomServer.Disconnect(0);
  }
  Tutor_AttachToPage(this);
  VTutor::SendEvent("screenchange", mName.GetText());
  return 0;
}

int FEInterface::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case GEVENT_INITIALUPDATE:
      // A page that is already ending must not enter the lobby again.
      if (mConn == VICONN_LOBBY && !GetExitCode()) FeScreens().lobbyEnsureEntered(GmeSetup_Get32(kRsLobbyId));
      break;
    case kFeEventConnectionLost:
      if (mConn == VICONN_NONE || mConn == VICONN_LOBBY || mConn == VICONN_PIT)
        OnConnectionLost(static_cast<int32_t>(a), static_cast<int32_t>(b));
      break;
    case kFeEventShowPage:
      if (mPagePartId) GSendEvent(mPagePartId, GEVENT_SHOW, a, 0);
      break;
    default: break;
  }
  return VInterface::HandleEvent(type, a, b);
}

void FEInterface::OnConnectionLost(int32_t dbStatus, int32_t onlineError) {
  // The box below runs modally, so a second loss can arrive before this call returns; the flag
  // turns it away.
  if (mConnectionLost) return;
  mConnectionLost = 1;
  GString message(GGetText(TextId("kTextConnectionLost")));
  // The database status wins over the online error. With dbStatus 0 and a non-zero onlineError the
  // online text is shown; with both 0 the general text stays.
  if (dbStatus) {
    message = FeErrorText(dbStatus);
  } else if (onlineError) {
    message = FeOnlineErrorText(onlineError);
  }
  AddLostNotice();
  FeMessageBox(1, message, GString(GGetText(TextId("kTxtCaldrevo"))));
  if (Online_Lobby()->connected.load()) Online_Lobby()->Disconnect(0);
  FeGotoPage("Login", 0, 1);
}

void FEInterface::TellLost(const char* textKey) {
  // The chat notice goes first because the message box returns only after it is closed.
  AddLostNotice();
  ShowMessage(textKey);
}

void FEInterface::CheckLogin() {
  if (mConnectionLost || GetExitCode()) return;
  gOnlineRequestSink->SendPlayerStatus(0);
  if (Online_Lobby()->connected.load()) return;
  mConnectionLost = 1;
  // A forced logoff ends the client, while an ordinary loss goes back to the login page.
  if (Online_Lobby()->forcedOff.load()) {
    TellLost("kTxtNotifyGameBootByAdmin");
    FeEndPage(kFeExitClient);
  } else {
    TellLost("kTextConnectionLost");
    FeGotoPage("Login", 0, 1);
  }
}

void FEInterface::CheckLobby() {
  if (mConnectionLost || GetExitCode()) return;
  // A box over the page may leave the lobby room on purpose (joining a race room leaves it first
  // and comes back to it on failure); the page judges the room once the box is gone.
  if (GUI* modal = GGetModalWidget(); modal && modal != this) return;
  // A lost login is CheckLogin's to report, so a missing lobby room counts only while the lobby
  // server is still connected.
  if (FeScreens().lobbyInLobbyRoom() || !Online_Lobby()->connected.load()) return;
  mConnectionLost = 1;
  TellLost(Online_Lobby()->gameRoomServer.forcedOff.load() ? "kTxtNotifyLobbyBootByAdmin" : "kTextConnectionLost");
  if (mUpUI.GetLength()) {
    FePushHistory();
    SetNextPage(mUpUI);
    EndModal(kFeExitNext);
  } else {
    FeGotoPage("Home", 0, 1);
  }
}

void FEInterface::CheckRaceRoom() {
  const bool inRoom = FeScreens().pitInRaceRoom() != 0;
  // Goes on only if the room is gone or an abort is pending, with the login alive and the page not
  // ending. Otherwise a room still held gets its regular update here.
  if ((inRoom && !gOnlineAbortPending) || !Online_Lobby()->connected.load() || mConnectionLost || GetExitCode()) {
    if (inRoom) FeScreens().pitUpdateRoom();
    return;
  }
  mConnectionLost = 1;
  const uint32_t boot = Online_Lobby()->gameRoomServer.room.bootedBy.load();
  // Either masked bit selects the administrator text: 0x08000001 gives that one, 5 gives the host
  // text and 0 the plain connection loss.
  TellLost((boot & 0x18000000u) ? "kTxtNotifyRoomBootByAdmin" : boot ? "kTxtNotifyRoomBootByHost" : "kTextConnectionLost");
  if (!Online_Lobby()->gameRoomServer.connected.load()) {
    FeGotoPage("Home", 0, 1);
  } else if (mUpUI.GetLength()) {
    FePushHistory();
    SetNextPage(mUpUI);
    EndModal(kFeExitNext);
  }
}

void FEInterface::OnTick(int32_t elapsed) {
  // Scripts and tests that drive the client wait for this line rather than for the clock: the page
  // has been drawn once and its events are being read.
  if (mTicks < 2 && ++mTicks == 2) {
    const char* name = mName.GetText();
    KrvPc_LogLine((std::string("Front-end page ") + (name ? name : "") + " is up").c_str());
  }
  switch (mConn) {
    case VICONN_NONE: CheckLogin(); break;
    case VICONN_LOBBY:
      // The login is checked first: if it fails, the flag it sets makes the room check return
      // without a second message.
      CheckLogin();
      CheckLobby();
      break;
    case VICONN_PIT:
      CheckLogin();
      CheckRaceRoom();
      break;
    default: break;
  }
  // Runs on every tick, whatever connection the page lives on.
  FeDbDeliverGuarded();
  // Waiting for the network: give the other threads the processor rather than spin frames.
  if (FeIsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(elapsed, 1, 50)));
}

int FEInterface::OnSetCursor(GSystem* system) {
  if (!FeIsBusy()) return VInterface::OnSetCursor(system);
  if (GSystem* device = GGetSystem()) device->SetCursor(3);
  return 1;
}

int FEInterface::OnExit(int32_t result, GUI* sender) {
  // Only a race or replay started from a page is remembered for the return; other exits, a room
  // race included, clear the name.
  if (result == kFeExitPageRace || result == kFeExitReplay) {
    const char* name = mName.GetText();
    std::strncpy(gFeReturnPage, name ? name : "", sizeof gFeReturnPage - 1);
    // strncpy writes no terminator when the name has 255 characters or more.
    gFeReturnPage[sizeof gFeReturnPage - 1] = 0;
  } else {
    gFeReturnPage[0] = 0;
  }
  if (result == kFeExitRoomRace || result == kFeExitPageRace) VTutor::SendEvent("race", nullptr);
  return VInterface::OnExit(result, sender);
}

int FEInterface::OnModalKeyDown(int32_t key, int32_t flags) {
  if (flags & 0xFF) return 0;
  const bool alt = (flags & kFeAltFlags) != 0;
  switch (key) {
    case kFeKeyF1: {
      const char* name = mName.GetText();
      if (name && !std::strcmp(name, "Login")) return 0;
      FeGotoPage("Help", 0, 1);
      return 1;
    }
    case kFeKeyO:
    case kFeKeyF4: {
      if (!alt) return 0;
      // The key reaches the page over any box now, the hot key's own dialog too: pressed again
      // there it would open a second one on top of the first.
      static bool running = false;
      // Returning 1 consumes the repeated key. The flag is static, so it holds across all pages,
      // and it relies on the dialog calls returning only once closed.
      if (running) return 1;
      running = true;
      if (key == kFeKeyO) FeScreens().optionsOpenDialog();
      else FeConfirmExit();
      running = false;
      return 1;
    }
    case kFeKeyLeft: {
      if (!alt) return 0;
      // The head is the newest entry, and removing it makes it ours to delete, after its name has
      // been handed to SetNextPage. With no history the key is still consumed.
      auto* entry = static_cast<FeHistoryEntry*>(gFeHistory ? gFeHistory->RemoveHead() : nullptr);
      if (entry) {
        SetNextPage(entry->mName);
        EndModal(kFeExitNext);
        delete entry;
      }
      return 1;
    }
    default: return 0;
  }
}

