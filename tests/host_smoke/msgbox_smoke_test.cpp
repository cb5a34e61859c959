// A message box on a real X display: the start-up question shown by SDL's box under a private
// Xvfb of 1024 x 768, the screen captured with xwd while the box waits for its answer. Broken into
// lines, the box fits the screen; as one line it would be far wider and cover the screen's width.
// The box is found as the pixels that differ from the bare screen (there is no window manager,
// and xwd cannot find the box by name, whose title is UTF-8).
//
// The box runs in a child process (every test program starts headless, the child takes x11 and
// the private display in its own environment); it waits for an answer that never comes and is
// ended once captured, with the process SDL forks to show it. It writes a line if the box
// returns, which means no box was shown.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/msgbox.h"
#include "support/xserver.h"

namespace {

using namespace xtest;
constexpr int kScreenWidth = 1024;
// The client's start-up question: as one line, far wider than the screen.
constexpr const char* kQuestion =
    "For the best gameplay experience, we recommend that you run Caldrevo Online in full screen display. However, "
    "if you want to access other applications, you may run Caldrevo Online in a window. To do this, go to the "
    "Options Menu in the game and select Run QLM in a Window - ON. Do you want to run Caldrevo Online full screen?";

// The width of what differs from the screen's corner pixel in a capture of the whole screen, 0
// when nothing does.
int ShownWidth(const std::vector<uint32_t>& pixels, int width, int height) {
  int left = width, right = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[static_cast<size_t>(y) * width + x] != pixels[0]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < left ? 0 : right - left + 1;
}

// The box's width on the screen, or what went wrong.
std::string CaptureBox(const std::string& display, const std::string& xwd, const std::string& capture,
                       int* width) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    // A group of its own: SDL shows the box from a process it forks, which must end with it.
    ::setpgid(0, 0);
    ::close(fds[0]);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("CALDREVO_HEADLESS");
    ::unsetenv("XAUTHORITY");
    int answer = host::MessageBox(kQuestion, "Caldrevo Online", host::kMbYesNo);
    std::string line = "the box returned " + std::to_string(answer) + " without being answered\n";
    ssize_t written = ::write(fds[1], line.data(), line.size());
    ::_exit(written > 0 ? 0 : 1);
  }
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  ::close(fds[1]);
  std::string result = "the box never appeared";
  // The box appears once the child has started SDL and the server has mapped it (filled with its
  // background at once); until then the screen is bare.
  for (auto deadline = Clock::now() + std::chrono::seconds(30); Clock::now() < deadline;) {
    std::string early = ReadLine(fds[0], Clock::now() + std::chrono::milliseconds(100));
    if (!early.empty()) {
      result = early;
      break;
    }
    ::unlink(capture.c_str());
    if (RunProgram({xwd, "-silent", "-display", display, "-root", "-out", capture}, 10000) != 0) continue;
    std::vector<uint32_t> pixels;
    int screenWidth = 0, screenHeight = 0;
    result = ReadXwd(capture, &pixels, &screenWidth, &screenHeight);
    if (!result.empty()) break;
    if (screenWidth != kScreenWidth) {
      result = "the screen is " + std::to_string(screenWidth) + " pixels wide";
      break;
    }
    *width = ShownWidth(pixels, screenWidth, screenHeight);
    if (*width > 0) break;
    result = "the box never appeared";
  }
  ::close(fds[0]);
  ::kill(-pid, SIGKILL);
  WaitOrKill(pid, Clock::now() + std::chrono::seconds(5));
  ::unlink(capture.c_str());
  return result;
}

TEST(MessageBoxSmoke, StartUpQuestionFitsTheScreen) {
  std::string xvfb, xwd;
  if (std::string missing = FindXTools(&xvfb, &xwd); !missing.empty()) GTEST_SKIP() << missing;
  char folder[] = "/tmp/caldrevo-msgbox-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  int width = 0;
  std::string result;
  {
    PrivateXServer server;
    ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";
    result = CaptureBox(server.display(), xwd, std::string(folder) + "/box.xwd", &width);
  }
  ::rmdir(folder);
  ASSERT_EQ(result, "") << "(SDL needs the X fonts of xfonts-base to show a box)";
  EXPECT_GT(width, 0);
  EXPECT_LT(width, kScreenWidth);
}

}  // namespace
