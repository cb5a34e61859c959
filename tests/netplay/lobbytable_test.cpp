// The lobby's server table, comm channels and user lists.
#include "lobby_fixture.h"

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>

#include "netplay/bytes.h"
#include "support/waituntil.h"

namespace {

using lobbytest::LobbyTest;

// F_GETFD fails on a number that names no open descriptor. It tells only that the number is in
// use, not by whom, so a test expecting false must open nothing that could be given the number in
// between.
bool Open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The record starts zeroed and strncpy stops one byte short of the field, so the name is cut if it
// is too long but keeps its NUL. The fill byte repeated through userData lets a test tell which
// version of a record came back.
TQNUserRecord User(uint32_t id, const char* name, uint8_t fill) {
  TQNUserRecord u{};
  u.userId = id;
  std::strncpy(u.name, name, sizeof u.name - 1);
  std::memset(u.userData, fill, sizeof u.userData);
  return u;
}

// The third connection gets 2 although 0 and 1 are both gone and the table is empty. An id kept
// past its server's removal therefore finds nothing, rather than a newer server.
TEST_F(LobbyTest, ServerIdsAreNeverReused) {
  EXPECT_EQ(Connect("a.example", 7000, "racer", 1)->serverId, 0);
  EXPECT_EQ(Connect("b.example", 7000, "racer", 1)->serverId, 1);
  EXPECT_TRUE(gServers->RemoveServer(0));
  EXPECT_TRUE(gServers->RemoveServer(1));
  EXPECT_EQ(gServers->Count(), 0);
  EXPECT_EQ(Connect("c.example", 7000, "racer", 1)->serverId, 2);
  EXPECT_TRUE(Logged("  Removing Server: 1"));
}

// The two hosts differ only in the case of one letter and still become separate servers, 0 and 1
// in the order connected. Each failing row changes a single part of a matching key, and a null
// login is answered as not found.
TEST_F(LobbyTest, FindServerIsExactInNameHostAndPort) {
  Connect("Lobby.example", 7000, "racer", 1);
  Connect("lobby.example", 7000, "racer", 2);
  struct Case {
    const char* login;
    const char* host;
    int32_t port;
    int32_t expected;
  };
  const Case cases[] = {{"racer", "Lobby.example", 7000, 0}, {"racer", "lobby.example", 7000, 1},
                        {"racer", "LOBBY.example", 7000, TQN_SERVER_NOT_FOUND},
                        {"racer", "lobby.example", 7001, TQN_SERVER_NOT_FOUND},
                        {"Racer", "lobby.example", 7000, TQN_SERVER_NOT_FOUND},
                        {nullptr, "lobby.example", 7000, TQN_SERVER_NOT_FOUND}};
  for (const Case& c : cases) EXPECT_EQ(gServers->FindServer(c.login, c.host, c.port), c.expected) << c.host;
}

TEST_F(LobbyTest, UnknownServersAreReportedNotThrown) {
  Connect("lobby.example", 7000, "racer", 1);
  EXPECT_FALSE(gServers->RemoveServer(4));
  EXPECT_TRUE(Logged("  Remove server 4, not in list\n"));
  EXPECT_EQ(gServers->RemoveServerResult(4), TQN_SERVER_NOT_FOUND);
  TQNUserRecord u;
  // A count of 1 and a real record make the other arguments valid, so the calls below fail for the
  // unknown server alone.
  int32_t count = 1;
  EXPECT_EQ(gServers->GetMyUserData(4, &u), TQN_NOT_CONNECTED);
  // Asked of server 0, which exists, so that the missing output pointer is the only thing to
  // refuse.
  EXPECT_EQ(gServers->GetMyUserData(0, nullptr), TQN_PARAMETER_2_INVALID);
  EXPECT_EQ(gServers->GetUserData(4, 1, &u), TQN_NOT_CONNECTED);
  EXPECT_EQ(gServers->GetUsersOnServer(4, &count, &u), TQN_NOT_CONNECTED);
  EXPECT_EQ(gServers->SetCommChannelFlags(4, 0, 1), TQN_NOT_CONNECTED);
  TQN_ChannelInfo info{};
  EXPECT_EQ(gServers->Comm_SetChannelData(4, &info), TQN_NOT_CONNECTED);
  gServers->CloseCommChannel(4, 3);
  EXPECT_TRUE(Logged("_Lob  Can't close comm 3 on Server 4, it doesn't exist"));
  EXPECT_TRUE(Logged("ERR: Comm_SetChannelData() TQN_NOT_CONNECTED to server 4"));
  EXPECT_TRUE(Logged("   SetCommChannelFlags Failed server doesn't exist"));
  // A refused call must not leave a message behind for the Sender.
  EXPECT_TRUE(TakeQueuedItems().empty());
}

// The own user is answered from server->own even when the list no longer has the id; other ids are
// answered from the list. Id 13 is in neither place, which gives TQN_USER_NOT_FOUND.
TEST_F(LobbyTest, OwnUserDataComesFromTheRecordNotTheList) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  TQNUserRecord other = User(12, "rival", 7);
  server->users->AddUser(&other);
  // Taken off the list, the own record is still answered.
  EXPECT_TRUE(server->users->RemoveUser(10));
  TQNUserRecord out{};
  ASSERT_EQ(gServers->GetUserData(0, 10, &out), TQN_OK);
  EXPECT_EQ(std::memcmp(&out, &server->own, sizeof out), 0);
  EXPECT_STREQ(out.name, "racer");
  EXPECT_EQ(out.userData[63], 0x5A);
  ASSERT_EQ(gServers->GetUserData(0, 12, &out), TQN_OK);
  EXPECT_STREQ(out.name, "rival");
  EXPECT_EQ(gServers->GetUserData(0, 13, &out), TQN_USER_NOT_FOUND);
  ASSERT_EQ(gServers->GetMyUserData(0, &out), TQN_OK);
  EXPECT_EQ(out.userId, 10u);
}

TEST_F(LobbyTest, AQueuedMessageKeepsARemovedServerAlive) {
  // The returned handle is dropped at once. Were it kept, the handle count below would not come
  // down to 1 and clearing the queue would not delete the server.
  Connect("lobby.example", 7000, "racer", 10);
  // Setting flags queues a message on the control channel, and that queued item holds a handle to
  // the server.
  ASSERT_EQ(gServers->SetCommChannelFlags(0, 0, 0x2), TQN_OK);
  EXPECT_TRUE(gServers->RemoveServer(0));
  EXPECT_FALSE(gServers->Contains(0));
  auto queued = TakeQueuedItems();
  ASSERT_EQ(queued.size(), 1u);
  // The table has let go, so the queued item's handle is the last one and the record is still
  // readable through it.
  EXPECT_EQ(queued[0]->server.handle()->Count(), 1);
  EXPECT_STREQ(queued[0]->server->host, "lobby.example");
  EXPECT_FALSE(Logged("_Lob   ~cServerData Id:0"));
  // Dropping the item releases the last handle, and only then is the destructor's line logged.
  queued.clear();
  EXPECT_TRUE(Logged("_Lob   ~cServerData Id:0"));
}

// A channel closed while a message for its socket still waits: the descriptor must stay this
// connection's until the message is written or dropped. Were it closed at once, a connection
// opened meanwhile would be given the same number and the late message written to it.
TEST_F(LobbyTest, WhatIsQueuedForAClosedChannelNeverReachesAConnectionOpenedAfter) {
  struct Case {
    const char* what;
    std::function<int()> queueAndClose;  // the socket the message waits for
  };
  const Case cases[] = {
      {"the control connection of a removed server",
       [&] {
         ServerRef server = Connect("lobby.example", 7000, "racer", 10);
         const int socket = server->tcpSocket;
         // Read from the server rather than written as 0, because ids keep growing through the
         // cases of this one test: the first case uses 0 and its marker 1, so the next lobby
         // server is 2.
         const int32_t id = server->serverId;
         EXPECT_EQ(gServers->SetCommChannelFlags(id, 0, 0x2), TQN_OK);
         // The test's own handle has to go first, or it would be what keeps the socket open
         // instead of the queued message.
         server.Reset();
         EXPECT_TRUE(gServers->RemoveServer(id));
         return socket;
       }},
      {"a UDP channel closed",
       [&] {
         ServerRef server = Connect("lobby.example", 7000, "racer", 10);
         int udp[2];
         EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, udp), 0);
         peers_.push_back(udp[1]);
         ChannelRef channel = OpenChannel(server, 6);
         channel->protocolKind = TQN_PROTOCOL_UDP;
         channel->socket = udp[0];
         channel->ownsSocket = 1;
         EXPECT_EQ(gLobbyInterface->TQNSendMessage(server->serverId, 6, 128, nullptr, 0, "late", 4), TQN_OK);
         // Released before the close, so that from here on only the queued message can hold the
         // channel and its socket.
         channel.Reset();
         EXPECT_EQ(gServers->CloseCommChannel(server->serverId, 6), TQN_OK);
         return udp[0];
       }},
      {"a UDP channel let go of before it was listed (its probe unanswered)",
       [&] {
         ServerRef server = Connect("lobby.example", 7000, "racer", 10);
         int udp[2];
         EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, udp), 0);
         peers_.push_back(udp[1]);
         // This channel is built by hand and never added to the server's list, so there is no
         // removal to close it: its life hangs on handles alone.
         TQNArg_AddCommChannel add{};
         add.serverId = server->serverId;
         add.protocolKind = TQN_PROTOCOL_UDP;
         ChannelRef channel(new cChannelHandle(new cCommChannel(add)));
         channel->socket = udp[0];
         channel->ownsSocket = 1;
         // The queued message takes its own handle to the channel. The local one goes when this
         // function returns, leaving the message as the only holder.
         EnqueueControlMessage(MsgPack::MakeEmptyMessage(TQN_HEARTBEAT_REQUEST), -1, channel, TQN_PROTOCOL_UDP,
                               server, 1);
         return udp[0];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The Sender is held so that the message is certain to be waiting still when its channel
    // closes and the new connection opens.
    HoldSender(true);
    int pair[2];  // made first, so that making it takes no number the closing frees
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int socket = c.queueAndClose();
    // Checked before anything else is opened, since a descriptor opened in between could take a
    // freed number and make it look open.
    EXPECT_TRUE(Open(socket)) << "closed with a message still queued for it";
    // The new connection moves to the lowest free descriptor from that number on: the very
    // number, had it been closed.
    const int later = ::fcntl(pair[0], F_DUPFD_CLOEXEC, socket);
    ::close(pair[0]);
    peers_.push_back(later);
    peers_.push_back(pair[1]);
    // A game message queued behind: once it arrives, everything queued before it was written or
    // dropped (one Sender, priority items first, the send queue in order).
    ServerRef marker = Connect("marker.example", 7001, "racer", 11);
    // Connect leaves the far end of its connection last in peers_, so it must be read before
    // anything else is added there.
    const int markerPeer = peers_.back();
    ASSERT_EQ(gLobbyInterface->TQNSendMessage(marker->serverId, 0, 128, nullptr, 0, "m", 1), TQN_OK);
    HoldSender(false);
    // Waiting on the marker's far end replaces a sleep: when its byte is readable, the late
    // message has already been dealt with. The limit of 10000 ms turns a stuck Sender into a
    // failure instead of a hang.
    pollfd wait{markerPeer, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10000), 1) << "the Sender never got to the marker";

    uint8_t byte;
    // With MSG_DONTWAIT an empty socket gives -1 at once. A return of 1 would mean that the late
    // message had been written to this connection.
    EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), -1) << "the late message reached the new connection";
    // The marker's connection was made while this number was still held and so could not have
    // taken it. If it is open now, the channel was kept after its last message.
    EXPECT_FALSE(Open(socket)) << "the socket outlived its last message";
    EXPECT_TRUE(gServers->RemoveServer(marker->serverId));
  }
}

// The local record and the message follow different rules: the record keeps only what the channel
// is allowed, while the message carries the flags exactly as the caller gave them.
TEST_F(LobbyTest, ChannelFlagsUpdateTheRecordAndAreSentAsGiven) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  ChannelRef conditional = OpenChannel(server, 5, 0);
  ChannelRef granted = OpenChannel(server, 6, 1);

  // The last argument of OpenChannel was 0 here, so 0x20 is refused, but the rest of the word
  // still takes effect: 0x22 without 0x20 leaves 0x2. The granted channel below keeps its 0x20.
  EXPECT_EQ(gServers->SetCommChannelFlags(0, 5, 0x20 | 0x2), TQN_ACCESS_DENIED);
  EXPECT_EQ(conditional->flagWord, 0x2u);
  EXPECT_EQ(gServers->SetCommChannelFlags(0, 6, 0x20), TQN_OK);
  EXPECT_EQ(granted->flagWord, 0x20u);

  struct Case {
    uint32_t flags;
    uint16_t mode;
    uint16_t dropBacklog;
  };
  // Modes from the highest of 1, 2 and 4; 0x8000 wins over 0x4000; a flag left out keeps its value.
  const Case cases[] = {{0x1 | 0x4, 4, 0}, {0x1, 1, 0}, {0x3, 2, 0}, {0x4000, 2, 1}, {0x10, 2, 1}, {0x4000 | 0x8000, 2, 0}};
  // The rows run in order on one channel and build on each other. After 0x3 has set mode 2, 0x4000
  // names no mode and leaves it at 2 while setting dropBacklog; 0x10 names neither and leaves both
  // as they are. flagWord has no such memory and is replaced by each call.
  for (const Case& c : cases) {
    EXPECT_EQ(gServers->SetCommChannelFlags(0, 5, c.flags), TQN_OK);
    EXPECT_EQ(conditional->modeWord, c.mode) << c.flags;
    EXPECT_EQ(conditional->dropBacklog, c.dropBacklog) << c.flags;
    EXPECT_EQ(conditional->flagWord, c.flags);
  }

  auto sent = TakeQueuedItems();
  // The refused call was queued as well: two calls before the table, then one for each row. In the
  // first message 1, 13 is 269 (256 + 13) and 0, 12 is its size in bytes; the channel 5 and the
  // flags 0x22 follow, with the denied 0x20 still in them.
  ASSERT_EQ(sent.size(), 2 + std::size(cases));
  // 269 {commId, flags as asked}, on the control channel.
  EXPECT_EQ(sent[0]->message, (std::vector<uint8_t>{1, 13, 0, 12, 0, 0, 0, 5, 0, 0, 0, 0x22}));
  EXPECT_EQ(sent[0]->commId, 0);
  EXPECT_EQ(gServers->SetCommChannelFlags(0, 7, 1), TQN_NOT_CONNECTED);
  EXPECT_TRUE(Logged("   SetCommChannelFlags Failed channel doesn't exist"));
}

TEST_F(LobbyTest, ChannelRateFlagSetsTheRateThroughTheInterface) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  OpenChannel(server, 5);
  EXPECT_EQ(gServers->SetCommChannelFlags(0, 5, 0x2000 | 0x400), TQN_OK);
  // The log line is the evidence here, because a channel from OpenChannel already has the rate 250
  // and the field would look the same without the call.
  EXPECT_TRUE(Logged("In TQNSetCommChannelRate (0,5) rate: 250"));
}

TEST_F(LobbyTest, ChannelDataGoesOutAs275WithTheLocalKindAndMode) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  ChannelRef channel = OpenChannel(server, 5);
  channel->protocolKind = TQN_PROTOCOL_UDP;
  channel->modeWord = 4;
  TQN_ChannelInfo info{};
  info.commId = 5;
  std::strcpy(info.name, "Main Street");
  // Sixteen characters and the NUL: all 17 bytes are copied.
  std::memcpy(info.text, "sixteen letters!", 17);
  info.valueD = 0x01020304;
  info.rate = 500;
  info.data[0] = 0xAB;
  info.data[255] = 0xCD;
  info.protocolKind = 99;  // not the game's to change
  info.modeWord = 9;
  ASSERT_EQ(gServers->Comm_SetChannelData(0, &info), TQN_OK);

  // Zeroed first, so that a field not set below must also go out as zero.
  TQNChannelRecord expected{};
  expected.id = 5;
  std::strcpy(expected.name, "Main Street");
  std::memcpy(expected.password, "sixteen letters!", 17);
  expected.value144 = 0x01020304;
  expected.value148 = 500;
  expected.data[0] = 0xAB;
  expected.data[255] = 0xCD;
  // Kind and mode come from the channel's own record, UDP and 4, and not from the 99 and 9 that
  // the caller put into info.
  expected.value84 = TQN_PROTOCOL_UDP;
  expected.value102 = 4;
  auto sent = TakeQueuedItems();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->message, MsgPack().Compress(275, &expected));
  // The message number stands in the first two bytes, high byte first.
  EXPECT_EQ(tqn::GetBE16(sent[0]->message.data()), 275);
  // The local record is not changed.
  EXPECT_STREQ(channel->name, "room");
  EXPECT_EQ(channel->rate, 250);

  info.commId = 6;
  EXPECT_EQ(gServers->Comm_SetChannelData(0, &info), TQN_NOT_CONNECTED);
  EXPECT_TRUE(Logged("ERR: Comm_SetChannelData() TQN_NOT_CONNECTED to channel 6"));
}

// Channel 0 is the control connection, and the others cannot outlive it. Each of the others is
// announced with the own user id and its channel id; channel 0 gives no such notice but ends the
// sequence with TQN_SERVER_DISCONNECTED.
TEST_F(LobbyTest, RemovingTheControlChannelRemovesEveryChannel) {
  TQN_ServerData callbacks = recorder_.Callbacks();
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, nullptr, &callbacks);
  OpenChannel(server, 9);
  OpenChannel(server, 5);
  // Connect lists the control channel itself, which makes three with 9 and 5.
  ASSERT_EQ(server->channels->Count(), 3);
  EXPECT_TRUE(server->channels->RemoveChannel(0));
  EXPECT_EQ(server->channels->Count(), 0);
  ASSERT_EQ(recorder_.events.size(), 3u);
  EXPECT_EQ(recorder_.events[0].code, TQN_USER_LEFT_CHANNEL);
  // Channel 5 is told before 9 although 9 was opened first.
  EXPECT_EQ(recorder_.events[0].words, (std::vector<int32_t>{10, 5}));
  EXPECT_EQ(recorder_.events[1].code, TQN_USER_LEFT_CHANNEL);
  EXPECT_EQ(recorder_.events[1].words, (std::vector<int32_t>{10, 9}));
  EXPECT_EQ(recorder_.events[2].code, TQN_SERVER_DISCONNECTED);
  EXPECT_EQ(recorder_.events[2].words, (std::vector<int32_t>{0}));
  for (const auto& e : recorder_.events) {
    EXPECT_EQ(e.server, 0);
    EXPECT_EQ(e.user, reinterpret_cast<intptr_t>(&recorder_));
  }
  EXPECT_TRUE(Logged("  Removing Comm (0,9)"));
  EXPECT_TRUE(Logged("Calling Callback TQN_SERVER_DISCONNECTED"));
}

TEST_F(LobbyTest, RemovingAChannelTwiceReportsTheSecond) {
  TQN_ServerData callbacks = recorder_.Callbacks();
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, nullptr, &callbacks);
  ChannelRef channel = OpenChannel(server, 5);
  EXPECT_TRUE(server->channels->RemoveChannel(5));
  // The record is marked as closing, so whoever still holds a handle can see that it is no longer
  // listed.
  EXPECT_EQ(channel->closing, 1);
  EXPECT_FALSE(Logged("  Remove comm 5, not in list"));
  EXPECT_FALSE(server->channels->RemoveChannel(5));
  EXPECT_TRUE(Logged("  Remove comm 5, not in list\n"));
  // Only the removal that found the channel gives a notice; the second adds none.
  EXPECT_EQ(recorder_.events.size(), 1u);
  // The record outlives its listing while a handle holds it.
  EXPECT_FALSE(Logged("Deleted Comm 5"));
  channel.Reset();
  EXPECT_TRUE(Logged("Deleted Comm 5"));
}

// The game's answer to a channel's notice may open another channel (or close one) from a thread
// of its own and wait for it: the notice must come without the list's lock held.
struct ReopenOnNotice {
  ServerRef server;
  std::function<void()> open;  // opens channel 20
  // Only the first notice opens a channel. If each did, removing all channels would keep adding
  // new ones.
  std::atomic<int> notices{0};
  std::atomic<bool> stalled{false};
  std::vector<std::thread> openers;  // joined by the test once the removal has returned
  // Counts the threads that have got through the list's lock, which is what Command waits to see
  // rise.
  std::atomic<int> opened{0};
  static void Command(int32_t, int32_t code, const void*, int32_t, intptr_t user) {
    auto* self = reinterpret_cast<ReopenOnNotice*>(user);
    if (code != TQN_USER_LEFT_CHANNEL) return;
    const bool first = self->notices++ == 0;
    // Read before the thread starts; read afterwards, it could already include that thread's
    // increment and the wait would never end early.
    const int before = self->opened.load();
    self->openers.emplace_back([self, first] {
      if (first) self->open();
      // Looking for a channel needs the list's lock, so every notice tests whether the lock is
      // free, including those that open nothing. As 99 is not listed, no further notice comes of
      // it.
      self->server->channels->RemoveChannel(99);  // not listed: only looked for
      ++self->opened;
    });
    // Bounded, so that a deadlock fails the test rather than hang it; the opener that waits for
    // the lock is joined after the removal lets it go.
    if (!testsupport::WaitUntil([&] { return self->opened.load() > before; }, 5)) self->stalled = true;
  }
  // Call this only after the removal has returned, when a blocked opener can get on. Clearing the
  // list lets the next round start empty, since a thread cannot be joined twice.
  void Join() {
    for (std::thread& t : openers) t.join();
    openers.clear();
  }
};

TEST_F(LobbyTest, ANoticeMayOpenAChannelFromAnotherThread) {
  ReopenOnNotice game;
  // The address of game travels as the callbacks' user value and is cast back in Command, so game
  // must outlive every notice.
  const TQN_ServerData callbacks{nullptr, 0, &ReopenOnNotice::Command, reinterpret_cast<intptr_t>(&game)};
  game.server = Connect("lobby.example", 7000, "racer", 10, nullptr, &callbacks);
  game.open = [&] { OpenChannel(game.server, 20); };
  OpenChannel(game.server, 5);
  // The first notice: its thread opens channel 20 while this removal is still under way.
  EXPECT_TRUE(game.server->channels->RemoveChannel(5));
  game.Join();
  EXPECT_FALSE(game.stalled.load()) << "the notice came under the channel list's lock";
  EXPECT_TRUE(game.server->channels->Contains(20));
  // Every channel going at once, the one the notice opened among them.
  OpenChannel(game.server, 6);
  EXPECT_TRUE(game.server->channels->RemoveChannel(0));
  game.Join();
  EXPECT_FALSE(game.stalled.load());
  // One notice for channel 5, then one each for 6 and 20. The control channel reports a disconnect
  // instead, which Command ignores.
  EXPECT_EQ(game.notices.load(), 3);
  EXPECT_EQ(game.server->channels->Count(), 0);
  EXPECT_TRUE(Logged("Calling Callback TQN_SERVER_DISCONNECTED"));
  game.server.Reset();
}

// A second channel with a listed id does not displace the first, so handles and lookups keep
// meaning the same record. The list also refuses an empty handle.
TEST_F(LobbyTest, AddingAListedChannelKeepsTheFirst) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  ChannelRef first = OpenChannel(server, 5);
  ChannelRef second = OpenChannel(server, 5);
  ChannelRef found;
  ASSERT_TRUE(server->channels->Find(5, found));
  EXPECT_EQ(found.get(), first.get());
  EXPECT_FALSE(server->channels->AddChannel(ChannelRef()));
}

TEST_F(LobbyTest, OnlyChannelsOwningTheirSocketCloseIt) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  const int tcp = server->tcpSocket;
  ChannelRef tcpChannel = OpenChannel(server, 5);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  peers_.push_back(pair[1]);
  ChannelRef udpChannel = OpenChannel(server, 6);
  // The channel now has a descriptor of its own, and ownsSocket makes its destructor close it.
  // Channel 5 is left without this and must not close the connection it shares with the server.
  udpChannel->socket = pair[0];
  udpChannel->ownsSocket = 1;

  server->channels->RemoveChannel(5);
  // Removal only unlists the channel. Releasing the last handle runs the destructor, so the socket
  // checks mean something only after this.
  tcpChannel.Reset();
  EXPECT_TRUE(Open(tcp));
  EXPECT_FALSE(Logged("Closing socket for Comm 5"));

  server->channels->RemoveChannel(6);
  udpChannel.Reset();
  EXPECT_FALSE(Open(pair[0]));
  EXPECT_TRUE(Logged("Closing socket for Comm 6"));

  // The connection belongs to channel 0, so it closes when the server goes: the test's handle
  // first, then the table's.
  server.Reset();
  gServers->RemoveServer(0);
  EXPECT_FALSE(Open(tcp));
  EXPECT_TRUE(Logged("Closing socket for Comm 0"));
}

TEST_F(LobbyTest, AChannelTakesTheAddRecordAndFillsItsWireImage) {
  TQNArg_AddCommChannel add{};
  add.serverId = 3;
  add.protocolKind = TQN_PROTOCOL_UDP;
  add.commId = 12;
  // The word is 0x4024 in all. The constructor takes mode 4 from it and stores the other two as
  // the masked bits themselves, 0x20 and 0x4000, where SetCommChannelFlags writes 1 for
  // dropBacklog.
  add.flags = 0x4 | 0x20 | 0x4000;
  // One character more than the channel's name keeps, so the last one is cut and 30 remain.
  std::strcpy(add.name, "a name of thirty-one characters");
  std::memcpy(add.channelValues, "0123456789abcdef", 16);
  // Wider than a byte on purpose: only the low 0xFF is kept, directly after the 16 bytes of
  // channelValues. In the same way extraValue 0x12345678 is cut to its low half, 0x5678.
  add.channelByte = 0x1FF;
  add.channelValue = 77;
  add.rate = 300;
  add.data[10] = 1;
  add.extraValue = 0x12345678;
  cCommChannel c(add);
  EXPECT_EQ(c.modeWord, 4);
  EXPECT_EQ(c.flag20, 0x20);
  EXPECT_EQ(c.dropBacklog, 0x4000);
  EXPECT_EQ(c.flagWord, 0x4024u);
  EXPECT_EQ(std::string(c.name), std::string("a name of thirty-one characters").substr(0, 30));
  EXPECT_EQ(c.valueC, 0x5678);
  EXPECT_EQ(c.text[16], 0xFF);

  c.callerValue1 = 111;
  c.callerValue2 = 222;
  c.socket = 42;
  c.port = 9000;
  c.ownUserId = 10;
  // Copies the current fields into the record, so it has to run after the assignments above; later
  // changes would not show in it.
  c.FillChannelRecord();
  // Read by byte offset rather than by field, so that a moved or resized field fails here even if
  // both sides of the program still agree on its name.
  const auto* r = reinterpret_cast<const uint8_t*>(&c.record);
  auto u32 = [&](size_t at) { return tqn::LoadU32(r + at); };
  // Puts the low byte first: the bytes 0x78, 0x56 read as 0x5678.
  auto u16 = [&](size_t at) { return uint16_t(r[at] | r[at + 1] << 8); };
  EXPECT_EQ(u32(0), 12u);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 4), c.name);
  EXPECT_EQ(u32(36), 111u);
  EXPECT_EQ(u32(40), 222u);
  EXPECT_EQ(u32(44), 42u);
  EXPECT_EQ(u32(80), 9000u);
  EXPECT_EQ(u32(84), uint32_t(TQN_PROTOCOL_UDP));
  EXPECT_EQ(u32(88), 10u);
  EXPECT_EQ(u16(96), 1);  // granted
  EXPECT_EQ(u16(98), 0x20);
  EXPECT_EQ(u16(102), 4);
  EXPECT_EQ(std::memcmp(r + 116, "0123456789abcdef\xFF", 17), 0);
  EXPECT_EQ(u16(134), 0x4000);
  EXPECT_EQ(r[136], 1);
  EXPECT_EQ(u16(140), 0x5678);
  EXPECT_EQ(u32(144), 77u);
  EXPECT_EQ(u32(148), 300u);
  // This is data[10], so data begins at offset 160.
  EXPECT_EQ(r[170], 1);
  EXPECT_EQ(u32(416), 0x4024u);
}

// Adding a listed id replaces the old record and moves it to the end: 10, 12, 13 becomes 10, 13,
// 12. A position in the list is therefore no lasting name for a user; the id is.
TEST_F(LobbyTest, AUserIsListedOnceAndReplacedAtTheEnd) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  cUserList& users = *server->users;
  TQNUserRecord a = User(12, "old", 1), b = User(13, "other", 2), c = User(12, "new", 3);
  users.AddUser(&a);
  users.AddUser(&b);
  users.AddUser(&c);
  EXPECT_EQ(users.UserCount(), 3);  // the own record, 13 and 12
  TQNUserRecord out[3];
  // Goes in as the room in out and comes back as the number of records copied.
  int32_t count = 3;
  users.CopyUsers(count, out);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(out[0].userId, 10u);
  EXPECT_EQ(out[1].userId, 13u);
  EXPECT_EQ(out[2].userId, 12u);
  EXPECT_STREQ(out[2].name, "new");
  EXPECT_EQ(out[2].userData[0], 3);
  EXPECT_EQ(users.AddUser(nullptr), TQN_BAD_PARAM);
  EXPECT_TRUE(Logged("NULL UserData\n"));
  EXPECT_EQ(users.UserCount(), 3);
}

TEST_F(LobbyTest, CopyUsersStopsAtTheCapacity) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  TQNUserRecord a = User(12, "a", 1), b = User(13, "b", 2);
  server->users->AddUser(&a);
  server->users->AddUser(&b);
  struct Case {
    int32_t capacity;
    int32_t copied;
  };
  // The list holds three records, so room for 1 gives 1, room for 3 gives 3, and room for 5 still
  // gives 3.
  for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{5, 3}}) {
    // Guard records around the room the caller gives.
    std::vector<TQNUserRecord> out(size_t(c.capacity) + 1, User(99, "guard", 9));
    int32_t count = c.capacity;
    ASSERT_EQ(gServers->GetUsersOnServer(0, &count, out.data()), TQN_OK);
    EXPECT_EQ(count, c.copied);
    EXPECT_EQ(out[0].userId, 10u);
    // The one record past the stated room must still be the guard: nothing was written beyond the
    // capacity.
    EXPECT_EQ(out[size_t(c.capacity)].userId, 99u);
  }
  // No room at all is a bad argument, not a request answered with a count of zero.
  int32_t zero = 0;
  TQNUserRecord one;
  EXPECT_EQ(gServers->GetUsersOnServer(0, &zero, &one), TQN_PARAMETER_2_INVALID);
  int32_t two = 2;
  EXPECT_EQ(gServers->GetUsersOnServer(0, &two, nullptr), TQN_PARAMETER_3_INVALID);
}

// Replacing a user must look like a single step to other threads. Were the old record dropped and
// the new one added separately, a search in between would miss user 12.
TEST_F(LobbyTest, UserListsHoldUnderConcurrentReplacement) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  TQNUserRecord first = User(12, "flip", 0);
  server->users->AddUser(&first);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The counter wraps from 255 to 0, which does no harm: it only makes successive records
    // differ.
    for (uint8_t i = 0; !stop; ++i) {
      TQNUserRecord u = User(12, "flip", i);
      server->users->AddUser(&u);
    }
  });
  // A replaced user is never missing.
  for (int i = 0; i < 20000; ++i) {
    TQNUserRecord out;
    ASSERT_TRUE(server->users->FindUser(12, out));
  }
  stop = true;
  writer.join();
  // The own record and one for user 12: the many replacements left no duplicates.
  EXPECT_EQ(server->users->UserCount(), 2);
}

TEST_F(LobbyTest, CallbacksAreCalledWithTheServerIdFirstAndUserDataLast) {
  TQN_ServerData callbacks = recorder_.Callbacks();
  ServerRef server = Connect("lobby.example", 7000, "racer", 10, nullptr, &callbacks);
  const int32_t record[2] = {4, 5};
  server->DeliverCommand(529, record, sizeof record);
  server->DeliverGameMessage(5, 12, 137, "abc", 3);
  ASSERT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.events[0].code, 529);
  EXPECT_EQ(recorder_.events[0].words, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(recorder_.gameMessages, 1);

  TQN_ServerData copy{};
  server->GetCallbacks(&copy);
  EXPECT_EQ(copy.serverCommand, callbacks.serverCommand);
  // A null argument takes the callbacks away. Deliveries after it must be dropped quietly, which
  // the unchanged counts at the end show.
  server->SetCallbacks(nullptr);
  server->DeliverCommand(529, record, sizeof record);
  server->DeliverGameMessage(5, 12, 137, "abc", 3);
  // The channel list's copy went too: removing a channel tells nobody.
  OpenChannel(server, 5);
  server->channels->RemoveChannel(5);
  EXPECT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.gameMessages, 1);
}

TEST_F(LobbyTest, ARecordWithoutArgumentIsRefused) {
  // A constructor has no result code to return, so it refuses by throwing and no half-made server
  // comes to exist.
  EXPECT_THROW(cServerData(nullptr, -1), std::invalid_argument);
}

// A host or name that fills its field without a NUL is taken to the field's end, no further.
TEST_F(LobbyTest, FullFieldsOfTheArgumentAreBounded) {
  auto arg = std::make_unique<TQNArg_ConnectToServer>();
  // Every byte is filled, the last one too, so the field has no NUL to stop at.
  std::memset(arg->host, 'h', sizeof arg->host);
  std::memset(arg->loginName, 'n', sizeof arg->loginName);
  // No byte of this port is zero, so it could not end a string that ran on into it.
  arg->port = 0x01010101;
  ServerRef server = gServers->AddServer(new cServerData(arg.get(), -1));
  EXPECT_EQ(std::string(server->host), std::string(64, 'h'));
  // The login name is cut to 31 characters, leaving room for the NUL that this comparison relies
  // on.
  EXPECT_EQ(std::string(server->own.name), std::string(31, 'n'));
}

}  // namespace
