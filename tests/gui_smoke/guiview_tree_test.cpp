// The demo's garage tree in a real window: guiview shows the tree screen on a private Xvfb,
// xdotool presses Down twice (the caret goes to the root's row, then to "Garage") and Return,
// which closes the garage. Escape ends guiview, which prints the selected item and the rows left.
// And the same screen headless, its screenshot named as the player names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frontend/guiview_shot.h"
#include "guiview_run.h"

namespace {

using namespace xtest;

TEST(GuiSmoke, ArrowsAndReturnCloseTheGarageInTheTree) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(kDemoDir + "/registry.ini")) << "the demo installation is built with the tests";
  ASSERT_TRUE(std::filesystem::exists(kGuiview));
  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";

  const GuiviewRun run = StartGuiview(server, {"--say-ready", "Screens\\DemoTree.gui"});
  ASSERT_GE(run.pid, 0) << "guiview did not start";
  // A key before the screen takes input is lost: the window shows before the screen is loaded.
  ASSERT_EQ(ReadLine(run.out, Clock::now() + std::chrono::seconds(90)), "ready");

  // Keys 400 ms apart, so that the keyboard, polled once a frame, sees each on a busy machine.
  ::setenv("DISPLAY", server.display().c_str(), 1);
  const std::string window = "^Caldrevo Online$";
  const int driven = RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", window, "windowfocus", "--sync",
                                 "%1", "sleep", "1.0", "key", "--delay", "400", "Down", "Down", "Return"},
                                60000);
  // Escape closes the window under xdotool's feet, so this run's status says nothing.
  RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", window, "windowfocus", "--sync", "%1", "sleep",
              "0.6", "key", "Escape"},
             30000);
  const std::string line = ReadLine(run.out, Clock::now() + std::chrono::seconds(60));
  ::unsetenv("DISPLAY");
  ::close(run.out);
  const int status = WaitOrKill(run.pid, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(driven, 0) << "xdotool";
  EXPECT_EQ(status, 0) << "guiview";
  // The root's empty row and the closed garage are left.
  EXPECT_EQ(line, "tree=Garage rows=2");
}

TEST(GuiviewTree, AScreenshotNamedWithItsExtensionKeepsTheName) {
  // "tree.bmp" is written as it is named, not as "tree.bmp.bmp", and Netpbm reads it at 800 x 600.
  const std::vector<uint32_t> frame = guiviewshot::Shot("Screens\\DemoTree.gui", 5, "tree.bmp");
  ASSERT_EQ(frame.size(), 800u * 600u);
  // The tree's rectangle holds its lines, boxes and texts, not one colour.
  std::set<uint32_t> colours;
  for (int y = 80; y < 380; ++y)
    for (int x = 40; x < 360; ++x) colours.insert(frame[static_cast<size_t>(y) * 800 + x]);
  EXPECT_GE(colours.size(), 4u);
}

}  // namespace
