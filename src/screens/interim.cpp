/*
 * Connects the front end, the frame menus, the lobby track preview and the online layer to the
 * screen code by handing each of them function pointers. Screens_Install fills a tFeScreenHooks
 * table on the stack, passes it on once complete, and then runs the installers of the profile,
 * frame and pit parts. Where a screen function does not fit its hook, a small lambda adapts it, by
 * dropping a result or giving a returned string a longer life. The online hooks are written
 * straight into the global gOnlineSinkHooks.
 */
#include "screens/interim.h"

#include "frontend/fepages.h"
#include "gui/gui.h"
#include "screens/channels.h"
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
#include "screens/garage.h"

int Lobby_PlayerValue() { return 0; }

void Screens_Install() {
  // The frame's four menus are built and carried out by the menu tables here.
  static const tLFrameMenuHooks kFrameMenus = {FrameMenu_Build, FrameMenu_CarryOut};
  // kFrameMenus is static, so the pointer given here still holds after this function returns.
  LFrame_SetMenuHooks(&kFrameMenus);

  tFeScreenHooks hooks{};
  hooks.pitLeaveRoom = Pit_LeaveRoom;
  hooks.pitInRaceRoom = Pit_InRaceRoom;
  hooks.pitUpdateRoom = [] { Pit_UpdateRoom(); };
  hooks.lobbyResume = Lobby_Resume;
  hooks.lobbyGetPageName = [](uint32_t lobby) -> const char* {
    const char* page = Lobby_GetPageName(lobby);
    // An empty page name becomes null, so the hook's caller can test the pointer alone.
    return *page ? page : nullptr;
  };
  hooks.lobbyLeave = Lobby_Leave;
  hooks.lobbyInLobbyRoom = Lobby_InLobbyRoom;
  hooks.lobbyEnsureEntered = [](uint32_t lobby) { Lobby_EnsureEntered(lobby); };
  hooks.lobbyEnter = Lobby_Enter;
  hooks.lobbyFindIdByName = Lobby_FindIdByName;
  hooks.lobbyGetLobbyRoomName = Lobby_GetLobbyRoomName;
  hooks.garageRestoreCurrentCar = Garage_RestoreCurrentCar;
  hooks.optionsOpenDialog = Options_OpenDialog;
  hooks.chatLeaveChannel = ChatChannel_Leave;
  hooks.tradeResetState = Trade_Reset;
  hooks.optionsBindingText = Options_BindingTextStrings;
  hooks.lobbyGetName = [](uint32_t lobby) -> const char* {
    static std::string name;  // the frame's caption reads it at once, on the main thread
    name = Lobby_GetName(lobby);
    return name.c_str();
  };
  hooks.optionsResetControlsPage = [](int page, GUI* widget) {
    static const tOptionsReset kResets[] = {Options_ResetControls, Options_ResetDeadZone, Options_ResetForceFeedback,
                                            Options_ResetTuning, Options_ResetMouse};
    // page indexes kResets, 0 for the controls up to 4 for the mouse; other values do nothing.
    if (page >= 0 && page < 5) kResets[page](widget);
  };
  hooks.lobbyExists = Lobby_Exists;
  hooks.lobbyViewPersona = Lobby_ViewPersona;
  FeSetScreenHooks(&hooks);
  Profile_Install();
  Screens_InstallFrameHooks();
  Pit_InstallHooks();
  VTrackSpline_SetLobbySource(Lobby_PreviewSource);
  gOnlineSinkHooks.buildPlayerStatus = Pit_BuildPlayerStatus;
  gOnlineSinkHooks.inRaceRoom = Pit_InRaceRoom;
  gOnlineSinkHooks.raceId = [] { return GmeSetup_Get32(kRsRaceId); };
}


