/*
 * Passes control samples between two threads through a fixed array under one lock. Two running
 * counts give the slots of the next push and pop, and their difference is the number of samples
 * waiting. Ring_Init comes before the race and Ring_Reset starts it; until that reset the ring is
 * halted and refuses samples.
 */
#include "race/ring.h"

#include <cstring>
#include <mutex>

#include "race/packet.h"
#include "race/spam.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

namespace {

struct tRing {
  tControlSample records[kRingRecords];
  int32_t occupied[kRingRecords];
  int32_t writeCount;
  int32_t readCount;
  int32_t offlineDepth = kRingDepthOffline;
  int32_t onlineDepth = kRingDepthOnline;
  tControlSample current;
  int32_t halted = 1;
};

tRing gRing;
std::mutex gRingLock;

}  // namespace

void Ring_SetHalted(int halted) {
  std::lock_guard<std::mutex> lock(gRingLock);
  gRing.halted = halted;
}

void Ring_Init() {
  // Ring_SetHalted takes the lock itself and std::mutex is not recursive, so this call must come
  // before the lock below.
  Ring_SetHalted(1);
  SPAM_Init();
  std::lock_guard<std::mutex> lock(gRingLock);
  if (GmeSetup_IsOnline()) {
    gRing.offlineDepth = gRing.onlineDepth = kRingDepthOnline;
  } else {
    gRing.offlineDepth = kRingDepthOffline;
  }
}

void Ring_Reset() {
  Ring_SetHalted(1);
  SPAM_Reset();
  std::lock_guard<std::mutex> lock(gRingLock);
  std::memset(gRing.records, 0, sizeof gRing.records);
  gRing.current = tControlSample{};
  // Slots 0 to 3 are marked filled to match a writeCount of 4. At the offline depth of 4 the ring
  // starts full and takes no push before the first pop.
  for (int i = 0; i < kRingRecords; ++i) gRing.occupied[i] = i < 4;
  gRing.writeCount = 4;
  gRing.readCount = 0;
  gRing.halted = 0;
}

void Ring_Shutdown() {
  Ring_SetHalted(1);
  SPAM_Shutdown();
}


int Ring_Push(const tControlSample* sample) {
  std::lock_guard<std::mutex> lock(gRingLock);
  if (gRing.halted || !sample) return 0;
  const bool online = GmeSetup_IsOnline();
  if (online && gPacketDisabled) {
    gRing.halted = 1;
    return 0;
  }
  const int32_t depth = online ? gRing.onlineDepth : gRing.offlineDepth;
  if (gRing.writeCount >= gRing.readCount + depth) return 0;
  // The mask wraps the count because kRingRecords is a power of two: 130 lands in slot 2.
  const int at = gRing.writeCount & (kRingRecords - 1);
  if (gRing.occupied[at]) return 0;
  gRing.records[at] = *sample;
  gRing.occupied[at] = 1;
  ++gRing.writeCount;
  return 1;
}

void Ring_Pop() {
  std::lock_guard<std::mutex> lock(gRingLock);
  // With nothing waiting, the sample taken last stays current.
  if (gReplayRace || gRing.writeCount - gRing.readCount < 1) return;
  const int at = gRing.readCount & (kRingRecords - 1);
  gRing.current = gRing.records[at];
  gRing.occupied[at] = 0;
  ++gRing.readCount;
}

void Ring_GetCurrent(tControlSample* out) {
  std::lock_guard<std::mutex> lock(gRingLock);
  if (out) *out = gRing.current;
}

int Ring_IsEmpty() {
  std::lock_guard<std::mutex> lock(gRingLock);
  return !gRing.halted && gRing.readCount >= gRing.writeCount;
}

namespace {
const tInputRingHooks kInputRing = {Ring_Push, Ring_GetCurrent};
}  // namespace

void Ring_Install() { Input_SetRingHooks(&kInputRing); }
