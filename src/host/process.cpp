/*
 * Starts child processes without a shell and collects their exit status. OpenUrl passes a checked
 * address to StartProgram as one argument. StartProgram answers 0 on failure, which WaitProgram
 * turns into -1.
 */
#include "host/process.h"

#include "host/dirs.h"
#include "host/path.h"

#include <cctype>
#include <cerrno>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

extern char** environ;

namespace host {

int StartProgram(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return 0;
  std::string path = ResolveProgram(program);
  std::vector<std::string> all;
  all.push_back(path);
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, which must be complete by now and stay
  // unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp only searches PATH for bare names; a path with a folder runs as given.
  int rc = ::posix_spawnp(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  return rc == 0 ? static_cast<int>(pid) : 0;
}

int WaitProgram(int pid) {
  // waitpid takes 0 and negative numbers as groups of children, so they must not reach it.
  if (pid <= 0) return -1;
  int status = 0;
  pid_t got;
  do got = ::waitpid(pid, &status, 0);
  while (got < 0 && errno == EINTR);
  if (got != pid) return -1;
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsWebAddress(const std::string& url) {
  for (unsigned char c : url)
    if (std::iscntrl(c) || c == ' ') return false;
  return ::strncasecmp(url.c_str(), "http://", 7) == 0 || ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

bool OpenUrl(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  std::string browser = Env("CALDREVO_BROWSER");
  if (browser.empty()) browser = "xdg-open";
  return StartProgram(browser, {url}) != 0;
}

}  // namespace host
