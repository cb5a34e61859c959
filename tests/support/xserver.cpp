/*
 * Starts child processes for tests, among them a private Xvfb server, and decodes a finished xwd
 * dump into ARGB words. A child can report one text line through a pipe, which ReadLine collects
 * up to a deadline, and WaitOrKill reaps a child or kills it when it overruns. Start combines the
 * two: it spawns the server, takes the display number from that line, and leaves the process to
 * Stop, which the destructor also calls. ReadXwd works on the file alone and needs no running
 * server.
 */
#include "support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace xtest {

// Empty PATH entries are skipped rather than read as the current folder. The last entry sets start
// one past the length, which ends the loop: for "/usr/bin:/bin" (13 characters) start goes 0, 9,
// 14.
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

std::string FindXTools(std::string* xvfb, std::string* xwd) {
  *xvfb = FindProgram("Xvfb");
  *xwd = FindProgram("xwd");
  if (xvfb->empty()) return "Xvfb is not installed";
  if (xwd->empty()) return "xwd is not installed";
  return "";
}

// Gives the exit code, or 128 plus the signal number (143 for SIGTERM), or -1 for a timeout or a
// failed wait. The child is polled before the clock is checked, so one that has already ended
// still yields its status after the deadline.
int WaitOrKill(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (r < 0) { std::fprintf(stderr, "waitpid %d: %s\n", pid, std::strerror(errno)); return -1; }
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// args must begin with the program's path, since posix_spawn does not search PATH.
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

// The caller owns the returned pid and read end: it has to reap the one and close the other. The
// child leaves through _exit, so the exit handlers and unflushed stdio buffers copied from the
// parent do not run twice.
ChildWithLine ForkWithLine(const std::function<std::string(int writeFd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    const std::string line = body(fds[1]) + "\n";
    const ssize_t written = ::write(fds[1], line.data(), line.size());
    ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// A timeout, a closed pipe and an empty line all give "". Bytes read after the newline are
// dropped, so this suits pipes that carry a single line.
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

bool PrivateXServer::Start(const std::string& xvfb) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // The server inherits the write end under this same number; the parent closes its own copy after
  // the spawn, so a server that dies early ends the read at once instead of using up the whole
  // minute.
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
  // The display number arrives as a line once the server listens; a loaded machine takes its time.
  std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(60));
  ::close(fds[0]);
  // pid_ stays set here, so Stop still ends a server that sent no line.
  if (line.empty()) return false;
  display_ = ":" + line;
  return true;
}

PrivateXServer::~PrivateXServer() { Stop(); }

void PrivateXServer::Stop() {
  // Repeated calls do nothing; the test also matters because kill with pid 0 would signal the
  // test's own process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  WaitOrKill(pid_, Clock::now() + std::chrono::seconds(5));
  pid_ = 0;
}

namespace {

uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  return (static_cast<uint32_t>(d[at]) << 24) | (static_cast<uint32_t>(d[at + 1]) << 16) |
         (static_cast<uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

// Scales a masked channel to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  // __builtin_ctz is undefined for 0. For mask 0xF800 the shift is 11 and max 31, so a field of 16
  // becomes 16 * 255 / 31 = 131.
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255u / max;
}

}  // namespace

// Returns "" on success, else the reason, with the outputs left untouched.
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
  // The pixels follow the header and a colour table of 12 bytes per entry.
  size_t offset = headerSize + static_cast<size_t>(ncolours) * 12;
  if (w > 16384 || h > 16384 || offset + static_cast<size_t>(bpl) * h > d.size()) return "capture truncated";
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  rgb->assign(static_cast<size_t>(w) * h, 0);
  size_t bytes = bpp / 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Rows are stepped by bpl, as they may be padded beyond w * bytes.
      const uint8_t* p = &d[offset + static_cast<size_t>(y) * bpl + x * bytes];
      // With byteOrder 0 the first byte is the lowest: 33 22 11 00 becomes 0x00112233.
      uint32_t v = 0;
      for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * (byteOrder == 0 ? i : bytes - 1 - i));
      (*rgb)[static_cast<size_t>(y) * w + x] =
          0xFF000000u | (Channel(v, red) << 16) | (Channel(v, green) << 8) | Channel(v, blue);
    }
  return "";
}

}  // namespace xtest
