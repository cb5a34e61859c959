#include "screens/interim.h"

#include "frontend/fepages.h"
#include "screens/options.h"

void Pit_LeaveRoom(int) {}
int Pit_IsHost() { return 0; }
int Lobby_PlayerValue() { return 0; }
void Trade_Subscribe() {}
void Trade_Unsubscribe() {}

#include "online/gameserver.h"

// In a room of the game-room server other than its lobby.
int Pit_InRaceRoom() {
  const cTQN_RoomRecord room = Online_RaceRoomServer()->room.Record();
  return room.inRoom && !room.NameEquals("LOBBY");
}
void Pit_UpdateRoom() {}

#include <map>
#include <mutex>

namespace {
std::mutex gLobbyLock;
std::map<uint32_t, int> gLobbyTypes;
}  // namespace

int Lobby_GetType(uint32_t lobbyId) {
  std::lock_guard<std::mutex> g(gLobbyLock);
  auto it = gLobbyTypes.find(lobbyId);
  return it == gLobbyTypes.end() ? 0 : it->second;
}

void Lobby_SetType(uint32_t lobbyId, int raceType) {
  std::lock_guard<std::mutex> g(gLobbyLock);
  gLobbyTypes[lobbyId] = raceType;
}

void Lobby_ClearTypes() {
  std::lock_guard<std::mutex> g(gLobbyLock);
  gLobbyTypes.clear();
}

uint32_t Lobby_Resume() { return 0; }

const char* Lobby_GetPageName(uint32_t lobbyId) {
  switch (Lobby_GetType(lobbyId)) {
    case 16:
    case 17:
    case 18:
      return "SimLobby";
    case 19:
      return "SimTTLobby";
    case 25:
      return "SponsoredTTLobby";
    default:
      return nullptr;
  }
}

void Lobby_Leave(int) {}
int Lobby_InLobbyRoom() { return 0; }
void Lobby_EnsureEntered(uint32_t) {}
void Garage_EnsureActiveCar() {}
void Chat_LeaveChannel() {}
int Lobby_Enter(uint32_t, int) { return 0; }
uint32_t Lobby_FindIdByName(const char*) { return 0; }
const char* Lobby_GetLobbyRoomName() { return ""; }
void Trade_ResetState() {}

const char* Lobby_GetName(uint32_t) { return ""; }

void Screens_Install() {
  tFeScreenHooks hooks{};
  hooks.pitLeaveRoom = Pit_LeaveRoom;
  hooks.pitInRaceRoom = Pit_InRaceRoom;
  hooks.pitUpdateRoom = Pit_UpdateRoom;
  hooks.lobbyResume = Lobby_Resume;
  hooks.lobbyGetPageName = Lobby_GetPageName;
  hooks.lobbyLeave = Lobby_Leave;
  hooks.lobbyInLobbyRoom = Lobby_InLobbyRoom;
  hooks.lobbyEnsureEntered = Lobby_EnsureEntered;
  hooks.lobbyEnter = Lobby_Enter;
  hooks.lobbyFindIdByName = Lobby_FindIdByName;
  hooks.lobbyGetLobbyRoomName = Lobby_GetLobbyRoomName;
  hooks.garageEnsureActiveCar = Garage_EnsureActiveCar;
  hooks.optionsOpenDialog = Options_OpenDialog;
  hooks.chatLeaveChannel = Chat_LeaveChannel;
  hooks.tradeResetState = Trade_ResetState;
  hooks.optionsBindingText = Options_BindingTextStrings;
  hooks.lobbyGetName = Lobby_GetName;
  hooks.optionsResetControlsPage = [](int page, GUI* widget) {
    static const tOptionsReset kResets[] = {Options_ResetControls, Options_ResetDeadZone, Options_ResetForceFeedback,
                                            Options_ResetTuning, Options_ResetMouse};
    if (page >= 0 && page < 5) kResets[page](widget);
  };
  FeSetScreenHooks(&hooks);
}

