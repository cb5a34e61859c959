// Entering a lobby and joining its race rooms against the stand-in servers: the login server (its
// program, on the demo's store) and the lobby's primary and room servers run in-process, the room
// server with its "LOBBY" room and race rooms whose game servers it starts. The boxes are answered
// by the test, the database's race join by a fake layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../loginserver/store.h"
#include "db/dblists.h"
#include "frontend/cache_fixture.h"
#include "frontend/fetracker.h"
#include "game/menucom.h"
#include "gui/gclass.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "netplay_login/login_fixture.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "race/packet.h"
#include "screens/channels.h"
#include "screens/chat.h"
#include "screens/contacts.h"
#include "screens/directchat.h"
#include "screens/lobby.h"
#include "screens/oval_fixture.h"
#include "screens/pit.h"
#include "screens/pitlist.h"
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
    const bool current = gINetSession == session_.get();
    session_.reset();  // still current while it goes, as in the client: its workers may look it up
    if (current) gINetSession = nullptr;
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
  // Whether the room list soon holds the room, as the lobby page's list would show it, with `users`.
  bool ListedSoon(const char* name, int users) {
    cTQN_RoomRecord room;
    for (int i = 0; i < 2000; ++i) {
      if (Rooms().roomList.FindByName(name, &room) && VPitList::Listed(room) && room.userCount == users) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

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
  // The stand-in's standing room, nobody in it, is listed as a room somebody holds with its game
  // server running: the room list shows only such rooms.
  EXPECT_TRUE(ListedSoon("Demo Race", 1)) << ServerLog();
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
  // Empty again, the standing room stays listed for the next player.
  Rooms().sendGetBigRoomList();
  EXPECT_TRUE(ListedSoon("Demo Race", 1)) << ServerLog();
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

// The lobby list and the persona record as the database layer answers them: from its own
// thread, a moment after the post.
class ListAndPersonaServer {
 public:
  ListAndPersonaServer() : db_(fakedb::kDb) {
    db_.getLobbyList = [](DbStatusWord* w) -> int {
      DbSetStatus(w, DB_TASK_EXECUTING);
      gListWord.store(w);
      return DB_SUCCESS;
    };
    db_.getPersona = [](uint32_t, DbStatusWord* w) -> int {
      DbSetStatus(w, DB_TASK_EXECUTING);
      gPersonaWord.store(w);
      return DB_SUCCESS;
    };
    Quelm_SetCacheDb(&db_);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        Answer(gListWord, lists_, listsAnswered_);
        Answer(gPersonaWord, personas_, personasAnswered_);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~ListAndPersonaServer() {
    stop_ = true;
    thread_.join();
    for (intptr_t b : lists_) fakedb::Free(b);
    for (intptr_t b : personas_) fakedb::Free(b);
    Quelm_SetCacheDb(&fakedb::kDb);
  }
  // The next answers: the test's lobby list and a level-5 persona record with 5,000 in cash, each
  // in a block of the fake layer's.
  void Offer(int count) {
    static const std::vector<uint8_t> packed = fakedb::PackPersona(5001, 5000, 100, 5, 2, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
      const intptr_t block = fakedb::NewBlock({}, sizeof(DbListResult) + gList.size());
      auto* list = reinterpret_cast<DbListResult*>(block);
      auto* entries = reinterpret_cast<uint8_t*>(block) + sizeof(DbListResult);
      std::memcpy(entries, gList.data(), gList.size());
      list->count = static_cast<uint32_t>(gList.size() / kLobbyRecordSize);
      list->entries = entries;
      lists_.push_back(block);
      personas_.push_back(fakedb::NewBlock(packed, 256));
    }
  }
  int ListsAnswered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listsAnswered_;
  }
  int PersonasAnswered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return personasAnswered_;
  }

 private:
  void Answer(std::atomic<DbStatusWord*>& word, std::vector<intptr_t>& blocks, int& answered) {
    DbStatusWord* w = word.exchange(nullptr);
    if (!w) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(mutex_);
    DbSetStatus(w, blocks.empty() ? static_cast<intptr_t>(DB_FAILURE) : blocks.back());
    if (!blocks.empty()) blocks.pop_back();
    ++answered;
  }
  static inline std::atomic<DbStatusWord*> gListWord{nullptr}, gPersonaWord{nullptr};
  tFeCacheDb db_;
  std::mutex mutex_;
  std::vector<intptr_t> lists_, personas_;
  int listsAnswered_ = 0, personasAnswered_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// After a room race the front end asks for the lobby to go back to, and its page enters it again.
// The race's end marked the caches stale, the lobby list and the persona among them: both are
// fetched again, the lobby found and entered.
TEST_F(LobbyJoin, AfterARaceTheLobbyIsFoundAndEnteredAgainThoughTheCachesWentStale) {
  // The lobby cache's own list this time.
  Lobby_SetListSource(nullptr);
  ListAndPersonaServer server;
  server.Offer(2);
  Lobby_FetchList();
  ASSERT_EQ(server.ListsAnswered(), 1);
  AddRaceRoom(RaceRoom());
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  ASSERT_EQ(Pit_Join(kLobby, "Demo Race"), 1) << ServerLog();
  // The race leaves the room and, on its way out, marks every cache stale.
  Pit_LeaveRoom(0);
  Quelm_InvalidateCaches();
  EXPECT_EQ(Lobby_Resume(), kLobby);
  EXPECT_EQ(server.ListsAnswered(), 2);
  EXPECT_STREQ(Lobby_GetPageName(kLobby), "SimLobby");
  EXPECT_EQ(GmeSetup_Get32(kRsLobbyId), kLobby);
  EXPECT_EQ(Rooms().connected.load(), 1) << "still on the lobby's room server";
  // The lobby page's first update makes sure the player is in the lobby's chat room.
  EXPECT_EQ(Lobby_EnsureEntered(kLobby), 1) << ServerLog();
  EXPECT_EQ(server.PersonasAnswered(), 1);
  EXPECT_NE(Lobby_InLobbyRoom(), 0);
  Lobby_SetListSource(ListOf);
}

// ---- The ready wait ----

// The rival (5002) in the demo room through a lobby connection of its own, as its client makes it.
struct Rival {
  explicit Rival(INet_AsyncOps_Worker* worker) : lobby(worker) {}
  ~Rival() { lobby.Disconnect(1); }
  // "" once in the room with its game server, else the step that failed.
  std::string Join(uint16_t primaryPort) {
    const cTQN_User me(5002, "Rival Driver", nullptr, 0);
    if (lobby.ConnectUser("127.0.0.1", primaryPort, &me) != 0) return "lobby";
    if (lobby.ConnectGameRoomServer("Race Rooms") != 0) return "room server";
    if (lobby.gameRoomServer.SelectRoom("Demo Race") != 1) return "room listed";
    if (lobby.gameRoomServer.room.Connect(1, 0) < 0) return "room joined";
    if (lobby.ConnectGameServer(1) != 0) return "game server";
    return "";
  }
  // The ready flag of the demo player as the rival's room last heard it (-1: not listed).
  int DemoReady() {
    cTQN_User user;
    return lobby.gameRoomServer.room.userList.FindCopy(5001, &user) ? user.ready : -1;
  }
  cTQN_PrimaryLobbyServer lobby;
};

// What the player saw of the ReadyToRace box while the race menu waited, and its Cancel pressed
// after a few frames, as a click is heard: through the toolkit's event queue, in a later frame.
struct WaitWatcher {
  static inline RecordingSystem* system = nullptr;
  static inline std::string title, text, cancel;
  static inline size_t drawn = 0;   // frames that drew the box's title
  static inline size_t from = 0;    // the drawing log's length when the box was first seen
  static inline bool pressed = false;
  static void Reset(RecordingSystem* s) {
    system = s;
    title = text = cancel = "";
    drawn = from = 0;
    pressed = false;
  }
  static void Idle(int32_t) {
    GUI* box = GGetModalWidget();
    GUI* titlePart = box ? box->FindChild("<TITLE>") : nullptr;
    if (!titlePart || boxtest::Str(titlePart->GetText()) != boxtest::Str(FeTextById(GFindTextId("kTextReadyToRace"))))
      return;
    if (title.empty()) {
      title = boxtest::Str(titlePart->GetText());
      if (GUI* t = box->FindChild("<TEXT>")) text = boxtest::Str(t->GetText());
      if (GUI* b = box->FindChild("<B2>"); b && b->IsVisible() && b->IsEnabled()) cancel = boxtest::Str(b->GetText());
      from = system->log.size();
    }
    drawn = 0;
    for (size_t i = from; i < system->log.size(); ++i)
      if (system->log[i].rfind("text " + title + " ", 0) == 0) ++drawn;
    if (drawn >= 3 && !pressed) {
      pressed = true;
      if (GUI* b = box->FindChild("<B2>")) b->PostEvent(BEVENT_PRESSED, 0, 0);
    }
  }
};

// A wait that never hands a frame back never ends: the test fails instead of hanging.
class Deadline {
 public:
  explicit Deadline(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) {
            std::fprintf(stderr, "The ready wait did not end within %d s: no frame, no Cancel\n", seconds);
            std::_Exit(1);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

// Race pressed in the room while the other player is not ready: the race menu's handshake waits
// (the host for every player to be ready, a guest for the host), and meanwhile the ReadyToRace box
// is drawn frame after frame and hears its Cancel, which ends the wait: the player not ready
// again, no race in progress, and the host's room, closed for the start, open again.
TEST_F(LobbyJoin, TheReadyBoxIsDrawnWhileTheRaceMenuWaitsAndItsCancelEndsTheWait) {
  AddRaceRoom(RaceRoom());
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  PitReadyHooks hooks = Pit_ReadyHooks();
  hooks.menuReady = MenuCom_ReadyToRace;
  Pit_SetReadyHooks(hooks);
  GAddIdleCallback(WaitWatcher::Idle);
  // The race connection's own id: the demo persona's, as entering the game makes it.
  const uint32_t ownId = Online_CurrentPersona()->gameUserId;
  Online_CurrentPersona()->gameUserId = 5001;
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "guest");
    // The first in the room hosts it.
    auto rival = std::make_unique<Rival>(&session_->worker);
    if (!host) {
      ASSERT_EQ(rival->Join(primary_.Port()), "") << ServerLog();
    }
    ASSERT_EQ(Pit_Join(kLobby, "Demo Race"), 1) << ServerLog();
    if (host) {
      ASSERT_EQ(rival->Join(primary_.Port()), "") << ServerLog();
    }
    for (int i = 0; i < 2000 && !(gConnQ.Count() == 2 && gConnQ.hostId.load() != 0); ++i) {
      MenuCom_ServiceConnQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(gConnQ.Count(), 2) << ServerLog();
    ASSERT_EQ(Pit_IsHost(), host ? 1 : 0);

    const size_t logged = ServerLog().size();
    WaitWatcher::Reset(system_);
    {
      Deadline deadline(30);
      EXPECT_EQ(Pit_ReadyToRace(1), 0);
    }
    EXPECT_TRUE(WaitWatcher::pressed) << "the box was drawn " << WaitWatcher::drawn << " times";
    EXPECT_GE(WaitWatcher::drawn, 3u);
    EXPECT_EQ(WaitWatcher::text, boxtest::Str(FeTextById(GFindTextId("kTxtECWaitingForOpponents"))));
    EXPECT_EQ(WaitWatcher::cancel, "Cancel");
    EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);
    EXPECT_EQ(Pit_InRaceRoom(), 1) << "the player stays in the room";
    // The room hears the player not ready again (and the host's room opened) a moment later.
    const char* last = host ? "room 104: shown" : "room 104: user 5001 not ready";
    for (int i = 0; i < 2000 && ServerLog().find(last, logged) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string log = ServerLog().substr(logged);
    const size_t ready = log.find("room 104: user 5001 ready"), notReady = log.find("room 104: user 5001 not ready");
    EXPECT_NE(ready, std::string::npos) << log;
    EXPECT_NE(notReady, std::string::npos) << log;
    EXPECT_LT(ready, notReady);
    // Only the host closes the room for the start; its cancelled wait opens it again.
    const size_t hidden = log.find("room 104: hidden"), shown = log.find("room 104: shown");
    if (host) {
      EXPECT_NE(hidden, std::string::npos) << log;
      EXPECT_NE(shown, std::string::npos) << log;
      EXPECT_LT(hidden, shown);
    } else {
      EXPECT_EQ(hidden, std::string::npos) << log;
    }
    bool heard = false;
    for (int i = 0; i < 2000 && !heard; ++i) {
      heard = rival->DemoReady() == 0;
      if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(heard) << "the rival's room still has the demo player ready";

    Pit_LeaveRoom(0);
    rival.reset();
    ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  }
  Online_CurrentPersona()->gameUserId = ownId;
  GRemoveIdleCallback(WaitWatcher::Idle);
}

}  // namespace

// What the lobby and the room tell the player on the way to a race stays in the main chat list,
// notices in order, for the race's chat lines to show (nothing on the way to the race reads them).
TEST_F(LobbyJoin, TheLobbysAndTheRoomsNoticesWaitInTheChatForTheRace) {
  Chat_Init();  // as the login page's start makes the lists
  AddRaceRoom(RaceRoom());
  ASSERT_EQ(Lobby_Enter(kLobby, 1), 1) << ServerLog();
  ASSERT_EQ(Pit_Join(kLobby, "Demo Race"), 1) << ServerLog();
  std::vector<std::string> lines;
  int kind = 0;
  char sender[kChatSenderMax + 1], text[kChatTextMax + 1];
  while (Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, nullptr)) {
    EXPECT_EQ(kind, kChatNotice) << text;
    EXPECT_STREQ(sender, "") << text;
    lines.emplace_back(text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Connecting to Street...", "Connected to Street.", "Connecting to Demo Race...",
                                             "Connected to Demo Race."}));
  Chat_Shutdown();
}

// Two players hold a direct chat over the lobby stand-in, each through a lobby connection of its
// own: the demo player asks, the rival's client takes the request and accepts, a line goes each way
// inside the "Chat" dialog, and the rival's end closes it with the "has closed" box.
namespace directchattest {
cTQN_PrimaryLobbyServer* gRival = nullptr;
int gPhase = 0, gFrames = 0;
bool gSawRivalsLine = false;
}  // namespace directchattest

TEST_F(LobbyJoin, TwoPlayersHoldADirectChat) {
  using namespace directchattest;
  Chat_Init();
  ASSERT_TRUE(primary_.SetLog(install_->env.path("primary.log")));
  primary_.SetAnnounceUsers(true);
  auto rival = std::make_unique<cTQN_PrimaryLobbyServer>(&session_->worker);
  const cTQN_User me(5002, "Rival Driver", nullptr, 0);
  ASSERT_EQ(rival->ConnectUser("127.0.0.1", primary_.Port(), &me), 0) << ServerLog();
  // Each must see the other on the server: direct frames go only to listed users.
  for (int i = 0; i < 2000 && !(Online_Lobby()->userList.HasKey(5002) && rival->userList.HasKey(5001)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(Online_Lobby()->userList.HasKey(5002) && rival->userList.HasKey(5001)) << ServerLog();
  gRival = rival.get();
  gPhase = gFrames = 0;
  gSawRivalsLine = false;
  tDirectChatServices frames{};
  frames.frame = [](GUI* box) {
    GUpdate(box);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    cTQN_DirectChat& theirs = gRival->directChat;
    theirs.ProcessIncoming();
    GUI* chat = box->FindChild("<CHAT>");
    if (++gFrames > 3000) box->EndModal(99);  // a stuck exchange fails instead of hanging
    if (gPhase == 0) {
      DirectChatRequest request{};
      if (theirs.TakeIncoming(0, &request)) {
        theirs.Send(request.senderId, kDirectAccept, 0, request.senderName, nullptr, 0);
        gPhase = 1;
      }
    } else if (gPhase == 1 && chat && chat->IsA("VChat")) {
      const char line[] = "Evening. Fancy a race at the docks?";
      theirs.SendText(5001, line, sizeof line);
      chat->SetText(GString("Give me ten minutes."));
      static_cast<VChat*>(chat)->OnAccept();
      gPhase = 2;
    } else if (gPhase == 2 && chat && chat->IsA("VChat")) {
      auto* box2 = static_cast<VChat*>(chat);
      for (int32_t r = 0; r < box2->RowCount(); ++r)
        if (const GListItem* item = box2->Item(r, 1); item && boxtest::Str(item->mText) == "Evening. Fancy a race at the docks?")
          gSawRivalsLine = true;
      if (gSawRivalsLine) {
        theirs.Send(5001, kDirectEnd, 0, nullptr, nullptr, 0);
        gPhase = 3;
      }
    }
  };
  DirectChat_SetServices(&frames);
  gChatContact = ContactRecord{};
  gChatContact.buddy.buddyId = 5002;
  std::strcpy(gChatContact.buddy.name, "Rival Driver");
  Contacts_RequestDirectChat(page_);
  DirectChat_SetServices(nullptr);
  EXPECT_EQ(gPhase, 3) << ServerLog();
  EXPECT_TRUE(gSawRivalsLine);
  std::string closed = boxtest::Str(FeTextById(GFindTextId("kTxtHasClosed")));
  closed.replace(closed.find("%s"), 2, "Rival Driver");
  bool shown = false;
  for (const auto& seen : boxtest::gSeen) shown = shown || seen.text == closed;
  EXPECT_TRUE(shown) << closed;
  // The server carried frames and lines both ways.
  const std::string log = testsupport::ReadFile(install_->env.path("primary.log"));
  EXPECT_NE(log.find("from user 5001 relayed"), std::string::npos) << log;
  EXPECT_NE(log.find("from user 5002 relayed"), std::string::npos) << log;
  gRival = nullptr;
  rival->Disconnect(1);
  rival.reset();
  Chat_Shutdown();
}

// Home's channel box over the lobby stand-in with its chat channel servers: it joins the stored
// channel's room, rejoins without a word when the server drops the room, and a room the server
// refuses after the player's own choice sends the player back to choosing with the notice.
TEST_F(LobbyJoin, TheChannelBoxJoinsRejoinsAfterADropAndReportsARefusal) {
  Chat_Init();
  lobbysrv::Server chat(keys_);
  chat.SetRooms(true);
  chat.SetChannelScript([](const TQNChannelRecord& request) {
    return request.id == 6 ? lobbysrv::ChannelAnswer{531, -7} : lobbysrv::ChannelAnswer{};
  });
  ASSERT_TRUE(chat.Listen("127.0.0.1", 0));
  chat.Start();
  // The demo player logs in again to hear of the channel servers.
  std::vector<TQNServerRecord> servers = {lobbysrv::RoomServerRecord("Race Rooms", 9, "127.0.0.1", rooms_.Port())};
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "QLC%02d", i);
    servers.push_back(lobbysrv::RoomServerRecord(name, uint32_t(20 + i), "127.0.0.1", chat.Port()));
  }
  primary_.SetRoomServers(servers);
  Online_Lobby()->Disconnect(1);
  const cTQN_User me(5001, "Demo Driver", nullptr, 0);
  ASSERT_EQ(Online_Lobby()->ConnectUser("127.0.0.1", primary_.Port(), &me), 0) << ServerLog();
  cTQN_Server& channel = Online_Lobby()->chatServer;
  gPlayerOptions.chatChannel = 3;
  GUI* widget = GCreateWidget("Screens\\Home.gui", "Channel", "VChannelList", page_);
  ASSERT_TRUE(widget && widget->IsA("VChannelList"));
  auto* box = static_cast<VChannelList*>(widget);
  auto tickUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      box->OnTick(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  };
  auto joined = [&] { return channel.connected.load() && channel.room.InRoom() && channel.room.IsNamed("LOBBY"); };
  EXPECT_TRUE(tickUntil(joined));
  EXPECT_EQ(channel.room.CommId(), 4);
  EXPECT_STREQ(channel.roomServerName, "QLC03");

  // The server drops the room: the box is back in it by itself, and says nothing.
  box->OnTick(16);
  chat.DropChannel(4);
  EXPECT_TRUE(tickUntil([&] { return !channel.connected.load(); }));
  EXPECT_TRUE(tickUntil(joined));
  int kind = 0;
  char sender[32], text[256];
  std::vector<std::string> notices;
  while (Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, nullptr)) notices.push_back(text);
  EXPECT_EQ(std::count(notices.begin(), notices.end(), std::string("Chat Connection Lost: reconnecting...")), 0);

  // The player picks channel 5, whose room (6) the server refuses.
  box->GetListBox()->ClearSelection();
  box->SetCurSel(5);
  box->OnSelChange();
  EXPECT_TRUE(tickUntil([&] { return gPlayerOptions.chatChannel < 0; })) << gPlayerOptions.chatChannel;
  notices.clear();
  while (Chat_TakeLine(kChatMain, &kind, sender, sizeof sender, text, sizeof text, nullptr)) notices.push_back(text);
  EXPECT_NE(std::find(notices.begin(), notices.end(), std::string("The selected channel is unavailable. Please choose another.")),
            notices.end());
  GDestroyWidget(widget);
  ChatChannel_Leave();
  chat.Stop();
  Chat_Shutdown();
}
