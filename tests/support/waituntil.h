// Waiting for another thread to get somewhere: a poll with a generous bound, for tests that must
// pass on a loaded machine (never a fixed sleep that hopes the other thread got there).
#pragma once
#include <chrono>
#include <thread>

namespace testsupport {

// Polls until `done` holds, for up to `seconds`; false when it never did.
template <class Done>
bool WaitUntil(Done done, int seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
