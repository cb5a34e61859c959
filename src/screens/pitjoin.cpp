// Joining a race room from the lobby: leave the lobby's chat room, select the race room, take its
// settings from the room description, check the player and the car against them, register the
// car for the race on the database server, connect the room (with its password) and then the
// room's game server. The checks and the game-server connection are shared with room creation.
#include <cmath>
#include <cstring>
#include <string>

#include "db/dbstatus.h"
#include "frontend/feerrors.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/interim.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "screens/pitready.h"
#include "shell/gmesetup.h"

namespace {

int32_t Id(const char* key) { return GFindTextId(key); }
GString Txt(const char* key) { return FeTextById(Id(key)); }
uint32_t Get32(const uint8_t* b, int at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
void Notice(const GString& text) { FePostChatNotice(text.GetText() ? text.GetText() : "", 0); }

cTQN_GameRoomServer& Rooms() { return Online_Lobby()->gameRoomServer; }

// An online code with the caller's wording, through the request sink whose receiver is the box.
void Report(int32_t code, const char* titleKey, const char* textKey) {
  const tFeErrorOverride table[] = {{-1, Id(textKey)}, {0, 0}};
  const GString title = Txt(titleKey);
  if (gOnlineRequestSink)
    gOnlineRequestSink->ReportError(code, title.GetText(), table);
  else
    FeReportError(code, title, table);
}

int Horsepower(float kiloWatts) { return static_cast<int>(std::lround(kiloWatts * 1.341f)); }

struct JoinRequest {
  uint32_t lobbyId;
  char room[32];
};

// Asks for the room's password until the room connects, the player cancels or the server says
// anything but "wrong password"; the connect's result, or -51 for a cancelled question.
int32_t ConnectWithPassword(cTQN_GameRoomServer& rooms) {
  for (;;) {
    GString answer;
    if (FeInputBox(kFeBoxInput, Txt("kTxtNeedPW"), GString(), answer, "", 16, 0) != kFeBoxFirst) return -51;
    const char* text = answer.GetText() ? answer.GetText() : "";
    if (!*text) {
      FeMessageBox(kFeBoxOk, Txt("kTxtIncorrectPW"), Txt("kTxtCaldrevo"));
      continue;
    }
    rooms.room.EditRecord([text](cTQN_RoomRecord& r) {
      std::memset(r.password, 0, sizeof r.password);
      std::strncpy(r.password, text, sizeof r.password - 1);
    });
    const int32_t r = rooms.room.Connect(1, 0);
    if (r != -33) return r;
    FeMessageBox(kFeBoxOk, Txt("kTxtIncorrectPW"), Txt("kTxtCaldrevo"));
  }
}

void JoinStep(GUI* box) {
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  const auto* request = reinterpret_cast<const JoinRequest*>(box->mUserData);
  cTQN_GameRoomServer& rooms = Rooms();
  // 2-3: out of the lobby's chat room, into the race room's record.
  const int32_t left = rooms.room.Disconnect(1);
  if (left < 0) {
    Report(left, "kTextEnterPit", "kTxtUnableToDisconnectFromCurrentRoom");
    box->EndModal(kFeBoxFailed);
    return;
  }
  rooms.SelectRoom(request->room);
  gConnQ.Reset();
  GmeSetup_Set32(kRsRaceInProgress, 0);
  // 4-6: the room's settings, and whether this player and car may race under them.
  uint8_t d[kPitDescriptionSize];
  std::memcpy(d, rooms.room.Record().roomData, sizeof d);
  if (!Pit_DescriptionVersionOk(d)) {
    FeMessageBox(kFeBoxQuit, Txt("kTxtDB_BAD_CLIENT_VERSION"), Txt("kTxtLoadingFailureServer"));
    box->EndModal(kFeBoxFailed);
    return;
  }
  const int pinkSlips = d[kPdConditions] >> 7 & 1;
  const uint32_t club = Get32(d, kPdClubRace);
  Lobby_InitRaceRules(request->lobbyId, club ? 1 : 0, pinkSlips);
  if (!Pit_CheckPlayerMayJoin(d) || !Pit_CheckCarMayJoin(d)) {
    box->EndModal(kFeBoxFailed);
    return;
  }
  // 7: the fee first; a pink-slip room with a fee asks only about the fee.
  const uint32_t fee = Get32(d, kPdFee);
  if (fee) {
    if (FeMessageBox(kFeBoxYesNo, FeFormatTextById(Id("kTxtWarnWager"), FeFormatMoney(fee, 1).GetText()),
                     Txt("kTxtJoining")) != kFeBoxFirst) {
      box->EndModal(kFeBoxSecond);
      return;
    }
  } else if (pinkSlips) {
    if (FeMessageBox(kFeBoxYesNo, Txt("kTxtPinkSlipWarn"), Txt("kTxtJoining")) != kFeBoxFirst) {
      box->EndModal(kFeBoxSecond);
      return;
    }
  }
  // 8-9: a race under way takes nobody, and the database server hears nothing of this join.
  const uint32_t car = Get32(d, kPdSponsored) ? 0 : GmeSetup_ActiveCar().instanceId;
  if (d[kPdState] & 1) {
    FeMessageBox(kFeBoxOk, Txt("kTxtRaceInProgress"), Txt("kTxtCaldrevo"));
    box->EndModal(kFeBoxFailed);
    return;
  }
  // 10: the car registered for the race.
  const uint32_t raceId = Get32(d, kPdRaceId);
  GmeSetup_Set32(kRsRaceId, raceId);
  const intptr_t joined = FeRunRaceJoinDialog(raceId, car, 0, 0);
  if (joined == 0) {
    box->EndModal(kFeBoxSecond);
    return;
  }
  if (DbIsStatusCode(joined)) {
    const tFeErrorOverride table[] = {{3, Id("kTxtDBValidationCheckJoinRaceFailed")}, {0, 0}};
    FeShowDbStatusError(joined, Txt("kTextEnterPit"), table);
    box->EndModal(kFeBoxFailed);
    return;
  }
  if (FeWaitDb().freeRaceJoin) FeWaitDb().freeRaceJoin(joined);
  // 11-13: the room itself.
  if (GUI* text = box->FindChild("<TEXT>")) text->SetText(Txt("kTxtJoiningPit"));
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  const int32_t r = d[kPdPassword] ? ConnectWithPassword(rooms) : rooms.room.Connect(1, 0);
  if (r == -51) {
    Pit_LeaveRoom(1);
    box->EndModal(kFeBoxSecond);
    return;
  }
  if (r == -23) {
    FeMessageBox(kFeBoxOk, Txt("kTxtAccessDeniedNoReenter"), Txt("kTxtCaldrevo"));
    box->EndModal(kFeBoxFailed);
    return;
  }
  if (r < 0) {
    Report(r, "kTextEnterPit", "kTxtTQN_ROOM_CHANGE_FAILED");
    box->EndModal(kFeBoxFailed);
    return;
  }
  // 14: the game server, then the room's settings once more as they stand now.
  if (!Pit_ConnectGameServer()) {
    Pit_LeaveRoom(1);
    box->EndModal(kFeBoxFailed);
    return;
  }
  Pit_ApplyDescription(rooms.room.Record().roomData);
  Pit_UpdateRoom();
  box->EndModal(kFeBoxThird);
}

}  // namespace

int Pit_CheckPlayerMayJoin(const uint8_t description[kPitDescriptionSize]) {
  PitPersonaData persona;
  if (!Pit_ReadyHooks().persona || !Pit_ReadyHooks().persona(&persona)) return 0;
  const uint32_t minLevel = Get32(description, kPdMinLevel), maxLevel = Get32(description, kPdMaxLevel);
  if (minLevel && minLevel > persona.level) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(Id("kTxtJoinRoomMinLev"), static_cast<int32_t>(minLevel),
                                            static_cast<int32_t>(persona.level)),
                 GString());
    return 0;
  }
  if (maxLevel && maxLevel < persona.level) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(Id("kTxtJoinRoomMaxLev"), static_cast<int32_t>(maxLevel),
                                            static_cast<int32_t>(persona.level)),
                 GString());
    return 0;
  }
  if (Get32(description, kPdSponsored)) return 1;
  if (Get32(description, kPdFee) > persona.cash) {
    // This pairing, not the reverse: a wager lobby names the fee, any other the wager.
    const char* key = Lobby_AllowsWager(GmeSetup_Get32(kRsLobbyId)) ? "kTxtCannotAffordFee" : "kTxtCannotAffordWager";
    FeMessageBox(kFeBoxOk, Txt(key), Txt("kTxtJoinRace"));
    return 0;
  }
  if (Get32(description, kPdClubRace) && !persona.clubId) {
    FeMessageBox(kFeBoxOk, Txt("kTxtNeedClub"), Txt("kTxtJoinRace"));
    return 0;
  }
  return 1;
}

int Pit_CheckCarMayJoin(const uint8_t description[kPitDescriptionSize]) {
  if (Get32(description, kPdSponsored)) return 1;
  if (!GmeSetup_ActiveCar().instanceId) {
    FeMessageBox(kFeBoxOk, Txt("kTxtYouNeedACarToEnter"), Txt("kTxtCaldrevo"));
    return 0;
  }
  PitCarData car;
  if (!Pit_ReadyHooks().carData || !Pit_ReadyHooks().carData(&car)) return 0;
  if (car.brokenParts) {
    FeMessageBox(kFeBoxOk, Txt("kTxtYouNeedAWorkingCar"), Txt("kTxtCaldrevo"));
    if (Pit_ReadyHooks().showBrokenParts) Pit_ReadyHooks().showBrokenParts();
    return 0;
  }
  const uint32_t limit = Get32(description, kPdPowerLimit);
  const int hp = Horsepower(car.kiloWatts);
  if (limit && hp > static_cast<int>(limit)) {
    FeMessageBox(kFeBoxOk, FeFormatTextById(Id("kTxtJoinRoomMaxHP"), static_cast<int32_t>(limit), hp), GString());
    return 0;
  }
  return 1;
}

int Pit_ConnectGameServer() {
  Packet_Reset(1);
  gPacketState = 3;
  GmeSetup_Set32(kRsOnlineRace, 1);
  GmeSetup_Set32(kRsOnline, 1);
  gConnQ.Reset();
  const uint32_t lobbyId = GmeSetup_Get32(kRsLobbyId);
  const int type = Lobby_Exists(lobbyId) ? Lobby_GetType(lobbyId) : 0;
  const bool multi = Lobby_Exists(lobbyId) && type != kRaceTestDrive && type != kRaceTimeTrial &&
                     type != kRaceSponsoredTrial && Lobby_GetMaxPlayers(lobbyId) > 1;
  const int r = Online_Lobby()->ConnectGameServer(multi ? 1 : 0);
  if (r == 0) return 1;
  if (r != -51) Report(r, "kTextLobby", "kTxtUnableToConnectToGameServer");
  return 0;
}

int Pit_Join(uint32_t lobbyId, const char* roomName) {
  JoinRequest request{lobbyId, {}};
  std::strncpy(request.room, roomName ? roomName : "", sizeof request.room - 1);
  if (!Lobby_IsInChatRoomOf(lobbyId)) {
    Notice(FeFormatTextById(Id("kTxtChatCannotConnect"), request.room));
    return 0;
  }
  Notice(FeFormatTextById(Id("kTxtChatConnectingTo"), request.room));
  const int r = FeMessageBox(kFeBoxCancel, Txt("kTxtGettingData"), GString(), JoinStep, 0.0f,
                             reinterpret_cast<intptr_t>(&request));
  if (r == kFeBoxThird) {
    Notice(FeFormatTextById(Id("kTxtChatConnectedTo"), request.room));
    return 1;
  }
  Notice(FeFormatTextById(Id("kTxtChatDidNotConnect"), request.room));
  if (!Lobby_InLobbyRoom()) {
    Pit_LeaveRoom(1);
    if (!Lobby_Enter(lobbyId, 1)) {
      Lobby_Leave(1);
      if (!FeGoBack()) FeGotoPage("Home", 0, 0);
    }
  }
  return 0;
}
