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

#include "guiview_run.h"

namespace {

using namespace xtest;

TEST(GuiSmoke, TypingIntoTheDemosFilteredFieldKeepsWhatItsFilterAccepts) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(kDemoDir + "/registry.ini")) << "the demo installation is built with the tests";
  ASSERT_TRUE(std::filesystem::exists(kGuiview));
  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";

  const GuiviewRun run = StartGuiview(server, {"--print-text", "Name", "--say-ready", "Screens\\DemoEdit.gui"});
  ASSERT_GE(run.pid, 0) << "guiview did not start";
  // A click before the screen takes input is lost: the window shows before the screen is loaded.
  ASSERT_EQ(ReadLine(run.out, Clock::now() + std::chrono::seconds(90)), "ready");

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
  const std::string line = ReadLine(run.out, Clock::now() + std::chrono::seconds(60));
  ::close(run.out);
  const int status = WaitOrKill(run.pid, Clock::now() + std::chrono::seconds(20));
  EXPECT_EQ(driven, 0) << "xdotool";
  EXPECT_EQ(status, 0) << "guiview";
  EXPECT_EQ(line, "Name=Ab 1xy9z");
}

}  // namespace
