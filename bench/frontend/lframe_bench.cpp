// The navigation frame's cost. BM_FrameIdle: one idle pass over "Home" with the frame's handlers
// bound, beside the same tree with every widget's handlers switched off, in the same run;
// vs_plain is the first over the second (at most 1.5). BM_ContactWatch: the contact watcher's scan
// of 500 contacts beside a plain walk of the same list; vs_walk at most 3. The contacts service
// here finds its kept copies by index, so the scan's own work is what is measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "frontend/lframe.h"
#include "gui/gclass.h"
#include "host/cq.h"
#include "online/inet.h"
#include "online/inetparts.h"
#include "support/fepages.h"

namespace {

using Setup = DemoPages;
Setup& Get() { return DemoPagesSetup(); }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int HandlersOff(GUI* child, void*, void*) {
  child->mState |= GSTATE_HANDLERSOFF;
  child->ForEachChild(HandlersOff, nullptr, nullptr);
  return 1;
}

void BM_FrameIdle(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("the software driver or the demo data is missing");
  // The plain tree first: the page made last is the current page, which the frame asks about.
  GUI* plain = GCreateInterface("Home", "FEInterface");
  if (plain) {
    plain->mState |= GSTATE_HANDLERSOFF;
    plain->ForEachChild(HandlersOff, nullptr, nullptr);
  }
  GUI* framed = GCreateInterface("Home", "FEInterface");
  if (!plain || !framed) {
    delete plain;
    delete framed;
    return state.SkipWithError("the Home page could not be built");
  }
  // Both stand alone: pages of the login watch no connection.
  static_cast<FEInterface*>(plain)->mConn = VICONN_LOGIN;
  static_cast<FEInterface*>(framed)->mConn = VICONN_LOGIN;
  plain->BroadcastBegin();
  framed->BroadcastBegin();
  double framedS = 0, plainS = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    framed->Broadcast(GEVENT_IDLE, 1, 0, 0);
    framedS += Seconds(start);
    start = std::chrono::steady_clock::now();
    plain->Broadcast(GEVENT_IDLE, 1, 0, 0);
    plainS += Seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["framed_us"] = framedS / n * 1e6;
  state.counters["plain_us"] = plainS / n * 1e6;
  state.counters["vs_plain"] = framedS / plainS;
  delete framed;
  delete plain;
  gFePage = nullptr;
}
BENCHMARK(BM_FrameIdle)->Unit(benchmark::kMicrosecond);

// Every record's kept copy by id, found by indexing; the hand-back is only counted. The
// service's own work (its locks and queues) is not the watcher's.
class KeptContacts : public INet_Contacts {
 public:
  std::vector<ContactRecord> kept;
  uint32_t handedBack = 0;
  cQ* GetContactList() override { return nullptr; }
  int32_t AddContactByName(const char*, uint32_t, const char*) override { return 0; }
  int32_t AddContact(uint32_t, uint32_t) override { return 0; }
  int32_t RemoveContact(uint32_t) override { return 0; }
  int32_t RemoveContactByName(const char*) override { return 0; }
  int32_t RemoveSelectedContact() override { return 0; }
  int32_t IsContact(uint32_t) override { return 0; }
  int32_t SelectContact(uint32_t) override { return 0; }
  int32_t UpdateContact(const void*) override {
    ++handedBack;
    return 0;
  }
  int32_t StoreContactInfo(const void*, int) override { return 0; }
  int32_t GetSelectedContact(const char*) override { return 0; }
  int32_t StoreContactByName(const char*, int) override { return 0; }
  int32_t RemoveContactLocal(const char*) override { return 0; }
  int32_t RequestContactInfo(uint32_t, INetContactCallback, intptr_t) override { return 0; }
  int32_t RequestContactInfoByName(const char*, INetContactCallback, intptr_t) override { return 0; }
  int32_t FindContactByName(const char*, void*) override { return 0; }
  int32_t LocateUser(const char*, int) override { return 0; }
  int32_t GetLocateResult() override { return 0; }
  int32_t GetLocateServer() override { return 0; }
  int32_t FindContactByKey(uint32_t id, void* out) override {
    if (id >= kept.size()) return 0;
    std::memcpy(out, &kept[id], sizeof(ContactRecord));
    return 1;
  }
};

// The plain walk reads what the watcher's first look reads: the watch word of every record.
class PlainWalk : public cQVisitor {
 public:
  uint32_t sum = 0;
  int Visit(void* item, int, int, void*) override {
    sum += static_cast<const uint8_t*>(item)[40];
    return 1;
  }
};

void BM_ContactWatch(benchmark::State& state) {
  ContactList list;
  KeptContacts contacts;
  contacts.kept.resize(501);
  for (uint32_t i = 1; i <= 500; ++i) {
    ContactRecord r{};
    r.buddy.buddyId = i;
    std::snprintf(r.buddy.name, sizeof r.buddy.name, "Driver%u", i);
    auto* p = reinterpret_cast<uint8_t*>(&r);
    p[38] = static_cast<uint8_t>(i & 1);  // online
    p[40] = 1;                            // watched
    p[132] = 0x08;                        // the level is known
    p[141] = static_cast<uint8_t>(i % 30);
    p[152] = static_cast<uint8_t>(i & 1);  // seen as it is: the steady state, no notices
    list.Add(&r, "bench");
    contacts.kept[i] = r;
  }
  LFrame_Reset();
  PlainWalk plain;
  double watchS = 0, walkS = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    LFrame_WatchContacts(&list, &contacts);
    watchS += Seconds(start);
    start = std::chrono::steady_clock::now();
    list.Iterate(kQWalkForward, nullptr, &plain);
    walkS += Seconds(start);
  }
  benchmark::DoNotOptimize(plain.sum);
  const double n = static_cast<double>(state.iterations());
  state.counters["watch_us"] = watchS / n * 1e6;
  state.counters["walk_us"] = walkS / n * 1e6;
  state.counters["vs_walk"] = watchS / walkS;
}
BENCHMARK(BM_ContactWatch)->Unit(benchmark::kMicrosecond);

}  // namespace
