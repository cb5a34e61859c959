// Linked into every test program: no test may wait on a window, a sound card or a person.
#include <cstdlib>

namespace {
struct Headless {
  Headless() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("CALDREVO_HEADLESS", "1", 1);
    ::setenv("CALDREVO_BUILD_DIR", CALDREVO_BUILD_DIR, 1);
    ::setenv("CALDREVO_SOURCE_DIR", CALDREVO_SOURCE_DIR, 1);
  }
} gHeadless;
}  // namespace
