// The demo's garage menu in a real window: guiview shows the menu screen on a private Xvfb,
// xdotool clicks its button, which runs the menu, then walks down to "Paint", opens its sub-menu
// with Right and chooses the second paint with Return. guiview prints the chosen item's text, and
// ends when Escape is tapped on the screen after the menu's run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "guiview_run.h"

namespace {

using namespace xtest;

TEST(GuiSmoke, TheGarageMenuChoosesAPaintFromItsSubMenu) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(kDemoDir + "/registry.ini")) << "the demo installation is built with the tests";
  ASSERT_TRUE(std::filesystem::exists(kGuiview));
  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";

  const GuiviewRun run = StartGuiview(server, {"--say-ready", "Screens\\DemoMenu.gui"});
  ASSERT_GE(run.pid, 0) << "guiview did not start";
  // A click before the screen takes input is lost: the window shows before the screen is loaded.
  ASSERT_EQ(ReadLine(run.out, Clock::now() + std::chrono::seconds(90)), "ready");

  // The button lies at (40, 80), 160 x 32. A second for the first frames, keys 400 ms apart and the
  // button held 0.6 s, so that the devices, polling once a frame, see each on a busy machine.
  ::setenv("DISPLAY", server.display().c_str(), 1);
  const std::string window = "^Caldrevo Online$";
  const int driven = RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", window, "windowfocus", "--sync",
                                 "%1", "sleep", "1.0", "mousemove", "--window", "%1", "120", "96", "sleep", "0.8",
                                 "mousedown", "1", "sleep", "0.6", "mouseup", "1", "sleep", "1.2", "key", "--delay",
                                 "400", "Down",
                                 "Down", "Right", "Down", "Return"},
                                60000);
  const std::string line = ReadLine(run.out, Clock::now() + std::chrono::seconds(60));
  // Back on the screen after the menu's run, a tap of Escape (shorter than a frame on a busy
  // machine) ends guiview by itself.
  const int tapped = RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", window, "windowfocus", "--sync",
                                 "%1", "sleep", "0.3", "key", "Escape"},
                                30000);
  ::unsetenv("DISPLAY");
  ::close(run.out);
  const int status = WaitOrKill(run.pid, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(driven, 0) << "xdotool";
  EXPECT_EQ(tapped, 0) << "xdotool";
  EXPECT_EQ(status, 0) << "guiview";
  EXPECT_EQ(line, "chosen=Racing Green");
}

}  // namespace
