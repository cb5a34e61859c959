// What the player controls and the drivers ask of the per-car race tasks' resets, seen through
// link-time wraps of their entries (resetwatch.cpp; every call is passed on): the calls counted,
// the last car and its arguments.
#pragma once
#include <cstdint>

struct Cars_tCar;

struct Cars_tResetLog {
  int32_t canResetCalls, manualResetCalls, placeScoreCalls, resetStateCalls;
  const Cars_tCar* car;
  int32_t ask, slices;
};
extern Cars_tResetLog gCarsResetLog;
