// Linked into every test program: no test may wait on a window, a sound card or a person, and
// no test may end the program early (a call that exits with code 0 would otherwise pass).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/paths.h"

namespace {

bool gRunStarted = false;
bool gRunEnded = false;

class RunEnd : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override { gRunStarted = true; }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { gRunEnded = true; }
};

void CheckRunEnded() {
  // Listing the tests runs none; a death test's child ends the program on purpose.
  if (!gRunStarted || gRunEnded || ::testing::internal::InDeathTestChild()) return;
  std::fprintf(stderr, "the test program ended before its tests did (something called exit)\n");
  std::fflush(stderr);
  ::_exit(1);
}

struct Headless {
  Headless() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("CALDREVO_HEADLESS", "1", 1);
    ::setenv("CALDREVO_BUILD_DIR", testsupport::BuildDir().c_str(), 1);
    ::setenv("CALDREVO_SOURCE_DIR", testsupport::SourceDir().c_str(), 1);
    // The system's programs come first: python3 with the modules the set-up installs, sox,
    // ImageMagick. A version manager's shim earlier on the PATH is a shell script that starts
    // dozens of processes at every call, seconds on a loaded machine.
    const char* path = std::getenv("PATH");
    const std::string rest = path ? path : "";
    if (rest.rfind("/usr/bin:", 0) != 0) ::setenv("PATH", ("/usr/bin:" + rest).c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunEnd);
    std::atexit(CheckRunEnded);
  }
} gHeadless;

}  // namespace
