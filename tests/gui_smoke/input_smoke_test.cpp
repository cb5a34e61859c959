// Real input through the toolkit: a private Xvfb, the main window on SDL's x11 driver, the
// platform's mouse and keyboard over SDL, and the toolkit's keyboard and mouse devices run by
// its frame update. xdotool types "a" and double-clicks; the focus holder must get the character
// and a second press that carries the double-click bit.
//
// The windowed part runs in a child process (every test program starts on SDL's dummy video
// driver); it says "ready" through a pipe once its frames run, the parent then drives xdotool,
// and the child answers one line: "ok" or what it saw instead. The parent owns Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "gui/gwidget.h"
#include "gui_core/recording_system.h"
#include "platform/graph.h"
#include "platform/settings.h"
#include "support/xserver.h"

namespace {

using namespace xtest;

struct Seen {
  int32_t type;
  int32_t a;
  int32_t b;
};
std::vector<Seen> gSeen;

// The focus holder: it covers the window and records its key and mouse presses.
class Target : public GUI {
 public:
  explicit Target(GUI* parent) : GUI(parent) { mStyle = GS_TAB; }
  const char* GetClassName() const override { return "Target"; }
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    if (type == GEVENT_CHAR || type == GEVENT_MOUSEDOWN)
      gSeen.push_back({type, static_cast<int32_t>(a), static_cast<int32_t>(b)});
    return GUI::HandleEvent(type, a, b);
  }
};

// "ok", or "" while the events are not all there yet.
std::string Verdict(bool final) {
  bool typed = false;
  int presses = 0;
  bool doubled = false;
  std::string seen;
  for (const Seen& s : gSeen) {
    seen += " " + std::to_string(s.type) + "/" + std::to_string(s.a) + "/" + std::to_string(s.b);
    if (s.type == GEVENT_CHAR && s.a == 'a') typed = true;
    if (s.type == GEVENT_MOUSEDOWN && s.a == 0 && (s.b & 0xFF) == 0 && ++presses == 2)
      doubled = (s.b & GMOD_DOUBLECLICK) != 0;
  }
  if (typed && presses >= 2) return doubled ? "ok" : "the second press carried no double-click bit:" + seen;
  return final ? "events seen:" + seen : "";
}

// Everything the child does; "ok" or what went wrong.
std::string RunWindowed(const std::string& display, int out) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  if (!MEM_pool(0) && !MEM_init(64u * 1024u * 1024u)) return "no memory";
  gPlatform.width = 800;
  gPlatform.height = 600;
  if (!TIMER_init(128)) return "the platform timer did not start";
  if (!GRAPH_init(800, 600, 0)) return "no window on the X display";
  MOUSE_init();
  KEY_init();
  KEY_setstate(INPUT_STATE_KEYFETCH, reinterpret_cast<intptr_t>(KEY_fetch));
  if (GStartup(kGFrontEndPoolSize) != 0) return "the toolkit did not start";
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  auto* system = new RecordingSystem;
  system->record = false;
  system->MakeCurrent();
  auto* root = new GInterface(nullptr);
  root->mBounds = GRect(0, 0, 800, 600);
  auto* target = new Target(root);
  target->mBounds = GRect(0, 0, 800, 600);
  target->SetFocus();
  GAddFrameHandler(new GKeyboardDevice);
  GAddFrameHandler(new GMouseDevice);

  std::string result;
  const std::string ready = "ready\n";
  if (::write(out, ready.data(), ready.size()) != static_cast<ssize_t>(ready.size())) result = "pipe broken";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (result.empty()) {
    if (GUpdate(root) != GERR_NONE) result = "the frame update failed";
    if (result.empty()) result = Verdict(Clock::now() > deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  delete root;
  delete system;
  GShutdown();
  KEY_shutdown();
  MOUSE_shutdown();
  GRAPH_shutdown();
  TIMER_stop();
  return result;
}

TEST(GuiSmoke, TypedKeysAndADoubleClickReachTheFocusHolder) {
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
    // Presses and releases 120 ms apart, so that the devices, polling once a frame, see each even
    // on a busy machine; the second press comes well inside the 250 ms after the first release.
    ::setenv("DISPLAY", server.display().c_str(), 1);
    // "type" takes every argument after it as text, so it comes last.
    driven = RunProgram({xdotool, "search", "--sync", "--onlyvisible", "--name", "^Caldrevo Online$",
                         "windowfocus", "--sync", "%1", "mousemove", "--window", "%1", "400", "300", "sleep", "0.2",
                         "mousedown", "1", "sleep", "0.12", "mouseup", "1", "sleep", "0.12", "mousedown", "1",
                         "sleep", "0.12", "mouseup", "1", "sleep", "0.1", "type", "a"},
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
