// The tracker's poll and a held cache's Get, each beside the least work of its kind in the same
// run. BM_TrackerPoll: a poll over 1,000 queued pending requests against one over a single one
// (vs_one at most 1.5: a poll looks at the head only). BM_CacheGetHeld: the persona Get with its
// record held against a copy of the 196-byte record (vs_copy at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "db/persona.h"
#include "frontend/fetracker.h"
#include "frontend/quelm.h"
#include "shell/gmesetup.h"

namespace {

// A request whose word never leaves 2 until the benchmark ends it.
class Pending : public FePendingRequest {
 public:
  Pending() : FePendingRequest(&word, &word, 0) {}
  void ReleaseResult() override {}
  DbStatusWord word{DB_TASK_EXECUTING};
};

double PollNs(int queued, int polls) {
  std::vector<Pending*> requests;
  for (int i = 0; i < queued; ++i) {
    requests.push_back(new Pending);
    FeTrackRequest(requests.back(), 0.0f);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < polls; ++i) FeTrackerPoll(8);
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  for (Pending* r : requests) r->word = DB_FAILURE;
  while (FeTrackerQueued() > 0) FeTrackerPoll(8);
  return ns / polls;
}

void BM_TrackerPoll(benchmark::State& state) {
  double many = 0, one = 0;
  for (auto _ : state) {
    many += PollNs(1000, 2000);
    one += PollNs(1, 2000);
  }
  state.counters["poll_ns"] = many / state.iterations();
  state.counters["one_ns"] = one / state.iterations();
  state.counters["vs_one"] = many / one;
}
BENCHMARK(BM_TrackerPoll)->Unit(benchmark::kMillisecond);

// The fake layer answers the persona at once with a held block.
uint8_t gRecord[256];
const tFeCacheDb& FakeDb() {
  static tFeCacheDb db = [] {
    tFeCacheDb d = Quelm_CacheDb();
    d.getPersona = [](uint32_t, DbStatusWord* w) {
      w->store(reinterpret_cast<intptr_t>(gRecord));
      return 1;
    };
    d.freePersona = [](intptr_t) {};
    return d;
  }();
  return db;
}

void BM_CacheGetHeld(benchmark::State& state) {
  Quelm_SetCacheDb(&FakeDb());
  tPlayerSlot slot = GmeSetup_LocalPlayer();
  slot.personaId = 5001;
  GmeSetup_SetLocalPlayer(slot);
  cPersonaCache* cache = new cPersonaCache;
  if (!cache->Get(kFeWaitNone, false)) return state.SkipWithError("no record held");
  constexpr int kRounds = 100000;
  double getNs = 0, copyNs = 0;
  uint8_t copy[sizeof(PersonaRecord)];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(cache->Get(kFeWaitNone, false));
    getNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      std::memcpy(copy, gRecord, sizeof copy);
      benchmark::DoNotOptimize(copy);
      benchmark::ClobberMemory();
    }
    copyNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  delete cache;
  Quelm_SetCacheDb(nullptr);
  state.counters["get_ns"] = getNs / (state.iterations() * double(kRounds));
  state.counters["copy_ns"] = copyNs / (state.iterations() * double(kRounds));
  state.counters["vs_copy"] = getNs / copyNs;
}
BENCHMARK(BM_CacheGetHeld)->Unit(benchmark::kMillisecond);

}  // namespace
