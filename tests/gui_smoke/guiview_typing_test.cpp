// Real typing into the demo's filtered field: guiview shows the edit demo screen in a window on a
// private Xvfb, xdotool clicks into the name field and types a line of letters, digits, blanks and
// punctuation, then leaves the field and ends guiview with Escape; guiview prints the field's text
// as it ends, which must hold exactly the characters the field's filter accepts (letters, digits
// and blanks, no blank at the start).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/xserver.h"

namespace {

using namespace xtest;

TEST(GuiSmoke, TypingIntoTheDemosFilteredFieldKeepsWhatItsFilterAccepts) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string demo = CALDREVO_BUILD_DIR "/demo", guiview = CALDREVO_BUILD_DIR "/tools/guiview/guiview";
  ASSERT_TRUE(std::filesystem::exists(demo + "/registry.ini")) << "the demo installation is built with the tests";
  ASSERT_TRUE(std::filesystem::exists(guiview));
  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    if (::chdir(demo.c_str()) != 0) ::_exit(127);
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("CALDREVO_HEADLESS");
    ::unsetenv("XAUTHORITY");
    ::setenv("CALDREVO_REGISTRY", (demo + "/registry.ini").c_str(), 1);
    ::execl(guiview.c_str(), guiview.c_str(), "--print-text", "Name", "Screens\\DemoEdit.gui", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);

  // The name field lies at (40, 92), 320 x 28, in the 800 x 600 window. Keys 250 ms apart and the
  // button held 0.6 s, so that the devices, polling once a frame, see each even on a busy machine or
  // under the sanitizers; Tab ends the edit before Escape ends guiview (Escape in a field would
  // restore its text).
  ::setenv("DISPLAY", server.display().c_str(), 1);
  // "type" and "key" take every argument after them, so each ends its own run.
  const std::string window = "^Caldrevo Online$";
  const int driven =
      RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", window, "windowfocus", "--sync", "%1",
                  "mousemove", "--window", "%1", "200", "106", "sleep", "0.5", "mousedown", "1", "sleep", "0.6",
                  "mouseup", "1", "sleep", "0.6", "type", "--delay", "250", " Ab 1.x_y-9!z"},
                 60000);
  // Escape closes the window under xdotool's feet, so this run's status says nothing.
  if (driven == 0)
    RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", window, "windowfocus", "--sync", "%1", "sleep",
                "0.3", "key", "--delay", "300", "Tab", "Escape"},
               30000);
  ::unsetenv("DISPLAY");
  const std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(60));
  ::close(fds[0]);
  const int status = WaitOrKill(pid, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(driven, 0) << "xdotool";
  EXPECT_EQ(status, 0) << "guiview";
  EXPECT_EQ(line, "Name=Ab 1xy9z");
}

}  // namespace
