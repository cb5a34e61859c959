#include "screens/interim.h"

#include "frontend/fepages.h"
#include "screens/options.h"
#include "frontend/vtrackspline.h"
#include "online/session.h"
#include "shell/gmesetup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/fei.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "online/gameserver.h"
#include "screens/pitready.h"

int Lobby_PlayerValue() { return 0; }
void Trade_Subscribe() {}
void Trade_Unsubscribe() {}

void Garage_EnsureActiveCar() {}
void Chat_LeaveChannel() {}
void Trade_ResetState() {}

namespace {
int gRaceMode = 0;
uint32_t gShownPersona = 0;
}  // namespace

void SimRace_SetModeOfType(int raceType) {
  static const int kTypes[] = {kRaceStreet, kRacePro, kRaceDrag, kRaceTimeTrial, kRaceSponsoredTrial};
  for (int mode = 0; mode < 5; ++mode)
    if (kTypes[mode] == raceType) gRaceMode = mode;
}
int SimRace_GetMode() { return gRaceMode; }
void Profile_SetShownPersona(uint32_t personaId) { gShownPersona = personaId; }
uint32_t Profile_GetShownPersona() { return gShownPersona; }
int Inventory_RepairCar(uint32_t) { return 0; }
void WorkShop_ShowBrokenParts() {}
int Contacts_ViewProfile(GUI*, uint32_t) { return 7; }


void Screens_Install() {
  tFeScreenHooks hooks{};
  hooks.pitLeaveRoom = Pit_LeaveRoom;
  hooks.pitInRaceRoom = Pit_InRaceRoom;
  hooks.pitUpdateRoom = [] { Pit_UpdateRoom(); };
  hooks.lobbyResume = Lobby_Resume;
  hooks.lobbyGetPageName = [](uint32_t lobby) -> const char* {
    const char* page = Lobby_GetPageName(lobby);
    return *page ? page : nullptr;
  };
  hooks.lobbyLeave = Lobby_Leave;
  hooks.lobbyInLobbyRoom = Lobby_InLobbyRoom;
  hooks.lobbyEnsureEntered = [](uint32_t lobby) { Lobby_EnsureEntered(lobby); };
  hooks.lobbyEnter = Lobby_Enter;
  hooks.lobbyFindIdByName = Lobby_FindIdByName;
  hooks.lobbyGetLobbyRoomName = Lobby_GetLobbyRoomName;
  hooks.garageEnsureActiveCar = Garage_EnsureActiveCar;
  hooks.optionsOpenDialog = Options_OpenDialog;
  hooks.chatLeaveChannel = Chat_LeaveChannel;
  hooks.tradeResetState = Trade_ResetState;
  hooks.optionsBindingText = Options_BindingTextStrings;
  hooks.lobbyGetName = [](uint32_t lobby) -> const char* {
    static std::string name;  // the frame's caption reads it at once, on the main thread
    name = Lobby_GetName(lobby);
    return name.c_str();
  };
  hooks.optionsResetControlsPage = [](int page, GUI* widget) {
    static const tOptionsReset kResets[] = {Options_ResetControls, Options_ResetDeadZone, Options_ResetForceFeedback,
                                            Options_ResetTuning, Options_ResetMouse};
    if (page >= 0 && page < 5) kResets[page](widget);
  };
  FeSetScreenHooks(&hooks);
  Pit_InstallHooks();
  VTrackSpline_SetLobbySource(Lobby_PreviewSource);
  gOnlineSinkHooks.buildPlayerStatus = Pit_BuildPlayerStatus;
  gOnlineSinkHooks.inRaceRoom = Pit_InRaceRoom;
  gOnlineSinkHooks.raceId = [] { return GmeSetup_Get32(kRsRaceId); };
}


// ---- The lobby and race-room pages, as far as joining a room and starting its race go ----

VPitList::VPitList(GUI* parent) : GListBox(parent) {}

int VPitList::IsA(const char* name) const {
  return name && std::strcmp(name, "VPitList") == 0 ? 1 : GListBox::IsA(name);
}

void VPitList::OnTick(int32_t elapsed) {
  GListBox::OnTick(elapsed);
  // The race rooms of the lobby's room server as its room list holds them now.
  struct Rooms : cQVisitor {
    std::vector<std::string> names, rows;
    int Visit(void* item, int, int, void*) override {
      const auto* room = static_cast<const cTQN_RoomRecord*>(item);
      if (room->NameEquals("LOBBY") || !room->name[0]) return 1;
      const int places = room->roomData[kPdPlayers] & 15;
      char row[96];
      std::snprintf(row, sizeof row, "%.31s   %d/%d", room->name, room->userCount, places);
      names.emplace_back(room->name, strnlen(room->name, sizeof room->name));
      rows.emplace_back(row);
      return 1;
    }
  } rooms;
  Online_RaceRoomServer()->roomList.Iterate(kQWalkForward, nullptr, &rooms);
  if (rooms.rows == mRows) return;
  const std::string chosen = SelectedRoom();
  mRows = rooms.rows;
  mNames = rooms.names;
  RemoveAll();
  for (const std::string& row : mRows) AddItem(GListItem(row.c_str()));
  int32_t keep = 0;
  for (size_t i = 0; i < mNames.size(); ++i)
    if (mNames[i] == chosen) keep = static_cast<int32_t>(i);
  if (!mNames.empty()) SetItemSelected(keep, 1);
}

std::string VPitList::SelectedRoom() const {
  const int32_t row = GetCurSel();
  return row >= 0 && static_cast<size_t>(row) < mNames.size() ? mNames[static_cast<size_t>(row)] : std::string();
}

GREGISTER_CLASS(VPitList, "VPitList", "GListBox");

int SimLobby_PitSelect(GUI* widget, int32_t, GEventParam, GEventParam) {
  GUI* list = widget && widget->IsA("VPitList") ? widget : nullptr;
  if (!list && widget && widget->mParent) list = widget->mParent->FindChild("<PITS>");
  if (!list || !list->IsA("VPitList")) return 0;
  const std::string room = static_cast<VPitList*>(list)->SelectedRoom();
  if (room.empty()) return 1;
  if (Pit_Join(GmeSetup_Get32(kRsLobbyId), room.c_str())) FeGotoPage("SimPit", 0, 1);
  return 1;
}

int SimPit_Race(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("GButton")) return 0;
  if (Pit_ReadyToRace(1)) FeEndPage(kFeExitRoomRace);
  return 1;
}

int LobbyUI_TrackSpline(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!widget || !widget->IsA("VTrackSpline")) return 0;
  const uint32_t lobby = GmeSetup_Get32(kRsLobbyId);
  VTrackSpline::SetIdleLobby(lobby);
  static_cast<VTrackSpline*>(widget)->SetLobby(lobby);
  return 0;
}

static GEventHook gLobbyPageHooks[] = {
    {"VPitList", "WEVENT_ACCEPT", WEVENT_ACCEPT, "SimLobby_PitSelect", SimLobby_PitSelect},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "SimLobby_PitSelect", SimLobby_PitSelect},
    {"GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "SimPit_Race", SimPit_Race},
    {"VTrackSpline", "GEVENT_BEGIN", GEVENT_BEGIN, "LobbyUI_TrackSpline", LobbyUI_TrackSpline},
};
