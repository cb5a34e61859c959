#include "host/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool MakePrivateDir(const std::string& path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st{};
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

std::string RuntimeDir() {
  if (auto d = Env("CALDREVO_RUNTIME_DIR"); !d.empty()) return Ensure(d);
  if (auto x = Env("XDG_RUNTIME_DIR"); !x.empty()) return Ensure(x + "/caldrevo");
  return Ensure("/tmp/caldrevo-" + std::to_string(::getuid()));
}

}  // namespace host
