// The race-menu handshake: car figures, the player-record handler against late, foreign and
// random records, an offline start, and two clients (each a process of its own, linked by the
// race tests' pipe double through a hub here) ending the handshake with the same slots, then
// feeding each other's loading bars.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "online/gameserver.h"
#include "race/netdouble.h"
#include "race/packet.h"
#include "race/pipedouble.h"
#include "shell/gmesetup.h"
#include "game/loading.h"
#include "game/menucom.h"

namespace {

TEST(CarFigures, ReadBackInEighths) {
  struct Case {
    float a, b, c;
    bool some;
  } cases[] = {{200, 4.5f, 12.25f, true}, {0, 0, 0, false}, {255, 31.875f, 0.125f, true}, {1, 0, 0, true}};
  for (const Case& k : cases) {
    uint32_t word = 0xAB000000u;
    MenuCom_PutCarFigures(&word, k.a, k.b, k.c);
    EXPECT_EQ(word >> 24, 0xABu) << "the top byte keeps its value";
    float a = -1, b = -1, c = -1;
    ASSERT_EQ(MenuCom_GetCarFigures(word, &a, &b, &c), k.some) << k.a;
    if (!k.some) continue;
    EXPECT_EQ(a, k.a);
    EXPECT_EQ(b, k.b);
    EXPECT_EQ(c, k.c);
  }
  uint32_t word = 0;
  MenuCom_PutCarFigures(&word, 999, 40, -3);
  float a, b, c;
  ASSERT_TRUE(MenuCom_GetCarFigures(word, &a, &b, &c));
  EXPECT_EQ(a, 255) << "out-of-range figures stay in their own byte";
  EXPECT_EQ(b, 31.875f);
  EXPECT_EQ(c, 0);
}

// The local user 10 and peers 20, 30, 40 and 77: connection indices 0 to 4 in user-id order.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuCom_ResetRecords();
    net_.Peers({10, 20, 30, 40, 77});
  }
  void TearDown() override { MenuCom_ResetRecords(); }
  static std::vector<uint8_t> Record(int32_t index, const char* name) {
    std::vector<uint8_t> r(kPktPlayerSize, 0);
    PacketPut32(r.data(), PKT_PLAYER);
    PacketPut32(r.data() + 4, static_cast<uint32_t>(index));
    tPlayerSlot slot;
    std::memcpy(slot.name, name, std::min(std::strlen(name), sizeof slot.name));
    slot.personaId = 4242;
    slot.Write(r.data() + 8);
    return r;
  }
  static tConnQNode Sender(uint32_t id) {
    tConnQNode n{};
    n.userId = id;
    return n;
  }

  racetest::NetScope net_{10};
};

TEST_F(Records, TakenOnlyFromTheConnectionTheyName) {
  struct Case {
    int32_t index;
    uint32_t sender;
    bool kept;
  } cases[] = {{4, 77, true}, {3, 77, false}, {1, 20, true}, {-1, 77, false}, {6, 77, false}, {2, 999, false}};
  for (const Case& c : cases) {
    MenuCom_ResetRecords();
    tConnQNode sender = Sender(c.sender);
    const auto r = Record(c.index, "pilot");
    MenuCom_OnPlayerRecord(&sender, r.data(), static_cast<int>(r.size()));
    bool any = false;
    for (int i = 0; i < kConnSlots; ++i) any = any || MenuCom_ReceivedSlot(i).personaId == 4242;
    EXPECT_EQ(any, c.kept) << c.index << " from " << c.sender;
    if (c.kept) {
      EXPECT_STREQ(MenuCom_ReceivedSlot(c.index).name, "pilot");
    }
  }
}

TEST_F(Records, ALateCutOrRandomRecordIsIgnoredAndTextsEndInTheirFields) {
  tConnQNode sender = Sender(20);
  auto r = Record(1, "abcdefghijklmnop");  // fills the name with no terminator
  MenuCom_OnPlayerRecord(&sender, r.data(), kPktPlayerSize - 1);
  EXPECT_EQ(MenuCom_ReceivedSlot(1).personaId, 0u) << "cut";
  MenuCom_OnPlayerRecord(nullptr, r.data(), kPktPlayerSize);
  EXPECT_EQ(MenuCom_ReceivedSlot(1).personaId, 0u) << "no sender";
  MenuCom_OnPlayerRecord(&sender, r.data(), kPktPlayerSize);
  EXPECT_EQ(std::strlen(MenuCom_ReceivedSlot(1).name), sizeof(tPlayerSlot::name) - 1);
  MenuCom_ResetRecords();
  gPacketDisabled = 1;
  MenuCom_OnPlayerRecord(&sender, r.data(), kPktPlayerSize);
  EXPECT_EQ(MenuCom_ReceivedSlot(1).personaId, 0u) << "after the race connection closed";
  gPacketDisabled = 0;
  std::mt19937 random(3);
  for (int i = 0; i < 500; ++i) {
    for (auto& b : r) b = static_cast<uint8_t>(random());
    if (i % 2) PacketPut32(r.data() + 4, 1);
    MenuCom_OnPlayerRecord(&sender, r.data(), kPktPlayerSize);
    const tPlayerSlot s = MenuCom_ReceivedSlot(1);
    EXPECT_LT(strnlen(s.name, sizeof s.name), sizeof s.name);
    EXPECT_LT(strnlen(s.plate, sizeof s.plate), sizeof s.plate);
  }
}

TEST(Handshake, OfflineIsReadyAtOnceAndWithoutARoomNot) {
  Packet_Reset(1);
  EXPECT_EQ(MenuCom_ReadyToRace(), 1);
  gPacketState = 3;
  EXPECT_EQ(MenuCom_ReadyToRace(), 0) << "no active room";
  EXPECT_EQ(MenuCom_ServiceConnQueue(), 1);
  Packet_Reset(1);
}

// ---- Two clients ----

using namespace racetest;

constexpr uint32_t kIds[2] = {500, 31};
constexpr uint32_t kHost = 500;
constexpr uint32_t kRequestListed = 3;

// The race room's flag requests as the lobby library would get them.
class RoomLink final : public LobbyLink {
 public:
  int32_t SetCommChannelFlags(int32_t, int32_t, uint32_t flags) override {
    std::lock_guard<std::mutex> lock(mutex);
    this->flags.push_back(flags);
    return 0;
  }
  std::vector<uint32_t> Flags() {
    std::lock_guard<std::mutex> lock(mutex);
    return flags;
  }
  std::mutex mutex;
  std::vector<uint32_t> flags;
};

// Both players in the race room and ready.
void EnterRoom(cTQN_GameRoomServer& server) {
  server.room.EditRecord([](cTQN_RoomRecord& r) {
    r.SetName("Race");
    r.commId = 7;
    r.inRoom = 1;
  });
  for (uint32_t id : kIds) {
    cTQN_User user(id, "racer", nullptr, 0);
    user.ready = 1;
    server.room.userList.Replace(user);
  }
}

class Statuses final : public OnlineRequestSink {
 public:
  void SendPlayerStatus(int status) override { sent.push_back(status); }
  std::vector<int> sent;
};

// One client's handshake; its slot list ("name,name") or what went wrong.
std::string RunClient(uint32_t id, PipeServer& server, RoomLink& link) {
  Online_CurrentPersona()->gameUserId = id;
  Online_SetRaceServers(&server, &server.room);
  GmeSetup_Reset();
  Packet_Reset(1);
  Packet_SetHandler(PKT_PLAYER, MenuCom_OnPlayerRecord);
  Packet_SetHandler(PKT_LOADING, Loading_OnProgress);
  MenuCom_ResetRecords();
  gPacketState = 3;
  GmeSetup_Set32(kRsOnline, 1);
  GmeSetup_Set32(kRsRaceInProgress, 1);
  GmeSetup_Set32(kRsMinHumans, 2);
  GmeSetup_Set32(kRsMaxCars, 2);
  tPlayerSlot self;
  std::snprintf(self.name, sizeof self.name, "p%u", id);
  self.personaId = id;
  GmeSetup_SetLocalPlayer(self);
  EnterRoom(server.room);
  Statuses statuses;
  gOnlineRequestSink = &statuses;

  if (!WaitFor([] { return MenuCom_ServiceConnQueue(), gConnQ.Count() == 2 && gConnQ.hostId.load() != 0; }))
    return "joins";
  server.Request(kRequestListed);
  if (!WaitFor([&] { return server.go.load() > 0; })) return "everybody listed";
  if (MenuCom_ReadyToRace() != 1) return "not ready";
  if (statuses.sent != std::vector<int>{1}) return "no ready status";
  // 128 hides the room: the host closes it to new players, a client asks nothing.
  if (id == kHost && !WaitFor([&] { return !link.Flags().empty(); })) return "the host did not close the room";
  if ((id == kHost) != (link.Flags() == std::vector<uint32_t>{128})) return "only the host closes the room";
  std::string slots = std::string(GmeSetup_Slot(0).name) + "," + GmeSetup_Slot(1).name;

  // Loading progress through the race packets: each feeds the other's bar 1.
  GmeSetup_Set32(kRsCarCount, 2);
  GmeSetup_Set32(kRsOwnCar, static_cast<uint32_t>(gConnQ.localIndex.load()));
  Loading_ClearProgress(2);
  const float mine = id == kHost ? 40.0f : 70.0f, theirs = id == kHost ? 70.0f : 40.0f;
  // A packet that comes before the peer has cleared its bars is lost, so each side sends until it
  // knows the peer has its value: once it has the peer's, it sends one more than its own, and the
  // peer's one more says the peer had this side's.
  const bool fed = WaitFor([&] {
    Loading_SendProgress(0, mine);
    const float bar = Loading_GetProgress(1);
    return bar == theirs || bar == theirs + 1;
  });
  if (!fed) return "loading progress";
  const bool acknowledged = WaitFor([&] {
    Loading_SendProgress(0, mine + 1);
    return Loading_GetProgress(1) == theirs + 1;
  });
  if (!acknowledged) return "loading progress seen by the peer";
  return slots;
}

TEST(Handshake, TwoClientsEndWithTheSameSlots) {
  int hubEnds[2];
  pid_t children[2];
  ForkClients(2, hubEnds, children, [](int c, int fd) {
    alarm(180);  // a client that never ends must not hold the test
    RoomLink link;
    Lobby_SetLink(&link);
    INet_AsyncOps_Worker worker;
    PipeServer server(fd, &worker);
    server.Report(RunClient(kIds[c], server, link));
    Online_RaceServer()->connected = 0;
    Online_SetRaceServers(nullptr, nullptr);
  });
  for (int c = 0; c < 2; ++c) {
    for (uint32_t id : kIds) WriteFrame(hubEnds[c], kFrameJoined, id, nullptr, 0);
    WriteFrame(hubEnds[c], kFrameMaster, kHost, nullptr, 0);
  }
  int listed = 0;
  const auto reports =
      RunHub(2, hubEnds, children, kIds, 150, [&](int c, uint32_t kind, uint32_t user, const std::vector<uint8_t>& bytes) {
        const int other = 1 - c;
        if ((kind == kFrameToUser || kind == kFrameToAll || kind == kFrameDatagramToAll) &&
            (kind != kFrameToUser || user == kIds[other])) {
          WriteFrame(hubEnds[other], kFrameMessage, kIds[c], bytes.data(), static_cast<int>(bytes.size()));
        } else if (kind == kFrameRequest && user == kRequestListed && ++listed == 2) {
          for (int t = 0; t < 2; ++t) WriteFrame(hubEnds[t], kFrameGo, 0, nullptr, 0);
        }
      });
  ASSERT_EQ(reports.size(), 2u);
  // Slots in ascending user-id order on both.
  for (const auto& [id, text] : reports) EXPECT_EQ(text, "p31,p500") << id;
}

}  // namespace
