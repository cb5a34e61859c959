// In-race network messages: the car record's fixed point, the send cadence and booster ticks,
// the receivers' filters and ownership rules, and the apply step on a flat ring track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cars/aidebug.h"
#include "cars/cars.h"
#include "cars/driver.h"
#include "physics/newton.h"
#include "physics/psimpart.h"
#include "shell/quatern.h"
#include "race/packet.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/spam.h"
#include "shell/clock.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "netdouble.h"
#include "support/paths.h"
#include "track/bworld.h"
#include "track/frdwrite.h"
#include "track/interim.h"

namespace {

using racetest::NetScope;
using racetest::SentPacket;

constexpr uint32_t kLocalUser = 17, kPeer = 40, kHostUser = 40;

class Spam : public ::testing::Test {
 protected:
  void SetUp() override {
    MATH_initsse();
    GmeSetup_Reset();
    GmeSetup_Set32(kRsOnline, 1);
    GmeSetup_Set32(kRsOnlineRace, 1);
    GmeSetup_Set32(kRsRaceSpan, 256);
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsHumans, 2);
    gReplayRace = 0;
    gSimTickSerial = 1000;
    net.Peers({kLocalUser, kPeer});
    net.room.room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = kHostUser; });
    Packet_PollJoins();
    gConnQ.AssignSlots(kLocalUser);
    // Car 0 the local player's, car 1 the peer's, cars 2 and 3 the host's computer cars.
    for (int i = 0; i < 4; ++i) {
      cars[i] = Cars_tCar{};
      ASSERT_EQ(Newton_InitObjectShape(&cars[i].body, i, 1200.0f, 0.9f, 0.65f, 2.2f, kShapeBox, 4), 0);
      const tVector3 lane = {i % 2 ? 3.0f : -3.0f, 0.0f, 0.0f};
      ASSERT_TRUE(Newton_PlaceOnSlice(&cars[i].body, 20, &lane, 0));
      cars[i].body.velocity = {0.0f, 0.0f, 12.5f};
      cars[i].roadSlice = 20;
      cars[i].carIndex = i;
      cars[i].active = 1;
      cars[i].carFlags = i < 2 ? kCarRacer | kCarPerson : kCarRacer | kCarComputer;
      if (i != 0) cars[i].carFlags |= kCarNetworkDriven;
      gRaceCars.cars[i] = &cars[i];
    }
    gRaceCars.count = 4;
    RaceRules_Install();
    RaceRulesCreate();
    gRaceTicks = 100000;
    SPAM_Init();
    SPAM_Reset();
  }
  void TearDown() override {
    SPAM_Shutdown();
    RaceRulesDestroy();
    gRaceCars = Cars_tCarTable{};
  }
  static void SetUpTestSuite() {
    MATH_initsse();
    tFlatTrack ring;
    ring.slices = 256;
    ring.radius = 160.0f;
    ASSERT_TRUE(Track_MakeFlat(ring));
  }
  static void TearDownTestSuite() { BWorld_FreeTrack(); }
  // A car-state packet of `tick` from `from` with records of the cars `indices`.
  std::vector<uint8_t> States(int32_t tick, std::initializer_list<int> indices) {
    std::vector<uint8_t> p(5, 0);
    p[0] = PKT_CARSTATE;
    PacketPut32(p.data() + 1, static_cast<uint32_t>(tick));
    for (int i : indices) {
      uint8_t r[kSpamRecordSize];
      Cars_tCar c = cars[i];
      SPAM_PackCar(&c, r);
      p.insert(p.end(), r, r + kSpamRecordSize);
    }
    return p;
  }
  void Deliver(uint32_t from, const std::vector<uint8_t>& bytes) {
    Packet_Dispatch(from, bytes.data(), static_cast<int>(bytes.size()));
  }

  NetScope net{kLocalUser};
  Cars_tCar cars[4];
};

TEST_F(Spam, SmallValuesSaturateAt127And255Over256) {
  struct Case {
    float v;
    uint8_t whole, fraction;
  };
  for (Case c : {Case{200.0f, 0x7F, 0xFF}, Case{-200.0f, 0xFF, 0xFF}, Case{127.999f, 0x7F, 0xFF}, Case{1.5f, 1, 0x80},
                 Case{-0.25f, 0x80, 0x40}, Case{0.0f, 0, 0}, Case{1e9f, 0x7F, 0xFF}}) {
    Cars_tCar car{};
    car.body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    car.body.velocity = {c.v, 0, 0};
    uint8_t r[kSpamRecordSize];
    SPAM_PackCar(&car, r);
    EXPECT_EQ(r[10], c.whole) << c.v;
    EXPECT_EQ(r[13], c.fraction) << c.v;
  }
}

TEST_F(Spam, RecordsRoundTripWithinTheirResolution) {
  Cars_tCar car{};
  car.carIndex = 7;
  car.body.position = {-1234.5678f, 12.75f, 32767.5f};
  car.body.velocity = {-33.3f, 0.5f, 80.0f};
  car.body.angularVelocity = {0.1f, -0.2f, 0.3f};
  tQuat q = {0.1f, 0.7f, -0.1f, 0.7f};
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = {q.x / n, q.y / n, q.z / n, q.w / n};
  Quatern_ToMatrix(&q, &car.body.orientation);
  car.roadSlice = 100;
  car.lapCount = 3;
  car.lapBase = 1;
  car.drive.currentGear = 5;
  car.lightMode = 2;
  car.brakeOn = 1;
  uint8_t r[kSpamRecordSize];
  SPAM_PackCar(&car, r);
  tSpamState s;
  SPAM_DecodeRecord(r, &s);
  EXPECT_EQ(s.carIndex, 7);
  EXPECT_NEAR(s.position.x, -1234.5678f, 1.0f / 256);
  EXPECT_NEAR(s.position.z, 32767.5f, 1.0f / 256);
  EXPECT_NEAR(s.velocity.x, -33.3f, 1.0f / 256);
  EXPECT_NEAR(s.spin.y, -0.2f, 1.0f / 256);
  tQuat back;
  Quatern_FromMatrix(&car.body.orientation, &back);
  EXPECT_NEAR(s.orientation.y, back.y, 1.0f / 16384);
  EXPECT_EQ(s.progress, 2 * 256 + 100);
  EXPECT_EQ(s.word, (2u << 2) | (1u << 4) | (5u << 7));
}

TEST_F(Spam, StatesGoEveryEighthTickAndReliablyEvery128) {
  for (int32_t tick = 0; tick < 256; ++tick) SPAM_SendCarStates(tick);
  std::vector<SentPacket> sent = net.server.Take();
  ASSERT_EQ(sent.size(), 32u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(PacketGet32(sent[i].bytes.data() + 1), 8 * i + 7);
    EXPECT_EQ(sent[i].channel, (8 * i + 7) % 128 == 127 ? 0 : 1);
    EXPECT_EQ(sent[i].bytes.size(), 39u) << "the local car only: this client is not the host";
  }
  // The host adds its computer cars.
  net.room.room.EditRecord([&](cTQN_RoomRecord& r) { r.masterId = kLocalUser; });
  Packet_PollJoins();
  cars[2].carFlags &= ~kCarNetworkDriven;
  cars[3].carFlags &= ~kCarNetworkDriven;
  SPAM_SendCarStates(7);
  sent = net.server.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes.size(), 5u + 3 * 34);
  EXPECT_EQ(sent[0].bytes[5 + 34], 2);
  // Alone, only the reliable ticks send.
  net.server.Leave(kPeer);
  Packet_PollJoins();
  for (int32_t tick = 0; tick < 256; ++tick) SPAM_SendCarStates(tick);
  sent = net.server.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].channel, 0);
}

TEST_F(Spam, AppliedRecordsBecomeTheNetworkState) {
  Deliver(kPeer, States(2000, {1}));
  ASSERT_EQ(SPAM_ApplyCarState(&cars[1]), 1);
  EXPECT_EQ(cars[1].netStateTick, 2000);
  EXPECT_TRUE(cars[1].netStateWord & kSpamFreshBit);
  EXPECT_NEAR(cars[1].netPosition.x, cars[1].body.position.x, 1.0f / 128);
  EXPECT_NEAR(cars[1].netVelocity.z, cars[1].body.velocity.z, 1.0f / 128);
  EXPECT_EQ(cars[1].netProgress, 20);
  EXPECT_EQ(cars[1].netAge, gSimTickSerial - 2000);
  EXPECT_EQ(SPAM_ApplyCarState(&cars[1]), 0) << "nothing new";
  EXPECT_FALSE(cars[1].netStateWord & kSpamFreshBit);

  // Too fast, or off the road: stored, not applied.
  const tVector3 velocity = cars[1].body.velocity, position = cars[1].body.position;
  cars[1].body.velocity = {96.0f, 0, 96.0f};  // 135.8 m/s
  Deliver(kPeer, States(2008, {1}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 2008);
  EXPECT_EQ(SPAM_ApplyCarState(&cars[1]), 0);
  EXPECT_EQ(cars[1].netStateTick, 2000);
  cars[1].body.velocity = velocity;
  cars[1].body.position = {position.x + 5000.0f, position.y, position.z};
  Deliver(kPeer, States(2016, {1}));
  EXPECT_EQ(SPAM_ApplyCarState(&cars[1]), 0);
  EXPECT_EQ(cars[1].netStateTick, 2000);
}

// The peer's car on this client: its driver follows the states the peer sends through the packet
// layer, by how far it stands from them, and snaps onto them when the peer asks for a reposition.
TEST_F(Spam, ARemoteCarFollowsItsSendersStatesAndSnapsOnAForcedReposition) {
  Cars_tCar* car = &cars[1];
  tCarParams params{};
  car->params = &params;  // the snap's reset puts the car's controls and wheels at rest from it
  Driver_ClearTable();
  Driver_Create(car);
  AiDriver* d = Driver_Get(car);
  ASSERT_NE(d, nullptr);
  d->Reset();
  d->Update();  // its first pass starts it
  Cars_tCar sender = *car;  // the peer's own copy of its car
  auto send = [&](int32_t tick) {
    gSimTickSerial = tick;  // received as it is sent: no prediction ahead of it
    std::vector<uint8_t> p(5, 0);
    p[0] = PKT_CARSTATE;
    PacketPut32(p.data() + 1, static_cast<uint32_t>(tick));
    uint8_t r[kSpamRecordSize];
    SPAM_PackCar(&sender, r);
    p.insert(p.end(), r, r + kSpamRecordSize);
    Deliver(kPeer, p);
    SPAM_ApplyCarState(car);
    d->Update();
  };
  // Driving along beside it: followed on the road, held on the received state.
  send(2000);
  EXPECT_LT(car->netError, 33);
  EXPECT_EQ(d->netMode, 3);
  EXPECT_EQ(d->stateCode, 3);
  EXPECT_EQ(AiDriver_IsHolding(car), 1);
  // Ten slices (about 40 m) ahead along the road: it catches up, driven by its controller.
  const tVector3 lane = {3.0f, 0.0f, 0.0f};
  ASSERT_TRUE(Newton_PlaceOnSlice(&sender.body, 30, &lane, 0));
  sender.roadSlice = 30;
  for (int pass = 0; pass < 4; ++pass) send(2008 + 8 * pass);
  EXPECT_GE(car->netError, 33);
  EXPECT_EQ(d->netMode, 4);
  EXPECT_EQ(d->stateCode, 2);
  EXPECT_EQ(AiDriver_IsHolding(car), 0);
  // The peer reset its car: the forced reposition puts this copy exactly on the state.
  // (once the catching up's hold has run out).
  sender.resetCountdown = 1;
  for (int pass = 0; pass < 4 && d->netMode != 7; ++pass) send(2048 + 8 * pass);
  EXPECT_EQ(d->netMode, 7);
  EXPECT_EQ(d->stateCode, 4);
  AiDriver_PhysicsOverride(car);
  EXPECT_NEAR(car->body.position.x, sender.body.position.x, 1.0f / 64);
  EXPECT_NEAR(car->body.position.z, sender.body.position.z, 1.0f / 64);
  EXPECT_NEAR(car->body.velocity.z, sender.body.velocity.z, 1.0f / 64);
  Driver_Destroy(car);
}

TEST_F(Spam, AClientBehindAddsTwoTicksPerSendingTickUntilLevel) {
  // The peer's newest state is 3 ticks ahead of this client's; each booster tick gains 2.
  int32_t boosts = 0;
  std::vector<int32_t> boostedAt;
  for (int32_t real = 0; real < 400; ++real) {
    const int32_t peer = 1000 + real + 3, local = 1000 + real + 2 * boosts;
    gSimTickSerial = local;
    Deliver(kPeer, States(peer, {1}));
    SPAM_ApplyCarState(&cars[1]);
    const int32_t before = SPAM_BoosterCount();
    SPAM_SendCarStates(local);
    if (SPAM_BoosterCount() != before) boostedAt.push_back(local);
    boosts = SPAM_BoosterCount();
  }
  // Three behind: one booster leaves it one behind, the next puts it one ahead, and it stops.
  EXPECT_EQ(boosts, 2);
  ASSERT_EQ(boostedAt.size(), 2u);
  EXPECT_EQ(boostedAt[1] - boostedAt[0], 8);
}

TEST_F(Spam, AnOlderPacketIsDroppedWhole) {
  Deliver(kPeer, States(2000, {1, 2}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 2000);
  EXPECT_EQ(SPAM_ReceivedTick(2), 2000);
  Deliver(kPeer, States(1992, {1, 2}));
  EXPECT_EQ(SPAM_ReceivedTick(2), 2000) << "the computer car's newer data goes with the packet";
  Deliver(kPeer, States(2000, {1}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 2000) << "equal ticks are taken";
}

TEST_F(Spam, OnlyTheOwnerOfANetworkDrivenCarIsHeard) {
  // 40 is the host and the player of car 1; a third client, 41, owns nothing here.
  net.Peers({41});
  gConnQ.AssignSlots(kLocalUser);
  // Slots by user id: 17 -> 0, 40 -> 1, 41 -> 2; car 1 is 40's.
  Deliver(41, States(2000, {1, 2}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 0);
  EXPECT_EQ(SPAM_ReceivedTick(2), 0);
  Deliver(kPeer, States(2000, {0}));
  EXPECT_EQ(SPAM_ReceivedTick(0), 0) << "the local car is never overwritten";
  Deliver(kPeer, States(2000 + kSpamMaxLead + 1, {1}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 0) << "a tick far ahead of this client's is refused";
  SPAM_SendCarStates(2000);
  Deliver(kPeer, States(2000 + kSpamMaxLead, {1}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 2000 + kSpamMaxLead);

  // Results and scores, likewise.
  uint8_t result[kPktCarResultSize] = {PKT_CARRESULT, 1};
  PacketPut32(result + 2, 500);
  PacketPut32(result + 6, 600);
  result[10] = 3;
  result[11] = 4;
  Packet_Dispatch(41, result, sizeof result);
  EXPECT_EQ(cars[1].finishRequest, 0);
  Packet_Dispatch(kPeer, result, sizeof result);
  EXPECT_EQ(cars[1].finishRequest, 3);
  EXPECT_EQ(cars[1].netFoulFlags, 4);
  EXPECT_EQ(cars[1].sliceTime, 500);
  EXPECT_EQ(cars[1].ruleTime, 600);
  result[1] = 0;
  Packet_Dispatch(kPeer, result, sizeof result);
  EXPECT_EQ(cars[0].finishRequest, 0);

  uint8_t score[kPktScoreSize] = {PKT_SCORE, 2};
  PacketPut32(score + 2, 12345);
  Packet_Dispatch(41, score, sizeof score);
  EXPECT_EQ(cars[2].raceData.stuntTotal, 0);
  Packet_Dispatch(kPeer, score, sizeof score);
  EXPECT_EQ(cars[2].raceData.stuntTotal, 12345) << "the host's computer car";
  score[1] = 0;
  Packet_Dispatch(kPeer, score, sizeof score);
  EXPECT_EQ(cars[0].raceData.stuntTotal, 0);
}

TEST_F(Spam, StatsTravelInPiecesAndLandInTheOwnersCar) {
  cars[0].raceData.lapTimes[2] = 4321;
  cars[0].raceData.topSpeed = 55.5f;
  SPAM_SendCarStats();
  std::vector<SentPacket> sent = net.server.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes[1], PKT_CARSTATS);
  EXPECT_EQ(PacketGet16(sent[0].bytes.data() + 8), 358);
  // The same record as car 1's, from its owner: it lands; from nobody's car it does not.
  for (SentPacket& p : sent) p.bytes[16 + 1] = 1;  // car index inside the first piece
  for (const SentPacket& p : sent) Deliver(kPeer, p.bytes);
  EXPECT_EQ(cars[1].raceData.lapTimes[2], 4321);
  EXPECT_EQ(cars[1].raceData.topSpeed, 55.5f);
}

TEST_F(Spam, ShutdownStopsTheReceiversBeforeTheLockGoes) {
  SPAM_Shutdown();
  Deliver(kPeer, States(2000, {1}));
  SPAM_Init();
  EXPECT_EQ(SPAM_ReceivedTick(1), 0);
  Deliver(kPeer, States(2000, {1}));
  EXPECT_EQ(SPAM_ReceivedTick(1), 2000);
}


std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}
float FromBits(const std::string& hex) {
  const uint32_t bits = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The golden packets of an independent script, built with Python's struct from fixture states.
TEST_F(Spam, GoldenPacketsOfAnIndependentScript) {
  FILE* pipe = popen(("/usr/bin/python3 " + testsupport::SourceDir() + "/tests/race/spam_golden.py").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(text);
  std::string line;
  std::vector<uint8_t> records;
  int seen = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "rec") {
      tSpamState st{};
      std::string f[13], hex;
      int progress, word;
      in >> st.carIndex;
      for (std::string& x : f) in >> x;
      in >> progress >> word >> hex;
      st.position = {FromBits(f[0]), FromBits(f[1]), FromBits(f[2])};
      st.velocity = {FromBits(f[3]), FromBits(f[4]), FromBits(f[5])};
      st.spin = {FromBits(f[6]), FromBits(f[7]), FromBits(f[8])};
      st.orientation = {FromBits(f[9]), FromBits(f[10]), FromBits(f[11]), FromBits(f[12])};
      st.progress = static_cast<int16_t>(progress);
      st.word = static_cast<uint16_t>(word);
      const std::vector<uint8_t> golden = FromHex(hex);
      uint8_t ours[kSpamRecordSize];
      SPAM_PackState(st, ours);
      EXPECT_EQ(std::vector<uint8_t>(ours, ours + kSpamRecordSize), golden) << line;
      tSpamState back;
      SPAM_DecodeRecord(golden.data(), &back);
      EXPECT_EQ(back.carIndex, st.carIndex);
      EXPECT_EQ(back.progress, st.progress);
      EXPECT_EQ(back.word, st.word);
      if (std::fabs(st.velocity.x) < 127) {
        EXPECT_NEAR(back.velocity.x, st.velocity.x, 1.0f / 256) << line;
      }
      if (std::fabs(st.position.x) < 32767) {
        EXPECT_NEAR(back.position.x, st.position.x, 1.0f / 256) << line;
      }
      EXPECT_NEAR(back.orientation.z, st.orientation.z, 4.0f / 65536) << line;
      records.insert(records.end(), golden.begin(), golden.end());
      ++seen;
    } else if (kind == "state") {
      int32_t tick;
      std::string hex;
      in >> tick >> hex;
      std::vector<uint8_t> ours(5);
      ours[0] = PKT_CARSTATE;
      PacketPut32(ours.data() + 1, static_cast<uint32_t>(tick));
      ours.insert(ours.end(), records.begin(), records.end());
      EXPECT_EQ(ours, FromHex(hex));
      ++seen;
    } else if (kind == "result") {
      int index, sliceTime, ruleTime, finish, drag;
      std::string hex;
      in >> index >> sliceTime >> ruleTime >> finish >> drag >> hex;
      cars[index].carFlags &= ~kCarNetworkDriven;
      cars[index].sliceTime = sliceTime;
      cars[index].ruleTime = ruleTime;
      cars[index].raceData.finishState = finish;
      cars[index].dragStartFlags = drag;
      net.server.Take();
      SPAM_SendCarStates(7);
      std::vector<SentPacket> results;
      for (SentPacket& p : net.server.Take())
        if (p.bytes[0] == PKT_CARRESULT) results.push_back(p);
      // One for the new finish state, one for the drag flags sent the first time.
      ASSERT_EQ(results.size(), 2u);
      for (const SentPacket& p : results) EXPECT_EQ(p.bytes, FromHex(hex));
      SPAM_SendCarStates(15);
      for (SentPacket& p : net.server.Take()) EXPECT_NE(p.bytes[0], PKT_CARRESULT) << "nothing new to send";
      ++seen;
    } else if (kind == "score") {
      int index, total;
      std::string hex;
      in >> index >> total >> hex;
      cars[index].carFlags &= ~kCarNetworkDriven;
      cars[index].raceData.stuntTotal = total;
      net.server.Take();
      SPAM_SendScore(&cars[index]);
      std::vector<SentPacket> sent = net.server.Take();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].bytes, FromHex(hex));
      // And the receiving side takes it from the car's owner.
      cars[index].carFlags |= kCarNetworkDriven;
      cars[index].raceData.stuntTotal = 0;
      Deliver(kPeer, sent[0].bytes);
      EXPECT_EQ(cars[index].raceData.stuntTotal, total);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 6);
}

}  // namespace
