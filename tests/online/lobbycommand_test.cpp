// The lobby command dispatcher opcode by opcode: one connection in a race room takes a script of
// commands, and the lists and the room are checked after each.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "netplay/lobbycmds.h"
#include "online/fakelobby.h"
#include "online/gameserver.h"
#include "support/paths.h"

using namespace lobbytest;

namespace {

// The local user's id. Messages carrying it test what the model does for its own player, such as
// setting ownUser.master, while the other users have different ids.
constexpr uint32_t kMe = 77;

// Puts a connection into the logged-in, in-room state by hand, so no network is needed and
// messages go straight into OnCommand. The room record is set only in server.room; roomList starts
// empty, and a listed room 9 has to come from a message or from Ensure.
struct Fixture {
  Fixture() {
    server.currentUser = cTQN_User(kMe, "Dashiell", nullptr, 0);
    server.room.ownUser = server.currentUser;
    server.connected = 1;
    server.serverId = 3;
    cTQN_RoomRecord race;
    race.SetName("Race");
    race.commId = 9;
    race.inRoom = 1;
    server.room.SetRecord(race);
  }
  // Returns a copy of the listed room. FindRoom's result is not checked: commId is preset to -1,
  // and a room missing from the list is recognised by that value still being there, which the
  // "deleted" step relies on.
  cTQN_RoomRecord Room(int32_t commId) {
    cTQN_RoomRecord r;
    r.commId = -1;
    server.roomList.FindRoom(commId, &r);
    return r;
  }
  cTQN_Server server;
};

// Twelve bytes: room, user, then the ready and master flags as 16-bit values. The chained calls
// give back a reference to b, so std::move is what lets the buffer leave without a copy.
Bytes Ready(uint32_t commId, uint32_t user, uint16_t ready, uint16_t master) {
  Bytes b;
  return std::move(b.u32(commId).u32(user).u16(ready).u16(master));
}

// Here the 32-byte name comes first and the ids after it, 104 bytes in all.
Bytes Join(const char* name, uint32_t user, uint32_t commId) {
  Bytes b;
  return std::move(b.text(name, 32).u32(user).u32(commId).zeros(64));
}

// The steps form one script on one connection: each check counts on what the earlier steps left
// behind, so moving, adding or removing a step shifts the expected numbers of those after it.
TEST(LobbyCommands, EachOpcodeKeepsTheListsInStep) {
  Fixture f;
  cTQN_Server& s = f.server;
  // The checks capture the fixture by reference and run inside this test, right after their own
  // message has been dispatched.
  struct Step {
    const char* what;
    uint32_t opcode;
    Bytes message;
    std::function<void()> check;
  };
  Bytes servers, users0, users9, users5, riffs, mini, created, update, inc, incOther, dec, miniUsers, readyList;
  servers.u32(2);
  // The inner call appends first and returns the same buffer, so "Race" comes before "Other" after
  // the count of 2. The nested UserInfo calls below work the same way.
  ServerRecord(ServerRecord(servers, "Race", 9, "127.0.0.1", 43321, 2), "Other", 10, "10.0.0.2", 43322, 0);
  // The first word picks the list: 0 is the server's own users, 9 the room the fixture is in, and
  // 5 a channel that is neither. The second word is the number of records.
  users0.u32(0).u32(2);
  UserInfo(UserInfo(users0, 11, "Spade"), 12, "Archer");
  users9.u32(9).u32(2);
  UserInfo(UserInfo(users9, kMe, "Dashiell"), 11, "Spade");
  users5.u32(5).u32(1);
  UserInfo(users5, 40, "Nobody");
  // After the count, each entry has the same twelve-byte layout that Ready builds: room, user,
  // ready, master.
  readyList.u32(2).u32(9).u32(11).u16(1).u16(0).u32(9).u32(kMe).u16(1).u16(1);
  miniUsers.u32(0).u32(1);
  UserInfo(miniUsers, 21, "Mini");
  inc.u32(0).u32(1);
  UserInfo(inc, 14, "Nero");
  // Channel 3 equals the fixture's serverId, yet the check expects no new user: the server's own
  // list goes by channel 0 here, not by the server's id.
  incOther.u32(3).u32(1);
  UserInfo(incOther, 15, "Archie");
  dec.u32(1).u32(14);
  mini.u32(1).text("Mini", 32).u32(20).u16(4).zeros(2);
  riffs.u32(0).u32(1);
  RiffRecord(riffs, "Big", 21, 6, 4);
  created.u32(22).text("New", 32).u32(55).zeros(256).u16(3).u16(6);
  // The fields before the room data take 4 + 32 + 4 + 4 + 2 + 2 + 28 = 76 bytes, which is where
  // the 76 in the two patches below comes from. A change to this line must change them too.
  update.u32(9).text("Renamed", 32).u32(33).zeros(4).u16(1).u16(0).zeros(28);
  update.zeros(256).u16(1).u16(6).zeros(8).u8(4).u8(0).u16(2);
  // The count sits above the lowest bit of byte 120: 3 << 1 stores 6, and the listed room must
  // then show a userCount of 3. The 99 at byte 124 differs from kMe.
  update.at(76 + 120, 3 << 1);  // three racers connected, written by someone else
  update.at(76 + 124, 99);

  // Stays empty: each Bytes(b) below copies it to start a fresh message, and std::move takes the
  // finished bytes out of that temporary before the expression ends.
  Bytes b;
  std::vector<Step> steps;
  steps.push_back({"server list", TQN_SERVER_LIST, servers, [&] {
                     EXPECT_EQ(s.roomList.Count(), 2);
                     EXPECT_EQ(f.Room(9).addressKnown, 1);
                     EXPECT_STREQ(f.Room(10).host, "10.0.0.2");
                     EXPECT_EQ(f.Room(10).port, 43322);
                   }});
  steps.push_back({"server users", TQN_USER_LIST, users0, [&] { EXPECT_EQ(s.userList.Count(), 2); }});
  steps.push_back({"room users", TQN_USER_LIST, users9, [&] {
                     EXPECT_EQ(s.room.userList.Count(), 2);
                     EXPECT_EQ(s.room.Record().userCount, 2);
                   }});
  steps.push_back({"another channel's users", TQN_USER_LIST, users5, [&] {
                     EXPECT_EQ(s.room.userList.Count(), 2);
                     EXPECT_EQ(s.userList.Count(), 2);
                   }});
  steps.push_back({"a join", TQN_USER_JOINED_CHANNEL, Join("Archer", 12, 9),
                   [&] { EXPECT_EQ(s.room.userList.Count(), 3); }});
  // User 12 is in the room only since the join before. One message must reach three places: the
  // user's flag, the room's own record and the room's entry in the server list.
  steps.push_back({"ready", TQN_READY_FOR_GAME, Ready(9, 12, 1, 0), [&] {
                     EXPECT_EQ(s.room.userList.CountReady(), 1);
                     EXPECT_EQ(s.room.Record().readyCount, 1);
                     EXPECT_EQ(f.Room(9).readyCount, 1);
                   }});
  // Users 11 and 77 become ready on top of 12 from the previous step, which makes three. The
  // master flag is on kMe's entry, so ownUser has to turn master as well.
  steps.push_back({"ready list", TQN_READY_LIST, readyList, [&] {
                     EXPECT_EQ(s.room.Record().readyCount, 3);
                     EXPECT_EQ(s.room.Record().masterId, kMe);
                     EXPECT_EQ(s.room.ownUser.master, 1);
                     EXPECT_EQ(f.Room(9).masterId, kMe);
                   }});
  steps.push_back({"master", TQN_CHANNEL_MASTER, std::move(Bytes(b).u32(9).u32(11)), [&] {
                     EXPECT_EQ(s.room.Record().masterId, 11u);
                     EXPECT_EQ(f.Room(9).masterId, 11u);
                   }});
  // User 12 was ready, so its leaving lowers both counts from 3 to 2.
  steps.push_back({"a leave", TQN_USER_LEFT_CHANNEL, std::move(Bytes(b).u32(12).u32(9)), [&] {
                     EXPECT_EQ(s.room.userList.Count(), 2);
                     EXPECT_EQ(s.room.Record().readyCount, 2);
                     EXPECT_EQ(s.room.Record().userCount, 2);
                   }});
  steps.push_back({"user left", TQN_USER_LEFT, std::move(Bytes(b).u32(11)), [&] {
                     EXPECT_FALSE(s.userList.HasKey(11));
                     EXPECT_FALSE(s.room.userList.HasKey(11));
                   }});
  steps.push_back({"user joined", TQN_USER_JOINED, [] { Bytes w; UserInfo(w, 13, "Wolfe"); return w; }(),
                   [&] { EXPECT_TRUE(s.userList.HasKey(13)); }});
  steps.push_back({"client count", TQN_CLIENT_COUNT, std::move(Bytes(b).u32(10).u32(5)),
                   [&] { EXPECT_EQ(f.Room(10).userCount, 5); }});
  steps.push_back({"game server started", TQN_GAME_SERVER_STARTED, std::move(Bytes(b).u32(9)), [&] {
                     EXPECT_EQ(s.room.Record().gameState, 4);
                     EXPECT_EQ(f.Room(9).gameState, 4);
                   }});
  // A count other than zero leaves the running state 4 alone; the later list with a count of 0
  // turns it into 8.
  steps.push_back({"a game-server list", TQN_GAME_SERVERS_LIST, std::move(Bytes(b).u32(9).u32(1)),
                   [&] { EXPECT_EQ(f.Room(9).gameState, 4); }});
  steps.push_back({"game server ended", TQN_GAME_SERVER_TERMINATED, std::move(Bytes(b).u32(9)),
                   [&] { EXPECT_EQ(s.room.Record().gameState, 1); }});
  steps.push_back({"no game server", TQN_GAME_SERVERS_LIST, std::move(Bytes(b).u32(9).u32(0)), [&] {
                     EXPECT_EQ(s.room.Record().gameState, 8);
                     EXPECT_EQ(f.Room(9).gameState, 8);
                   }});
  // The state is the single byte after the two words, so 4 is expected and not the 5 before it.
  steps.push_back({"state change", TQN_GAME_SERVER_STATE_CHANGE, std::move(Bytes(b).u32(9).u32(5).u8(4)),
                   [&] { EXPECT_EQ(f.Room(9).gameState, 4); }});
  // This list replaces the old one: users 12 and 13 are gone and only 21 remains. The incremental
  // messages after it add to that or take from it.
  steps.push_back({"short user list", TQN_MINI_USER_LIST, miniUsers, [&] {
                     EXPECT_EQ(s.userList.Count(), 1);
                     EXPECT_TRUE(s.userList.HasKey(21));
                   }});
  steps.push_back({"added users", TQN_INC_MINI_USER_LIST, inc, [&] { EXPECT_EQ(s.userList.Count(), 2); }});
  steps.push_back({"added users elsewhere", TQN_INC_MINI_USER_LIST, incOther,
                   [&] { EXPECT_EQ(s.userList.Count(), 2); }});
  // Unlike the message for added users, this one has no channel word: the count comes first, then
  // the ids.
  steps.push_back({"removed users", TQN_DEC_MINI_USER_LIST, dec, [&] { EXPECT_FALSE(s.userList.HasKey(14)); }});
  steps.push_back({"no removed users", TQN_DEC_MINI_USER_LIST, std::move(Bytes(b).u32(0)),
                   [&] { EXPECT_EQ(s.userList.Count(), 1); }});
  steps.push_back({"short rooms", TQN_MINI_RIFF_LIST, mini, [&] { EXPECT_EQ(f.Room(20).userCount, 4); }});
  steps.push_back({"rooms", TQN_RIFF_LIST, riffs, [&] {
                     EXPECT_EQ(f.Room(21).gameState, 4);
                     EXPECT_EQ(f.Room(21).userCount, 6);
                     EXPECT_EQ(f.Room(21).maxReady, 8);
                   }});
  steps.push_back({"created", TQN_CHANNEL_CREATED, created, [&] {
                     EXPECT_STREQ(f.Room(22).name, "New");
                     EXPECT_EQ(f.Room(22).maxReady, 6);
                   }});
  steps.push_back({"update of a listed room", TQN_CHANNEL_UPDATE, update, [&] {
                     EXPECT_STREQ(f.Room(9).name, "Race") << "only the data changes";
                     EXPECT_EQ(f.Room(9).roomData[124], 99);
                     EXPECT_EQ(f.Room(9).userCount, 3);
                   }});
  steps.push_back({"conditional", TQN_CHANNEL_CONDITIONAL, std::move(Bytes(b).u32(23)),
                   [&] { EXPECT_EQ(f.Room(23).commId, 23); }});
  steps.push_back({"deleted", TQN_CHANNEL_DELETED, std::move(Bytes(b).u32(22)),
                   [&] { EXPECT_EQ(f.Room(22).commId, -1); }});
  // Rooms 9, 10, 20, 21 and 23 are left, 22 having been deleted. The total also shows that the two
  // room lists above added to the known rooms instead of replacing them.
  steps.push_back({"unknown", 0x777, std::move(Bytes(b).u32(1)), [&] { EXPECT_EQ(s.roomList.Count(), 5); }});
  steps.push_back({"booted", TQN_FORCE_LEAVE_CHANNEL, std::move(Bytes(b).u32(9).u32(0x18000001)), [&] {
                     EXPECT_EQ(s.room.bootedBy.load(), 0x18000001u);
                     EXPECT_EQ(s.room.InRoom(), 0);
                     EXPECT_EQ(s.room.userList.Count(), 0);
                   }});
  // Has to stay last, since it drops the connection and empties the room list the other checks
  // read.
  steps.push_back({"forced off", TQN_FORCE_LOGOFF, Bytes(b), [&] {
                     EXPECT_EQ(s.forcedOff.load(), 1);
                     EXPECT_EQ(s.connected.load(), 0);
                     EXPECT_EQ(s.roomList.Count(), 0);
                   }});
  for (Step& step : steps) {
    SCOPED_TRACE(step.what);
    s.OnCommand(step.opcode, step.message.b.data(), static_cast<int32_t>(step.message.b.size()));
    step.check();
  }
}

// With an empty record the connection is in no room, but room 9 is still listed. The master flag
// must reach that entry, while the ready count and the own user's master flag stay untouched.
TEST(LobbyCommands, ReadyOutsideTheRoomStillSetsTheListsMaster) {
  Fixture f;
  f.server.room.SetRecord(cTQN_RoomRecord{});
  f.server.roomList.Ensure(9);
  const Bytes ready = Ready(9, 12, 1, 1);
  f.server.OnCommand(TQN_READY_FOR_GAME, ready.b.data(), 12);
  EXPECT_EQ(f.Room(9).masterId, 12u);
  EXPECT_EQ(f.server.room.ownUser.master, 0);
  EXPECT_EQ(f.Room(9).readyCount, 0);
}

TEST(LobbyCommands, ShortMessagesAreIgnoredAndCountsStopAtTheEnd) {
  Fixture f;
  cTQN_Server& s = f.server;
  Bytes users;
  users.u32(0).u32(1000000);  // a count far past the message
  UserInfo(UserInfo(users, 11, "Spade"), 12, "Archer");
  users.zeros(50);  // half a record more
  // The announced million must not be trusted: two whole records fit, the 50 bytes after them do
  // not make a third, and so two users are kept.
  s.OnCommand(TQN_USER_LIST, users.b.data(), static_cast<int32_t>(users.b.size()));
  EXPECT_EQ(s.userList.Count(), 2);

  // Every opcode with a message one byte long, and with none.
  const uint32_t opcodes[] = {264, 265, 514, 515, 516, 518, 520, 521, 524, 525, 526, 527, 528, 529, 530, 532, 533,
                              537, 538, 539, 540, 541, 548, 550, 551, 553, 556, 557, 1025, 1026, 1028, 4095};
  const uint8_t one[1] = {9};
  for (uint32_t op : opcodes) {
    SCOPED_TRACE(op);
    s.OnCommand(op, one, 1);
    // A null pointer goes with length 0, so a handler has to check the length before it reads. The
    // two expectations after the loop show that users and room survived all of it.
    s.OnCommand(op, nullptr, 0);
  }
  EXPECT_EQ(s.userList.Count(), 2);
  EXPECT_EQ(s.room.InRoom(), 1);

  Bytes rooms;
  rooms.u32(3);  // three records announced, one and a half there
  ServerRecord(rooms, "Only", 30, "127.0.0.1", 1, 0);
  rooms.zeros(30);
  s.OnCommand(TQN_SERVER_LIST, rooms.b.data(), static_cast<int32_t>(rooms.b.size()));
  EXPECT_EQ(s.roomList.Count(), 1);

  // Names that fill their 32 bytes end inside them.
  Bytes longName;
  longName.u32(50);
  longName.zeros(0);
  // Id and name fill 36 bytes with no terminator, so the reader has to end the name itself: 31
  // letters are kept and the last byte is given up for the zero.
  longName.b.resize(4 + 32, 'n');
  longName.zeros(64);
  s.OnCommand(TQN_USER_JOINED, longName.b.data(), static_cast<int32_t>(longName.b.size()));
  cTQN_User u;
  ASSERT_TRUE(s.userList.FindCopy(50, &u));
  EXPECT_EQ(std::string(u.name), std::string(31, 'n'));
}

TEST(LobbyCommands, ChatGoesToTheListsOfItsChannel) {
  Fixture f;
  cTQN_Server& s = f.server;
  Bytes users;
  users.u32(0).u32(1);
  UserInfo(users, 11, "Spade");
  // The user list has to come before the chat, because a message carries only the sender's id and
  // the name "Spade" is looked up from it.
  s.OnCommand(TQN_USER_LIST, users.b.data(), static_cast<int32_t>(users.b.size()));
  const char text[] = "hello";
  s.OnChatMessage(0, 11, 138, reinterpret_cast<const uint8_t*>(text), sizeof text);
  s.OnChatMessage(9, 11, 146, reinterpret_cast<const uint8_t*>(text), sizeof text);
  s.OnChatMessage(4, 11, 147, reinterpret_cast<const uint8_t*>(text), sizeof text);
  s.OnChatMessage(0, 11, 200, reinterpret_cast<const uint8_t*>(text), sizeof text);
  EXPECT_EQ(s.messageList.Count(), 2);
  EXPECT_EQ(s.room.messageList.Count(), 1);
  // TakeNext removes the oldest message and hands it over, so the caller deletes it. One message
  // then remains in the server's list.
  cTQN_LobbyMessage* m = s.messageList.TakeNext();
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "Spade");
  EXPECT_EQ(m->type, 138);
  delete m;

  // Without a selected room (comm id 0) the lobby channel's chat reaches both lists.
  s.room.SetRecord(cTQN_RoomRecord{});
  s.OnChatMessage(0, 11, 150, reinterpret_cast<const uint8_t*>(text), sizeof text);
  EXPECT_EQ(s.room.messageList.Count(), 2);
  // A text without its end stays inside the message.
  const uint8_t unterminated[3] = {'a', 'b', 'c'};
  s.OnChatMessage(0, 11, 138, unterminated, 3);
  // One message was left after the take; the lobby chat of type 150 and this unterminated text
  // bring it to three.
  EXPECT_EQ(s.messageList.Count(), 3);
}

}  // namespace

namespace {

// The fixtures Python's struct module packed from the library's layouts, through the dispatcher.
TEST(LobbyCommands, MessagesPackedByPythonReadAsLaidOut) {
  FILE* in = std::fopen(testsupport::InBuild(LOBBY_FIXTURES).c_str(), "rb");
  ASSERT_NE(in, nullptr) << testsupport::InBuild(LOBBY_FIXTURES);
  Fixture f;
  // The packed messages address room 31, so the connection is placed there instead of in the
  // fixture's room 9. Otherwise the last two expectations on the room's own record would not be
  // met.
  f.server.room.SetRecord([] {
    cTQN_RoomRecord r;
    r.SetName("Drag night");
    r.commId = 31;
    r.inRoom = 1;
    return r;
  }());
  int messages = 0;
  uint32_t head[2];
  // Each record is two 32-bit words, opcode and body length, followed by the body. The loop also
  // ends quietly on a cut-off header, which is why the number of messages is checked afterwards.
  while (std::fread(head, sizeof head, 1, in) == 1) {
    std::vector<uint8_t> body(head[1]);
    ASSERT_EQ(std::fread(body.data(), 1, body.size(), in), body.size());
    f.server.OnCommand(head[0], body.data(), static_cast<int32_t>(body.size()));
    ++messages;
  }
  std::fclose(in);
  EXPECT_EQ(messages, 7);
  // Copies taken once all messages are in, so each field shows the last message that wrote it.
  const cTQN_RoomRecord downtown = f.Room(9), harbour = f.Room(10), drag = f.Room(31), shortRoom = f.Room(32);
  EXPECT_STREQ(downtown.name, "Downtown");
  EXPECT_STREQ(downtown.host, "127.0.0.1");
  EXPECT_EQ(downtown.port, 43321);
  EXPECT_EQ(downtown.userCount, 4);
  EXPECT_STREQ(harbour.host, "10.1.2.3");
  EXPECT_EQ(f.server.userList.Count(), 2);
  cTQN_User spade;
  ASSERT_TRUE(f.server.userList.FindCopy(11, &spade));
  EXPECT_STREQ(spade.name, "Spade");
  EXPECT_EQ(spade.userData[44], 0x08);
  EXPECT_STREQ(drag.name, "Drag night");
  EXPECT_EQ(drag.protocol, 55);
  EXPECT_EQ(drag.readyCount, 2);
  EXPECT_EQ(drag.maxReady, 6);
  EXPECT_EQ(drag.masterId, 11u) << "the master command came after the room list";
  EXPECT_EQ(drag.gameState, 8) << "and the state change";
  EXPECT_EQ(drag.roomData[119], 0) << "the channel update's data replaced the list's (119 there)";
  // Byte 120 holds 5 << 1 = 10, and the userCount of 5 below is read back out of it.
  EXPECT_EQ(drag.roomData[120], 5 << 1);
  EXPECT_EQ(drag.userCount, 5) << "five racers, by someone else's description";
  EXPECT_STREQ(shortRoom.name, "Short");
  EXPECT_EQ(shortRoom.userCount, 7);
  EXPECT_EQ(f.server.room.Record().masterId, 11u);
  EXPECT_EQ(f.server.room.Record().gameState, 8);
}

}  // namespace
