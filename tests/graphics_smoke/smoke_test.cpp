// Graphics on a real X window: a private Xvfb, the software driver at 800 x 600 on an SDL
// window of the x11 driver, one known frame presented by a page flip, the window captured with
// xwd and compared pixel by pixel with the frame read back from the driver.
//
// The windowed part runs in a child process: every test program starts with SDL's dummy video
// driver, and the child takes x11 and the private display in its own environment. The child
// reports one line back through a pipe ("ok" or what went wrong); the parent owns Xvfb and
// always stops it. CALDREVO_SMOKE_PNG=<path> keeps the captured picture as a PNG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "graphics_driver/softgfx.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "platform/graph.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 800, kHeight = 600;

// The program's full path when it is found on PATH, else "".
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Waits for a child up to the deadline; kills it when the deadline passes. Its exit status, or
// -1 when it had to be killed.
int WaitOrKill(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (r < 0) return -1;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs a program with the given arguments and the current environment; its exit status, -1
// when it could not start or did not end within the time.
int RunProgram(const std::vector<std::string>& args, int timeoutMs) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  return WaitOrKill(pid, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

// Reads from the descriptor until a newline arrives, it closes, or the deadline passes; the
// text up to the newline, or "" without one.
std::string ReadLine(int fd, Clock::time_point deadline) {
  std::string text;
  while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(0, end);
}

// A private X server: Xvfb picks a free display number itself and tells it through -displayfd;
// it listens on its local socket only. Stopped by the destructor whatever happened.
class PrivateXServer {
 public:
  bool Start(const std::string& xvfb) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {xvfb, "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-ac", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = ::posix_spawn(&pid_, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      ::close(fds[0]);
      return false;
    }
    // The display number arrives as a line once the server listens.
    std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(10));
    ::close(fds[0]);
    if (line.empty()) return false;
    display_ = ":" + line;
    return true;
  }
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    WaitOrKill(pid_, Clock::now() + std::chrono::seconds(5));
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// ---- The XWD picture ----

uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  return (static_cast<uint32_t>(d[at]) << 24) | (static_cast<uint32_t>(d[at + 1]) << 16) |
         (static_cast<uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

// Scales a masked channel to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255u / max;
}

// Reads a TrueColor ZPixmap dump of 24 or 32 bits per pixel into 0xFFRRGGBB; "" or what is wrong.
std::string ReadXwd(const std::string& path, std::vector<uint32_t>* rgb, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 100) return "capture too short";
  uint32_t headerSize = Be32(d, 0), version = Be32(d, 4), format = Be32(d, 8);
  uint32_t w = Be32(d, 16), h = Be32(d, 20), byteOrder = Be32(d, 28), bpp = Be32(d, 44), bpl = Be32(d, 48);
  uint32_t visual = Be32(d, 52), red = Be32(d, 56), green = Be32(d, 60), blue = Be32(d, 64), ncolours = Be32(d, 76);
  if (version != 7 || format != 2) return "not a ZPixmap dump of version 7";
  if (visual != 4 && visual != 5) return "not a TrueColor or DirectColor visual";
  if (bpp != 24 && bpp != 32) return "unexpected bits per pixel " + std::to_string(bpp);
  size_t offset = headerSize + static_cast<size_t>(ncolours) * 12;
  if (w > 16384 || h > 16384 || offset + static_cast<size_t>(bpl) * h > d.size()) return "capture truncated";
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  rgb->assign(static_cast<size_t>(w) * h, 0);
  size_t bytes = bpp / 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &d[offset + static_cast<size_t>(y) * bpl + x * bytes];
      uint32_t v = 0;
      for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * (byteOrder == 0 ? i : bytes - 1 - i));
      (*rgb)[static_cast<size_t>(y) * w + x] =
          0xFF000000u | (Channel(v, red) << 16) | (Channel(v, green) << 8) | Channel(v, blue);
    }
  return "";
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& argb, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, argb.data(), 0, nullptr) != 0;
}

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
  PELTRO_setstate(kStateBlend, 1);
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
std::string RunWindowed(const std::string& display, const std::string& xwd, const std::string& folder) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("XAUTHORITY");
  if (!softgfx::Start()) return "graphics did not start on the X window";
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
    if (!window->WaitShown(window->SubmitCount(), 5000)) return "the window thread did not show the frame";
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
    if (const char* png = std::getenv("CALDREVO_SMOKE_PNG"); png && *png) WritePng(png, shot, w, h);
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
std::string RunChild(const std::string& display, const std::string& xwd, const std::string& folder) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string line = RunWindowed(display, xwd, folder) + "\n";
    ssize_t written = ::write(fds[1], line.data(), line.size());
    ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(25));
  ::close(fds[0]);
  int status = WaitOrKill(pid, Clock::now() + std::chrono::seconds(5));
  if (line.empty()) return "the child ended without a word (status " + std::to_string(status) + ")";
  return line;
}

TEST(GraphicsSmoke, PresentedFrameIsWhatTheWindowShows) {
  std::string xvfb = FindProgram("Xvfb"), xwd = FindProgram("xwd");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (xwd.empty()) GTEST_SKIP() << "xwd is not installed";
  char folder[] = "/tmp/caldrevo-smoke-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  std::string result;
  {
    PrivateXServer server;
    ASSERT_TRUE(server.Start(xvfb)) << "Xvfb did not start";
    result = RunChild(server.display(), xwd, folder);
  }
  std::string capture = std::string(folder) + "/window.xwd";
  ::unlink(capture.c_str());
  ::rmdir(folder);
  EXPECT_EQ(result, "ok");
}

}  // namespace
