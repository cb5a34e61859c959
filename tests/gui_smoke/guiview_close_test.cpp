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

#include "guiview_run.h"

namespace {

using namespace xtest;

TEST(GuiSmoke, AQuitRequestToTheWindowEndsGuiview) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(kDemoDir + "/registry.ini")) << "the demo installation is built with the tests";
  ASSERT_TRUE(std::filesystem::exists(kGuiview));
  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";

  const GuiviewRun run = StartGuiview(server, {"--print-text", "Name", "Screens\\DemoEdit.gui"});
  ASSERT_GE(run.pid, 0) << "guiview did not start";

  // A shown window means SDL is up and answers the signal; before that it would simply kill.
  ::setenv("DISPLAY", server.display().c_str(), 1);
  const int found =
      RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", "^Caldrevo Online$", "sleep", "1"}, 60000);
  ::unsetenv("DISPLAY");
  ASSERT_EQ(found, 0) << "guiview's window did not show";
  ASSERT_EQ(::kill(run.pid, SIGTERM), 0);

  const std::string line = ReadLine(run.out, Clock::now() + std::chrono::seconds(30));
  ::close(run.out);
  const int status = WaitOrKill(run.pid, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(status, 0) << "guiview (-1: still running, killed)";
  EXPECT_EQ(line, "Name=");
}

}  // namespace
