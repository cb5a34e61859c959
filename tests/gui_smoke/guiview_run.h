// guiview on the demo installation, in a window on a private X server, its standard output piped
// back: the smoke tests drive it with xdotool and read what it prints as it ends.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/xserver.h"

namespace xtest {

inline const std::string kDemoDir = testsupport::BuildDir() + "/demo";
inline const std::string kGuiview = testsupport::BuildDir() + "/tools/guiview/guiview";

struct GuiviewRun {
  pid_t pid = -1;  // -1: not started
  int out = -1;    // guiview's standard output
};

// Starts guiview with these arguments, on the display of `server`, with the demo's settings.
inline GuiviewRun StartGuiview(const PrivateXServer& server, const std::vector<std::string>& args) {
  GuiviewRun run;
  // Everything the child needs is made before the fork: it only calls what is safe there.
  std::vector<const char*> argv{kGuiview.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string registry = kDemoDir + "/registry.ini";
  int fds[2];
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    if (::chdir(kDemoDir.c_str()) != 0) ::_exit(127);
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("CALDREVO_HEADLESS");
    ::unsetenv("XAUTHORITY");
    ::setenv("CALDREVO_REGISTRY", registry.c_str(), 1);
    ::execv(kGuiview.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(fds[1]);
  run.pid = pid;
  run.out = fds[0];
  return run;
}

}  // namespace xtest
