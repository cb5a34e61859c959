#include "host/dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool MakePrivateDir(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  // Most calls find it there: one look instead of a mkdir for every part of the path.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string Ensure(std::string dir) {
  MakePrivateDir(dir);
  return dir;
}

std::string ConfigDir() {
  if (auto d = Env("CALDREVO_CONFIG_DIR"); !d.empty()) return Ensure(d);
  if (auto x = Env("XDG_CONFIG_HOME"); !x.empty()) return Ensure(x + "/caldrevo");
  if (auto h = Env("HOME"); !h.empty()) return Ensure(h + "/.config/caldrevo");
  return Ensure("/tmp/caldrevo-config-" + std::to_string(::getuid()));
}

namespace {

std::mutex gRuntimeProblemLock;
std::string gRuntimeProblem;  // what the last refused folder was refused for

void SetRuntimeProblem(const std::string& text) {
  std::lock_guard<std::mutex> lock(gRuntimeProblemLock);
  // Said once on the terminal: every lock and atom asks for the folder again.
  if (!text.empty() && text != gRuntimeProblem) std::fprintf(stderr, "caldrevo: %s\n", text.c_str());
  gRuntimeProblem = text;
}

}  // namespace

std::string PrivateRuntimeFolder(const std::string& base) {
  const std::string dir = base + "/caldrevo-" + std::to_string(::geteuid());
  // The folder sits where every user may create things: another can make it first, as a folder
  // of his own, one open to him, or a link to one, and then read or forge the lock and the hand-off.
  ::mkdir(dir.c_str(), 0700);
  struct stat st{};
  std::string why;
  if (::lstat(dir.c_str(), &st) != 0) why = "can't be made";
  else if (S_ISLNK(st.st_mode)) why = "is a symbolic link";
  else if (!S_ISDIR(st.st_mode)) why = "is not a folder";
  else if (st.st_uid != ::geteuid())
    why = "belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(::geteuid());
  else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("is open to other users (mode ") + mode + ", not 0700)";
  }
  if (why.empty()) {
    SetRuntimeProblem("");
    return dir;
  }
  SetRuntimeProblem("the runtime folder " + dir + " " + why +
                    ": it is not used, as another user could read or forge the single-instance lock and the "
                    "launcher's hand-off there. Remove it, or set XDG_RUNTIME_DIR to a folder of your own.");
  return "";
}

std::string RuntimeDirProblem() {
  std::lock_guard<std::mutex> lock(gRuntimeProblemLock);
  return gRuntimeProblem;
}

std::string RuntimeDir() {
  if (auto d = Env("CALDREVO_RUNTIME_DIR"); !d.empty()) return Ensure(d);
  if (auto x = Env("XDG_RUNTIME_DIR"); !x.empty()) return Ensure(x + "/caldrevo");
  return PrivateRuntimeFolder("/tmp");
}

static bool IsDir(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The XDG_DESKTOP_DIR line of the user-dirs file: "$HOME/..." or an absolute path, in quotes.
static std::string UserDirsDesktop(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return "";
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    std::string value = line.substr(at + key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value == "$HOME") return home;
    if (value.rfind("$HOME/", 0) == 0) return home.empty() ? "" : home + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : "";
  }
  return "";
}

std::string DesktopDir() {
  const std::string home = Env("HOME");
  if (std::string dir = UserDirsDesktop(home); IsDir(dir)) return dir;
  if (!home.empty() && IsDir(home + "/Desktop")) return home + "/Desktop";
  return "";
}

bool ProvideXdgRuntimeDir() {
  if (!Env("XDG_RUNTIME_DIR").empty()) return true;
  std::string dir = RuntimeDir();
  if (dir.empty()) return false;
  // The folder must be the user's alone, as that variable promises.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  // The programs started from here keep using this folder, not one below it.
  ::setenv("CALDREVO_RUNTIME_DIR", dir.c_str(), 0);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  return true;
}

}  // namespace host
