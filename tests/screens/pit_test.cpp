// The race room's two wire records: golden bytes of the description and the status record, the
// version check, and what a peer's description may bring into the set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "host/registry.h"
#include "screens/oval_fixture.h"
#include "netplay/lobby.h"
#include "online/gameserver.h"
#include "race/packet.h"
#include "netplay/persona.h"
#include "online/session.h"
#include "screens/lobby.h"
#include "screens/pit.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/track.h"

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> gList;
LobbyListView ListOf() { return {gList.data(), static_cast<uint32_t>(gList.size() / kLobbyRecordSize)}; }

class PitRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screentest::ListOval(env_));
    GmeSetup_Reset();
    std::memcpy(savedVersion_, gClientVersion, sizeof savedVersion_);
    gClientVersion[0] = 1, gClientVersion[1] = 2, gClientVersion[2] = 3;
    savedPersona_ = Online_CurrentPersona()->gameUserId;
    Online_CurrentPersona()->gameUserId = 5001;
    // Lobby 5: a street lobby of at most 4 players and 3 laps.
    gList.assign(kLobbyRecordSize, 0);
    Put32(gList, 0, 5);
    Put32(gList, 4, 16);
    std::memcpy(gList.data() + 12, "Street", 6);
    std::memcpy(gList.data() + 44, "Street", 6);
    Put32(gList, 311, 1);
    const uint16_t rules[] = {2, 4, 2, 1, 1, 3, 2, 1, 1, 3, 1, 1};
    for (size_t i = 0; i < std::size(rules); ++i) gList[345 + 2 * i] = static_cast<uint8_t>(rules[i]);
    Lobby_SetListSource(ListOf);
    GmeSetup_Set32(kRsLobbyId, 5);
  }
  void TearDown() override {
    Lobby_SetListSource(nullptr);
    Pit_SetHooks(PitHooks{});
    std::memcpy(gClientVersion, savedVersion_, sizeof savedVersion_);
    Online_CurrentPersona()->gameUserId = savedPersona_;
    Track_FreeList();
  }
  testsupport::TempEnv env_;
  uint16_t savedVersion_[3] = {};
  uint32_t savedPersona_ = 0;
};

void FillSetup() {
  GmeSetup_Set32(kRsRaceId, 0x01020304);
  GmeSetup_SetText(kRsPassword, 17, "pw");
  GmeSetup_SetText(kRsRaceName, 67, "Demo Race");
  GmeSetup_Set32(kRsEntryFee, 100);
  GmeSetup_Set32(kRsPurse, 200);
  GmeSetup_Set32(kRsRoomPlayers, 2);
  GmeSetup_Set32(kRsMinHumans, 2);
  GmeSetup_Set32(kRsRounds, 1);
  GmeSetup_Set32(kRsLaps, 2);
  GmeSetup_Set32(kRsBackward, 1);
  GmeSetup_Set32(kRsNight, 1);
  GmeSetup_Set32(kRsRain, 0);
  GmeSetup_Set32(kRsTraffic, 0);
  GmeSetup_Set32(kRsDamage, 0);  // no damage: "damage off" in the description
  GmeSetup_Set32(kRsPinkSlips, 7);  // any non-zero word is one bit
  GmeSetup_Set32(kRsHandicapRace, 1);
  GmeSetup_Set32(kRsMinLevel, 3);
  GmeSetup_Set32(kRsMaxHorsepower, 500);
  GmeSetup_Set32(kRsRaceInProgress, 1);
  GmeSetup_SetText(kRsLocalPlayer, 12, "Racer");  // the slot's name leads it
}

TEST_F(PitRecords, TheDescriptionsGoldenBytes) {
  FillSetup();
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  // clang-format off
  const uint8_t golden[kPitDescriptionSize] = {
      0x04, 0x03, 0x02, 0x01,  'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      'D', 'e', 'm', 'o', ' ', 'R', 'a', 'c', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      100, 0, 0, 0,  200, 0, 0, 0,          // fee, purse at 88, 92
      0x22, 0x21, 0x95, 0x01,               // places 2 min 2; rounds 1 laps 2; back, night, damage off, pink; handicap
      0, 0, 0, 0,  0, 0, 0, 0,              // club, sponsored
      3, 0, 0, 0,  0, 0, 0, 0,  0xF4, 0x01, 0, 0,  // levels, power 500
      0x01, 0, 0, 0,                        // in progress, no players counted yet
      0x89, 0x13, 0, 0,                     // host persona 5001
      'R', 'a', 'c', 'e', 'r', 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // personas
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // cars
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // vehicles
      1, 0, 0, 0,  2, 0, 0, 0,  3, 0, 0, 0};
  // clang-format on
  static_assert(sizeof golden == 224);
  for (size_t i = 0; i < kPitDescriptionSize; ++i) EXPECT_EQ(d[i], golden[i]) << "byte " << i;

  // Read back into a cleared set-up, every setting comes home.
  GmeSetup_Reset();
  GmeSetup_Set32(kRsLobbyId, 5);
  ASSERT_EQ(Pit_ApplyDescription(d), 1);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceId), 0x01020304u);
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 2u);
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 2u);
  EXPECT_EQ(GmeSetup_Get32(kRsDamage), 0u);
  EXPECT_EQ(GmeSetup_Get32(kRsPinkSlips), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsHandicapRace), 1u);
  EXPECT_EQ(GmeSetup_Get32(kRsMaxHorsepower), 500u);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceInProgress), 0u);  // byte 120 is not taken over
  char name[67];
  GmeSetup_GetText(kRsRaceName, 67, name);
  EXPECT_STREQ(name, "Demo Race");
}

TEST_F(PitRecords, ADescriptionOfAnotherVersionIsRefused) {
  FillSetup();
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  // The same three numbers in the wrong order.
  std::vector<uint8_t> swapped(d, d + kPitDescriptionSize);
  Put32(swapped, 212, 3);
  Put32(swapped, 220, 1);
  GmeSetup_Set32(kRsRaceId, 77);
  EXPECT_EQ(Pit_DescriptionVersionOk(swapped.data()), 0);
  EXPECT_EQ(Pit_ApplyDescription(swapped.data()), 0);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceId), 77u);
}

TEST_F(PitRecords, APeersDescriptionIsHeldToTheLobbysRules) {
  FillSetup();
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  d[96] = 0xFF;  // 15 places, minimum 15
  d[97] = 0xF0;  // 15 laps, 0 rounds
  std::memset(d + 4, 'x', 17);   // no terminator in the password
  std::memset(d + 21, 'y', 67);  // nor in the name
  ASSERT_EQ(Pit_ApplyDescription(d), 1);
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 4u);  // the lobby's most
  EXPECT_EQ(GmeSetup_Get32(kRsMinHumans), 4u);
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 3u);
  EXPECT_EQ(GmeSetup_Get32(kRsRounds), 1u);
  char text[68] = {};
  GmeSetup_GetText(kRsPassword, 17, text);
  EXPECT_EQ(std::string(text), std::string(16, 'x'));
  GmeSetup_GetText(kRsRaceName, 67, text);
  EXPECT_EQ(std::string(text), std::string(66, 'y'));
}

int Hidden() { return 1; }
int Shown() { return 0; }
int Figures(uint32_t* club, uint32_t* points, uint32_t* level) {
  *club = 0x0A0B0C0D, *points = 0x11223344, *level = 0x1234;
  return 1;
}
uint32_t Channel() { return 9; }

TEST_F(PitRecords, TheStatusRecordsGoldenBytes) {
  tCarRef car;
  car.instanceId = 0x100;
  car.vehicleId = 0x200;
  car.skinId = 3;
  car.kind = 1;
  GmeSetup_SetActiveCar(car);
  GmeSetup_Set32(kRsRaceInProgress, 1);
  PitHooks hooks{};
  hooks.personaFigures = Figures;
  hooks.chatChannel = Channel;
  hooks.hideLocation = Shown;
  Pit_SetHooks(hooks);
  uint8_t s[kPitStatusSize];
  ASSERT_EQ(Pit_BuildPlayerStatus(s), 1);
  std::vector<uint8_t> golden(kPitStatusSize, 0);
  Put32(golden, 0, 0x100);
  Put32(golden, 4, 0x200);
  Put32(golden, 8, 3);
  golden[32] = 1;
  Put32(golden, 36, 9);  // outside any room: the chat channel
  Put32(golden, 40, 0x0A0B0C0D);
  golden[44] = 0x0C;  // race in progress, valid
  Put32(golden, 49, 0x11223344);  // unaligned words at 49 and 53
  golden[53] = 0x34, golden[54] = 0x12;
  EXPECT_EQ(std::vector<uint8_t>(s, s + kPitStatusSize), golden);

  // A hidden location reads 0 with bit 0 set and no race flag.
  hooks.hideLocation = Hidden;
  Pit_SetHooks(hooks);
  Pit_BuildPlayerStatus(s);
  EXPECT_EQ(s[36] | s[37] | s[38] | s[39], 0);
  EXPECT_EQ(s[44], 0x09);
}

// What a command printed, line by line (popen: a shell runs it).
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return lines;
  std::string line;
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c != '\n') line += static_cast<char>(c);
    else lines.push_back(line), line.clear();
  }
  pclose(p);
  return lines;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(two, sizeof two, "%02x", bytes[i]), text += two;
  return text;
}

// Both records written apart by Python's struct module from the layouts alone, and the stand-in
// lobby server's "Demo Race" read back by it: the room the client joins in the demo.
TEST_F(PitRecords, PythonsStructWritesBothRecordsAndReadsTheStandInsDemoRace) {
  const std::string script = "python3 " + testsupport::SourceDir() + "/tests/screens/pit_records.py";
  const std::vector<std::string> golden = Lines(script + " golden");
  ASSERT_EQ(golden.size(), 2u) << "python3 and its struct module are needed";
  FillSetup();
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  EXPECT_EQ(Hex(d, sizeof d), golden[0]);
  tCarRef car;
  car.instanceId = 0x100;
  car.vehicleId = 0x200;
  car.skinId = 3;
  car.kind = 1;
  GmeSetup_SetActiveCar(car);
  PitHooks hooks{};
  hooks.personaFigures = Figures;
  hooks.chatChannel = Channel;
  hooks.hideLocation = Shown;
  Pit_SetHooks(hooks);
  uint8_t st[kPitStatusSize];
  ASSERT_EQ(Pit_BuildPlayerStatus(st), 1);
  EXPECT_EQ(Hex(st, sizeof st), golden[1]);

  const std::vector<std::string> room = Lines(testsupport::BuildDir() + "/tools/lobbyserver/lobbyserver --describe-demo-race");
  ASSERT_EQ(room.size(), 1u);
  const std::vector<std::string> fields = Lines(script + " decode " + room[0]);
  ASSERT_EQ(fields.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end() - 1),
            (std::vector<std::string>{"race=7000", "password=", "name=Demo Race", "fee=0", "purse=0", "places=2",
                                      "minimum=2", "rounds=1", "laps=2", "conditions=0", "handicap=0",
                                      "in_progress=0", "host=0"}));
  // The build's version triple, which the client of this build carries in its program file.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(fields.back().c_str(), "version=%u.%u.%u", &major, &minor, &patch), 3) << fields.back();
  EXPECT_NE(major + minor + patch, 0u);
  // A client of that version takes the room as it stands: two players over two laps.
  gClientVersion[0] = static_cast<uint16_t>(major);
  gClientVersion[1] = static_cast<uint16_t>(minor);
  gClientVersion[2] = static_cast<uint16_t>(patch);
  std::vector<uint8_t> bytes(kPitDescriptionSize);
  for (size_t i = 0; i < bytes.size() && 2 * i + 1 < room[0].size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::stoul(room[0].substr(2 * i, 2), nullptr, 16));
  GmeSetup_Reset();
  GmeSetup_Set32(kRsLobbyId, 5);
  ASSERT_EQ(Pit_ApplyDescription(bytes.data()), 1);
  EXPECT_EQ(GmeSetup_Get32(kRsRaceId), 7000u);
  EXPECT_EQ(GmeSetup_Get32(kRsRoomPlayers), 2u);
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 2u);
}

}  // namespace

namespace {

// A race room on servers of the test's own, never connected to a lobby server: what the host
// sends shows as the lobby log's "Sending Room Data" lines.
class PitUpdate : public PitRecords {
 protected:
  void SetUp() override {
    PitRecords::SetUp();
    log_ = std::make_unique<cLogStream>(env_.path("lobby.log").c_str(), 1);
    savedLog_ = gLobbyLog;
    savedOpen_ = gLobbyLogOpen;
    gLobbyLog = log_.get();
    gLobbyLogOpen = 1;
    Online_SetRaceServers(&game_, &rooms_);
    game_.connected = 1;
    cTQN_RoomRecord room;
    room.SetName("Demo Race");
    room.commId = 77;
    room.inRoom = 1;
    rooms_.room.SetRecord(room);
    rooms_.roomList.Ensure(77);
    FillSetup();
    gConnQ.Reset();
  }
  void TearDown() override {
    gConnQ.Reset();
    Online_SetRaceServers(nullptr, nullptr);
    gLobbyLog = savedLog_;
    gLobbyLogOpen = savedOpen_;
    log_.reset();
    PitRecords::TearDown();
  }
  int Sends() {
    log_->flush();
    std::ifstream in(env_.path("lobby.log"));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == "Sending Room Data";
    return n;
  }
  void Connect(uint32_t id) {
    tConnQNode node{};
    node.userId = id;
    node.slot = -1;
    node.active = 1;
    ASSERT_TRUE(gConnQ.Add(&node, "gConnQNode"));
  }
  void AddUser(uint32_t id, uint32_t car, uint32_t vehicle) {
    uint8_t status[kPitStatusSize] = {};
    std::memcpy(status, &car, 4);
    std::memcpy(status + 4, &vehicle, 4);
    rooms_.room.userList.AddOrUpdate(cTQN_User(id, "user", status, static_cast<int>(kPitStatusSize)));
  }
  std::vector<uint8_t> Stored() {
    cTQN_RoomRecord r;
    EXPECT_TRUE(rooms_.roomList.FindRoom(77, &r));
    return std::vector<uint8_t>(r.roomData, r.roomData + kPitDescriptionSize);
  }
  std::unique_ptr<cLogStream> log_;
  cLogStream* savedLog_ = nullptr;
  int32_t savedOpen_ = 0;
  cTQN_GameServer game_;
  cTQN_GameRoomServer rooms_;
};

TEST_F(PitUpdate, TheHostSendsOncePerChange) {
  gConnQ.SetHost(5001);
  Connect(5001);
  Connect(5002);
  AddUser(5001, 11, 21);
  AddUser(5002, 12, 22);
  ASSERT_EQ(Pit_IsHost(), 1);
  Pit_UpdateRoom();
  Pit_UpdateRoom();
  Pit_UpdateRoom();
  EXPECT_EQ(Sends(), 1);
  std::vector<uint8_t> d = Stored();
  EXPECT_EQ(d[120], 0x01 | 2 << 1);  // in progress, two connected
  uint32_t word;
  std::memcpy(&word, d.data() + 144, 4);
  EXPECT_EQ(word, 5002u);
  std::memcpy(&word, d.data() + 188 + 4, 4);
  EXPECT_EQ(word, 22u);
  GmeSetup_Set32(kRsLaps, 3);
  Pit_UpdateRoom();
  Pit_UpdateRoom();
  EXPECT_EQ(Sends(), 2);
}

TEST_F(PitUpdate, TheArraysNeverTakeMoreThanSixNorMoreThanTheUsersFound) {
  gConnQ.SetHost(5001);
  for (uint32_t id = 5001; id < 5009; ++id) Connect(id);  // eight connections
  for (uint32_t id = 5001; id < 5004; ++id) AddUser(id, id, id);  // three users found
  Pit_UpdateRoom();
  std::vector<uint8_t> d = Stored();
  EXPECT_EQ(d[120] >> 1 & 15, 8);
  for (int i = 0; i < 6; ++i) {
    uint32_t persona;
    std::memcpy(&persona, d.data() + 140 + 4 * i, 4);
    EXPECT_EQ(persona, i < 3 ? 5001u + static_cast<uint32_t>(i) : 0u) << "entry " << i;
  }
  // Nothing spills past the arrays into the version words.
  uint32_t version;
  std::memcpy(&version, d.data() + 212, 4);
  EXPECT_EQ(version, 1u);
}

TEST_F(PitUpdate, AGuestNeverSendsAndTakesTheHostsSettings) {
  gConnQ.SetHost(5002);
  Connect(5001);
  Connect(5002);
  uint8_t d[kPitDescriptionSize];
  Pit_BuildDescription(d);
  d[97] = 0x31;  // the host's three laps
  rooms_.roomList.SetRoomData(77, d, kPitDescriptionSize);
  ASSERT_EQ(Pit_IsHost(), 0);
  Pit_UpdateRoom();
  Pit_UpdateRoom();
  EXPECT_EQ(Sends(), 0);
  EXPECT_EQ(GmeSetup_Get32(kRsLaps), 3u);
}

TEST_F(PitUpdate, TheLobbyRoomIsNotARaceRoom) {
  std::strcpy(rooms_.roomServerName, "Rooms5");
  EXPECT_EQ(Lobby_InLobbyRoom(), 0);  // a race room: not connected to the lobby server yet
  EXPECT_EQ(Pit_InRaceRoom(), 1);
  rooms_.connected = 1;
  cTQN_RoomRecord lobby;
  lobby.SetName("LOBBY");
  lobby.commId = 1;
  lobby.inRoom = 1;
  rooms_.room.SetRecord(lobby);
  EXPECT_EQ(Lobby_InLobbyRoom(), 1);
  EXPECT_STREQ(Lobby_GetLobbyRoomName(), "Rooms5");
  EXPECT_EQ(Pit_InRaceRoom(), 0);
  game_.connected = 0;
  lobby.inRoom = 0;
  rooms_.room.SetRecord(lobby);
  EXPECT_EQ(Lobby_InLobbyRoom(), 0);
  EXPECT_STREQ(Lobby_GetLobbyRoomName(), "");
}

TEST_F(PitUpdate, AMissingRoomIsOnlyLogged) {
  rooms_.roomList.RemoveRoom(77);
  EXPECT_EQ(Pit_UpdateRoom(), 0);
  log_->flush();
  std::ifstream in(env_.path("lobby.log"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Bug: Pit_UpdateRoom() room not found"), std::string::npos);
}

}  // namespace
