// The database pool once warm: a result block taken and given back, and the same from several
// threads at once.
#include "db/dbmem.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PoolBlockRoundTrip(benchmark::State& state) {
  if (state.thread_index() == 0) DbMemInit();
  for (auto _ : state) {
    DbMemHandle* h = DbMemAlloc(static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(h);
    DbMemFree(h);
  }
  if (state.thread_index() == 0) DbMemShutdown();
}
BENCHMARK(BM_PoolBlockRoundTrip)->Arg(20)->Arg(2048)->Arg(4096)->Threads(1)->Threads(4);

}  // namespace
