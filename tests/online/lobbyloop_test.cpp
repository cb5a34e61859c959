// The lobby client model with the network-play library against the stand-in lobby servers on
// loopback: a primary lobby that lists one room server, and that room server with its race rooms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "netplay/lobby.h"
#include "online/gameserver.h"
#include "server.h"
#include "support/tempenv.h"

namespace {

bool Eventually(const std::function<bool()>& done, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TQNRiffRecord RaceRoom(const char* name, uint32_t commId) {
  TQNRiffRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.protocol = 33;
  r.commId = commId;
  r.maxReady = 8;
  r.gameState = 1;
  return r;
}

class LobbyLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(::chdir(env_.dir().c_str()), 0);
    ASSERT_NE(TQNLobby_GetInterface(), nullptr);
    Lobby_SetWaitLimitMs(20000);
    rooms_.SetRooms(true);
    rooms_.AddRoom(RaceRoom("Main Street", 101));
    rooms_.AddRoom(RaceRoom("Harbour Run", 102));
    ASSERT_TRUE(rooms_.SetLog(env_.path("lobbyserver.log")));
    ASSERT_TRUE(rooms_.Listen("127.0.0.1", 0));
    rooms_.Start();
    TQNServerRecord roomServer{};
    std::snprintf(roomServer.name, sizeof roomServer.name, "Race Rooms");
    roomServer.value32 = 9;
    std::snprintf(roomServer.address, sizeof roomServer.address, "127.0.0.1");
    roomServer.value52 = rooms_.Port();
    primary_.SetRoomServers({roomServer});
    ASSERT_TRUE(primary_.Listen("127.0.0.1", 0));
    primary_.Start();
  }
  void TearDown() override {
    Lobby_SetWaitLimitMs(0);
    primary_.Stop();
    rooms_.Stop();
    TQNLobby_ReleaseInterface();
    EXPECT_EQ(::chdir(cwd_.c_str()), 0);
  }

  // The player's lobby on the primary, its game-room server on the room server.
  void EnterRoomServer(cTQN_PrimaryLobbyServer& lobby, const cTQN_User& me) {
    ASSERT_EQ(lobby.ConnectUser("127.0.0.1", primary_.Port(), &me), 0);
    ASSERT_EQ(lobby.ConnectGameRoomServer("Race Rooms"), 0);
    EXPECT_EQ(lobby.gameRoomServer.connected.load(), 1);
  }
  void JoinRoom(cTQN_Server& roomServer, const char* name) {
    ASSERT_EQ(roomServer.SelectRoom(name), 1);
    ASSERT_GE(roomServer.room.Connect(1, 0), 0);
    ASSERT_EQ(roomServer.room.InRoom(), 1);
  }

  testsupport::TempEnv env_;
  std::string cwd_;
  lobbysrv::Server primary_{nullptr};
  lobbysrv::Server rooms_{nullptr};
  INet_AsyncOps_Worker worker_;
};

TEST_F(LobbyLoop, ThePrimaryListsItsRoomServerAndARaceRoomShowsItsUser) {
  cTQN_PrimaryLobbyServer lobby(&worker_);
  const cTQN_User me(77, "Dashiell", nullptr, 0);
  EnterRoomServer(lobby, me);
  cTQN_RoomRecord listed;
  ASSERT_TRUE(lobby.roomList.FindByName("Race Rooms", &listed));
  EXPECT_EQ(listed.commId, 9);
  EXPECT_EQ(listed.port, rooms_.Port());
  EXPECT_STREQ(listed.host, "127.0.0.1");
  ASSERT_TRUE(Eventually([&] { return lobby.gameRoomServer.roomList.Count() == 2; }));
  ASSERT_TRUE(lobby.gameRoomServer.roomList.FindByName("Harbour Run", &listed));
  EXPECT_EQ(listed.commId, 102);

  JoinRoom(lobby.gameRoomServer, "Main Street");
  cTQN_Room& room = lobby.gameRoomServer.room;
  EXPECT_EQ(room.CommId(), 101);
  ASSERT_TRUE(Eventually([&] { return room.userList.HasKey(77) != 0; }));
  cTQN_User seen;
  ASSERT_TRUE(room.userList.FindCopy(77, &seen));
  EXPECT_STREQ(seen.name, "Dashiell");
  // The first user in is the room's master.
  EXPECT_TRUE(Eventually([&] { return room.Record().masterId == 77; }));
  lobby.Disconnect(1);
}

TEST_F(LobbyLoop, ASecondPlayerJoinsAndBothSeeJoinsReadyFlagsRoomDataAndLeaves) {
  cTQN_PrimaryLobbyServer first(&worker_), second(&worker_);
  const cTQN_User dash(77, "Dashiell", nullptr, 0), vera(78, "Vera", nullptr, 0);
  EnterRoomServer(first, dash);
  EnterRoomServer(second, vera);
  JoinRoom(first.gameRoomServer, "Harbour Run");
  JoinRoom(second.gameRoomServer, "Harbour Run");
  cTQN_Room& a = first.gameRoomServer.room;
  cTQN_Room& b = second.gameRoomServer.room;
  ASSERT_TRUE(Eventually([&] { return a.userList.Count() == 2 && b.userList.Count() == 2; }));
  EXPECT_TRUE(Eventually([&] { return a.Record().masterId == 77 && b.Record().masterId == 77; }));

  b.UserReady(1);
  ASSERT_TRUE(Eventually([&] { return a.userList.CountReady() == 1 && b.userList.CountReady() == 1; }));
  cTQN_User v;
  ASSERT_TRUE(a.userList.FindCopy(78, &v));
  EXPECT_TRUE(v.ready);
  b.UserReady(0);
  EXPECT_TRUE(Eventually([&] { return a.userList.CountReady() == 0; }));

  const char data[] = "drag strip, night";
  a.SendRoomData(data, sizeof data);
  cTQN_RoomRecord seen;
  EXPECT_TRUE(Eventually([&] {
    return second.gameRoomServer.roomList.FindRoom(102, &seen) && std::string(reinterpret_cast<char*>(seen.roomData)) == data;
  }));

  // The master leaves: the other stays alone in the room and becomes its master.
  ASSERT_GE(a.Disconnect(1), 0);
  EXPECT_TRUE(Eventually([&] { return b.userList.Count() == 1 && !b.userList.HasKey(77); }));
  EXPECT_TRUE(Eventually([&] { return b.Record().masterId == 78; }));
  const std::string log = testsupport::ReadFile(env_.path("lobbyserver.log"));
  EXPECT_NE(log.find("user 77 joins (1 in), its master"), std::string::npos) << log;
  EXPECT_NE(log.find("user 77 leaves (1 in)"), std::string::npos) << log;
  second.Disconnect(1);
  first.Disconnect(1);
}

}  // namespace
