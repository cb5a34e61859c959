// The lobby client model with the network-play library against the stand-in lobby servers on
// loopback: a primary lobby that lists one room server, and that room server with its race rooms
// and the game servers it starts for them. The players log in to the stand-in login server
// first; the lobby servers know them by the session key of that login.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "../loginserver/store.h"
#include "netplay/lobby.h"
#include "netplay_login/login_fixture.h"
#include "online/chat.h"
#include "online/gameserver.h"
#include "online/inetparts.h"
#include "online/session.h"
#include "server.h"
#include "shell/paths.h"
#include "support/paths.h"

namespace {

bool Eventually(const std::function<bool()>& done, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TQNRiffRecord RaceRoom(const char* name, uint32_t commId) { return lobbysrv::RoomRecord(name, commId); }

class LobbyLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    // The demo account logs in to the stand-in login server through the game's session, whose
    // login block every lobby connect then carries.
    login_.Start(true);
    install_ = std::make_unique<logintest::ClientInstall>(logintest::kBuild + "/demo/pub.key");
    // The lobby log is written in the working folder, the game's install folder.
    ASSERT_EQ(::chdir(install_->env.dir().c_str()), 0);
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_symlink(testsupport::InBuild(TQNANLYZ_LIBRARY), install_->env.path("tqn/TQNAnlyz.so"));
    session_ = std::make_unique<INetSession>();
    gINetSession = session_.get();
    INet_Account* account = session_->services->Account();
    ASSERT_EQ(account->SetLoginServer("127.0.0.1", login_.base()), 0);
    ASSERT_EQ(account->Login("demo", "demo", "caldrevo", 0, nullptr, 0, nullptr, 0), 0) << install_->Log();
    ASSERT_TRUE(store_.Open(login_.Path("store.sqlite")));
    Lobby_SetWaitLimitMs(20000);
    rooms_.SetRooms(true);
    rooms_.AddRoom(RaceRoom("Main Street", 101));
    rooms_.AddRoom(RaceRoom("Harbour Run", 102));
    ASSERT_TRUE(rooms_.SetLog(install_->env.path("lobbyserver.log")));
    // The one game-server host a start is made on: this machine.
    rooms_.SetGameServers({lobbysrv::GameHostRecord("test", "loopback", "127.0.0.1")});
    ASSERT_TRUE(rooms_.Listen("127.0.0.1", 0));
    rooms_.Start();
    primary_.SetRoomServers({lobbysrv::RoomServerRecord("Race Rooms", 9, "127.0.0.1", rooms_.Port())});
    ASSERT_TRUE(primary_.Listen("127.0.0.1", 0));
    primary_.Start();
  }
  void TearDown() override {
    Lobby_SetWaitLimitMs(0);
    gGameMessageHook = nullptr;
    // The client first: its lobby objects log off while the servers still listen.
    const bool current = gINetSession == session_.get();
    session_.reset();  // still current while it goes, as in the client: its workers may look it up
    if (current) gINetSession = nullptr;
    primary_.Stop();
    rooms_.Stop();
    install_.reset();
    EXPECT_EQ(::chdir(cwd_.c_str()), 0);
  }
  std::string ServerLog() const { return testsupport::ReadFile(install_->env.path("lobbyserver.log")); }
  // The client's own lobby log, in its install folder.
  std::string ClientLog() const { return testsupport::ReadFile(install_->env.path("Lobby_Log.txt")); }

  // The player's lobby on the primary, its game-room server on the room server.
  void EnterRoomServer(cTQN_PrimaryLobbyServer& lobby, const cTQN_User& me) {
    ASSERT_EQ(lobby.ConnectUser("127.0.0.1", primary_.Port(), &me), 0) << ServerLog();
    ASSERT_EQ(lobby.ConnectGameRoomServer("Race Rooms"), 0) << ServerLog();
    EXPECT_EQ(lobby.gameRoomServer.connected.load(), 1);
  }
  void JoinRoom(cTQN_Server& roomServer, const char* name) {
    ASSERT_EQ(roomServer.SelectRoom(name), 1);
    ASSERT_GE(roomServer.room.Connect(1, 0), 0);
    ASSERT_EQ(roomServer.room.InRoom(), 1);
  }

  std::string cwd_;
  logintest::StandIn login_;
  std::unique_ptr<logintest::ClientInstall> install_;
  std::unique_ptr<INetSession> session_;
  // The login stand-in's store: the lobby servers find a login's session key there.
  logins::Store store_;
  lobbysrv::KeyLookup keys_ = [this](const uint8_t digest[16]) { return store_.SessionKey(digest); };
  lobbysrv::Server primary_{keys_};
  lobbysrv::Server rooms_{keys_};
  INet_AsyncOps_Worker worker_;
};

TEST_F(LobbyLoop, ThePrimaryListsItsRoomServerAndARaceRoomShowsItsUser) {
  cTQN_PrimaryLobbyServer lobby(&worker_);
  const cTQN_User me(77, "Dashiell", nullptr, 0);
  EnterRoomServer(lobby, me);
  // Both servers took the login's session key: everything after the login travels enciphered.
  ASSERT_TRUE(primary_.WaitLogin(0, 5000));
  EXPECT_TRUE(primary_.Keyed(0));
  ASSERT_TRUE(rooms_.WaitLogin(0, 5000));
  EXPECT_TRUE(rooms_.Keyed(0));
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
  ASSERT_TRUE(room.userList.FindCopy(77, &seen)) << ClientLog() << ServerLog();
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
  // A slow server: the room's user list the first joiner asks for is still on its way when the
  // second joins, and must not undo the news of that join.
  rooms_.SetUserListDelay(300);
  JoinRoom(first.gameRoomServer, "Harbour Run");
  JoinRoom(second.gameRoomServer, "Harbour Run");
  cTQN_Room& a = first.gameRoomServer.room;
  cTQN_Room& b = second.gameRoomServer.room;
  ASSERT_TRUE(Eventually([&] { return a.userList.Count() == 2 && b.userList.Count() == 2; }))
      << "first sees " << a.userList.Count() << ", second " << b.userList.Count() << "\n"
      << ClientLog() << ServerLog();
  rooms_.SetUserListDelay(0);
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
  const std::string log = ServerLog();
  EXPECT_NE(log.find("user 77 joins (1 in), its master"), std::string::npos) << log;
  EXPECT_NE(log.find("user 77 leaves (1 in)"), std::string::npos) << log;
  second.Disconnect(1);
  first.Disconnect(1);
}

// Two players on the primary lobby open a direct chat, exchange a text and end it.
TEST_F(LobbyLoop, TwoPlayersOpenADirectChatExchangeATextAndEndIt) {
  Chat_Init();
  gChatTransport.pollIncoming = nullptr;
  cTQN_PrimaryLobbyServer first(&worker_), second(&worker_);
  const cTQN_User demo(5001, "Demo Driver", nullptr, 0), rival(5002, "Rival Driver", nullptr, 0);
  ASSERT_EQ(first.ConnectUser("127.0.0.1", primary_.Port(), &demo), 0) << ServerLog();
  ASSERT_EQ(second.ConnectUser("127.0.0.1", primary_.Port(), &rival), 0) << ServerLog();
  // Each asks for the primary's users: the direct chat sends only to a listed user.
  first.userList.RequestUserList(first.serverId.load(), 0);
  second.userList.RequestUserList(second.serverId.load(), 0);
  ASSERT_TRUE(Eventually([&] { return first.userList.HasKey(5002) && second.userList.HasKey(5001); }, 5)) << ServerLog();

  ASSERT_EQ(first.directChat.Send(5002, kDirectRequest, 1, "Rival Driver", nullptr, 0), 1);
  DirectChatRequest asked{};
  ASSERT_TRUE(Eventually([&] { return second.directChat.TakeIncoming(1, &asked) == 1; })) << ServerLog();
  EXPECT_EQ(asked.senderId, 5001u);
  ASSERT_EQ(second.directChat.Send(5001, kDirectAccept, 1, nullptr, nullptr, 0), 1);
  DirectChatSession s{};
  ASSERT_TRUE(Eventually([&] {
    first.directChat.GetSession(&s);
    return s.state == kDirectConnected;
  }));
  EXPECT_EQ(s.partnerId, 5002u);

  char text[] = "see you at the docks";
  Chat_Send(kChatBuddyLine, text, &rival, nullptr);  // through the session's lobby: not these two
  ASSERT_EQ(first.directChat.SendText(5002, text, sizeof text), 1);
  ASSERT_TRUE(Eventually([&] {
    second.directChat.ProcessIncoming();
    return Chat_LineCount(kChatBuddy) + Chat_LineCount(kChatMain) >= 2;
  }));
  char got[kChatTextMax + 1] = {};
  int kind = -1;
  // The echo of the chat's own send first, then what arrived.
  Chat_TakeLine(kChatBuddy, &kind, nullptr, 0, got, sizeof got, nullptr);
  const int list = Chat_LineCount(kChatBuddy) ? kChatBuddy : kChatMain;
  ASSERT_EQ(Chat_TakeLine(list, &kind, nullptr, 0, got, sizeof got, nullptr), 1);
  EXPECT_STREQ(got, "see you at the docks");

  EXPECT_EQ(first.directChat.Send(5002, kDirectEnd, 1, nullptr, nullptr, 0), 1);
  EXPECT_TRUE(Eventually([&] {
    second.directChat.GetSession(&s);
    return s.state == kDirectEnded;
  }));
  first.directChat.GetSession(&s);
  EXPECT_EQ(s.active, 0);
  second.Disconnect(1);
  first.Disconnect(1);
  Chat_Shutdown();
  Chat_ResetTransport();
}

// The demo persona's buddy list from the login stand-in, its online states from the session's
// lobby: "Rival Driver" shows online, with the user data it last set, while a second client is
// logged in as it, and offline once it has gone.
TEST_F(LobbyLoop, TheDemoPersonasContactIsOnlineWithItsUserDataWhileItsPlayerIsLoggedIn) {
  INet* net = session_->services;
  ASSERT_EQ(net->Persona()->SetGame(net->Account()->GetUserId(), "Caldrevo"), 0) << install_->Log();
  ASSERT_EQ(net->Persona()->SelectPersona(5001, 1), 1);
  cTQN_PrimaryLobbyServer& mine = *session_->lobby;
  cTQN_PrimaryLobbyServer theirs(&worker_);
  const uint8_t atLogin[64] = {'a', 't', ' ', 'l', 'o', 'g', 'i', 'n'};
  uint8_t status[64] = {};
  for (size_t i = 0; i < sizeof status; ++i) status[i] = uint8_t(0x80 + i);
  const cTQN_User demo(5001, "Demo Driver", nullptr, 0), rival(5002, "Rival Driver", atLogin, sizeof atLogin);
  ASSERT_EQ(mine.ConnectUser("127.0.0.1", primary_.Port(), &demo), 0) << ServerLog();
  ASSERT_EQ(theirs.ConnectUser("127.0.0.1", primary_.Port(), &rival), 0) << ServerLog();
  // The rival's status since its login: what the online check must copy.
  theirs.SetMyUserData(status, sizeof status);
  ASSERT_TRUE(Eventually([&] {
    for (const auto& r : primary_.ReceivedOf(1))
      if (r.opcode == 259) return true;
    return false;
  })) << ServerLog();
  mine.userList.RequestUserList(mine.serverId.load(), 0);
  ASSERT_TRUE(Eventually([&] { return mine.userList.HasKey(5002) != 0; })) << ServerLog();

  INet_Contacts* contacts = net->Contacts();
  gContactsLastOwner = 0;
  contacts->SelectContact(5001);
  auto rec = std::make_unique<ContactRecord>();
  auto online = [&] { return contacts->FindContactByName("Rival Driver", rec.get()) && ContactOnline(*rec) == 1; };
  ASSERT_TRUE(Eventually(online)) << ServerLog() << install_->Log();
  EXPECT_EQ(rec->buddy.buddyId, 5002u);
  EXPECT_EQ(std::memcmp(rec->userData, status, sizeof status), 0);
  bool asked = false;  // by the session's own connection, the first
  for (const auto& r : primary_.ReceivedOf(0)) asked = asked || r.opcode == 294;
  EXPECT_TRUE(asked) << "the data came with the user-info answer";

  // Gone from the lobby's list: the same owner again only re-checks, and finds it offline.
  theirs.Disconnect(1);
  // The server may not have seen it go yet: asked again until the list no longer names it.
  ASSERT_TRUE(Eventually([&] {
    if (!mine.userList.HasKey(5002)) return true;
    mine.userList.RequestUserList(mine.serverId.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return false;
  })) << ServerLog();
  contacts->SelectContact(5001);
  EXPECT_TRUE(Eventually([&] {
    return contacts->FindContactByName("Rival Driver", rec.get()) && ContactOnline(*rec) == 0;
  })) << ServerLog();
  mine.Disconnect(1);
}

TEST_F(LobbyLoop, ARoomOneOpensAnotherJoins) {
  cTQN_PrimaryLobbyServer first(&worker_), second(&worker_);
  const cTQN_User dash(77, "Dashiell", nullptr, 0), vera(78, "Vera", nullptr, 0);
  EnterRoomServer(first, dash);
  EnterRoomServer(second, vera);
  const char data[] = "oval, three laps";
  ASSERT_GE(first.gameRoomServer.OpenRoom("Night Run", "", data, sizeof data, 4, 0), 0) << ServerLog();
  cTQN_Room& a = first.gameRoomServer.room;
  EXPECT_EQ(a.InRoom(), 1);
  const int32_t commId = a.CommId();
  EXPECT_GT(commId, 102) << "a channel of the server's choosing";
  // The other player sees it in the room list it asks for, with the opener's data. The room's
  // news names it first and brings its data in the update after: the name alone is not yet all.
  second.gameRoomServer.sendGetBigRoomList();
  cTQN_RoomRecord listed;
  ASSERT_TRUE(Eventually([&] {
    return second.gameRoomServer.roomList.FindByName("Night Run", &listed) &&
           std::string(reinterpret_cast<const char*>(listed.roomData)) == data;
  })) << reinterpret_cast<const char*>(listed.roomData);
  EXPECT_EQ(listed.commId, commId);
  JoinRoom(second.gameRoomServer, "Night Run");
  cTQN_Room& b = second.gameRoomServer.room;
  EXPECT_EQ(b.CommId(), commId);
  EXPECT_TRUE(Eventually([&] { return a.userList.Count() == 2 && b.userList.Count() == 2; }));
  EXPECT_TRUE(Eventually([&] { return b.Record().masterId == 77; })) << "the opener is its master";
  second.Disconnect(1);
  first.Disconnect(1);
}

// A lobby server tells everybody on it of a room opened, of its data changed and of the room
// dropped with its last user: a player who asked for no list sees all three.
TEST_F(LobbyLoop, EverybodyHearsOfARoomOpenedChangedAndDropped) {
  cTQN_PrimaryLobbyServer first(&worker_), second(&worker_);
  const cTQN_User dash(77, "Dashiell", nullptr, 0), vera(78, "Vera", nullptr, 0);
  EnterRoomServer(first, dash);
  EnterRoomServer(second, vera);
  ASSERT_TRUE(Eventually([&] { return second.gameRoomServer.roomList.Count() == 2; }));
  const char data[] = "oval, three laps";
  ASSERT_GE(first.gameRoomServer.OpenRoom("Night Run", "", data, sizeof data, 4, 0), 0) << ServerLog();
  cTQN_Room& a = first.gameRoomServer.room;
  const int32_t commId = a.CommId();
  cTQN_RoomRecord listed;
  auto seen = [&](const char* text) {
    return second.gameRoomServer.roomList.FindRoom(commId, &listed) &&
           std::string(reinterpret_cast<const char*>(listed.roomData)) == text;
  };
  ASSERT_TRUE(Eventually([&] { return seen(data); })) << ServerLog();
  EXPECT_STREQ(listed.name, "Night Run");
  EXPECT_EQ(listed.maxReady, 4);
  // Its opener is its master, though the server named it before the room knew its channel.
  EXPECT_TRUE(Eventually([&] { return a.Record().masterId == 77; }));
  // The opener's own list knows the room by its name too, as the game-server connect looks it up.
  ASSERT_TRUE(Eventually([&] { return first.gameRoomServer.roomList.FindByName("Night Run", &listed); }));
  EXPECT_EQ(listed.commId, commId);
  // ...with the data it opened the room with, though the server tells the data only to those
  // outside the room: a race room's page reads its settings back from there.
  EXPECT_STREQ(reinterpret_cast<const char*>(listed.roomData), data);

  const char changed[] = "oval, five laps";
  a.SendRoomData(changed, sizeof changed);
  EXPECT_TRUE(Eventually([&] { return seen(changed); })) << ServerLog();

  // A room the server holds stays when its last user leaves; the opened one goes.
  JoinRoom(second.gameRoomServer, "Harbour Run");
  ASSERT_GE(second.gameRoomServer.room.Disconnect(1), 0);
  ASSERT_GE(a.Disconnect(1), 0);
  EXPECT_TRUE(Eventually([&] { return !second.gameRoomServer.roomList.FindRoom(commId, nullptr); })) << ServerLog();
  EXPECT_TRUE(second.gameRoomServer.roomList.FindRoom(102, nullptr));
  EXPECT_TRUE(first.gameRoomServer.roomList.FindRoom(102, nullptr));
  const std::string log = ServerLog();
  EXPECT_NE(log.find("room " + std::to_string(commId) + ": empty, dropped"), std::string::npos) << log;
  EXPECT_EQ(log.find("room 102: empty, dropped"), std::string::npos) << log;
  second.Disconnect(1);
  first.Disconnect(1);
}

// What reached the game-message hook: (sender, text) in arrival order.
std::mutex gHeardLock;
std::vector<std::pair<uint32_t, std::string>> gHeard;
void Hear(uint32_t sender, const uint8_t* bytes, int length) {
  std::lock_guard<std::mutex> g(gHeardLock);
  gHeard.emplace_back(sender, std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
}
bool Heard(uint32_t sender, const std::string& text) {
  std::lock_guard<std::mutex> g(gHeardLock);
  for (const auto& [who, what] : gHeard)
    if (who == sender && what == text) return true;
  return false;
}

TEST_F(LobbyLoop, ARoomsGameServerStartsAndCarriesGameMessagesBothWays) {
  cTQN_PrimaryLobbyServer& first = *session_->lobby;
  cTQN_PrimaryLobbyServer second(&session_->worker);
  const cTQN_User dash(77, "Dashiell", nullptr, 0), vera(78, "Vera", nullptr, 0);
  EnterRoomServer(first, dash);
  EnterRoomServer(second, vera);
  // The race room is where the game server can start from.
  EXPECT_EQ(first.ConnectGameServer(1), TQN_NOT_CONNECTED);
  JoinRoom(first.gameRoomServer, "Harbour Run");
  JoinRoom(second.gameRoomServer, "Harbour Run");
  ASSERT_TRUE(Eventually([&] { return second.gameRoomServer.room.userList.Count() == 2; }));

  ASSERT_EQ(first.gameRoomServer.sendStartServer(), 0) << ServerLog();
  const uint16_t gamePort = rooms_.GameServerPort(102);
  ASSERT_NE(gamePort, 0);
  EXPECT_EQ(rooms_.GameServerPort(101), 0);
  cTQN_RoomRecord seen;
  EXPECT_TRUE(Eventually([&] { return second.gameRoomServer.roomList.FindRoom(102, &seen) && seen.gameState == 4; }));

  gHeard.clear();
  gGameMessageHook = Hear;
  ASSERT_EQ(first.ConnectGameServer(1), 0) << ServerLog();
  ASSERT_EQ(second.ConnectGameServer(1), 0) << ServerLog();
  cTQN_GameServer& a = first.gameRoomServer.gameServer;
  cTQN_GameServer& b = second.gameRoomServer.gameServer;
  EXPECT_EQ(a.connected.load(), 1);
  EXPECT_EQ(b.connected.load(), 1);
  // The game server's address came from the room server, under the room's name.
  ASSERT_TRUE(second.gameRoomServer.roomList.FindRoom(102, &seen));
  EXPECT_EQ(seen.addressKnown, 1);
  EXPECT_EQ(seen.port, gamePort);
  EXPECT_STREQ(seen.host, "127.0.0.1");
  // Each hears the other join the race's channel, whoever came first.
  EXPECT_TRUE(Eventually([&] { return a.mUserList_Added.HasKey(78) && b.mUserList_Added.HasKey(77); }));

  // To everybody on the game server's own channel, over the stream; to one user on the datagram
  // channel, where one may be lost on the way: sent again until it arrives.
  ASSERT_GE(a.SendGameMessage(nullptr, reinterpret_cast<const uint8_t*>("green light"), 11), 0);
  EXPECT_TRUE(Eventually([&] { return Heard(77, "green light"); })) << ServerLog();
  bool arrived = false;
  for (int i = 0; i < 20 && !arrived; ++i) {
    ASSERT_GE(b.SendGameDatagram(&dash, reinterpret_cast<const uint8_t*>("car state"), 9), 0);
    arrived = Eventually([&] { return Heard(78, "car state"); }, 1);
  }
  EXPECT_TRUE(arrived) << ServerLog();
  {
    std::lock_guard<std::mutex> g(gHeardLock);
    for (const auto& [who, what] : gHeard) EXPECT_TRUE(who == 77 || who == 78) << who;
  }

  // Vera leaves the race: Dashiell's game server hears it.
  second.Disconnect(1);
  EXPECT_TRUE(Eventually([&] { return a.mUserList_Removed.HasKey(78) != 0; }));
  const std::string log = ServerLog();
  EXPECT_NE(log.find("room 102 \"Harbour Run\": game server on port " + std::to_string(gamePort)), std::string::npos)
      << log;
  EXPECT_NE(log.find("game server of room 102: login"), std::string::npos) << log;
  first.Disconnect(1);
}

TEST_F(LobbyLoop, AGameServerThatCannotStartGivesMinus20) {
  cTQN_PrimaryLobbyServer lobby(&worker_);
  const cTQN_User me(77, "Dashiell", nullptr, 0);
  EnterRoomServer(lobby, me);
  cTQN_Server& roomServer = lobby.gameRoomServer;
  // The room server says the start failed: the room's game state 8.
  rooms_.SetGameStartFails(true);
  JoinRoom(roomServer, "Main Street");
  EXPECT_EQ(roomServer.sendStartServer(), TQN_SERVER_NOT_FOUND);
  EXPECT_EQ(rooms_.GameServerPort(101), 0);
  ASSERT_GE(roomServer.room.Disconnect(1), 0);
  // No host to start one on: the library hands the empty host list on, which means state 8 too.
  rooms_.SetGameStartFails(false);
  rooms_.SetGameServers({});
  JoinRoom(roomServer, "Harbour Run");
  EXPECT_EQ(roomServer.sendStartServer(), TQN_SERVER_NOT_FOUND);
  EXPECT_EQ(rooms_.GameServerPort(102), 0);
  EXPECT_NE(ServerLog().find("room 101: the game server does not start (state 8)"), std::string::npos);
  lobby.Disconnect(1);
}

}  // namespace
