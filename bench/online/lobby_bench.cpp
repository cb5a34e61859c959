// The command dispatcher's cost over the list updates it makes: a 1,000-user TQN_USER_LIST
// through OnCommand against the same records given to the user list's add-or-update, and 500
// rooms of TQN_RIFF_LIST against the room list's update from the same records, in the same run
// (bench/support/ratio.h). The dispatcher may cost at most 1.5 times the bare updates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "netplay/lobbycmds.h"
#include "online/gameserver.h"
#include "support/ratio.h"

namespace {

// Appends the value low byte first whatever the host's byte order: 1000 (0x3E8) becomes E8 03 00
// 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The counter is set before the limit is checked, so a run over the limit still records its ratio;
// exactly 1.5 passes.
void Report(benchmark::State& state, double ratio, const char* what) {
  state.counters["vs_direct"] = ratio;
  std::fprintf(stderr, "%s: %.3f of the direct update\n", what, ratio);
  if (ratio > 1.5) state.SkipWithError("the dispatcher costs more than 1.5 times the direct update");
}

void BM_LobbyUserListCommand(benchmark::State& state) {
  constexpr int kUsers = 1000;
  std::vector<uint8_t> message;
  Put32(message, 0);
  Put32(message, kUsers);
  for (int i = 0; i < kUsers; ++i) {
    Put32(message, 1000 + i);
    char name[32] = {};
    std::snprintf(name, sizeof name, "racer%d", i);
    message.insert(message.end(), name, name + 32);
    // Fills the record up to 100 bytes (4 + 32 + 64), the stride the direct side steps by; the
    // fill keeps only the low byte of i, so user 300 gets 44s.
    message.resize(message.size() + 64, static_cast<uint8_t>(i));
  }
  cTQN_Server server;
  cTQN_UserList direct;
  auto ours = [&] { server.OnCommand(TQN_USER_LIST, message.data(), static_cast<int32_t>(message.size())); };
  auto peer = [&] {
    // Emptied on each pass, so the direct side builds the list anew instead of updating the
    // entries left by the pass before.
    direct.Clear();
    // Skips the two leading 32-bit words: user 2 starts at 8 + 200 = 208.
    for (int i = 0; i < kUsers; ++i) direct.AddOrUpdateInfo(message.data() + 8 + 100 * i);
  };
  double ratio = 0;
  // MedianRatio gives its first argument's time over its second's, here direct over dispatcher, so
  // the inverse is the dispatcher's cost.
  for (auto _ : state) ratio = 1.0 / benchratio::MedianRatio(peer, ours);
  if (server.userList.Count() != kUsers || direct.Count() != kUsers) state.SkipWithError("lists differ");
  Report(state, ratio, "user list");
}
// One iteration is enough, as MedianRatio repeats the calls itself; the milliseconds shown cover
// the whole comparison, not one command.
BENCHMARK(BM_LobbyUserListCommand)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LobbyRiffListCommand(benchmark::State& state) {
  constexpr int kRooms = 500;
  constexpr int kRiff = 336;
  std::vector<uint8_t> message;
  Put32(message, 0);
  Put32(message, kRooms);
  for (int i = 0; i < kRooms; ++i) {
    std::vector<uint8_t> r(kRiff, 0);
    std::snprintf(reinterpret_cast<char*>(r.data()), 32, "room%d", i);
    const uint32_t commId = 100 + i;
    // Ids run from 100 to 599, so no two rooms share one.
    std::memcpy(r.data() + 36, &commId, 4);
    r[60] = static_cast<uint8_t>(i % 8);
    r[332] = 1;
    message.insert(message.end(), r.begin(), r.end());
  }
  cTQN_Server server;
  cTQN_RoomList direct;
  auto ours = [&] { server.OnCommand(TQN_RIFF_LIST, message.data(), static_cast<int32_t>(message.size())); };
  auto peer = [&] { direct.UpdateFromRiffs(message.data() + 8, kRooms); };
  double ratio = 0;
  for (auto _ : state) ratio = 1.0 / benchratio::MedianRatio(peer, ours);
  // Both lists live through all the timed passes, so a count of 500 also shows that repeated
  // updates pile up no duplicates.
  if (server.roomList.Count() != kRooms || direct.Count() != kRooms) state.SkipWithError("lists differ");
  Report(state, ratio, "room list");
}
BENCHMARK(BM_LobbyRiffListCommand)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
