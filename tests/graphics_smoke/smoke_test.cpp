// Graphics on a real X window: a private Xvfb, each driver (software, and OpenGL where a context
// can be made) at 800 x 600 on an SDL window of the x11 driver, one known frame presented by a page flip, the window captured with
// xwd and compared pixel by pixel with the frame read back from the driver.
//
// The windowed part runs in a child process: every test program starts with SDL's dummy video
// driver, and the child takes x11 and the private display in its own environment. The child
// reports one line back through a pipe ("ok" or what went wrong); the parent owns Xvfb and
// always stops it. CALDREVO_SMOKE_PNG=<path> keeps the captured picture as a PNG.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "graphics_driver/softgfx.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "host/glcontext.h"
#include "platform/graph.h"
#include "support/refimage.h"
#include "support/xserver.h"

namespace {

using namespace xtest;
constexpr int kWidth = 800, kHeight = 600;

// ---- The child: graphics on the X window ----

using softgfx::V;

// One frame of everything the driver draws: clear, Gouraud, a textured quad behind it, a
// blended triangle, a line and 2D fills on the locked page.
void DrawFrame(void* texture) {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF183050u));
  PELTRO_clearwindow();
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  tDriverVertex a = V(60, 40, 0.2f, 0xFFFF0000), b = V(520, 90, 0.2f, 0xFF00FF00), c = V(180, 560, 0.2f, 0xFF0000FF);
  PELTRO_drawtri(&a, &b, &c);
  PELTRO_settexture(texture);
  tDriverVertex q0 = V(320, 80, 0.5f, 0xFFFFFFFF, 0, 0), q1 = V(760, 80, 0.5f, 0xFFFFFF80, 3, 0),
                q2 = V(760, 420, 0.5f, 0xFF80FFFF, 3, 3), q3 = V(320, 420, 0.5f, 0xFFFFFFFF, 0, 3);
  PELTRO_drawquad(&q0, &q1, &q2, &q3);
  PELTRO_settexture(nullptr);
  PELTRO_setstate(kStateBlend, 0);
  tDriverVertex d = V(300, 300, 0.1f, 0x80FFFF00), e = V(700, 340, 0.1f, 0x80FFFF00), f = V(460, 590, 0.1f, 0x4000FFFF);
  PELTRO_drawtri(&d, &e, &f);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_setstate(kStateDepthMode, 0);
  tDriverVertex l0 = V(5, 595, 0, 0xFFFFFFFF), l1 = V(795, 450, 0, 0xFFFF00FF);
  PELTRO_drawline(&l0, &l1);
  PELTRO_window(0);
  // Corner marks through the 2D windows, so that a shifted or mirrored capture cannot match.
  WINDOW_hidden();
  WINDOW_fillrect(0, 0, 16, 16, 0xFFFFFFFF);
  WINDOW_fillrect(kWidth - 16, 0, 16, 16, 0xFFFF0000);
  WINDOW_fillrect(0, kHeight - 16, 16, 16, 0xFF00FF00);
  WINDOW_fillrect(kWidth - 16, kHeight - 16, 16, 16, 0xFF0000FF);
  WINDOW_unset();
}

// Everything the child does; "ok" or what went wrong.
std::string RunWindowed(const std::string& display, const std::string& xwd, const std::string& folder,
                        const char* driver) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  // Asked here, not in the parent: a rasteriser's threads do not live through a fork.
  std::string why;
  if (std::string(driver) == "glz.so" && !host::GlAvailable(&why))
    return "skip: no OpenGL 3.3 context can be made here (" + why + ")";
  if (!softgfx::Start(driver)) return "graphics did not start on the X window";
  if (!std::string(PELTRO_loadedfile()).ends_with(std::string("/") + driver))
    return std::string("another driver started in place of ") + driver;
  host::WindowThread* window = GRAPH_host();
  if (!window) return "no main window";

  void* texture = PELTRO_talloc(4, 4, kTexRgb565, 0, 0);
  uint16_t texels[16];
  for (int i = 0; i < 16; ++i) texels[i] = ((i + i / 4) & 1) ? 0xFFE0 : 0x001F;
  if (!texture || PELTRO_tupdate(texture, texels, nullptr) != 1) return "texture upload failed";

  std::string result = "no attempt";
  std::string capture = folder + "/window.xwd";
  // The first frame may reach the server before it has mapped the window; a later flip of the
  // same frame is then shown. The frame is the same every time.
  for (int attempt = 0; attempt < 5; ++attempt) {
    DrawFrame(texture);
    if (WINDOW_pageflip() != 1) return "page flip failed";
    if (!window->WaitShown(window->SubmitCount(), 20000)) return "the window thread did not show the frame";
    std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
    PELTRO_window(1);
    int read = PELTRO_readrect(0, 0, kWidth, kHeight, frame.data(), kWidth * 4);
    PELTRO_window(0);
    if (read != 1) return "the displayed page could not be read back";

    ::unlink(capture.c_str());
    int rc = RunProgram({xwd, "-silent", "-nobdrs", "-display", display, "-name", "Caldrevo Online", "-out", capture},
                        10000);
    if (rc != 0) {
      result = "xwd failed (" + std::to_string(rc) + ")";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    std::string error = ReadXwd(capture, &shot, &w, &h);
    if (!error.empty()) return error;
    if (const char* png = std::getenv("CALDREVO_SMOKE_PNG"); png && *png) refimage::WritePng(png, shot, w, h);
    if (w != kWidth || h != kHeight)
      return "captured " + std::to_string(w) + " x " + std::to_string(h) + " instead of 800 x 600";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < frame.size(); ++i)
      if ((frame[i] | 0xFF000000u) != shot[i] && !differing++) first = i;
    if (!differing) {
      result = "ok";
      break;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at %zu,%zu: %08x captured, %08x drawn", differing,
                  first % kWidth, first / kWidth, shot[first], frame[first]);
    result = text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  softgfx::Stop();
  return result;
}

// Runs the windowed part in a child process and returns its one line.
std::string RunChild(const std::string& display, const std::string& xwd, const std::string& folder,
                     const char* driver) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string line = RunWindowed(display, xwd, folder, driver) + "\n";
    ssize_t written = ::write(fds[1], line.data(), line.size());
    ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(90));
  ::close(fds[0]);
  int status = WaitOrKill(pid, Clock::now() + std::chrono::seconds(5));
  if (line.empty()) return "the child ended without a word (status " + std::to_string(status) + ")";
  return line;
}

class GraphicsSmoke : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphicsSmoke, PresentedFrameIsWhatTheWindowShows) {
  std::string xvfb, xwd;
  if (std::string missing = FindXTools(&xvfb, &xwd); !missing.empty()) GTEST_SKIP() << missing;
  char folder[] = "/tmp/caldrevo-smoke-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::string result;
  {
    PrivateXServer server;
    ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";
    result = RunChild(server.display(), xwd, folder, GetParam());
  }
  std::string capture = std::string(folder) + "/window.xwd";
  ::unlink(capture.c_str());
  ::rmdir(folder);
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "ok");
}

INSTANTIATE_TEST_SUITE_P(EachDriver, GraphicsSmoke, ::testing::Values("softz.so", "glz.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, std::string(info.param).find('z'));
                         });

}  // namespace
