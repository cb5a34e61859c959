// Closing guiview's window ends it: SDL turns SIGTERM into the same quit request that the window's
// close button sends (the desktop's close and a Ctrl+C in the terminal of `make view` both arrive
// so), and guiview must leave its loop, print what it was asked to and end normally. It used to
// draw on forever, so a window closed under Xvfb left it running until it was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/xserver.h"

namespace {

using namespace xtest;

TEST(GuiSmoke, AQuitRequestToTheWindowEndsGuiview) {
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

  // A shown window means SDL is up and answers the signal; before that it would simply kill.
  ::setenv("DISPLAY", server.display().c_str(), 1);
  const int found =
      RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", "^Caldrevo Online$", "sleep", "1"}, 60000);
  ::unsetenv("DISPLAY");
  ASSERT_EQ(found, 0) << "guiview's window did not show";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);

  const std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(30));
  ::close(fds[0]);
  const int status = WaitOrKill(pid, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(status, 0) << "guiview (-1: still running, killed)";
  EXPECT_EQ(line, "Name=");
}

}  // namespace
