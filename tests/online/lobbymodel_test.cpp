// The lobby client model against a stand-in of the lobby library that calls back from its own
// thread: connections, the waits and their errors, rooms, chat, users, messages and the command
// dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "netplay/lobbycmds.h"
#include "online/fakelobby.h"
#include "online/gameserver.h"
#include "online/session.h"

using namespace lobbytest;

namespace {

// The count keeps rising, so once the limit is passed the hook goes on cancelling. With
// cancelAfter at 3, the first three polls return 0 and the fourth and later ones return 1.
class CancellingHook final : public INetWaitHook {
 public:
  int ShouldCancel() override { return ++asked > cancelAfter ? 1 : 0; }
  std::atomic<int> asked{0};
  int cancelAfter = 0;
};

cTQN_User Me(uint32_t id = 77, const char* name = "Dashiell") { return cTQN_User(id, name, nullptr, 0); }

// A race room the local user is in.
cTQN_RoomRecord RaceRoom() {
  cTQN_RoomRecord r;
  r.SetName("Race");
  r.commId = 9;
  r.inRoom = 1;
  return r;
}

class LobbyModel : public ::testing::Test {
 protected:
  // A room server answers the big room list with its lobby.
  LobbyModel() {
    // The reply goes out from inside the library's command callback, before a test can send
    // anything of its own. Its single record carries number 9, the same number RaceRoom() uses, so
    // a test that connects a room server has an entry 9 in the room list to work on.
    fake.onCommand = [this](int32_t server, uint16_t opcode) {
      if (opcode != 770) return;
      Bytes list;
      list.u32(0).u32(1);
      RiffRecord(list, "LOBBY", 9, 2, 1);
      fake.Command(server, TQN_RIFF_LIST, list.b);
    };
  }
  // The hook and the wait limit outlast a test object. Clearing them here also covers a test that
  // an ASSERT ends early, which would otherwise leave a pointer to a hook on a dead stack frame
  // for the next test.
  void TearDown() override {
    INet_SetWaitHook(nullptr);
    Lobby_SetWaitLimitMs(0);
  }
  // The primary connected, its server list holding one room server.
  void ConnectWithServerList(cTQN_PrimaryLobbyServer& lobby) {
    // An ASSERT in this helper returns only from the helper, so the calling test carries on after
    // a failed connect. The Flush at the end makes the list part of the lobby's state before the
    // caller looks up "Rooms".
    cTQN_User me = Me();
    ASSERT_EQ(lobby.ConnectUser("127.0.0.1", 43320, &me), 0);
    Bytes list;
    list.u32(1);
    ServerRecord(list, "Rooms", 9, "127.0.0.1", 43321, 3);
    fake.Command(lobby.serverId.load(), TQN_SERVER_LIST, list.b);
    fake.Flush();
  }

  FakeLobby fake;
  INet_AsyncOps_Worker worker;
};

TEST_F(LobbyModel, ConnectStoresTheServerAndRefusesASecondConnectOrNoHost) {
  cTQN_Server server(&worker);
  cTQN_User me = Me();
  EXPECT_EQ(server.Connect("", 43320, &me, 0, 1), -12);
  EXPECT_EQ(server.Connect(nullptr, 43320, &me, 0, 1), -12);
  EXPECT_EQ(fake.connects.load(), 0) << "nothing queued without a host";

  EXPECT_EQ(server.Connect("127.0.0.1", 43320, &me, 0, 1), 0);
  EXPECT_EQ(server.connected.load(), 1);
  EXPECT_EQ(server.connecting.load(), 0);
  // Zero is a real server id here, the one this connect is given. It cannot stand for "not
  // connected"; the connected flag has to be asked instead. The room inside the server must carry
  // the same id.
  EXPECT_EQ(server.serverId.load(), 0);
  EXPECT_EQ(server.room.serverId.load(), 0);
  EXPECT_EQ(fake.lastHost, "127.0.0.1");
  EXPECT_EQ(fake.lastUserId, 77u);

  // The refusal comes from the model itself: the library's connect count stays at 1, so the open
  // connection is not touched by the second attempt.
  EXPECT_EQ(server.Connect("127.0.0.1", 43320, &me, 0, 1), TQN_ERR_CHANNEL_ALREADY_OPEN);
  EXPECT_EQ(fake.connects.load(), 1);
}

TEST_F(LobbyModel, AFailedConnectLeavesTheErrorAndAnIdleObject) {
  fake.connectResult = -23;
  cTQN_Server server(&worker);
  cTQN_User me = Me();
  EXPECT_EQ(server.Connect("127.0.0.1", 43320, &me, 0, 1), -23);
  EXPECT_EQ(server.connected.load(), 0);
  EXPECT_EQ(server.connecting.load(), 0);
  EXPECT_EQ(server.lastError.load(), -23);
  EXPECT_EQ(server.Disconnect(1), 0) << "not connected: nothing to do";
}

TEST_F(LobbyModel, ConnectToRoomServerErrors) {
  cTQN_PrimaryLobbyServer lobby(&worker);
  // The connection is checked before the name. "Rooms" is unknown here as well, yet the answer is
  // the missing connection, while an unknown name on a live connection gives TQN_SERVER_NOT_FOUND.
  EXPECT_EQ(lobby.ConnectToRoomServer("Rooms", &lobby.chatServer, 1, 0), TQN_NOT_CONNECTED);
  ConnectWithServerList(lobby);
  EXPECT_EQ(lobby.ConnectToRoomServer("Nowhere", &lobby.chatServer, 1, 0), TQN_SERVER_NOT_FOUND);
  cTQN_RoomRecord record;
  EXPECT_EQ(lobby.sendGetServerInfo(lobby.serverId.load(), 55, &record), TQN_BAD_COMM_CHANNEL);

  // The room server's address is known from the list: the other connection connects to it.
  EXPECT_EQ(lobby.ConnectChatServer("Rooms", 1), 0);
  EXPECT_EQ(lobby.chatServer.connected.load(), 1);
  EXPECT_STREQ(lobby.chatServer.roomServerName, "Rooms");
  // A repeated connect is not an error. It returns the id of the connection that already exists
  // instead of opening another.
  EXPECT_EQ(lobby.ConnectChatServer("Rooms", 1), lobby.chatServer.serverId.load()) << "already connected";
}

TEST_F(LobbyModel, WaitsForTheRoomListGiveUpOnCancelAndOnTheLimit) {
  cTQN_PrimaryLobbyServer lobby(&worker);
  cTQN_User me = Me();
  // Connects without sending a server list, unlike ConnectWithServerList. The name lookup below
  // then has nothing to find and must wait, so only the hook or the limit can end it.
  ASSERT_EQ(lobby.ConnectUser("127.0.0.1", 43320, &me), 0);

  CancellingHook hook;
  hook.cancelAfter = 3;
  INet_SetWaitHook(&hook);
  EXPECT_EQ(lobby.ConnectToRoomServer("Rooms", &lobby.chatServer, 1, 0), kINetCancelled);
  // The hook has to go before the next wait. Its count is already past 3, so it would cancel at
  // the first poll and the time limit would never be reached.
  INet_SetWaitHook(nullptr);

  Lobby_SetWaitLimitMs(50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lobby.ConnectToRoomServer("Rooms", &lobby.chatServer, 1, 0), TQN_TIMEOUT);
  // The limit is 50 ms; five seconds is a loose bound that still holds on a slow machine but
  // catches a wait that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(LobbyModel, StartServerFollowsTheRoomsGameState) {
  cTQN_PrimaryLobbyServer lobby(&worker);
  ConnectWithServerList(lobby);
  cTQN_GameRoomServer& rooms = lobby.gameRoomServer;
  ASSERT_EQ(lobby.ConnectGameRoomServer("Rooms"), 0) << "the list came";
  // Gives the room number 9 and marks it as entered, so sendStartServer has a room whose state it
  // can follow. The list entry with the same number came from the fixture's reply.
  rooms.room.SetRecord(RaceRoom());

  struct Row {
    uint32_t opcode;
    uint8_t state;  // for the state change
    int expected;
  } rows[] = {
      {TQN_GAME_SERVER_STARTED, 0, 0},
      {TQN_GAME_SERVER_STATE_CHANGE, 8, TQN_SERVER_NOT_FOUND},
      {TQN_GAME_SERVERS_LIST, 0, TQN_SERVER_NOT_FOUND},  // an empty list of game servers
  };
  for (const Row& row : rows) {
    // Each round starts from state 1 again, because the answer to the round before may have moved
    // the room's state and would decide this round's result.
    rooms.roomList.SetGameState(9, 1);
    // The lambda holds the row by reference, so it is good only for this round. It is replaced in
    // the next one and cleared after the loop, which also produces the case with no answer.
    fake.onStartGame = [&](int32_t server, int32_t commId) {
      Bytes m;
      // The bodies differ by opcode: the list is the room number and a count of 0, while the
      // others are the room number, 1 and the state byte. The second row therefore sends 9, 1, 8
      // and expects TQN_SERVER_NOT_FOUND.
      if (row.opcode == TQN_GAME_SERVERS_LIST) m.u32(static_cast<uint32_t>(commId)).u32(0);
      else m.u32(static_cast<uint32_t>(commId)).u32(1).u8(row.state);
      fake.Command(server, row.opcode, m.b);
    };
    EXPECT_EQ(rooms.sendStartServer(), row.expected) << row.opcode;
  }
  fake.onStartGame = nullptr;
  rooms.roomList.SetGameState(9, 1);
  Lobby_SetWaitLimitMs(50);
  EXPECT_EQ(rooms.sendStartServer(), TQN_TIMEOUT) << "no answer";
  // With entry 9 gone there is no state to follow, so the call fails with its own error and not
  // with the timeout seen just before.
  rooms.roomList.RemoveRoom(9);
  EXPECT_EQ(rooms.sendStartServer(), TQN_BAD_COMM_CHANNEL);
}

TEST_F(LobbyModel, ThePingRunsTheAnalysisOnceSetUpAndAnEmptyTargetCallsNothing) {
  cTQN_Server server(&worker);
  // Static, so the callback can reach them without a capture. They are set back to zero below
  // because statics keep their values when the test is repeated in one process.
  static std::atomic<int> done{0}, answered{0};
  static std::atomic<uint32_t> ms{0};
  done = answered = 0;
  auto complete = [](const char*, int ok, const void* block, intptr_t, intptr_t) {
    answered += ok;
    // The block starts with the latency in milliseconds. It is stored before done is raised, so a
    // test that sees done at 1 can read ms and answered as finished values.
    ms = *static_cast<const uint32_t*>(block);
    ++done;
  };
  EXPECT_EQ(server.RunPing("", complete, 0, 0), -1);
  EXPECT_EQ(fake.analysisCalls.load(), 0);
  EXPECT_EQ(done.load(), 0);

  server.Ping("127.0.0.1", complete, 1, 2);
  for (int i = 0; i < 5000 && done.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(answered.load(), 1);
  EXPECT_EQ(ms.load(), 7u);
  // Three calls set the library up and the fourth measures. The next ping adds only one, giving 5,
  // which shows that the set-up is not repeated.
  EXPECT_EQ(fake.analysisCalls.load(), 4) << "set-up and one latency";
  fake.latencyResult = -1;
  EXPECT_EQ(server.RunPing("127.0.0.1", complete, 0, 0), -1);
  EXPECT_EQ(fake.analysisCalls.load(), 5) << "set up once";
  EXPECT_EQ(answered.load(), 1);
}

TEST_F(LobbyModel, AUdpChannelIsNamedAndPreferredAndAFailureDisconnects) {
  cTQN_GameServer game(&worker);
  cTQN_User me = Me();
  ASSERT_EQ(game.Connect("127.0.0.1", 43400, &me, 0, 1), 0);
  // A positive result from the library counts as success and comes back as 0, while a negative one
  // is returned as it is and costs the whole connection.
  fake.channelResult = 1;
  EXPECT_EQ(game.AddUDPChannel(1), 0);
  ASSERT_EQ(fake.channelAdds.size(), 1u);
  EXPECT_STREQ(fake.channelAdds[0].name, "TCPwDrop");
  EXPECT_EQ(fake.channelAdds[0].protocolKind, 55);
  EXPECT_EQ(fake.channelAdds[0].flags, 0x4002u);
  fake.channelResult = -32;
  EXPECT_EQ(game.AddUDPChannel(0), -32);
  EXPECT_EQ(fake.channelAdds[1].protocolKind, 33);
  EXPECT_EQ(game.connected.load(), 0);
}

TEST_F(LobbyModel, RoomConnectRefusesTheLobbyOnThePrimaryAndChatPicksItsType) {
  cTQN_PrimaryLobbyServer lobby(&worker);
  ConnectWithServerList(lobby);
  ASSERT_EQ(lobby.serverId.load(), 0);
  lobby.SelectRoom("LOBBY");
  EXPECT_EQ(lobby.room.Connect(1, 0), -1);
  // The empty list proves that the refusal happens before the library is asked to add a channel.
  EXPECT_TRUE(fake.channelAdds.empty());

  ASSERT_EQ(lobby.ConnectGameRoomServer("Rooms"), 0);
  cTQN_GameRoomServer& rooms = lobby.gameRoomServer;
  EXPECT_EQ(rooms.SelectRoom("LOBBY"), 1);
  EXPECT_EQ(rooms.room.Connect(1, 0), 0) << "allowed on a room server";
  EXPECT_EQ(rooms.room.CommId(), 1002);
  EXPECT_EQ(rooms.SelectRoom("Other"), 0) << "in a room already";

  std::vector<int32_t> many(1025);
  for (int i = 0; i < 1025; ++i) many[i] = i + 1;
  // 1025 is one target over the limit, so this call sends nothing, and neither does the null text
  // at the end. The three calls between them are the ones that must arrive, in this order.
  rooms.room.sendChat("hi", many.data(), 1025);
  rooms.room.sendChat("hi", many.data(), 1024);
  rooms.room.sendChat("hi", many.data(), 1);
  rooms.room.sendChat("hi", nullptr, 0);
  rooms.room.sendChat(nullptr, nullptr, 0);
  // The chats leave through the worker, so the test waits until it is idle, for about five seconds
  // at most. The short sleep after that gives a send that should not happen time to show up.
  for (int i = 0; i < 5000 && worker.Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto sent = fake.TakeSent();
  ASSERT_EQ(sent.size(), 3u) << "1025 targets and a null text are refused";
  // The number of targets picks the message type: 1024 targets give 131, a single one gives 134
  // and none gives 128.
  EXPECT_EQ(sent[0].type, 131);
  EXPECT_EQ(sent[0].count, 1024);
  EXPECT_EQ(sent[1].type, 134);
  EXPECT_EQ(sent[1].targets, std::vector<int32_t>{1});
  EXPECT_EQ(sent[2].type, 128);
  EXPECT_EQ(sent[2].count, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[2].data.data())), "hi");
  EXPECT_TRUE(sent[2].logged);
}

TEST_F(LobbyModel, SetUserDataSendsOnlyChangesAndOnlyWhileConnected) {
  cTQN_PrimaryLobbyServer lobby(&worker);
  const uint8_t status[57] = {1, 2, 3};
  lobby.SetMyUserData(status, sizeof status);
  EXPECT_EQ(lobby.CompareMyUserData(status, sizeof status), 0) << "stored";
  EXPECT_EQ(fake.userDataSends.load(), 0) << "not connected: only stored";

  ConnectWithServerList(lobby);
  // Puts the bytes back after the connect, which was made with a user that has no data. The next
  // SetMyUserData then compares equal whatever the connect did to the stored copy.
  lobby.currentUser.SetUserData(status, sizeof status);
  lobby.SetMyUserData(status, sizeof status);
  uint8_t changed[57] = {1, 2, 4};
  EXPECT_EQ(lobby.CompareMyUserData(changed, sizeof changed), 1);
  lobby.SetMyUserData(changed, sizeof changed);
  // Waits for the one expected send, then a little longer. Checking at once could miss a second,
  // unwanted send still on its way.
  for (int i = 0; i < 5000 && fake.userDataSends.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake.userDataSends.load(), 1) << "unchanged bytes send nothing";
}

TEST_F(LobbyModel, ThePlayersStatusGoesToTheLobbyAndItsChatCopyToTheChatServer) {
  cTQN_PrimaryLobbyServer lobby(&worker);
  // The sink takes its lobby from this global setting. The lobby is a local of the test, so the
  // setting is cleared again at the end.
  Online_SetLobby(&lobby);
  OnlineRequestSink sink;
  const OnlineSinkHooks saved = gOnlineSinkHooks;
  // No builder yet: nothing is kept or sent.
  gOnlineSinkHooks.buildPlayerStatus = nullptr;
  sink.SendPlayerStatus(0);
  gOnlineSinkHooks.buildPlayerStatus = [](uint8_t* out) {
    out[0] = 9;
    out[36] = 5;     // a location field
    out[44] = 0x0F;  // location flags in the low three bits
    return 1;
  };
  ConnectWithServerList(lobby);
  ASSERT_EQ(lobby.ConnectChatServer("Rooms", 1), 0);
  sink.SendPlayerStatus(0);
  for (int i = 0; i < 5000 && fake.userDataSends.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(fake.userDataSends.load(), 2) << "the lobby's and the chat's";
  EXPECT_EQ(lobby.currentUser.userData[0], 9);
  EXPECT_EQ(lobby.currentUser.userData[36], 5);
  EXPECT_EQ(lobby.chatServer.currentUser.userData[0], 9);
  EXPECT_EQ(lobby.chatServer.currentUser.userData[36], 0);
  // The chat copy loses the location: byte 36 becomes 0 and the low three bits of byte 44 are
  // cleared, so 0x0F becomes 0x08. The bits above them stay, and the lobby's own copy keeps its
  // location.
  EXPECT_EQ(lobby.chatServer.currentUser.userData[44], 0x08);
  // The same status again: unchanged on both, nothing sent.
  sink.SendPlayerStatus(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake.userDataSends.load(), 2);
  // A builder with nothing to say sends nothing.
  gOnlineSinkHooks.buildPlayerStatus = [](uint8_t*) { return 0; };
  sink.SendPlayerStatus(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake.userDataSends.load(), 2);
  gOnlineSinkHooks = saved;
  Online_SetLobby(nullptr);
}

// ---- Lists ----

TEST(LobbyLists, UsersKeepTheirFlagsAcrossUpdatesAndNamesEndInside) {
  cTQN_UserList list;
  EXPECT_EQ(list.CountReady(), 0);
  list.AddPlaceholder(5);
  list.SetReady(5, 1);
  list.SetMaster(5);
  Bytes info;
  UserInfo(info, 5, "Marlowe");
  // The flags were set while the user was only a placeholder. The update must fill in the name and
  // the info mark and leave ready and master alone.
  list.AddOrUpdateInfo(info.b.data());
  cTQN_User u;
  ASSERT_TRUE(list.FindCopy(5, &u));
  EXPECT_STREQ(u.name, "Marlowe");
  EXPECT_EQ(u.ready, 1);
  EXPECT_EQ(u.master, 1);
  EXPECT_EQ(u.info, 1);
  list.AddPlaceholder(5);
  ASSERT_TRUE(list.FindCopy(5, &u));
  EXPECT_STREQ(u.name, "Marlowe") << "a listed user keeps its name";

  const std::string longName(40, 'x');
  // Naming an unlisted id adds it, which is why the count ends at 2. Of the 40 characters 31 are
  // kept.
  list.SetName(6, longName.c_str());
  ASSERT_TRUE(list.FindCopy(6, &u));
  EXPECT_EQ(std::string(u.name), std::string(31, 'x'));
  EXPECT_EQ(list.CountReady(), 1);
  EXPECT_EQ(list.Count(), 2);
}

TEST(LobbyLists, RoomListSetsMoveToTheTailAndCountsStayAboveZero) {
  cTQN_RoomList rooms;
  rooms.Ensure(1);
  rooms.Ensure(2);
  // Clears the mark that adding the rooms left, so the 1 read further down can come only from the
  // decrement.
  rooms.TakeChanged();
  rooms.DecrementReadyCount(1);
  cTQN_RoomRecord r;
  ASSERT_TRUE(rooms.FindRoom(1, &r));
  EXPECT_EQ(r.readyCount, 0);
  EXPECT_EQ(rooms.TakeChanged(), 1);
  cTQN_RoomRecord last;
  // Positions count from 0. The order was 1, 2; the decrement moved room 1 behind room 2 even
  // though its count was already 0 and stayed there.
  rooms.GetNth(nullptr, 1, kQWalkForward, &last);
  EXPECT_EQ(last.commId, 1) << "the changed room is last";
  rooms.SetGameState(99, 4);  // not listed: logged, nothing changes
  EXPECT_EQ(rooms.Count(), 2);
}

TEST(LobbyLists, FiveMessagesKeepTheLastFour) {
  cTQN_MessageList list;
  EXPECT_EQ(list.TakeNext(), nullptr);
  for (int i = 0; i < 5; ++i) {
    const char text[2] = {static_cast<char>('a' + i), 0};
    list.Add(static_cast<uint32_t>(i), nullptr, 138, text, 2);
  }
  // The fifth message pushes out the oldest, so "a" is lost and "b" to "e" come out in the order
  // they were added.
  EXPECT_EQ(list.Count(), 4);
  for (char expect = 'b'; expect <= 'e'; ++expect) {
    cTQN_LobbyMessage* m = list.TakeNext();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->payload[0], expect);
    // TakeNext hands the message over to the caller, who must delete it. On an empty list it
    // returns null.
    delete m;
  }
  cTQN_LobbyMessage empty(1, 128, nullptr, 0, 0);
  EXPECT_EQ(empty.payload, nullptr);
  cTQN_LobbyMessage full(1, 128, "x", 2, 0);
  full = empty;
  EXPECT_EQ(full.payload, nullptr);
  EXPECT_EQ(full.length, 0u);
}

TEST_F(LobbyModel, TheGameServerListsItsJoinsOnlyFromTheLobbyChannel) {
  cTQN_GameServer game(&worker);
  cTQN_User me = Me();
  ASSERT_EQ(game.Connect("127.0.0.1", 43400, &me, 0, 1), 0);
  const int32_t id = game.serverId.load();
  Bytes list5, list0;
  // A user list starts with the channel number and the number of users. This one is for channel 5
  // and must leave the joins empty; the other is for channel 0 and counts.
  list5.u32(5).u32(1);
  UserInfo(list5, 11, "Spade");
  list0.u32(0).u32(2);
  UserInfo(UserInfo(list0, 11, "Spade"), 12, "Archer");
  fake.Command(id, TQN_USER_LIST, list5.b);
  fake.Flush();
  EXPECT_EQ(game.mUserList_Added.Count(), 0);
  fake.Command(id, TQN_USER_LIST, list0.b);
  Bytes left;
  left.u32(12).u32(0);
  fake.Command(id, TQN_USER_LEFT_CHANNEL, left.b);
  fake.Flush();
  // Archer has already left, yet both joins are still listed. A departure goes to a list of its
  // own and does not take back the join, so the two lists are read independently.
  EXPECT_EQ(game.mUserList_Added.Count(), 2);
  cTQN_User u;
  EXPECT_EQ(game.PopRemovedUser(&u), 1);
  EXPECT_EQ(u.id, 12u);
  EXPECT_EQ(game.PopAddedUser(&u), 1);
  EXPECT_EQ(u.id, 11u);
}

}  // namespace

namespace {

// The delivery thread rewrites the room and the lists while the main thread reads them, as pages
// do: every record read is whole (its name and its master agree) and nothing is lost at the end.
TEST_F(LobbyModel, PagesReadWhileTheDispatcherWrites) {
  cTQN_GameRoomServer rooms(&worker);
  cTQN_User me = Me();
  ASSERT_EQ(rooms.Connect("127.0.0.1", 43321, &me, 0, 1), 0);
  rooms.room.SetRecord(RaceRoom());
  const int32_t id = rooms.serverId.load();
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) {
    Bytes users, master, riffs;
    users.u32(9).u32(2);
    // The second user's id changes every round, so each list replaces one user. If old entries
    // were kept, the count would grow past 2.
    UserInfo(UserInfo(users, 11, "Spade"), 12 + i, "Archer");
    master.u32(9).u32(static_cast<uint32_t>(100 + i));
    riffs.u32(0).u32(1);
    RiffRecord(riffs, "Race", 9, static_cast<uint16_t>(i), 4);
    fake.Command(id, TQN_USER_LIST, users.b);
    fake.Command(id, TQN_CHANNEL_MASTER, master.b);
    fake.Command(id, TQN_RIFF_LIST, riffs.b);
  }
  int reads = 0;
  // The masters run from 100 to 399, and seeing 399 ends the loop. The reader may skip values in
  // between, but apart from the initial 0 it must never see one lower than the last.
  for (uint32_t last = 0; last != 100 + kRounds - 1; ++reads) {
    const cTQN_RoomRecord r = rooms.room.Record();
    ASSERT_STREQ(r.name, "Race");
    ASSERT_TRUE(r.masterId == 0 || (r.masterId >= 100 && r.masterId >= last));
    last = r.masterId;
    const int n = rooms.room.userList.Count();
    ASSERT_LE(n, 2);
    cTQN_RoomRecord listed;
    // The room may not be listed yet, since its own record was set directly and the list arrives
    // as a separate command.
    if (rooms.roomList.FindRoom(9, &listed)) {
      ASSERT_STREQ(listed.name, "Race");
    }
    std::this_thread::yield();
  }
  // The last room list is queued behind the last master, so it can still be under way when the
  // loop ends.
  fake.Flush();
  EXPECT_EQ(rooms.room.userList.Count(), 2);
  EXPECT_GT(reads, 0);
}

}  // namespace
