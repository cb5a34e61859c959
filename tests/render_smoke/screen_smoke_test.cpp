// The screen module's window under a private Xvfb, as xwininfo (x11-utils) sees it: a mode set in
// a window gives a client area of the mode's size centred on the desktop; full screen puts it at
// (0, 0); a placement made before the first frame is where the window stays. Skipped where Xvfb
// or xwininfo is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "graphics_driver/softgfx.h"
#include "host/window.h"
#include "host/xerrors.h"
#include "platform/graph.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"
#include "support/xserver.h"

namespace {

using namespace xtest;

// xwininfo's "Absolute upper-left X/Y", "Width" and "Height" of the game's window, "" when not read.
std::string WindowGeometry(const std::string& xwininfo, const std::string& display) {
  const std::string command = xwininfo + " -display " + display + " -name 'Caldrevo Online' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  int x = -1, y = -1, w = -1, h = -1;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::sscanf(line, " Absolute upper-left X: %d", &x);
    std::sscanf(line, " Absolute upper-left Y: %d", &y);
    std::sscanf(line, " Width: %d", &w);
    std::sscanf(line, " Height: %d", &h);
  }
  ::pclose(pipe);
  return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

// Polls xwininfo until it shows `wanted` or the time runs out; what it showed last.
std::string WaitGeometry(const std::string& xwininfo, const std::string& display, const std::string& wanted) {
  std::string seen;
  for (int i = 0; i < 100; ++i) {
    seen = WindowGeometry(xwininfo, display);
    if (seen == wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return seen;
}

std::string RunScreen(const std::string& display, const std::string& xwininfo) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  if (!softgfx::Start()) return "graphics did not start on the X window";
  Platform_SetDesktop(1024, 768, 32);
  gGameOptions.graphics.windowed = 1;
  // The driver's mode 2 is 640 x 480 x 32: centred on the 1024 x 768 desktop.
  if (Screen_SetVideoMode(2, 1) != 1) return "the mode was not set";
  std::string result = "ok";
  std::string seen = WaitGeometry(xwininfo, display, "192,144 640x480");
  if (seen != "192,144 640x480") result = "in a window: " + seen;
  if (result == "ok") {
    gGameOptions.graphics.windowed = 0;
    if (Draw_SetWindowed(0) != 1) return "the switch to full screen failed";
    seen = WaitGeometry(xwininfo, display, "0,0 640x480");
    if (seen != "0,0 640x480") result = "full screen: " + seen;
  }
  softgfx::Stop();
  return result;
}

// The window thread alone. Its start-up window is 800 x 600, centred; it is placed and sized and
// its first frame handed over while the thread still waits in its creation message, so that the
// placement and the first showing run in one turn of its loop, before it reads any event back
// from the server.
std::string RunPlaceBeforeFirstFrame(const std::string& display, const std::string& xwininfo) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  std::promise<void> created;
  std::shared_future<void> go = created.get_future().share();
  host::WindowThread window;
  host::WindowOptions options;
  options.width = 800;
  options.height = 600;
  window.Start(options, [go](uint32_t message, uintptr_t, intptr_t) {
    if (message == host::kWmCreate) go.wait();
    return false;
  });
  window.Place(192, 144, 640, 480, false);
  const std::vector<uint32_t> frame(640 * 480, 0xFF204060u);
  window.Present(frame.data(), 640, 480, 640 * 4);
  created.set_value();
  std::string result = "ok";
  if (!window.WaitShown(1, 30000)) {
    result = window.Failed() ? "the window was not made" : "the frame was not shown";
  } else {
    const std::string seen = WaitGeometry(xwininfo, display, "192,144 640x480");
    if (seen != "192,144 640x480") result = "after the first frame: " + seen;
  }
  window.RequestDestroy();
  window.Join();
  return result;
}

// An X error while the window is up: a request naming a window that does not exist, on a
// connection of the same process. Xlib's own handler would end the process.
std::string RunXErrorWithTheWindowUp(const std::string& display, const std::string&) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  host::WindowThread window;
  host::WindowOptions options;
  options.width = 320;
  options.height = 240;
  window.Start(options, [](uint32_t, uintptr_t, intptr_t) { return false; });
  const std::vector<uint32_t> frame(320 * 240, 0xFF204060u);
  window.Present(frame.data(), 320, 240, 320 * 4);
  std::string result = "ok";
  void* x11 = window.WaitShown(1, 30000) ? dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD) : nullptr;
  if (!x11) {
    result = "the window did not show on X11";
  } else {
    // Xlib's calls by their C signatures (its header's macros clash with the test framework's).
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto destroy = reinterpret_cast<int (*)(void*, unsigned long)>(dlsym(x11, "XDestroyWindow"));
    auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
    auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    void* d = open && destroy && sync && close ? open(display.c_str()) : nullptr;
    if (!d) {
      result = "no second connection";
    } else {
      const int before = host::XErrorCount();
      destroy(d, 0x3FFFFFu);  // no such window
      sync(d, 0);
      close(d);
      if (host::XErrorCount() != before + 1) result = "the error was not seen";
    }
    dlclose(x11);
  }
  window.RequestDestroy();
  window.Join();
  return result;
}

// An X error still queued on a connection when the window's video system has stopped: SDL gives
// back, as it stops, the handler it found when it started, and Xlib's own would end the process.
std::string RunXErrorAfterTheWindowClosed(const std::string& display, const std::string&) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  host::WindowThread window;
  host::WindowOptions options;
  options.width = 320;
  options.height = 240;
  window.Start(options, [](uint32_t, uintptr_t, intptr_t) { return false; });
  const std::vector<uint32_t> frame(320 * 240, 0xFF204060u);
  window.Present(frame.data(), 320, 240, 320 * 4);
  // Held, so that Xlib stays loaded when SDL lets it go.
  void* x11 = window.WaitShown(1, 30000) ? dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD) : nullptr;
  window.RequestDestroy();
  window.Join();
  if (!x11) return "the window did not show on X11";
  std::string result = "ok";
  auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto destroy = reinterpret_cast<int (*)(void*, unsigned long)>(dlsym(x11, "XDestroyWindow"));
  auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
  auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  void* d = open && destroy && sync && close ? open(display.c_str()) : nullptr;
  if (!d) {
    result = "no second connection";
  } else {
    const int before = host::XErrorCount();
    destroy(d, 0x3FFFFFu);  // no such window
    sync(d, 0);
    close(d);
    if (host::XErrorCount() != before + 1) result = "the error was not seen";
  }
  dlclose(x11);
  return result;
}

// Runs one of the above in a child process on the private server; its one line.
std::string RunInChild(const std::string& display, const std::string& xwininfo,
                       std::string (*run)(const std::string&, const std::string&)) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    const std::string line = run(display, xwininfo) + "\n";
    const ssize_t written = ::write(fds[1], line.data(), line.size());
    ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  const std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(90));
  ::close(fds[0]);
  WaitOrKill(pid, Clock::now() + std::chrono::seconds(5));
  return line;
}

class ScreenSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xwd;
    if (std::string missing = FindXTools(&xvfb_, &xwd); !missing.empty()) GTEST_SKIP() << missing;
    xwininfo_ = FindProgram("xwininfo");
    if (xwininfo_.empty()) GTEST_SKIP() << "xwininfo is missing";
    ASSERT_TRUE(server_.Start(xvfb_)) << "Xvfb did not start";
  }
  std::string Run(std::string (*run)(const std::string&, const std::string&)) {
    return RunInChild(server_.display(), xwininfo_, run);
  }

  std::string xvfb_, xwininfo_;
  PrivateXServer server_;
};

TEST_F(ScreenSmoke, WindowIsCentredAndFullScreenAtTheOrigin) { EXPECT_EQ(Run(RunScreen), "ok"); }

// SDL makes the window's pixel surface on first use, and on X11 may then swap the window for an
// OpenGL one at the last position the server reported: a placement not yet reported was lost.
TEST_F(ScreenSmoke, PlacementBeforeTheFirstFrameHolds) { EXPECT_EQ(Run(RunPlaceBeforeFirstFrame), "ok"); }

TEST_F(ScreenSmoke, AnXErrorDoesNotEndTheClient) { EXPECT_EQ(Run(RunXErrorWithTheWindowUp), "ok"); }

TEST_F(ScreenSmoke, AnXErrorAfterTheWindowClosedDoesNotEndTheClient) {
  EXPECT_EQ(Run(RunXErrorAfterTheWindowClosed), "ok");
}

}  // namespace
