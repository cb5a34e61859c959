// The demo's web server (tools/webserver) started for a test: a child process on a free port of
// 127.0.0.1, ended (and waited for) when the object goes.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/paths.h"

namespace testsupport {

class WebStandIn {
 public:
  // Serves `root`, logging to `log`, with the extra arguments; Base() is empty when it did not start.
  WebStandIn(const std::string& root, const std::string& log, const std::vector<std::string>& extra = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string script = testsupport::SourceDir() + "/tools/webserver/webserver.py";
    std::vector<std::string> args = {"python3", script, "--port", "0", "--root", root, "--log", log};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that died early
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // Its first line names the port it took.
    std::string first;
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (first.rfind(prefix, 0) == 0) {
      port_ = std::stoi(first.substr(prefix.size()));
      base_ = "http://127.0.0.1:" + std::to_string(port_);
    }
  }
  ~WebStandIn() { Stop(); }
  WebStandIn(const WebStandIn&) = delete;
  WebStandIn& operator=(const WebStandIn&) = delete;

  void Stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Whether it is still running (it has not died of what it was sent).
  bool Alive() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& Base() const { return base_; }
  int Port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  std::string base_;
};

}  // namespace testsupport
