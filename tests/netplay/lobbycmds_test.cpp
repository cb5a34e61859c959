// Game messages as TQNSendMessage queues them, and ProcessCommands on records made by hand. The
// Sender is held, so what is queued stays for the test to read.
#include "lobby_fixture.h"
#include "netplay/bytes.h"
#include "netplay/lobbycmds.h"
#include "netplay/lobbyqueue.h"

namespace lobbytest {
namespace {

TEST_F(LobbyTest, GameMessageLimitsAndWireTypes) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  // One byte more than the limit, so that the refused call below still points at memory the test
  // owns.
  std::vector<uint8_t> data(1001, 'd');
  EXPECT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, data.data(), 1000), TQN_OK);
  EXPECT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, data.data(), 1001), TQN_BAD_PARAM);
  EXPECT_EQ(gLobbyInterface->TQNSendMessage(3, 0, 128, nullptr, 0, data.data(), 1), TQN_NOT_CONNECTED);
  EXPECT_EQ(gLobbyInterface->TQNSendMessage(0, 4, 128, nullptr, 0, data.data(), 1), TQN_BAD_COMM_CHANNEL);
  EXPECT_TRUE(Logged("_Lob ERR: Can't send message, Server 3 doesn't exist"));
  EXPECT_TRUE(Logged("_Lob ERR: Can't send message, Comm 4 doesn't exist on Server 0"));
  auto queued = TakeQueuedItems();
  ASSERT_EQ(queued.size(), 1u);
  // A 12-byte header (opcode, length, channel id, sender) and the 1000 bytes of data. The three
  // refused calls left nothing in the queue.
  EXPECT_EQ(queued[0]->message.size(), 1012u);

  struct Case {
    int32_t type;
    uint16_t plain, logged;
  };
  // The plain opcode is 137 + 2 * (type - 128) and the logged one is the next number: type 133
  // gives 137 + 10 = 147, and 148. Zeros mark a type that must be refused.
  const Case cases[] = {{128, 137, 138}, {129, 139, 140}, {130, 141, 142}, {133, 147, 148},
                        {134, 149, 150}, {135, 151, 152}, {100, 0, 0}};
  // 42 is the character code of an asterisk, which the log line checked at the end depends on.
  const int32_t to[1] = {42};
  for (const Case& c : cases) {
    const bool refused = c.plain == 0;  // below 128: no game message the packer knows
    EXPECT_EQ(gLobbyInterface->TQNSendMessage(0, 0, c.type, to, 1, "xy", 2), refused ? int32_t(TQN_BAD_PARAM) : int32_t(TQN_OK));
    EXPECT_EQ(gLobbyInterface->TQNSendLoggedMessage(0, 0, c.type, to, 1, "xy", 2), refused ? int32_t(TQN_BAD_PARAM) : int32_t(TQN_OK));
    // Taking the items empties the queue for the next type. The plain message was sent first, so
    // it is item 0 and the logged one item 1.
    queued = TakeQueuedItems();
    ASSERT_EQ(queued.size(), refused ? 0u : 2u) << c.type;
    if (refused) continue;
    EXPECT_EQ(tqn::GetBE16(queued[0]->message.data()), c.plain);
    EXPECT_EQ(tqn::GetBE16(queued[1]->message.data()), c.logged);
  }
  EXPECT_TRUE(Logged("_Lob Sending a Logged Message, Type: 129"));
  // The logged body as text, its unprintable bytes shown as dots.
  EXPECT_TRUE(Logged("_Lob Sending Game msg from: 10 Len: 6  Msg: *...xy"));
}

TEST_F(LobbyTest, CountedMessagesCarryTheRecipients) {
  Connect("lobby.example", 7000, "racer", 10);
  const int32_t to[3] = {7, 8, 9};
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 131, to, 3, "0123456789", 10), TQN_OK);
  auto queued = TakeQueuedItems();
  ASSERT_EQ(queued.size(), 1u);
  const std::vector<uint8_t>& m = queued[0]->message;
  // After the 12-byte header come the count (4 bytes), three ids (12) and the text (10), 26 in
  // all. The ids therefore start at 16, the third is at 24 and the text at 28.
  ASSERT_EQ(m.size(), 12u + 26u);
  EXPECT_EQ(tqn::GetBE16(m.data()), 143);
  EXPECT_EQ(tqn::GetBE32(m.data() + 12), 3u);
  EXPECT_EQ(tqn::GetBE32(m.data() + 16), 7u);
  EXPECT_EQ(tqn::GetBE32(m.data() + 24), 9u);
  EXPECT_EQ(std::string(m.begin() + 28, m.end()), "0123456789");
  // Missing recipients are refused, not read.
  EXPECT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 131, nullptr, 3, "x", 1), TQN_BAD_PARAM);
  // Type 133 needs a recipient even when the count says 0, whereas type 128 is accepted without
  // one.
  EXPECT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 133, nullptr, 0, "x", 1), TQN_BAD_PARAM);
  EXPECT_TRUE(TakeQueuedItems().empty());
}

TEST_F(LobbyTest, ADropBacklogChannelKeepsOnlyItsNewestMessage) {
  ServerRef server = Connect("lobby.example", 7000, "racer", 10);
  ChannelRef channel = OpenChannel(server, 5);
  channel->dropBacklog = 1;
  // Each send removes the message still waiting on the channel: "2" drops "1" and "3" drops "2".
  // The held Sender matters here, as a message already sent could not be dropped.
  for (const char* text : {"1", "2", "3"}) ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 5, 128, nullptr, 0, text, 1), TQN_OK);
  // Channel 0 has no such flag set, and its message must neither be dropped nor push out the one
  // on channel 5.
  ASSERT_EQ(gLobbyInterface->TQNSendMessage(0, 0, 128, nullptr, 0, "other", 5), TQN_OK);
  auto queued = TakeQueuedItems();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]->message.back(), '3');
  EXPECT_EQ(queued[1]->commId, 0);
  const std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("Deleted backlogged msg on (0,5)"); at != std::string::npos;
       at = log.find("Deleted backlogged msg on (0,5)", at + 1))
    ++lines;
  // Three messages went in and one stayed, so two deletions are logged.
  EXPECT_EQ(lines, 2u);
}

// A command record as the decoder makes it, in host order.
template <class... Words>
std::vector<uint8_t> Record(Words... words) {
  std::vector<uint8_t> r;
  // The casts let signed and unsigned arguments mix in one list. At least one word is needed,
  // because an empty list has no type to loop over; a test that wants an empty record passes {}
  // instead.
  for (uint32_t w : {uint32_t(words)...}) {
    const size_t at = r.size();
    r.resize(at + 4);
    std::memcpy(r.data() + at, &w, 4);
  }
  return r;
}

// Adds one user record to the end of a list; fields other than the id and name stay zero. The name
// must fit its field with the terminator, as strcpy does not check. The caller sets the count word
// in the list's header itself.
void AppendUser(std::vector<uint8_t>& r, uint32_t id, const char* name) {
  TQNUserRecord u{};
  u.userId = id;
  std::strcpy(u.name, name);
  const size_t at = r.size();
  r.resize(at + sizeof u);
  std::memcpy(r.data() + at, &u, sizeof u);
}

// Calls ProcessCommands directly on the test's thread, for a listed server whose callbacks go to
// the recorder. Members of a derived class are destroyed before those of its base, so server_
// gives up its reference while recorder_, which the callbacks point to, still exists.
class Commands : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    TQN_ServerData callbacks = recorder_.Callbacks();
    server_ = Connect("lobby.example", 7000, "racer", 10, nullptr, &callbacks);
  }
  // The record is taken by value, so what ProcessCommands writes into it is lost to the caller. A
  // test that checks such changes has to call ProcessCommands itself.
  void Run(uint16_t opcode, std::vector<uint8_t> record) {
    ProcessCommands(opcode, record.data(), int32_t(record.size()), server_.get());
  }
  // Hands back a copy made under the lock, so the test can look through it while further callbacks
  // arrive.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(recorder_.lock);
    return recorder_.events;
  }
  int32_t Users() { return server_->users->UserCount(); }
  ServerRef server_;
};

TEST_F(Commands, UserListsReplaceAddAndRemove) {
  // The first word is the channel id and the second the number of users that follow.
  std::vector<uint8_t> list = Record(0, 2);
  AppendUser(list, 20, "a");
  AppendUser(list, 21, "b");
  Run(TQN_USER_LIST, list);
  EXPECT_EQ(Users(), 2);  // the own record went with the clearing
  // A list for channel 7 leaves the server's users alone, though it is empty; the same empty list
  // for channel 0 clears them.
  Run(TQN_USER_LIST, Record(7, 0));
  EXPECT_EQ(Users(), 2);
  Run(TQN_USER_LIST, Record(0, 0));
  EXPECT_EQ(Users(), 0);

  std::vector<uint8_t> more = Record(0, 1);
  AppendUser(more, 30, "c");
  Run(TQN_INC_MINI_USER_LIST, list);
  Run(TQN_INC_MINI_USER_LIST, more);
  EXPECT_EQ(Users(), 3);
  // The count comes first, then the ids. 99 is not listed and is passed over, so of 20, 21 and 30
  // only 21 remains.
  Run(TQN_DEC_MINI_USER_LIST, Record(3, 20, 99, 30));
  EXPECT_EQ(Users(), 1);
  TQNUserRecord out{};
  EXPECT_TRUE(server_->users->FindUser(21, out));
  EXPECT_EQ(Events().size(), 6u);  // every one reached the game
  EXPECT_TRUE(Logged("TQN_USER_LIST commId=7"));
  EXPECT_TRUE(Logged("TQN_DEC_MINI_USER_LIST count=3"));
}

TEST_F(Commands, ChannelUpdateConvertsAndUpdatesOnlyOpenChannels) {
  ChannelRef channel = OpenChannel(server_, 5);
  TQNChannelRecord p{};
  // Channel 9 is not open here, so the first update must reach the game without touching channel
  // 5.
  p.id = 9;
  std::strcpy(p.name, "New Name");
  p.value84 = 44;
  p.value148 = 500;
  p.value102 = 4;
  p.data[0] = 0xEE;
  std::vector<uint8_t> record(sizeof p);
  std::memcpy(record.data(), &p, sizeof p);

  struct Seen {
    int32_t length = 0;
    TQN_ChannelInfo info{};
  };
  // Static, because a callback given as a plain function pointer can capture nothing, and because
  // the release in TearDown still calls it after the test body has returned.
  static Seen seen;
  TQN_ServerData callbacks{nullptr, 0,
                           [](int32_t, int32_t, const void* r, int32_t length, intptr_t) {
                             // Only the channel notices: the log-off at the end also says a
                             // channel was left, with an 8-byte record.
                             if (length < static_cast<int32_t>(sizeof seen.info)) return;
                             seen.length = length;
                             std::memcpy(&seen.info, r, sizeof seen.info);
                           },
                           0};
  server_->SetCallbacks(&callbacks);
  Run(TQN_CHANNEL_UPDATE, record);
  EXPECT_EQ(seen.length, 348);
  // The game is told about a channel that is not open as well, with known at 0. Seen is read right
  // after Run, so the callback has to be made before ProcessCommands returns.
  EXPECT_EQ(seen.info.known, 0);
  EXPECT_EQ(seen.info.rate, 500);
  EXPECT_STREQ(channel->name, "room");

  p.id = 5;
  std::memcpy(record.data(), &p, sizeof p);
  Run(TQN_CHANNEL_UPDATE, record);
  EXPECT_EQ(seen.info.known, 1);
  EXPECT_EQ(seen.info.modeWord, 4);
  EXPECT_STREQ(channel->name, "New Name");
  // value148 replaces the rate of 250 that OpenChannel set, and value84 becomes the protocol kind.
  EXPECT_EQ(channel->rate, 500);
  EXPECT_EQ(channel->protocolKind, 44);
  EXPECT_EQ(channel->data[0], 0xEE);
  EXPECT_EQ(channel->modeWord, 2);  // the mode word stays the channel's own
}

TEST_F(Commands, GrantsGoToAWaitingChannelAddOnly) {
  // No channel add is waiting yet, so the grant is logged as an error and not stored, but the game
  // still hears of it.
  Run(TQN_CHANNEL_GRANTED, Record(5, 7000));
  EXPECT_TRUE(Logged("ERROR: Received a channel Grant/Deny when the server wasn't expecting it\n"));
  EXPECT_EQ(server_->pendingCommAdd.arrived, 0);
  EXPECT_TRUE(server_->pendingCommAdd.msg.empty());
  ASSERT_EQ(Events().size(), 1u);

  server_->pendingCommAdd.inProgress = 1;
  Run(TQN_CHANNEL_CONDITIONAL, Record(5, 7000));
  EXPECT_EQ(server_->pendingCommAdd.arrived, 1);
  // The grant is kept in wire form, rebuilt from the host-order record with the high byte first:
  // opcode 533 (2, 21), length 12, channel 5 and port 7000, which is 0x1B58.
  EXPECT_EQ(server_->pendingCommAdd.msg, (std::vector<uint8_t>{2, 21, 0, 12, 0, 0, 0, 5, 0, 0, 0x1B, 0x58}));
  EXPECT_TRUE(Logged("TQN_CHANNEL_CONDITIONAL commId=5 port=7000"));
  EXPECT_EQ(Events().size(), 2u);
}

TEST_F(Commands, HeartbeatsAreAnsweredAndNotPassedOn) {
  Run(TQN_HEARTBEAT_REQUEST, {});
  Run(TQN_HEARTBEAT_ANSWER, {});
  // Only the request puts a message in the queue. Answering an answer too would keep two ends
  // replying to each other without end.
  auto queued = TakeQueuedItems();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]->message, MsgPack::MakeEmptyMessage(519));
  EXPECT_EQ(queued[0]->serverId, 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(Commands, ForceLogoffCallsBackThenDisconnectsEveryServer) {
  Connect("lobby.example", 7001, "racer", 11);
  // Starts at -1, a value Count cannot give here, so a callback that never came shows up as a
  // failure.
  static std::atomic<int> listedAtCallback{-1};
  TQN_ServerData callbacks{nullptr, 0,
                           [](int32_t, int32_t code, const void*, int32_t, intptr_t) {
                             if (code == TQN_FORCE_LOGOFF) listedAtCallback = gServers->Count();
                           },
                           0};
  server_->SetCallbacks(&callbacks);
  Run(TQN_FORCE_LOGOFF, Record(0));
  // Both servers were still listed when the game was called, so the disconnect comes after the
  // callback. The test's own reference in server_ keeps the record alive once the table has let it
  // go.
  EXPECT_EQ(listedAtCallback, 2);
  EXPECT_EQ(gServers->Count(), 0);
}

TEST_F(Commands, RoomListMarksRoomsOpenHereAndRefusesBadSizes) {
  OpenChannel(server_, 102);
  // The header holds the size of one entry and the number of entries.
  std::vector<uint8_t> list = Record(336, 2);
  for (uint32_t id : {101u, 102u}) {
    TQNRiffRecord room{};
    std::snprintf(room.name, sizeof room.name, "room %u", id);
    room.commId = id;
    // Neither 0 nor 1, so the checks below prove that the flag is written for both rooms and not
    // just left as it arrived.
    room.inRoom = 7;
    const size_t at = list.size();
    list.resize(at + sizeof room);
    std::memcpy(list.data() + at, &room, sizeof room);
  }
  // Called without Run, since the flags are written into the record in place and Run would change
  // only its copy.
  ProcessCommands(TQN_RIFF_LIST, list.data(), int32_t(list.size()), server_.get());
  TQNRiffRecord first, second;
  std::memcpy(&first, list.data() + 8, sizeof first);
  std::memcpy(&second, list.data() + 8 + 336, sizeof second);
  EXPECT_EQ(first.inRoom, 0);
  EXPECT_EQ(second.inRoom, 1);
  EXPECT_TRUE(Logged("  * room 102"));
  ASSERT_EQ(Events().size(), 1u);

  // An entry too small to hold the flag, or more entries than the record holds: dropped.
  for (std::vector<uint8_t> bad : {Record(65, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), Record(336, 3)}) {
    // Both records end up 344 bytes long, room for one entry of 336. The 65-byte entry would fit,
    // so its size alone is what refuses it; three entries of 336 would need 1016 bytes.
    bad.resize(std::max<size_t>(bad.size(), 8 + 336));
    Run(TQN_RIFF_LIST, bad);
  }
  // Still the one event from the good list: a dropped record does not reach the game.
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_TRUE(Logged("_Lob ERR: TQN_RIFF_LIST dropped: 3 entries of 336 bytes in 344"));
}

TEST_F(Commands, ForcedLeaveClosesTheChannelAndOthersOnlyLog) {
  OpenChannel(server_, 5);
  // The first word is the channel to leave and the second the user who forced it.
  Run(TQN_FORCE_LEAVE_CHANNEL, Record(5, 42));
  EXPECT_FALSE(server_->channels->Contains(5));
  // An opcode that ProcessCommands does not know is logged in hex without leading zeros.
  Run(0x0BAD, Record(1));
  Run(TQN_SYSTEM_ERROR, Record(263, 12, 0, 5));
  EXPECT_TRUE(Logged("TQN_FORCE_LEAVE_CHANNEL commId=5 from user=42"));
  EXPECT_TRUE(Logged("UnIdentified: 0xbad"));
  EXPECT_TRUE(Logged("TQN_SYSTEM_ERROR commId=5"));
  // With no server there is nobody to call back, so the call must log and return before it uses
  // the server or the null record.
  ProcessCommands(TQN_USER_LEFT, nullptr, 0, nullptr);
  EXPECT_TRUE(Logged("_Lob ProcessCommands was sent a NULL server\n"));
}

}  // namespace
}  // namespace lobbytest
