// The memory manager against the C library on the same work: allocation and free of a mixed-size
// workload, and copy and fill of 64 KB to 4 MB blocks. Each benchmark times both sides in the
// same run and reports manager time / C library time as "ratio".
#include "platform/cpu.h"
#include "platform/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void EnsureSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  CPU_detect();
  if (!MEM_pool(0)) MEM_init(kMemGamePoolBytes);
}

// A mixed workload: mostly small blocks, some medium, a few large; freed in a shuffled order
// while new ones are made, as a game frame's lists and buffers come and go.
struct Workload {
  std::vector<int32_t> sizes;
  std::vector<uint32_t> freeOrder;
  Workload() {
    std::mt19937 rng(1234);
    for (int i = 0; i < 4096; ++i) {
      uint32_t pick = rng() % 100;
      sizes.push_back(pick < 70 ? 8 + rng() % 120 : pick < 95 ? 128 + rng() % 2000 : 4096 + rng() % 60000);
    }
    for (uint32_t i = 0; i < sizes.size(); ++i) freeOrder.push_back(i);
    std::shuffle(freeOrder.begin(), freeOrder.end(), rng);
  }
};

template <typename Alloc, typename Free>
double RunWorkload(const Workload& w, std::vector<void*>& slots, Alloc alloc, Free release) {
  auto t0 = Clock::now();
  const size_t half = w.sizes.size() / 2;
  for (size_t i = 0; i < half; ++i) slots[i] = alloc(w.sizes[i]);
  // Steady state: free one, make one.
  for (size_t i = half; i < w.sizes.size(); ++i) {
    uint32_t victim = w.freeOrder[i] % half;
    release(slots[victim]);
    slots[victim] = alloc(w.sizes[i]);
  }
  for (size_t i = 0; i < half; ++i) release(slots[i]);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The argument is the flags word: 0 takes blocks from the pool's low end, kMemHigh from its high end,
// as the game's default flags word does.
void BM_AllocFree(benchmark::State& state) {
  EnsureSetUp();
  static const Workload w;
  const auto flags = static_cast<uint32_t>(state.range(0));
  std::vector<void*> slots(w.sizes.size());
  double mem = 0, libc = 0;
  for (auto _ : state) {
    mem += RunWorkload(w, slots, [flags](int32_t n) { return MEM_alloc("bench", n, flags); },
                       [](void* p) { MEM_free(p); });
    libc += RunWorkload(w, slots, [](int32_t n) { return std::malloc(static_cast<size_t>(n)); },
                        [](void* p) { std::free(p); });
  }
  state.counters["ratio"] = mem / libc;
}
BENCHMARK(BM_AllocFree)->Arg(0)->Arg(kMemHigh)->Unit(benchmark::kMillisecond);

// Times the manager's routine and the C library's on the same block, turn about: each goes first
// in every other iteration, so that neither always finds the block as the other left it.
template <typename Ours, typename Theirs>
void Compare(benchmark::State& state, Ours ours, Theirs theirs) {
  EnsureSetUp();
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> src(n, 1), dst(n, 0);
  double mem = 0, libc = 0;
  bool oursFirst = true;
  auto timed = [&](auto& f) {
    auto t0 = Clock::now();
    f(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    if (oursFirst) {
      mem += timed(ours);
      libc += timed(theirs);
    } else {
      libc += timed(theirs);
      mem += timed(ours);
    }
    oursFirst = !oursFirst;
  }
  state.counters["ratio"] = mem / libc;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * 2));
}

void BM_Copy(benchmark::State& state) {
  Compare(state, [](void* d, const void* s, size_t n) { MEM_copy(d, s, n); },
          [](void* d, const void* s, size_t n) { std::memcpy(d, s, n); });
}
BENCHMARK(BM_Copy)->RangeMultiplier(4)->Range(64 << 10, 4 << 20);

void BM_Fill(benchmark::State& state) {
  Compare(state, [](void* d, const void*, size_t n) { MEM_fill(d, 0x5A5A5A5A, n); },
          [](void* d, const void*, size_t n) { std::memset(d, 0x5A, n); });
}
BENCHMARK(BM_Fill)->RangeMultiplier(4)->Range(64 << 10, 4 << 20);

}  // namespace
