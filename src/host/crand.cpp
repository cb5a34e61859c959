/*
 * Draws pseudo-random numbers by advancing one shared atomic state with compare-and-swap.
 */
#include "host/crand.h"

#include <atomic>

namespace host {

namespace {
std::atomic<uint32_t> gState{1};
}  // namespace

void CrtSrand(uint32_t seed) { gState.store(seed, std::memory_order_relaxed); }

int CrtRand() {
  uint32_t x = gState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A failed exchange reloads x, so next must be recomputed; state 1 gives 2745024, returned as
    // 41.
    next = x * 214013u + 2531011u;
  } while (!gState.compare_exchange_weak(x, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & kCrtRandMax);
}

}  // namespace host
