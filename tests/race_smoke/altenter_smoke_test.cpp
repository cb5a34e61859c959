// Alt+Enter in a race, through SDL on a real window: a private Xvfb, the software driver's window
// on SDL's x11 driver, the platform's keyboard and the toolkit's keyboard device with the race's
// key filter. xdotool taps Alt+Enter, then holds it, then taps Enter alone: the window mode must
// flip once per press (the held keys' repeats do not flip it again) and Enter alone must reach
// the focused widget.
//
// The windowed part runs in a child process (every test program starts on SDL's dummy video
// driver); it says "ready" through a pipe once its frames run, the parent drives xdotool, and the
// child answers one line: "ok" or what it saw instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "graphics/winstate.h"
#include "graphics_driver/softgfx.h"
#include "gui/ginetio.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "gui/gwidget.h"
#include "gui_core/recording_system.h"
#include "platform/graph.h"
#include "platform/key.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/timer.h"
#include "race/simguikeys.h"
#include "render/screen.h"
#include "shell/platform.h"
#include "support/xserver.h"

namespace {

using namespace xtest;

std::vector<int32_t> gEnters;  // the modifier word of each Enter that reached the widget

class Target : public GUI {
 public:
  explicit Target(GUI* parent) : GUI(parent) { mStyle = GS_TAB; }
  const char* GetClassName() const override { return "Target"; }
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    if (type == GEVENT_KEYDOWN && a == kSimKeyEnter) gEnters.push_back(static_cast<int32_t>(b));
    return GUI::HandleEvent(type, a, b);
  }
};

bool PlainEnterArrived() {
  for (const int32_t b : gEnters)
    if (!(b & kSimModAny) && (b & kSimRepeatMask) == 0) return true;
  return false;
}

std::string RunWindowed(const std::string& display, int out) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  if (!MEM_pool(0) && !MEM_init(64u * 1024u * 1024u)) return "no memory";
  if (!TIMER_init(128)) return "the platform timer did not start";
  if (!softgfx::Start()) return "graphics did not start on the X window";
  // In a window, in the software driver's 800 x 600 x 32 mode (4), on a desktop it fits.
  int32_t runInWindow = 1, requestedMode = 4;
  Window_SetOptionWords(&runInWindow, &requestedMode);
  // The screen switches the window mode, as the game main installs it.
  Screen_Install();
  Platform_SetDesktop(1280, 1024, 32);
  gScreenModeWords.current = 4;
  if (!Screen_IsWindowed()) return "the graphics did not start in a window";
  KEY_init();
  KEY_setstate(INPUT_STATE_KEYFETCH, reinterpret_cast<intptr_t>(KEY_fetch));
  if (GStartup(kGFrontEndPoolSize) != 0) return "the toolkit did not start";
  // As in the game: each flip takes the fetcher's lock and scales the toolkit onto the new mode.
  GInetIO_Install();
  GView_Install();
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  auto* system = new RecordingSystem;
  system->record = false;
  system->MakeCurrent();
  auto* root = new GInterface(nullptr);
  root->mBounds = GRect(0, 0, 800, 600);
  auto* target = new Target(root);
  target->mBounds = GRect(0, 0, 800, 600);
  target->SetFocus();
  auto* keyboard = new GKeyboardDevice;
  keyboard->SetKeyHook(SimGUI_KeyFilter);
  GAddFrameHandler(keyboard);

  std::string result;
  const std::string ready = "ready\n";
  if (::write(out, ready.data(), ready.size()) != static_cast<ssize_t>(ready.size())) result = "pipe broken";
  int flips = 0;
  int windowed = Screen_IsWindowed();
  auto deadline = Clock::now() + std::chrono::seconds(60);
  bool settling = false;
  while (result.empty()) {
    if (GUpdate(root) != GERR_NONE) result = "the frame update failed";
    if (Screen_IsWindowed() != windowed) {
      windowed = Screen_IsWindowed();
      ++flips;
    }
    // Enter alone comes last; a little longer for any late flip.
    if (!settling && PlainEnterArrived()) {
      settling = true;
      deadline = Clock::now() + std::chrono::milliseconds(500);
    }
    if (result.empty() && Clock::now() > deadline) {
      std::string enters;
      for (const int32_t b : gEnters) enters += " " + std::to_string(b);
      if (flips != 2) result = "window mode flips: " + std::to_string(flips);
      else if (!settling) result = "Enter alone did not reach the widget; Enters seen:" + enters;
      else result = "ok";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  delete root;
  delete system;
  GShutdown();
  KEY_shutdown();
  softgfx::Stop();
  TIMER_stop();
  return result;
}

TEST(RaceSmoke, AltEnterFlipsTheWindowModeOncePerPress) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  PrivateXServer server;
  ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";

  const ChildWithLine child =
      ForkWithLine([&](int writeFd) { return RunWindowed(server.display(), writeFd); });
  ASSERT_GE(child.fd, 0);
  std::string line = ReadLine(child.fd, Clock::now() + std::chrono::seconds(60));
  int driven = -2;
  if (line == "ready") {
    ::setenv("DISPLAY", server.display().c_str(), 1);
    // Gaps of 150 ms or more, so that the keyboard device, polling once a frame, sees each step
    // even on a busy machine; the hold lasts long enough for the server's key repeat to start.
    driven = RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", "^Caldrevo Online$",
                         "windowfocus", "--sync", "%1", "sleep", "0.3",
                         "keydown", "alt", "sleep", "0.15", "keydown", "Return", "sleep", "0.15",
                         "keyup", "Return", "sleep", "0.15", "keyup", "alt", "sleep", "0.5",
                         "keydown", "alt", "sleep", "0.15", "keydown", "Return", "sleep", "1.5",
                         "keyup", "Return", "sleep", "0.15", "keyup", "alt", "sleep", "0.5",
                         "keydown", "Return", "sleep", "0.15", "keyup", "Return"},
                        30000);
    ::unsetenv("DISPLAY");
    line = ReadLine(child.fd, Clock::now() + std::chrono::seconds(90));
  }
  ::close(child.fd);
  const int status = WaitOrKill(child.pid, Clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(driven, 0) << "xdotool";
  EXPECT_EQ(line, "ok") << "child status " << status;
}

}  // namespace
