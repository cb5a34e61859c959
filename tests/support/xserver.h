// A private X server for the smoke tests that need a real display: Xvfb on a display number of its
// own choosing, the programs the tests run beside it (xwd, xdotool) and the XWD pictures they capture.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xtest {

using Clock = std::chrono::steady_clock;

// The program's full path when it is found on PATH, else "".
std::string FindProgram(const char* name);

// Finds Xvfb and xwd on PATH; "" when both are there, else which is missing (the test skips).
std::string FindXTools(std::string* xvfb, std::string* xwd);

// Waits for a child up to the deadline; kills it when the deadline passes. Its exit status, or
// -1 when it had to be killed.
int WaitOrKill(pid_t pid, Clock::time_point deadline);

// Runs a program with the given arguments and the current environment, its output discarded; its
// exit status, -1 when it could not start or did not end within the time.
int RunProgram(const std::vector<std::string>& args, int timeoutMs);

// Reads from the descriptor until a newline arrives, it closes, or the deadline passes; the
// text up to the newline, or "" without one.
std::string ReadLine(int fd, Clock::time_point deadline);

// A forked child whose one line of verdict comes back through a pipe: the child runs `body` with
// the pipe's write end and writes what it returns, plus a newline, then exits. The parent reads
// the line from `fd` (ReadLine), then closes it and waits for `pid`. `fd` is -1 when the fork
// failed.
struct ChildWithLine {
  pid_t pid = -1;
  int fd = -1;
};
ChildWithLine ForkWithLine(const std::function<std::string(int writeFd)>& body);

// A private X server of 1024 x 768 x 24: Xvfb picks a free display number itself and tells it
// through -displayfd; it listens on its local socket only. Stopped by the destructor whatever
// happened.
class PrivateXServer {
 public:
  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer();
  bool Start(const std::string& xvfb);
  // Ends the server (its clients lose their connections) and waits for it.
  void Stop();
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// Reads a TrueColor ZPixmap dump of 24 or 32 bits per pixel into 0xFFRRGGBB; "" or what is wrong.
std::string ReadXwd(const std::string& path, std::vector<uint32_t>* rgb, int* width, int* height);

}  // namespace xtest
