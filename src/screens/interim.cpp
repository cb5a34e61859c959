#include "screens/interim.h"

#include "frontend/fepages.h"
#include "gui/gui.h"
#include "screens/framehooks.h"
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
#include "screens/profile.h"
#include "frontend/lframemenus.h"
#include "screens/framemenus.h"

int Lobby_PlayerValue() { return 0; }
void Trade_Subscribe() {}
void Trade_Unsubscribe() {}

void Garage_EnsureActiveCar() {}
void Chat_LeaveChannel() {}
void Trade_ResetState() {}
int CommunityHome_Open(int, int) { return 0; }

void Club_ProcessNotices() {}
int Inventory_RepairCar(uint32_t) { return 0; }
void WorkShop_ShowBrokenParts() {}
int Contacts_ComposeMail(GUI*, const char*, const char*, const char*) { return 7; }
void Contacts_RequestDirectChat(GUI*) {}
void Contacts_HandleChatRequests(GUI*) {}


void Screens_Install() {
  // The frame's four menus are built and carried out by the menu tables here.
  static const tLFrameMenuHooks kFrameMenus = {FrameMenu_Build, FrameMenu_CarryOut};
  LFrame_SetMenuHooks(&kFrameMenus);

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
  Profile_Install();
  Screens_InstallFrameHooks();
  Pit_InstallHooks();
  VTrackSpline_SetLobbySource(Lobby_PreviewSource);
  gOnlineSinkHooks.buildPlayerStatus = Pit_BuildPlayerStatus;
  gOnlineSinkHooks.inRaceRoom = Pit_InRaceRoom;
  gOnlineSinkHooks.raceId = [] { return GmeSetup_Get32(kRsRaceId); };
}


