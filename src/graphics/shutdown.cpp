#include "graphics/shutdown.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
std::mutex gLock;
std::vector<void (*)()>& Routines() {
  static std::vector<void (*)()> routines;
  return routines;
}
// Last registered runs first, as shutdown routines always have.
void RunAll() {
  for (;;) {
    void (*routine)();
    {
      std::lock_guard<std::mutex> lock(gLock);
      if (Routines().empty()) return;
      routine = Routines().back();
      Routines().pop_back();
    }
    routine();
  }
}
}  // namespace

void GFX_atexit(void (*routine)()) {
  static bool hooked = false;
  std::lock_guard<std::mutex> lock(gLock);
  if (!hooked) {
    hooked = true;
    // The list must outlive the exit handler: made first, it is destroyed after RunAll ran.
    Routines();
    std::atexit(RunAll);
  }
  if (std::find(Routines().begin(), Routines().end(), routine) == Routines().end()) Routines().push_back(routine);
}

void GFX_removeexit(void (*routine)()) {
  std::lock_guard<std::mutex> lock(gLock);
  std::erase(Routines(), routine);
}
