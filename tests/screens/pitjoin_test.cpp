// Entering a lobby and joining its race rooms against the stand-in servers: the login server (its
// program, on the demo's store) and the lobby's primary and room servers run in-process, the room
// server with its "LOBBY" room and race rooms whose game servers it starts. The boxes are answered
// by the test, the database's race join by a fake layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../loginserver/store.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "netplay_login/login_fixture.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/lobby.h"
#include "screens/oval_fixture.h"
#include "screens/pit.h"
#include "screens/pitready.h"
#include "server.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "track/track.h"

namespace {

constexpr uint32_t kLobby = 5;
constexpr uint32_t kLobbyRoom = 100, kRaceRoom = 104;

void Put32(uint8_t* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> gList;
LobbyListView ListOf() { return {gList.data(), static_cast<uint32_t>(gList.size() / kLobbyRecordSize)}; }


// A race room described for this client: race 7000, two places, two laps, then the test's changes.
TQNRiffRecord RaceRoom(const std::function<void(uint8_t*)>& change = nullptr) {
  TQNRiffRecord r = lobbysrv::RoomRecord("Demo Race", kRaceRoom);
  Put32(r.data, 0, 7000);
  std::memcpy(r.data + 21, "Demo Race", 9);
  r.data[96] = 2 | 2 << 4;
  r.data[97] = 1 | 2 << 4;
  for (int i = 0; i < 3; ++i) Put32(r.data, 212 + 4 * size_t(i), gClientVersion[i]);
  if (change) change(r.data);
  return r;
}

// Whether a box's text is the key's text, formatted or not (the part before its first conversion).
bool IsText(const std::string& text, const char* key) {
  std::string plain = boxtest::Str(FeTextById(GFindTextId(key)));
  plain = plain.substr(0, plain.find('%'));
  return !plain.empty() && text.compare(0, plain.size(), plain) == 0;
}

PitPersonaData gPersona;
PitCarData gCar;
std::vector<std::pair<uint32_t, uint32_t>> gJoins;  // race, car

const tFeWaitDb kJoinDb = [] {
  tFeWaitDb db = FeWaitDb();
  db.raceJoin = [](uint32_t race, uint32_t car, uint8_t, uint8_t, DbStatusWord* w) -> int {
    gJoins.emplace_back(race, car);
    fakedb::Answer(w, fakedb::NewBlock({1, 2, 3, 4}));
    return DB_SUCCESS;
  };
  db.freeRaceJoin = fakedb::Free;
  return db;
}();

class LobbyJoin : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    std::memcpy(savedVersion_, gClientVersion, sizeof savedVersion_);
    gClientVersion[0] = 1, gClientVersion[1] = 2, gClientVersion[2] = 3;
    login_.Start(true);
    install_ = std::make_unique<logintest::ClientInstall>(logintest::kBuild + "/demo/pub.key");
    ASSERT_EQ(::chdir(install_->env.dir().c_str()), 0);
    // The install folder is the client's data path now: the demo's texts beside the Oval.
    std::filesystem::create_directories(install_->env.path("Data"));
    std::filesystem::create_directory_symlink(logintest::kBuild + "/demo/Data/Text", install_->env.path("Data/Text"));
    ASSERT_TRUE(screentest::ListOval(install_->env));
    gGameOptions.language = kLangEnglish;
    TextSys_Free();
    GSetTextProvider(&gFeTextProvider);  // the toolkit's start-up left it without one
    std::filesystem::create_symlink(testsupport::InBuild(TQNANLYZ_LIBRARY), install_->env.path("tqn/TQNAnlyz.so"));
    session_ = std::make_unique<INetSession>();
    gINetSession = session_.get();
    INet_Account* account = session_->services->Account();
    ASSERT_EQ(account->SetLoginServer("127.0.0.1", login_.base()), 0);
    ASSERT_EQ(account->Login("demo", "demo", "caldrevo", 0, nullptr, 0, nullptr, 0), 0) << install_->Log();
    ASSERT_TRUE(store_.Open(login_.Path("store.sqlite")));
    Lobby_SetWaitLimitMs(20000);

    // The street lobby 5 on the Oval, its rooms on the room server "Race Rooms".
    gList.assign(kLobbyRecordSize, 0);
    Put32(gList.data(), 0, kLobby);
    Put32(gList.data(), 4, kRaceStreet);
    std::memcpy(gList.data() + 12, "Race Rooms", 10);
    std::memcpy(gList.data() + 44, "Street", 6);
    Put32(gList.data(), 311, 1);
    const uint16_t rules[] = {2, 4, 2, 1, 1, 3, 2, 1, 1, 3, 1, 1};
    for (size_t i = 0; i < std::size(rules); ++i) gList[345 + 2 * i] = uint8_t(rules[i]);
    gList[513] = 3;  // level 3 at least
    Lobby_SetListSource(ListOf);

    HoldPersona(5);
    ASSERT_TRUE(fakedb::HoldTunables());
    gPersona = PitPersonaData{5000, 5, 0, 0, 100};
    gCar = PitCarData{1, 0, 100.0f, 12.0f, 0};
    PitReadyHooks hooks{};
    hooks.persona = [](PitPersonaData* out) { return *out = gPersona, 1; };
    hooks.carData = [](PitCarData* out) { return *out = gCar, 1; };
    Pit_SetReadyHooks(hooks);
    tCarRef car;
    car.instanceId = 40;
    car.vehicleId = 7;
    GmeSetup_SetActiveCar(car);
    gJoins.clear();
    FeSetWaitDb(&kJoinDb);
    FeTrackerStart();
    boxtest::gTickStep = 1;  // the toolkit's idle step, and with it the tracker's poll, runs as boxes run
    answers_.clear();
    // Long steps and the wait dialog run until they end themselves; questions take the script.
    boxtest::gAnswer = [this](GUI* box, int32_t style) -> int32_t {
      if (style == kFeBoxCancel || style == kFeBoxWait) return 0;
      const std::string text = boxtest::gSeen.back().text;
      (void)text;
      if (style & kFeBoxInput) {
        const std::string typed = passwords_.empty() ? "" : passwords_.front();
        if (passwords_.empty()) return kFeBoxSecond;
        passwords_.erase(passwords_.begin());
        if (GUI* edit = box->FindChild("<EDIT>")) edit->SetText(GString(typed.c_str()));
        return kFeBoxFirst;
      }
      for (auto& [key, answer] : answers_)
        if (IsText(text, key.c_str())) return answer;
      return kFeBoxFirst;
    };

    rooms_.SetRooms(true);
    rooms_.AddRoom(lobbysrv::RoomRecord("LOBBY", kLobbyRoom));
    ASSERT_TRUE(rooms_.SetLog(install_->env.path("lobbyserver.log")));
    rooms_.SetGameServers({lobbysrv::GameHostRecord("test", "loopback", "127.0.0.1")});
    ASSERT_TRUE(rooms_.Listen("127.0.0.1", 0));
    rooms_.Start();
    primary_.SetRoomServers({lobbysrv::RoomServerRecord("Race Rooms", 9, "127.0.0.1", rooms_.Port())});
    ASSERT_TRUE(primary_.Listen("127.0.0.1", 0));
    primary_.Start();
    const cTQN_User me(5001, "Demo Driver", nullptr, 0);
    ASSERT_EQ(Online_Lobby()->ConnectUser("127.0.0.1", primary_.Port(), &me), 0) << ServerLog();
  }
  void TearDown() override {
    FeTrackerStop();
    FeSetWaitDb(nullptr);
    Lobby_SetWaitLimitMs(0);
    Pit_SetReadyHooks(PitReadyHooks{});
    Lobby_SetListSource(nullptr);
    gGameMessageHook = nullptr;
    if (gINetSession == session_.get()) gINetSession = nullptr;
    session_.reset();
    primary_.Stop();
    rooms_.Stop();
    Track_FreeList();
    install_.reset();
    EXPECT_EQ(::chdir(cwd_.c_str()), 0);
    std::memcpy(gClientVersion, savedVersion_, sizeof savedVersion_);
    Caches::TearDown();
  }
  std::string ServerLog() const { return testsupport::ReadFile(install_->env.path("lobbyserver.log")); }
  void AddRaceRoom(const TQNRiffRecord& room) {
    rooms_.AddStandingRoom(room);
    ASSERT_TRUE(rooms_.StartRoomGame(room.commId)) << ServerLog();
  }
  // Whether a box with the text of the key was shown.
  static bool Shown(const char* key) { return IndexOf(key) < boxtest::gSeen.size(); }
  static size_t IndexOf(const char* key) {
    for (size_t i = 0; i < boxtest::gSeen.size(); ++i)
      if (IsText(boxtest::gSeen[i].text, key)) return i;
    return boxtest::gSeen.size();
  }
  cTQN_GameRoomServer& Rooms() { return Online_Lobby()->gameRoomServer; }

  std::string cwd_;
  uint16_t savedVersion_[3] = {};
  logintest::StandIn login_;
  std::unique_ptr<logintest::ClientInstall> install_;
  std::unique_ptr<INetSession> session_;
  logins::Store store_;
  lobbysrv::KeyLookup keys_ = [this](const uint8_t digest[16]) { return store_.SessionKey(digest); };
  lobbysrv::Server primary_{keys_};
  lobbysrv::Server rooms_{keys_};
  std::vector<std::pair<std::string, int32_t>> answers_;  // a box's text key and its answer
  std::vector<std::string> passwords_;                    // what the password box is answered with
};

TEST_F(LobbyJoin, EnteringLeavingAndResumingTheLobby) {
  // Below the lobby's level the player is told and stays out.
  HoldPersona(2);
  EXPECT_EQ(Lobby_Enter(kLobby, 1), 0);
  EXPECT_TRUE(Shown("kTxtMustReachLevelForTrack"));

  EXPECT_EQ(Lobby_InLobbyRoom(), 0);
  HoldPersona(5);

  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  EXPECT_NE(Lobby_InLobbyRoom(), 0);
  EXPECT_STREQ(Lobby_GetLobbyRoomName(), "Race Rooms");
  EXPECT_EQ(GmeSetup_Get32(kRsLobbyId), kLobby);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceType), uint32_t(kRaceStreet));
  EXPECT_EQ(Lobby_IsInChatRoomOf(kLobby), 1);
  EXPECT_EQ(Lobby_IsInChatRoomOf(kLobby + 1), 0);
  // Entering the lobby the player is in asks nothing more of the server.
  const size_t boxes = boxtest::gSeen.size();
  EXPECT_EQ(Lobby_Enter(kLobby, 1), 1);
  EXPECT_EQ(boxtest::gSeen.size(), boxes);
  EXPECT_EQ(Lobby_EnsureEntered(kLobby), 1);
  // After a race the start page finds the lobby again.
  EXPECT_EQ(Lobby_Resume(), kLobby);

  Lobby_Leave(0);
  EXPECT_EQ(Lobby_InLobbyRoom(), 0);
  EXPECT_EQ(GmeSetup_Get32(kRsLobbyId), 0u);
  EXPECT_EQ(Rooms().connected.load(), 0);
  EXPECT_EQ(Lobby_Resume(), 0u);
}

TEST_F(LobbyJoin, JoiningARoomTakesItsSettingsAndConnectsItsGameServer) {
  AddRaceRoom(RaceRoom());
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  // Not from another lobby's chat room.
  EXPECT_EQ(Pit_Join(kLobby + 1, "Demo Race"), 0);
  EXPECT_TRUE(gJoins.empty());

  const size_t held = fakedb::gLive.size();  // the caches' persona and tunables
  ASSERT_EQ(Pit_Join(kLobby, "Demo Race"), 1) << ServerLog();
  EXPECT_EQ(Pit_InRaceRoom(), 1);
  EXPECT_EQ(Lobby_InLobbyRoom(), 0);
  EXPECT_EQ(Rooms().gameServer.connected.load(), 1);
  EXPECT_EQ(gPacketState.load(), 3);
  EXPECT_EQ(GmeSetup_Get32(kRsOnline), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsOnlineRace), 1u);
  ASSERT_EQ(gJoins.size(), 1u);
  EXPECT_EQ(gJoins[0], std::make_pair(7000u, 40u)) << "the race and the active car";
  EXPECT_EQ(GmeSetup_Get32(kRsRaceId), 7000u);
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 2u);
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 2u);
  EXPECT_FALSE(Shown("kTxtWarnWager")) << "no fee, no question";
  EXPECT_EQ(fakedb::gLive.size(), held) << "the join's answer freed";

  // Leaving the room takes the player out of the room and its game server.
  Pit_LeaveRoom(0);
  EXPECT_EQ(Pit_InRaceRoom(), 0);
  EXPECT_EQ(Rooms().gameServer.connected.load(), 0);
}

TEST_F(LobbyJoin, RefusalsTakeThePlayerBackToTheLobby) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> change;
    const char* message;       // the refusal shown
    bool askedFee;             // the fee question came first
  } cases[] = {
      {"the version triple in the wrong order",
       [](uint8_t* d) {
         Put32(d, 212, gClientVersion[2]);
         Put32(d, 220, gClientVersion[0]);
       },
       "kTxtDB_BAD_CLIENT_VERSION", false},
      {"a race in progress, after the fee", [](uint8_t* d) { Put32(d, 88, 500), d[120] = 1; }, "kTxtRaceInProgress",
       true},
      {"a fee beyond the cash", [](uint8_t* d) { Put32(d, 88, 9000); }, "kTxtCannotAffordFee", false},
      {"a level above the room's", [](uint8_t* d) { Put32(d, 112, 4); }, "kTxtJoinRoomMaxLev", false},
      {"a car beyond the power limit", [](uint8_t* d) { Put32(d, 116, 100); }, "kTxtJoinRoomMaxHP", false},
  };
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  uint32_t commId = kRaceRoom;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQNRiffRecord room = RaceRoom(c.change);
    std::snprintf(room.name, sizeof room.name, "Room %u", commId);
    room.commId = commId++;
    AddRaceRoom(room);
    // The room list names the new room once the client asks again.
    Rooms().sendGetBigRoomList();
    cTQN_RoomRecord listed;
    for (int i = 0; i < 2000 && !Rooms().roomList.FindByName(room.name, &listed); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    boxtest::gSeen.clear();
    gJoins.clear();
    EXPECT_EQ(Pit_Join(kLobby, room.name), 0);
    EXPECT_TRUE(Shown(c.message));
    EXPECT_EQ(Shown("kTxtWarnWager"), c.askedFee);
    if (c.askedFee) {
      EXPECT_LT(IndexOf("kTxtWarnWager"), IndexOf(c.message));
    }
    EXPECT_TRUE(gJoins.empty()) << "the database server hears nothing of a refused join";
    EXPECT_NE(Lobby_InLobbyRoom(), 0) << "back in the lobby's chat room";
    EXPECT_EQ(Pit_InRaceRoom(), 0);
  }
}

TEST_F(LobbyJoin, APasswordIsAskedUntilGivenAndCancellingGoesBack) {
  AddRaceRoom(RaceRoom([](uint8_t* d) { std::memcpy(d + 4, "pw", 2); }));
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  // Cancelling the password box ends the join: the player is back in the lobby's room.
  passwords_.clear();
  EXPECT_EQ(Pit_Join(kLobby, "Demo Race"), 0);
  EXPECT_TRUE(Shown("kTxtNeedPW"));
  EXPECT_NE(Lobby_InLobbyRoom(), 0);
  // An empty answer is refused and asked again.
  boxtest::gSeen.clear();
  passwords_ = {"", "pw"};
  ASSERT_EQ(Pit_Join(kLobby, "Demo Race"), 1) << ServerLog();
  EXPECT_TRUE(Shown("kTxtIncorrectPW"));
  EXPECT_TRUE(passwords_.empty());
  EXPECT_EQ(Pit_InRaceRoom(), 1);
}

TEST_F(LobbyJoin, ASponsoredRoomNeedsNoCarOfThePlayersOwn) {
  AddRaceRoom(RaceRoom([](uint8_t* d) { Put32(d, 104, 1), Put32(d, 88, 9000); }));
  GmeSetup_SetActiveCar(tCarRef{});
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  answers_ = {{"kTxtWarnWager", kFeBoxFirst}};
  ASSERT_EQ(Pit_Join(kLobby, "Demo Race"), 1) << ServerLog();
  ASSERT_EQ(gJoins.size(), 1u);
  EXPECT_EQ(gJoins[0].second, 0u) << "no car of the player's";
  EXPECT_FALSE(Shown("kTxtCannotAffordFee")) << "the cash check is skipped";
}

}  // namespace
