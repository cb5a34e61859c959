// What the physics asked of the vehicle status, seen through link-time wraps of its entries (the
// wrappers are in vehstatus_test.cpp and pass every call on): the engine damage causes raised, and
// the damage and wear calls, with the last of each.
#pragma once
#include <cstdint>

struct tStatusWatch {
  int32_t causeCalls, lastCause;
  float lastCauseAmount;
  int32_t damageCalls, lastDamageSlot;
  float lastDamageAmount;
  int32_t wearCalls, lastWearSlot;
  float lastWearAmount;
};
extern tStatusWatch gStatusWatch;
