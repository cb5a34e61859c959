// The channel's player list rebuilt on a tick where every one of its 200 players' status changed
// (each row found and its level and away flag rewritten) against a plain list box filled with the
// same 200 rows, in the same run. The counter vs_listbox is the rebuild's time over the fill's
// (the aim is at most 2); frame_share is the rebuild's part of a 15.6 ms frame (64 Hz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "frontend/fetext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "online/lobbyuser.h"
#include "platform/mem.h"
#include "screens/chatusers.h"

namespace {

class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// The service callbacks below capture nothing, so they reach the benchmark's local user list
// through this pointer; it is null outside a run.
cTQN_UserList* gUsers = nullptr;

// The away bit and the level both depend on i + tick, so one tick later every player differs:
// player 3 has level 21 without the bit 2 at tick 1, and level 22 with it at tick 2. Names ignore
// the tick and stay distinct for the 200 players, in scattered order: 0, 919, 838.
cTQN_User Player(uint32_t i, uint32_t tick) {
  uint8_t data[64] = {};
  data[44] = static_cast<uint8_t>(8 | ((i + tick) % 2 ? 2 : 0));
  commlib::StoreLE16(data + 53, static_cast<uint16_t>((i * 7 + tick) % 60));
  const std::string name = "Driver " + std::to_string(i * 7919 % 1000);
  return cTQN_User(1000 + i, name.c_str(), data, 64);
}

void BM_ChannelUserListRebuild(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  // Remembered so that the toolkit is shut down at the end only if this run started it.
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  GSetTextProvider(&gFeTextProvider);
  cTQN_UserList users;
  gUsers = &users;
  tChannelUserServices services = ChatUsers_Services();
  services.users = [] { return gUsers; };
  // Player ids start at 1000, so no row is the user's own.
  services.ownId = []() -> uint32_t { return 1; };
  services.inRaceRoom = services.inLobbyRoom = services.inClubChannel = [] { return 0; };
  services.isMuted = [](const char*) { return 0; };
  ChatUsers_SetServices(&services);
  for (uint32_t i = 0; i < 200; ++i) users.AddOrUpdate(Player(i, 0));
  double rebuild = 0, fill = 0;
  {
    Root root(nullptr);
    auto* list = new VChannelUserList(&root);
    list->Rebuild(true);
    // There is no return here: the timing loop then makes no passes, and the clean-up after it
    // still runs.
    if (list->GetRowCount() != 200) state.SkipWithError("the list does not hold its 200 rows");
    struct Row {
      std::string name, level;
      intptr_t id;
    };
    // Texts and ids are copied out once, at tick 0, so the peer's time holds no cost of composing
    // them.
    std::vector<Row> rows;
    for (int32_t r = 0; r < list->GetRowCount(); ++r)
      rows.push_back({list->GetItem(r, 0)->mText.GetText(), list->GetItem(r, 1)->mText.GetText(),
                      list->GetItem(r, 0)->mData});
    auto* plain = new GListBox(&root);
    uint32_t tick = 0;
    for (auto _ : state) {
      // Raised before the update, so the first pass already differs from the tick 0 state the list
      // was built with.
      ++tick;
      state.PauseTiming();
      for (uint32_t i = 0; i < 200; ++i) users.AddOrUpdate(Player(i, tick));
      state.ResumeTiming();
      auto t = std::chrono::steady_clock::now();
      list->Rebuild(false);
      rebuild += Us(t);
      t = std::chrono::steady_clock::now();
      // Emptying the previous pass's rows counts as part of the fill.
      plain->RemoveAll();
      for (const Row& row : rows) {
        const int32_t at = plain->AddRow();
        plain->SetItem(GListItem(row.name.c_str(), row.id), at, 0);
        plain->SetItem(GListItem(row.level.c_str(), row.id), at, 1);
      }
      fill += Us(t);
    }
    GDestroyWidget(plain);
    GDestroyWidget(list);
  }
  // Withdrawn while the local services and users still exist, and after the widgets are gone.
  ChatUsers_SetServices(nullptr);
  gUsers = nullptr;
  const double n = static_cast<double>(state.iterations());
  state.counters["rebuild_us"] = rebuild / n;
  state.counters["fill_us"] = fill / n;
  state.counters["vs_listbox"] = fill > 0 ? rebuild / fill : 0;
  // Mean microseconds over 15,600: a rebuild of 312 gives 0.02.
  state.counters["frame_share"] = rebuild / n / 15600.0;
  if (started) GShutdown();
}
BENCHMARK(BM_ChannelUserListRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
