// Connecting to a lobby server and opening channels: the waits of ConnectToServer run on a clock
// that tests can move, and the UDP probes of AddCommChannel on a wait that tests can shorten.
#pragma once
#include <cstdint>

// Both waits of a connect (for the connection, then for the server's answer) give up after this
// long without success: -2, the socket closed.
inline constexpr int64_t kTQNConnectWaitMs = 30000;

// Milliseconds that only go forward. Tests put their own in place; null restores the system's
// monotonic clock.
using TQNConnectClock = int64_t (*)();
void SetConnectClock(TQNConnectClock clock);

// How long AddCommChannel waits for the answer to each of its UDP probes: 1000 ms.
void SetUdpProbeWait(int milliseconds);
