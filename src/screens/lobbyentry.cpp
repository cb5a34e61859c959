// The player's presence in a lobby: entering the "LOBBY" room of a lobby's room server through
// the game-room server connection, leaving it, the start page's resume after a race, and the small
// player actions the lobby pages offer (viewing a persona, muting a player).
#include <cstring>
#include <string>
#include <strings.h>

#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "gui/gtext.h"
#include "netplay/lobby.h"
#include "online/gameserver.h"
#include "online/inet.h"
#include "online/session.h"
#include "screens/interim.h"
#include "screens/profile.h"
#include "screens/simrace.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "shell/gmesetup.h"

namespace {

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }

void Notice(const GString& text) { FePostChatNotice(text.GetText() ? text.GetText() : "", 0); }

cTQN_GameRoomServer& Rooms() { return Online_Lobby()->gameRoomServer; }

bool InActiveLobbyRoom() {
  cTQN_GameRoomServer& rooms = Rooms();
  if (!rooms.connected.load()) return false;
  const cTQN_RoomRecord room = rooms.room.Record();
  return room.NameEquals("LOBBY") && room.inRoom;
}

const PersonaRecord* PersonaAtHand() { return gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitNone, false) : nullptr; }

// Reports a code with the caller's wording through the request sink (the box it ends is the
// receiver), or plainly without a sink.
void Report(int32_t code, const char* titleKey, std::initializer_list<tFeErrorOverride> table) {
  tFeErrorOverride overrides[4] = {};
  size_t n = 0;
  for (const tFeErrorOverride& o : table)
    if (n < 3) overrides[n++] = o;
  const GString title = Txt(titleKey);
  if (gOnlineRequestSink)
    gOnlineRequestSink->ReportError(code, title.GetText(), overrides);
  else
    FeReportError(code, title, overrides);
}

// The enter step, inside the "Connecting" box: the game-room server to the lobby's room server,
// then its "LOBBY" room.
void EnterStep(GUI* box) {
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  const auto* record = reinterpret_cast<const LobbyRecord*>(box->mUserData);
  cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
  int32_t r = lobby->ConnectGameRoomServer(record->roomServer.c_str());
  if (r < 0) {
    const int32_t unable = Id("kTxtUnableToConnectToGameServer");
    Report(r, "kTxtJoinLobby", {{523, unable}, {-28, unable}, {-1, unable}});
    box->EndModal(kFeBoxFailed);
    return;
  }
  cTQN_GameRoomServer& rooms = lobby->gameRoomServer;
  rooms.SelectRoom("LOBBY");
  r = rooms.room.Connect(1, 0);
  if (r >= 0) {
    Lobby_ApplyToSetup(record);
    box->EndModal(kFeBoxThird);
    return;
  }
  rooms.Disconnect(0);
  if (r == -51) {
    box->EndModal(kFeBoxSecond);
    return;
  }
  const int32_t unable = Id("kTxtUnableToConnectToSelectedRoom");
  Report(r, "kTxtJoinLobby", {{-1, unable}, {523, unable}});
  box->EndModal(kFeBoxFailed);
}

// The game-room server's disconnect inside the leave box.
void LeaveStep(GUI* box) {
  const int r = Rooms().Disconnect(1);
  if (r != 0 && r != -51 && r != -2) {
    const tFeErrorOverride table[] = {{-1, Id("kTxtUnableToDisconnectFromGameServer")}, {0, 0}};
    FeReportError(r, Txt("kTextLobby"), table);
  }
  box->EndModal(kFeBoxFirst);
}

}  // namespace

int Lobby_IsInChatRoomOf(uint32_t lobbyId) {
  if (!InActiveLobbyRoom() || Pit_InRaceRoom() || !PersonaAtHand()) return 0;
  const LobbyRecord* record = Lobby_Find(lobbyId);
  if (!record) return 0;
  if (strcasecmp(Rooms().roomServerName, record->roomServer.c_str()) != 0) return 0;
  return gFeCaches.tunables && gFeCaches.tunables->Get(kFeWaitNone, false) ? 1 : 0;
}

int Lobby_CountAllUsers() { return Online_Lobby()->userList.Count(); }

int Lobby_Enter(uint32_t lobbyId, int interactive) {
  // Fetched when it is not held (after a race every cache is stale): without it the lobby page a
  // race returns to could not be entered, and the player would land on Home.
  const PersonaRecord* persona = gFeCaches.persona ? gFeCaches.persona->Get(kFeWaitPoll, false) : nullptr;
  const LobbyRecord* found = Lobby_Find(lobbyId);
  if (!persona || !found) return 0;
  if (gFeCaches.tunables) gFeCaches.tunables->Get(kFeWaitNone, false);
  // A copy: the directory's record lives only until its next lookup, and the box runs pages.
  const LobbyRecord record = *found;
  const int32_t level = Quelm_ReadPersonaFields(persona).level;
  if (level < static_cast<int32_t>(record.minLevel)) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(Id("kTxtMustReachLevelForTrack"), static_cast<int32_t>(record.minLevel)),
                 Txt("kTextLobby"));
    return 0;
  }
  if (record.roomServer.empty()) return 0;
  if (InActiveLobbyRoom()) {
    Lobby_ApplyToSetup(&record);
    if (record.roomServer == Rooms().roomServerName) return 1;
    Lobby_Leave(1);
    if (InActiveLobbyRoom()) return 0;
  }
  Notice(FeFormatTextById(Id("kTxtChatConnectingTo"), record.displayName.c_str()));
  if (!Online_Lobby()->connected.load()) {
    Notice(Txt("kTextConnectionLost"));
    FeMessageBox(kFeBoxOk, Txt("kTextConnectionLost"), Txt("kTxtLoadingFailureServer"));
    return 0;
  }
  const int r = FeMessageBox(interactive ? kFeBoxCancel : kFeBoxWait, Txt("kTxtConnecting"), Txt("kTxtCaldrevo"),
                             EnterStep, 0.0f, reinterpret_cast<intptr_t>(&record));
  if (r != kFeBoxThird) return 0;
  SimRace_SetModeOfType(static_cast<int>(GmeSetup_Get32(kRsRaceType)));
  Notice(FeFormatTextById(Id("kTxtChatConnectedTo"), record.displayName.c_str()));
  return 1;
}

void Lobby_Leave(int withBox) {
  Pit_LeaveRoom(withBox);
  const uint32_t lobbyId = GmeSetup_Get32(kRsLobbyId);
  GmeSetup_Set32(kRsLobbyId, 0);
  if (InActiveLobbyRoom() && lobbyId)
    Notice(FeFormatTextById(Id("kTxtChatDisconnectingFrom"), Lobby_GetName(lobbyId).c_str()));
  const uint32_t receiver = gOnlineRequestSink ? gOnlineRequestSink->SetReceiver(0) : 0;
  if (withBox) {
    FeMessageBox(kFeBoxWait, Txt("kTxtPleaseWait"), Txt("kTxtCaldrevo"), LeaveStep);
  } else {
    const int r = Rooms().Disconnect(1);
    if (r != 0 && r != -51 && r != -2) FeReportError(r, GString(), nullptr);
  }
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(receiver);
}

int Lobby_EnsureEntered(uint32_t lobbyId) {
  if (InActiveLobbyRoom()) return 1;
  Pit_LeaveRoom(1);
  if (Lobby_Enter(lobbyId, 1)) return 1;
  Lobby_Leave(1);
  if (!FeGoBack()) FeGotoPage("Home", 0, 0);
  return 0;
}

uint32_t Lobby_Resume() {
  const uint32_t lobbyId = GmeSetup_Get32(kRsLobbyId);
  // The race marked the front end's caches stale on its way out: without the list fetched again
  // the lobby would never be found after a race, and "To the lobby" would land on Home.
  if (Rooms().connected.load()) Lobby_FetchList();
  const LobbyRecord* record = Rooms().connected.load() ? Lobby_Find(lobbyId) : nullptr;
  if (record && *Lobby_PageOfType(static_cast<int>(record->type))) {
    const LobbyRecord copy = *record;
    Pit_LeaveRoom(0);
    Lobby_ApplyToSetup(&copy);
    return copy.id;
  }
  Lobby_Leave(0);
  return 0;
}

void Lobby_ViewPersona(GUI* owner, uint32_t personaId) {
  if (Contacts_ViewProfile(owner, personaId) != kFeBoxFirst) return;
  if (FeMessageBox(kFeBoxYesNo, Txt("kTxtWarnLeavingToViewProfile"), Txt("kTxtCaldrevo")) != kFeBoxFirst) return;
  ViewProfile_SetPersona(personaId);
  FeGotoPage("PersonaProfile", 0, 1);
}

void Lobby_MutePlayer(GUI*, const char* name) {
  if (!name || !*name) return;
  tFeButtonTable buttons{{Txt("kTxtPermanently"), Txt("kTxtThisSession"), Txt("kTxtCancel")}, 2};
  const int r = FeMessageBox(kFeBoxButtons, Txt("kTxtMutePermanently"), GString("Mute Player"), nullptr, 0.0f, 0,
                             &buttons);
  if (r != kFeBoxButton1 && r != kFeBoxButton2) return;
  INet* inet = gINetSession ? gINetSession->services : nullptr;
  if (inet) inet->Contacts()->StoreContactByName(name, r == kFeBoxButton1 ? 1 : 0);
}
