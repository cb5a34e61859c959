// A wait of the database thread on a module's own state word, for refreshes that only the
// server's reply ends (the badge table, the scheduled events).
#pragma once
#include <atomic>

// Waits while *state is 2, pumping the incoming messages and sleeping `stepMs` between passes. A
// lost server connection sets the state to 3 and a wait past `limitSeconds` to 4, so nobody waits
// for ever. The state's value at the end, or 0 when the service is stopping (the state is left
// alone then). Database thread only.
constexpr int kDbModuleWaitSeconds = 300;
int DbWaitModuleState(std::atomic<int>* state, int stepMs, int limitSeconds = kDbModuleWaitSeconds);
