// The race-room list's refresh after one room changed (200 rows shown of 500 rooms) against a
// plain list box refilled with the same 200 rows, in the same run. The counter vs_refill is the
// refresh's time over the refill's (the aim is at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "online/gameserver.h"
#include "online/session.h"
#include "platform/mem.h"
#include "screens/pit.h"
#include "screens/pitlist.h"
#include "shell/krvpc.h"

namespace {

// Times VPitList::Refresh after a single room's user count changes, against emptying and refilling
// a GListBox. The rooms go into the shared list of Online_RaceRoomServer, from which the widget
// takes its rows, so that list is cleared before and after the run. A first Refresh fills the
// widget and supplies the texts for the peer. In the loop the change is made before the clock
// starts, so only the list's reaction to it is measured.
class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

// Writes v at offset at with the low byte first, whatever the machine's own byte order: 300
// becomes 44, 1, 0, 0.
void Put32(uint8_t* b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The id drives the varying fields, so a room can be told by its row: id 8 gives "Race 8", 3
// users, minimum level 1 and a fee of 800.
cTQN_RoomRecord Room(int32_t id) {
  cTQN_RoomRecord r;
  char name[24];
  std::snprintf(name, sizeof name, "Race %d", id);
  r.SetName(name);
  r.commId = id;
  r.userCount = 1 + id % 3;
  r.gameState = 4;
  std::memcpy(r.roomData + kPdHostName, "Host", 4);
  // The shift binds before the or, so the byte is 20: 4 in the low half and 1 in the high half.
  r.roomData[kPdPlayers] = 4 | 1 << 4;
  Put32(r.roomData, kPdMinLevel, static_cast<uint32_t>(id % 7));
  Put32(r.roomData, kPdFee, static_cast<uint32_t>(100 * id));
  // The three version words are this client's own, written 4 bytes apart, so every room matches
  // the running program's version.
  for (int i = 0; i < 3; ++i) Put32(r.roomData, kPdVersion + 4 * i, gClientVersion[i]);
  return r;
}

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_PitListRefresh(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  cTQN_RoomList& rooms = Online_RaceRoomServer()->roomList;
  rooms.Clear();
  for (int32_t id = 1; id <= 500; ++id) {
    const cTQN_RoomRecord r = Room(id);
    rooms.Add(&r, "bench");
  }
  double refresh = 0, refill = 0;
  {
    Root root(nullptr);
    auto* list = new VPitList(&root);
    list->mRaceNameCol = 0, list->mPlayersCol = 1, list->mHostCol = 2;
    list->mSpecialsCol = 3, list->mTypeCol = 4, list->mRestrictionCol = 5;
    list->Refresh();
    // The 500 rooms must yield exactly 201 rows: the 200 of the message and one more. The copy
    // below takes all of them, so the peer has the same number to fill.
    if (list->GetRowCount() != 201) state.SkipWithError("the list does not hold its 200 rows");
    // The peer: the same rows' texts, refilled into a plain list box.
    std::vector<std::vector<std::string>> rows;
    for (int32_t r = 0; r < list->GetRowCount(); ++r) {
      std::vector<std::string> cells;
      for (int32_t c = 0; c < 6; ++c) {
        const GListItem* item = list->GetItem(r, c);
        // A missing cell or one without text becomes an empty string, so each row always has six
        // cells for the refill.
        cells.emplace_back(item && item->mText.GetText() ? item->mText.GetText() : "");
      }
      rows.push_back(std::move(cells));
    }
    auto* plain = new GListBox(&root);
    int32_t changed = 1;
    for (auto _ : state) {
      // Walks the ids 2, 3 and so on to 500, then back to 1, so the id always names a room added
      // above.
      changed = changed % 500 + 1;
      // The new count stays between 1 and 4: a sum of 6 gives 3.
      rooms.SetUserCount(changed, 1 + (changed + static_cast<int32_t>(state.iterations())) % 4);
      auto t = std::chrono::steady_clock::now();
      list->Refresh();
      refresh += Us(t);
      t = std::chrono::steady_clock::now();
      // The peer starts over on each pass and its emptying is timed, while the widget keeps its
      // rows from one Refresh to the next call.
      plain->RemoveAll();
      for (const auto& cells : rows) {
        const int32_t row = plain->AddRow();
        for (int32_t c = 0; c < 6; ++c) plain->SetItem(GListItem(cells[static_cast<size_t>(c)].c_str()), row, c);
      }
      refill += Us(t);
    }
    GDestroyWidget(plain);
    GDestroyWidget(list);
  }
  // The room list belongs to the server object and outlives this function, so the made-up rooms
  // are taken out again.
  rooms.Clear();
  state.counters["refresh_us"] = refresh / static_cast<double>(state.iterations());
  state.counters["refill_us"] = refill / static_cast<double>(state.iterations());
  state.counters["vs_refill"] = refill > 0 ? refresh / refill : 0;
  if (started) GShutdown();
}
BENCHMARK(BM_PitListRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
