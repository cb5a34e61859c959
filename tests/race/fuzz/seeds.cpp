// Seeds of the race packet dispatch's fuzz program: the packets of an online race as the game's
// own senders write them (car states, car stats cut into pieces, scores) and the stage, hello,
// loading and player packets, recorded at the game server and framed as the harness reads them,
// from the host and from the other player.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "support/fuzz_seeds.h"

namespace {

using fuzzseeds::Bytes;

// Keeps what the packet layer sends.
class RecordingServer : public packetfuzz::QuietServer {
 public:
  int SendGameMessage(const cTQN_User*, const uint8_t* bytes, int length) override {
    sent.emplace_back(bytes, bytes + length);
    return 0;
  }
  int SendGameDatagram(const cTQN_User* user, const uint8_t* bytes, int length) override {
    return SendGameMessage(user, bytes, length);
  }
  std::vector<Bytes> sent;
};

// A message in the harness's framing: the sender's choice and the length, then the bytes.
void Frame(Bytes& out, int sender, const Bytes& bytes) {
  const size_t n = bytes.size();
  out.push_back(static_cast<uint8_t>(0x80 | ((n / 256 * 4) & 0x3C) | sender));
  out.push_back(static_cast<uint8_t>(n % 256));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  RecordingServer recorder;
  packetfuzz::Setup();
  cTQN_GameServer* const quietGame = Online_RaceServer();
  cTQN_GameRoomServer* const quietRoom = Online_RaceRoomServer();
  Online_SetRaceServers(&recorder, &packetfuzz::gRoom);
  for (int i = 0; i < 4; ++i) {
    packetfuzz::gCars[i].body.position = {10.0f * i, 0.5f, -4.0f * i};
    packetfuzz::gCars[i].body.velocity = {0.0f, 0.0f, 20.0f + i};
    packetfuzz::gCars[i].raceData.finishState = i == 1 ? 1 : 0;
  }

  // What the game's senders write.
  SPAM_SendCarStates(120);
  SPAM_SendCarStats();
  SPAM_SendScore(&packetfuzz::gCars[0]);
  const std::vector<Bytes> game = recorder.sent;
  recorder.sent.clear();

  // The other packets through the packet layer: a hello, stages, loading progress, a player slot.
  auto send = [](Bytes bytes) { Packet_SendLarge(nullptr, bytes.data(), static_cast<int>(bytes.size())); };
  send({PKT_HELLO});
  for (const uint32_t stage : {1u, 3u, static_cast<uint32_t>(PKT_STAGE_CONFIRM)}) {
    Bytes b(kPktStageSize, 0);
    b[0] = PKT_STAGE;
    PacketPut32(b.data() + 4, stage);
    send(b);
  }
  Bytes loading(kPktLoadingSize, 0);
  loading[0] = PKT_LOADING;
  loading[4] = 50;
  send(loading);
  Bytes player(kPktPlayerSize, 0);
  player[0] = PKT_PLAYER;
  player[4] = 1;
  std::memcpy(player.data() + 8, "driver41", 8);
  send(player);
  // The set-up as the host sends it, in packets of at most 248 bytes.
  Bytes setup(1 + 248, 0);
  setup[0] = PKT_SETUP;
  for (size_t i = 1; i < setup.size(); ++i) setup[i] = static_cast<uint8_t>(i * 3);
  send(setup);
  setup.resize(40);
  send(setup);
  // A long set-up goes in pieces.
  Bytes large(600, 0);
  large[0] = PKT_SETUP;
  for (size_t i = 1; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i);
  send(large);
  const std::vector<Bytes> other = recorder.sent;
  Online_SetRaceServers(quietGame, quietRoom);

  if (game.empty()) w.Fail("the race's senders sent nothing");
  Bytes race, host, all;
  for (const Bytes& m : game) Frame(race, 1, m);     // from the other player
  for (const Bytes& m : other) Frame(host, 0, m);   // from the host
  for (const Bytes& m : game) Frame(all, 0, m);
  for (const Bytes& m : other) Frame(all, 1, m);
  w.Put("race_fuzz_dispatch", "car-packets", race);
  w.Put("race_fuzz_dispatch", "host-packets", host);
  w.Put("race_fuzz_dispatch", "every-packet", all);
  for (const Bytes& in : {race, host, all}) packetfuzz::DispatchAll(in.data(), in.size());
  packetfuzz::Teardown();
  return w.Finish();
}
