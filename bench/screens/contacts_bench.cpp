// The contact list's rebuild after one of its 100 contacts changed (the rows checked against the
// contacts, each row updated with its whereabouts, then sorted) against a plain list box filled
// with the same rows' texts, in the same run. The counter vs_listbox is the rebuild's time over the
// fill's (the aim is at most 2); frame_share is the rebuild's part of a 15.6 ms frame (64 Hz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/fetext.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "online/inetparts.h"
#include "platform/mem.h"
#include "screens/contacts.h"

namespace {

class Root : public GUI {
 public:
  explicit Root(GUI* parent) : GUI(parent) {}
  const char* GetClassName() const override { return "BenchRoot"; }
};

double Us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// A buddy that is offline, online somewhere unknown, or in a chat channel, by its number.
ContactRecord Contact(uint32_t i) {
  ContactRecord r{};
  r.buddy.buddyId = 2000 + i;
  const std::string name = "Driver " + std::to_string(i * 7919 % 1000);
  std::memcpy(r.buddy.name, name.data(), name.size());
  r.buddy.isBuddy = 1;
  r.buddy.extraFlag = i % 3 != 0;
  const int32_t channel = static_cast<int32_t>(i % 21);
  std::memcpy(r.userData + 36, &channel, 4);
  r.userData[44] = i % 2 ? 8 : 0;
  return r;
}

void BM_ContactListRebuild(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  const bool started = !GIsStarted();
  if (started && GStartup(8u * 1024u * 1024u) != 0) return state.SkipWithError("the toolkit did not start");
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  GSetTextProvider(&gFeTextProvider);
  ContactList contacts;
  for (uint32_t i = 0; i < 100; ++i) {
    const ContactRecord r = Contact(i);
    contacts.Add(&r, "bench");
  }
  double rebuild = 0, fill = 0;
  {
    Root root(nullptr);
    auto* list = new VContactPlayerList(&root);
    list->mPlayerCol = 0;
    list->mLocationCol = 1;
    list->Rebuild(&contacts);
    if (list->GetRowCount() != 100) state.SkipWithError("the list does not hold its 100 rows");
    // The peer: the same rows' texts and values, filled into a plain list box.
    struct Row {
      std::string name, where;
      intptr_t id;
    };
    std::vector<Row> rows;
    for (int32_t r = 0; r < list->GetRowCount(); ++r) {
      const GListItem* name = list->GetItem(r, 0);
      const GListItem* where = list->GetItem(r, 1);
      rows.push_back({name->mText.GetText() ? name->mText.GetText() : "",
                      where->mText.GetText() ? where->mText.GetText() : "", name->mData});
    }
    auto* plain = new GListBox(&root);
    uint32_t changed = 0;
    for (auto _ : state) {
      changed = (changed + 37) % 100;
      ContactRecord r = Contact(changed);
      r.buddy.extraFlag = static_cast<uint16_t>(state.iterations() % 2);
      contacts.Update(&r.buddy.buddyId, &r);
      auto t = std::chrono::steady_clock::now();
      list->Rebuild(&contacts);
      rebuild += Us(t);
      t = std::chrono::steady_clock::now();
      plain->RemoveAll();
      for (const Row& row : rows) {
        const int32_t at = plain->AddRow();
        plain->SetItem(GListItem(row.name.c_str(), row.id), at, 0);
        plain->SetItem(GListItem(row.where.c_str(), row.id), at, 1);
      }
      fill += Us(t);
    }
    GDestroyWidget(plain);
    GDestroyWidget(list);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rebuild_us"] = rebuild / n;
  state.counters["fill_us"] = fill / n;
  state.counters["vs_listbox"] = fill > 0 ? rebuild / fill : 0;
  state.counters["frame_share"] = rebuild / n / 15600.0;
  if (started) GShutdown();
}
BENCHMARK(BM_ContactListRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
