// The race start's checks and questions, with the boxes answered by the test: the repair
// question's threshold, refusals, the dial-in offer, and the ready state of a room race.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/dbparts.h"
#include "frontend/box_fixture.h"
#include "frontend/fei.h"
#include "frontend/fepages.h"
#include "frontend/fetracker.h"
#include "host/registry.h"
#include "screens/oval_fixture.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "screens/pitready.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace {

PitCarData gCar;
PitPersonaData gPersona;
int gRepairs = 0, gReadySent = 0, gNotReady = 0, gReadyPolls = 0;

int CarData(PitCarData* out) {
  *out = gCar;
  return 1;
}
int Persona(PitPersonaData* out) {
  *out = gPersona;
  return 1;
}
int Repair() { return ++gRepairs; }
void SendReady(int ready) { ++(ready ? gReadySent : gNotReady); }
int Ready() { return ++gReadyPolls >= 3; }  // everyone is ready on the third look
int Usable() { return 1; }
int OnePlayer() { return 1; }
int InRoom() { return 1; }

class RaceStart : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    ASSERT_TRUE(screentest::ListOval(env_));
    Reset();
  }
  // A test drive of the active car by a player who may race it.
  void Reset() {
    GmeSetup_Reset();
    GmeSetup_Set32(kRsTrackId, 1);
    GmeSetup_Set32(kRsRaceType, 14);  // a test drive unless a test says otherwise
    GmeSetup_Set32(kRsMinHumans, 1);
    GmeSetup_Set32(kRsRoomPlayers, 1);
    tCarRef car;
    car.instanceId = 40;
    car.vehicleId = 7;
    GmeSetup_SetActiveCar(car);
    gCar = PitCarData{1, 0, 100.0f, 12.0f, 0};
    gPersona = PitPersonaData{1000, 5, 0, 0, 100};
    gRepairs = gReadySent = gNotReady = gReadyPolls = 0;
    PitReadyHooks hooks{};
    hooks.carData = CarData;
    hooks.persona = Persona;
    hooks.repairCar = Repair;
    hooks.sendReady = SendReady;
    hooks.menuReady = Ready;
    hooks.roomUsable = Usable;
    hooks.connections = OnePlayer;
    hooks.stillInRoom = InRoom;
    Pit_SetReadyHooks(hooks);
  }
  void TearDown() override {
    Pit_SetReadyHooks(PitReadyHooks{});
    Track_FreeList();
    Boxes::TearDown();
  }
  testsupport::TempEnv env_;
};

TEST_F(RaceStart, TheRepairQuestionComesAt50AndNotAt49) {
  gCar.firstPartValue = 49;
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  EXPECT_TRUE(boxtest::gSeen.empty());
  gCar.firstPartValue = 50;
  boxtest::gAnswer = [](GUI*, int32_t) { return 3; };  // no repair: the race still goes on
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  ASSERT_EQ(boxtest::gSeen.size(), 1u);
  EXPECT_EQ(boxtest::gSeen[0].style, kFeBoxYesNo);
  EXPECT_EQ(gRepairs, 0);
  boxtest::gAnswer = nullptr;
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  EXPECT_EQ(gRepairs, 1);
}

TEST_F(RaceStart, ModeZeroNeverSendsReadyNorWaits) {
  EXPECT_EQ(Pit_ReadyToRace(0), 1);
  EXPECT_EQ(gReadySent, 0);
  EXPECT_EQ(gReadyPolls, 0);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsOnlineRace), 0u);
}

TEST_F(RaceStart, RefusalsShowTheirMessageAndFail) {
  struct Case {
    const char* what;
    void (*arrange)();
  };
  const Case cases[] = {
      {"too few players", [] { GmeSetup_Set32(kRsMinHumans, 2); }},
      {"a sponsored race in the player's own car",
       [] {
         GmeSetup_Set32(kRsRaceType, 16);
         GmeSetup_Set32(kRsSponsoredCars, 1);
       }},
      {"a broken car", [] { gCar.brokenParts = 1; }},
      {"too much power", [] { GmeSetup_Set32(kRsMaxHorsepower, 100); }},  // 100 kW is 134 hp
      {"a fee above the cash", [] { GmeSetup_Set32(kRsEntryFee, 1001); }},
      {"too low a level", [] { GmeSetup_Set32(kRsMinLevel, 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    boxtest::gSeen.clear();
    c.arrange();
    EXPECT_EQ(Pit_ReadyToRace(0), 0);
    EXPECT_EQ(boxtest::gSeen.size(), 1u);
    EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);
  }
}

TEST_F(RaceStart, ALonePlayerStillSendsReadyAndWaitsForTheRaceMenu) {
  cTQN_GameServer game;
  cTQN_GameRoomServer rooms;
  Online_SetRaceServers(&game, &rooms);
  rooms.connected = 1;
  const int32_t lobbyWas = Online_Lobby()->connected.exchange(1);
  GmeSetup_Set32(kRsRaceType, 19);
  EXPECT_EQ(Pit_ReadyToRace(1), 1);
  EXPECT_EQ(gReadySent, 1);
  EXPECT_EQ(gReadyPolls, 3);
  EXPECT_EQ(GmeSetup_Get32(kRsOnlineRace), 1u);
  // The room lost during the wait: the ready state is taken back while the player is still in it.
  gReadyPolls = -1000;
  PitReadyHooks hooks{};
  hooks.carData = CarData;
  hooks.persona = Persona;
  hooks.sendReady = SendReady;
  hooks.menuReady = Ready;
  hooks.roomUsable = [] { return gReadyPolls < -995 ? 1 : 0; };
  hooks.connections = OnePlayer;
  hooks.stillInRoom = InRoom;
  Pit_SetReadyHooks(hooks);
  EXPECT_EQ(Pit_ReadyToRace(1), 0);
  EXPECT_EQ(gNotReady, 1);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);
  Online_Lobby()->connected = lobbyWas;
  Online_SetRaceServers(nullptr, nullptr);
}

// ---- The pink-slip stake ----

// The opponent's car as the database answers it: a car-list result of one car, its parts count in
// the car record's first word and its first part's second value at byte 1584 of the part record.
struct StakeReply {
  DbCarListResult list{};
  CarRecord car{};
  PartRecord part{};
};
std::vector<std::pair<std::string, uint32_t>> gCarAsked;
int gRepliesFreed = 0;
uint32_t gStakeParts = 0, gStakeValue = 0;

int AnswerCar(const char* what, uint32_t arg, DbStatusWord* w) {
  gCarAsked.emplace_back(what, arg);
  auto* r = new StakeReply;
  r->list.count = 1;
  r->list.car = &r->car;
  r->car.first = gStakeParts;
  r->car.partCount = 1;
  r->car.parts = &r->part;
  auto* value = reinterpret_cast<uint8_t*>(&r->part) + 1584;
  for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(gStakeValue >> (8 * i));
  // Answered from another thread, as the database thread does.
  std::thread([=] { DbSetStatus(w, reinterpret_cast<intptr_t>(&r->list)); }).join();
  return DB_SUCCESS;
}

const tFeWaitDb kStakeDb = [] {
  tFeWaitDb db{};
  db.loadLocalCar = [](uint32_t vehicle, DbStatusWord* w, int) { return AnswerCar("localcar", vehicle, w); };
  db.getCar = [](uint32_t key, DbStatusWord* w, int) { return AnswerCar("car", key, w); };
  db.freeCarList = [](intptr_t r) {
    ++gRepliesFreed;
    delete reinterpret_cast<StakeReply*>(r);
  };
  return db;
}();

// A player of the room: its id, whether its status record arrived, and the car it names there.
cTQN_User RoomUser(uint32_t id, bool valid, uint32_t instance, uint32_t vehicle) {
  uint8_t status[57] = {};
  for (int i = 0; i < 4; ++i) {
    status[i] = static_cast<uint8_t>(instance >> (8 * i));
    status[4 + i] = static_cast<uint8_t>(vehicle >> (8 * i));
  }
  status[44] = valid ? 9 : 1;
  return cTQN_User(id, "racer", status, sizeof status);
}

// A pink-slip race: the stake is the first other player's car, fetched through the car request
// dialog, and winning it may not pass the player's parts limit unasked.
class PinkSlips : public RaceStart {
 protected:
  void SetUp() override {
    RaceStart::SetUp();
    // The question's words: the demo's texts beside the Oval.
    std::filesystem::create_directory_symlink(testsupport::BuildDir() + "/demo/Data/Text", env_.path("Data/Text"));
    TextSys_Free();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    // The room's own answer, as the game installs it.
    Pit_InstallHooks();
    stake_ = Pit_ReadyHooks().opponentCar;
    Reset();
    gFePage = page_;
    gFePageId = page_->mID;
    FeSetWaitDb(&kStakeDb);
    FeTrackerStart();
    boxtest::gTickStep = 1;  // the tracker's poll runs as the wait box runs
    Online_SetRaceServers(&game_, &rooms_);
    ownId_ = Online_CurrentPersona()->gameUserId;
    Online_CurrentPersona()->gameUserId = 5001;
  }
  void TearDown() override {
    Online_CurrentPersona()->gameUserId = ownId_;
    Online_SetRaceServers(nullptr, nullptr);
    FeTrackerStop();
    FeSetWaitDb(nullptr);
    gFePage = nullptr;
    gFePageId = 0;
    RaceStart::TearDown();
  }
  int (*stake_)(uint32_t*, uint32_t*) = nullptr;
  cTQN_GameServer game_;
  cTQN_GameRoomServer rooms_;
  uint32_t ownId_ = 0;
};

TEST_F(PinkSlips, TheStakeIsTheFirstOtherPlayersCarAndPassingTheLimitIsAsked) {
  ASSERT_NE(stake_, nullptr) << "the room installs the stake's answer";
  struct Case {
    const char* what;
    std::vector<cTQN_User> users;
    uint32_t parts;
    int32_t answer;  // to the over-limit box
    int ready;
    const char* asked;  // the car request made ("" none)
    uint32_t key;
    bool box;
  };
  const Case cases[] = {
      {"over the limit, raced anyway",
       {RoomUser(5001, true, 40, 7), RoomUser(5003, false, 77, 7), RoomUser(5002, true, 9001, 7)}, 30, kFeBoxFirst, 1,
       "car", 9001, true},
      {"over the limit, cancelled", {RoomUser(5002, true, 9001, 7)}, 30, kFeBoxSecond, 0, "car", 9001, true},
      {"within the limit", {RoomUser(5002, true, 9001, 7)}, 20, 0, 1, "car", 9001, false},
      {"a sponsor's stock car", {RoomUser(5002, true, 0, 1001)}, 30, kFeBoxFirst, 1, "localcar", 1001, true},
      {"nobody else's status record yet", {RoomUser(5001, true, 40, 7), RoomUser(5002, false, 9001, 7)}, 30, 0, 0, "",
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    PitReadyHooks hooks = Pit_ReadyHooks();
    hooks.opponentCar = stake_;
    Pit_SetReadyHooks(hooks);
    GmeSetup_Set32(kRsPinkSlips, 1);
    gPersona.partsOwned = 80;  // of a limit of 100
    gStakeParts = c.parts;
    gStakeValue = 2500;
    rooms_.room.userList.Clear();
    for (const cTQN_User& u : c.users) rooms_.room.userList.Replace(u);
    gCarAsked.clear();
    gRepliesFreed = 0;
    boxtest::gSeen.clear();
    const int32_t answer = c.answer;
    boxtest::gAnswer = [answer](GUI*, int32_t style) { return style == kFeBoxCancel ? 0 : answer; };
    EXPECT_EQ(Pit_ReadyToRace(0), c.ready);
    if (*c.asked) {
      ASSERT_EQ(gCarAsked.size(), 1u);
      EXPECT_EQ(gCarAsked[0], std::make_pair(std::string(c.asked), c.key));
      EXPECT_EQ(gRepliesFreed, 1);
    } else {
      EXPECT_TRUE(gCarAsked.empty());
    }
    // The wait box, then the question when the stake passes the limit.
    const boxtest::tSeen* question = nullptr;
    for (const auto& seen : boxtest::gSeen)
      if (seen.style == kFeBoxContinueCancel) question = &seen;
    ASSERT_EQ(question != nullptr, c.box);
    if (question) {
      EXPECT_EQ(question->title, "Pink Slips") << question->text;
      EXPECT_NE(question->text.find("10 parts over your limit"), std::string::npos) << question->text;
      EXPECT_NE(question->text.find("2,500"), std::string::npos) << question->text;
    }
  }
}

// ---- The drag dial-in ----

// A usable lobby record on the Oval (track 1) of the type.
std::vector<uint8_t> LobbyOnTheOval(uint32_t id, uint32_t type) {
  std::vector<uint8_t> r(kLobbyRecordSize, 0);
  auto put32 = [&r](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, id);
  put32(4, type);
  std::memcpy(r.data() + 12, "Race Rooms", 10);
  std::memcpy(r.data() + 44, "Oval", 4);
  put32(311, 1);
  return r;
}

std::vector<uint8_t> gLobbies;
LobbyListView TheLobbies() { return {gLobbies.data(), static_cast<uint32_t>(gLobbies.size() / kLobbyRecordSize)}; }

// The race start of a player in a drag lobby (7) or a street lobby (5), the dial-in asked through
// the room's own answer, as the game installs it, in the dialogs file's "Handicap" dialog.
class DialInAsked : public RaceStart {
 protected:
  void SetUp() override {
    RaceStart::SetUp();
    gLobbies = LobbyOnTheOval(5, kRaceStreet);
    const std::vector<uint8_t> drag = LobbyOnTheOval(7, kRaceDrag);
    gLobbies.insert(gLobbies.end(), drag.begin(), drag.end());
    Lobby_SetListSource(TheLobbies);
    ASSERT_TRUE(Lobby_Exists(7));  // the directory has read the list: the types are known
    Pit_InstallHooks();
    ask_ = Pit_ReadyHooks().askDialIn;
    gFePage = page_;
    gFePageId = page_->mID;
    // The dial-in is kept per car in the player's file, which needs a persona and its folder.
    std::filesystem::create_directories(env_.path("SaveData"));
    persona_ = gGmeSetupPersona;
    gGmeSetupPersona = {"1", "Dialer"};
  }
  void TearDown() override {
    gGmeSetupPersona = persona_;
    gFePage = nullptr;
    gFePageId = 0;
    Lobby_SetListSource(nullptr);
    RaceStart::TearDown();
  }
  // The set-up of a race in the lobby, with the installed question.
  void Race(uint32_t lobbyId, bool handicap) {
    Reset();
    PitReadyHooks hooks = Pit_ReadyHooks();
    hooks.askDialIn = ask_;
    Pit_SetReadyHooks(hooks);
    GmeSetup_Set32(kRsLobbyId, lobbyId);
    GmeSetup_Set32(kRsRaceType, static_cast<uint32_t>(Lobby_GetType(lobbyId)));
    GmeSetup_Set32(kRsHandicapRace, handicap ? 1 : 0);
    GmeSetup_Set16(kRsLocalPlayer + 52, 777);  // a handicap left from an earlier race
    gCar.ratedSeconds = 20.0f;
  }
  static float SavedDialIn() {
    float dialIn = 0, best = 0;
    GmeSetup_LoadDragRecord(GmeSetup_ActiveCar(), &dialIn, &best);
    return dialIn;
  }
  int (*ask_)(float, float, float, float*) = nullptr;
  tGmeSetupPersona persona_;
};

TEST_F(DialInAsked, ADragRaceAsksTheDialInThroughTheDialogAndOtherRacesDoNot) {
  ASSERT_NE(ask_, nullptr) << "the room installs the dial-in question";
  float dialIn = 30.0f, best = 0.0f;
  GmeSetup_SaveDragRecord(GmeSetup_ActiveCar(), &dialIn, &best);
  struct Case {
    const char* what;
    uint32_t lobby;
    bool handicap;
    const char* seconds;  // typed into the dialog; null: the player cancels
    int ready;
    const char* offered;  // seconds.hundredths shown; null: not asked
    uint16_t handicapWord;  // in 64ths of a second
    float saved;            // the car's dial-in afterwards
  };
  const Case cases[] = {
      // 30.0 s saved with a rated 20 s is offered as 23 s, the highest the range allows.
      {"a drag race, answered", 7, true, "21", 1, "23.00", 1376, 21.5f},
      {"a drag race, cancelled", 7, true, nullptr, 0, "21.50", 0, 21.5f},
      {"a drag race without dial-ins", 7, false, "19", 1, nullptr, 0, 21.5f},
      {"a street race with the flag", 5, true, "19", 1, nullptr, 0, 21.5f},
  };
  std::string offered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Race(c.lobby, c.handicap);
    offered.clear();
    const char* typed = c.seconds;
    boxtest::gAnswer = [&offered, typed](GUI* box, int32_t) {
      if (!box->IsA("VHandicapDialog")) return 2;
      offered = boxtest::Str(box->FindChild("<EDIT_SEC>")->GetText()) + "." +
                boxtest::Str(box->FindChild("<EDIT_HUN>")->GetText());
      if (!typed) return 3;
      box->FindChild("<EDIT_SEC>")->SetText(typed);
      box->FindChild("<EDIT_HUN>")->SetText("50");
      return 2;
    };
    EXPECT_EQ(Pit_ReadyToRace(0), c.ready);
    EXPECT_EQ(offered, c.offered ? c.offered : "") << "the last dial-in, held in the range";
    EXPECT_EQ(GmeSetup_Get16(kRsLocalPlayer + 52), c.handicapWord);
    EXPECT_FLOAT_EQ(SavedDialIn(), c.saved);
    EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), static_cast<uint32_t>(c.ready));
  }
  for (uint32_t i = 0; i < page_->GetChildCount(); ++i)
    EXPECT_FALSE(static_cast<GUI*>(page_->mChildren.GetAt(i))->IsA("VHandicapDialog"))
        << "the dialog is destroyed after each question";
}

TEST(DialIn, TheOfferFollowsTheRatedTime) {
  float start, low, high;
  Pit_DialInRange(30.0f, 20.0f, &start, &low, &high);
  EXPECT_FLOAT_EQ(low, 17.0f);
  EXPECT_FLOAT_EQ(high, 23.0f);
  EXPECT_FLOAT_EQ(start, 23.0f);
  Pit_DialInRange(0.0f, 5.0f, &start, &low, &high);
  EXPECT_FLOAT_EQ(low, 4.0f);
  EXPECT_FLOAT_EQ(high, 10.0f);
  EXPECT_FLOAT_EQ(start, 4.5f);
}

}  // namespace
