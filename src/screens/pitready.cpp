#include "screens/pitready.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/fetracker.h"
#include "gui/gtext.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "platform/thread.h"
#include "race/packet.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "track/track.h"

namespace {

PitReadyHooks gHooks{};

int32_t Id(const char* key) { return GFindTextId(key); }
uint32_t S(int offset) { return GmeSetup_Get32(offset); }

template <class... A>
void Say(const char* key, const A&... args) {
  if constexpr (sizeof...(A) == 0)
    FeMessageBox(kFeBoxOk, FeTextById(Id(key)), FeTextById(Id("kTxtRace2")));
  else
    FeMessageBox(kFeBoxOk, FeFormatTextById(Id(key), args...), FeTextById(Id("kTxtRace2")));
}

int Horsepower(float kiloWatts) { return static_cast<int>(std::lround(kiloWatts * 1.341f)); }

void SendReady(int ready) {
  if (gHooks.sendReady)
    gHooks.sendReady(ready);
  else if (cTQN_GameRoomServer* rooms = Online_RaceRoomServer())
    rooms->room.UserReady(ready);
}

bool InRoom() { return gHooks.stillInRoom ? gHooks.stillInRoom() != 0 : Pit_InRaceRoom() != 0; }

// The ready box whose wait runs now (the front end's thread only): the race menu's handshake
// turns its own waits through it.
GUI* gWaitBox = nullptr;

// The room or its race connection gone, or the reply receiver told to cancel.
bool RoomLost() {
  const bool usable = gHooks.roomUsable ? gHooks.roomUsable() != 0 : Pit_InRaceRoom() != 0;
  return !usable || gPacketDisabled.load() || (gOnlineRequestSink && gOnlineRequestSink->ShouldCancel());
}

// One frame of the box, so that it is drawn and its Cancel heard; a lost room ends it with 3.
// True once the box has a result.
bool Turn(GUI* box) {
  if (box->mResult == 0) FeUpdateGui(box);
  if (box->mResult == 0 && RoomLost()) box->EndModal(kFeBoxSecond);
  return box->mResult != 0;
}

// The wait inside a box: ended with 4 once the race menu reports everyone ready, with 3 when the
// room is lost or the player cancels. The race menu's check waits inside itself until everyone is
// ready, running a turn of this box each pass (Pit_ReadyWaitTurn), and gives up when it ends.
void WaitStep(GUI* box) {
  GUI* const outer = gWaitBox;
  gWaitBox = box;
  if (gOnlineRequestSink) gOnlineRequestSink->SetReceiver(box->mID);
  while (!Turn(box)) {
    if (gHooks.menuReady && gHooks.menuReady()) {
      if (box->mResult == 0) box->EndModal(kFeBoxThird);
      break;
    }
    if (box->mResult != 0) break;
    SYS_sleep(10);
  }
  gWaitBox = outer;
}

// The "ReadyToRace" box of the dialogs file, under the root, until everybody is ready.
int WaitForOpponents() {
  GUI* box = FeCreateNamedDialog("ReadyToRace", "GMsgBox", nullptr);
  if (!box) return kFeBoxFailed;
  if (!FeSetupMessageBox(box, kFeBoxCancel, FeTextById(Id("kTxtECWaitingForOpponents")),
                         FeTextById(Id("kTextReadyToRace")), nullptr)) {
    GDestroyWidget(box);
    return kFeBoxFailed;
  }
  KrvPc_LogLine("The ReadyToRace box waits for the other players");
  const int32_t result = FeRunModalBox(box, WaitStep, kFeBoxCancel);
  GDestroyWidget(box);
  return result;
}

bool CheckClubRacers() {
  if (!S(kRsOnline) || !S(kRsClubRace)) return true;
  LobbyRaceRules rules;
  if (!Lobby_GetRaceRules(S(kRsLobbyId), 1, 0, &rules) || !gHooks.clubCount) return false;
  // The count waits for every user's status record; the room's list is read again each pass.
  int clubs = -1;
  for (int pass = 0; pass < 500 && (clubs = gHooks.clubCount()) < 0; ++pass) {
    FeUpdateGui(nullptr);
    SYS_sleep(10);
  }
  if (clubs < 0) return false;
  if (clubs < rules.minClubRacers || clubs > rules.maxClubRacers) {
    Say("kTxtNotEnoughClubRacers");
    return false;
  }
  return true;
}

bool ConfirmPinkSlips(const PitPersonaData& persona) {
  if (!S(kRsPinkSlips)) return true;
  uint32_t parts = 0, value = 0;
  if (!gHooks.opponentCar || !gHooks.opponentCar(&parts, &value)) return false;
  const int64_t excess =
      static_cast<int64_t>(parts) + static_cast<int64_t>(persona.partsOwned) - static_cast<int64_t>(persona.partsLimit);
  if (excess <= 0) return true;
  const GString money = FeFormatMoney(value, 1);
  return FeMessageBox(kFeBoxContinueCancel,
                      FeFormatTextById(Id("kTxtPinkSlipOverLimit"), static_cast<int32_t>(excess),
                                       money.GetText() ? money.GetText() : ""),
                      FeTextById(Id("kTxtPinkSlips"))) == kFeBoxFirst;
}

bool AskHandicap(const PitCarData* car) {
  GmeSetup_Set16(kRsLocalPlayer + 52, 0);
  if (!S(kRsHandicapRace) || Lobby_GetType(S(kRsLobbyId)) != kRaceDrag) return true;
  if (!car || !car->ownData) return false;
  float dialIn = 0.0f, best = 0.0f;
  const tCarRef active = GmeSetup_ActiveCar();
  GmeSetup_LoadDragRecord(active, &dialIn, &best);
  float start, low, high;
  Pit_DialInRange(dialIn, car->ratedSeconds, &start, &low, &high);
  float answer = 0.0f;
  const int asked = gHooks.askDialIn ? gHooks.askDialIn(start, low, high, &answer) : 0;
  if (asked == 0) return true;
  if (asked < 0) return false;
  GmeSetup_Set16(kRsLocalPlayer + 52, static_cast<uint16_t>(std::lround(answer * 64.0f)));
  GmeSetup_SaveDragRecord(active, &answer, &best);
  return true;
}

}  // namespace

void Pit_SetReadyHooks(const PitReadyHooks& hooks) { gHooks = hooks; }

int Pit_ReadyWaitTurn() {
  if (!gWaitBox) {
    std::this_thread::yield();
    return 0;
  }
  if (Turn(gWaitBox)) return 1;
  SYS_sleep(10);
  return 0;
}
const PitReadyHooks& Pit_ReadyHooks() { return gHooks; }

void Pit_DialInRange(float lastDialIn, float rated, float* start, float* low, float* high) {
  *start = lastDialIn != 0.0f ? lastDialIn : rated * 0.9f;
  *low = std::max(rated - 3.0f, 4.0f);
  *high = *low + 6.0f;
  *start = std::clamp(*start, *low, *high);
}

int Pit_ReadyToRace(int mode) {
  const tCarRef car = GmeSetup_ActiveCar();
  PitCarData data;
  const bool haveData = gHooks.carData && gHooks.carData(&data);
  // 1: a car worn to half its value may be repaired first; the race goes on either way.
  if (car.instanceId) {
    if (!haveData) return 0;
    if (data.firstPartValue >= 50 &&
        FeMessageBox(kFeBoxYesNo, FeTextById(Id("kTxtCarDamagedAtPit")), FeTextById(Id("kTxtRace2"))) == kFeBoxFirst &&
        gHooks.repairCar)
      gHooks.repairCar();
  }
  // 2-4: the players.
  GmeSetup_Set32(kRsOnline, static_cast<uint32_t>(mode));
  const int players = mode == 1 ? (gHooks.connections ? gHooks.connections() : gConnQ.Count()) : 1;
  const int minimum = static_cast<int>(S(kRsMinHumans)), places = static_cast<int>(S(kRsRoomPlayers));
  if (players < minimum) {
    Say("kTxtNotEnoughPlayersNN", players, minimum);
    return 0;
  }
  if (players > places) {
    Say(Pit_IsHost() ? "kTxtTooManyPlayersHost" : "kTxtTooManyPlayersNN", players, places);
    return 0;
  }
  // 5-8: the track and the car.
  if (!Track_Exists(static_cast<int>(S(kRsTrackId)))) return 0;
  const bool sponsored = S(kRsSponsoredCars) != 0;
  if ((!car.instanceId && !car.vehicleId) ||
      (S(kRsRaceType) != static_cast<uint32_t>(kRaceTestDrive) && (sponsored ? car.instanceId != 0 : !car.instanceId))) {
    Say("kTxtLoadingFailureNoCar");
    return 0;
  }
  if (!haveData) return 0;
  if (data.brokenParts || !data.ownData) {
    Say("kTxtYouNeedWorkingCar");
    if (car.instanceId && gHooks.showBrokenParts) gHooks.showBrokenParts();
    return 0;
  }
  if (S(kRsMaxHorsepower) && Horsepower(data.kiloWatts) > static_cast<int>(S(kRsMaxHorsepower))) {
    Say("kTxtTooMuchHP");
    return 0;
  }
  // 9: the persona.
  PitPersonaData persona;
  if (!gHooks.persona || !gHooks.persona(&persona)) return 0;
  if (persona.cash < S(kRsEntryFee)) {
    Say("kTxtLoadingFailureNotEnoughMoney");
    return 0;
  }
  if (S(kRsMaxLevel) && persona.level > S(kRsMaxLevel)) {
    Say("kTxtTooHighLevel");
    return 0;
  }
  if (S(kRsMinLevel) && persona.level < S(kRsMinLevel)) {
    Say("kTxtTooLowLevel");
    return 0;
  }
  if (mode != 0 && S(kRsClubRace) && !persona.clubId) {
    Say("kTxtNeedClub");
    return 0;
  }
  // 10-12.
  if (!CheckClubRacers() || !ConfirmPinkSlips(persona)) return 0;
  if (mode != 0) {
    cTQN_PrimaryLobbyServer* lobby = Online_Lobby();
    cTQN_GameRoomServer* rooms = Online_RaceRoomServer();
    if (!lobby || !lobby->connected.load() || !rooms || !rooms->connected.load()) return 0;
    if (mode == 1 && !(gHooks.roomUsable ? gHooks.roomUsable() : Pit_InRaceRoom())) return 0;
  }
  if (!AskHandicap(haveData ? &data : nullptr)) return 0;
  // 13-14.
  if (mode == 0) {
    GmeSetup_Set32(kRsOnlineRace, 0);
    GmeSetup_Set32(kRsRaceInProgress, 1);
    return 1;
  }
  if (mode != 1) {
    GmeSetup_Set32(kRsRaceInProgress, 1);
    return 1;
  }
  GmeSetup_Set32(kRsOnlineRace, 1);
  GmeSetup_Set32(kRsRaceInProgress, 1);
  SendReady(1);
  const int result = players > 1 ? WaitForOpponents()
                                 : FeMessageBox(kFeBoxCancel, FeTextById(Id("kTxtPleaseWait")),
                                                FeTextById(Id("kTextReadyToRace")), WaitStep);
  if (result == kFeBoxThird) return 1;
  if (InRoom()) SendReady(0);
  GmeSetup_Set32(kRsRaceInProgress, 0);
  return 0;
}
