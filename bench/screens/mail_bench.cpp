// The mail list's rebuild from nothing with 1,000 mails (each row's subject, sender and date
// formatted in local time) against a plain list box filled with the same rows already formatted,
// in the same run. The counter vs_listbox is the rebuild's time over the fill's (the aim is at
// most 2); frame_share is the rebuild's part of a 15.6 ms frame (64 Hz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/fetext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "online/inetparts.h"
#include "platform/mem.h"
#include "screens/contactmail.h"

namespace {

// Times VContactMailList::Rebuild on a queue of generated mails and sets it beside a GListBox
// given finished strings. One rebuild before the loop serves twice: its row count is checked, and
// its cells are copied out as the peer's input, so the peer shows the same texts without paying
// for their formatting. Both lists are emptied outside the timed stretches. The widgets live in an
// inner block, so Root is gone before the toolkit may be shut down.
class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

// A cQ of MailItem records, keyed by mail id: MatchKey expects the key to point to a uint32_t. The
// configuration is static because its address goes to the base constructor, before any member of
// the object exists. Clear is called in this destructor, while the class's own overrides are still
// in force.
class MailBox final : public cQ {
 public:
  MailBox() : cQ(&kConfig) {}
  ~MailBox() override { Clear(); }
  int MatchKey(const void* key, void* item) override {
    return static_cast<MailItem*>(item)->mailId == *static_cast<const uint32_t*>(key);
  }
  static constexpr cQConfig kConfig = {sizeof(MailItem), 0, -1, 1};
};

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_MailListRebuild(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  GSetTextProvider(&gFeTextProvider);
  MailBox mails;
  // Ids run from 1 to 1000, and the 37 senders repeat with matching id and name: mail 38 has i =
  // 37 and so comes from "Driver 0", id 2000, as mail 1 does.
  for (uint32_t i = 0; i < 1000; ++i) {
    MailItem m{};
    m.mailId = 1 + i;
    m.senderId = 2000 + i % 37;
    std::snprintf(m.senderName, sizeof m.senderName, "Driver %u", i % 37);
    std::snprintf(m.subject, sizeof m.subject, "Race you at the docks, round %u?", i);
    // Each mail's value is 3607 above the one before, so no two are equal; the last adds
    // 3,603,393, well within 32 bits.
    m.value1 = 984139200u + i * 3607u;
    m.isNew = i % 4 == 0;
    mails.Add(&m, "bench");
  }
  double rebuild = 0, fill = 0;
  {
    Root root(nullptr);
    auto* list = new VContactMailList(&root);
    // These numbers must agree with the columns read by GetItem below and filled in the peer.
    list->mTitleCol = 0;
    list->mFromCol = 1;
    list->mDateCol = 2;
    list->Rebuild(&mails);
    if (list->GetRowCount() != 1000) state.SkipWithError("the list does not hold its 1,000 rows");
    struct Row {
      std::string subject, from, date;
      intptr_t id, sender, isNew;
    };
    // The strings are copies, since the list they come from is emptied on every pass of the loop.
    std::vector<Row> rows;
    for (int32_t r = 0; r < list->GetRowCount(); ++r) {
      const GListItem* a = list->GetItem(r, 0);
      const GListItem* b = list->GetItem(r, 1);
      const GListItem* c = list->GetItem(r, 2);
      rows.push_back({a->mText.GetText(), b->mText.GetText(), c->mText.GetText(), a->mData, b->mData, c->mData});
    }
    auto* plain = new GListBox(&root);
    for (auto _ : state) {
      // Without this, every rebuild after the first would find its rows already there and would no
      // longer measure a build from nothing. It stays ahead of the clock, as does the peer's
      // emptying.
      list->RemoveAll();
      auto t = std::chrono::steady_clock::now();
      list->Rebuild(&mails);
      rebuild += Us(t);
      plain->RemoveAll();
      t = std::chrono::steady_clock::now();
      for (const Row& row : rows) {
        const int32_t at = plain->AddRow();
        plain->SetItem(GListItem(row.subject.c_str(), row.id), at, 0);
        plain->SetItem(GListItem(row.from.c_str(), row.sender), at, 1);
        plain->SetItem(GListItem(row.date.c_str(), row.isNew), at, 2);
      }
      fill += Us(t);
    }
    GDestroyWidget(plain);
    GDestroyWidget(list);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rebuild_us"] = rebuild / n;
  state.counters["fill_us"] = fill / n;
  // The guard avoids dividing by zero when the loop did not run and fill is still 0.
  state.counters["vs_listbox"] = fill > 0 ? rebuild / fill : 0;
  state.counters["frame_share"] = rebuild / n / 15600.0;
  if (started) GShutdown();
}
BENCHMARK(BM_MailListRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
