#include "host/instance.h"

#include "host/dirs.h"

#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace host {

std::string NamedMutexFile(const std::string& name) {
  std::string safe;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    safe += (std::isalnum(u) || c == '.' || c == '_' || c == '-') ? c : '_';
  }
  const std::string dir = RuntimeDir();
  if (dir.empty()) return "";  // no folder of our own: no lock file, rather than one in "/"
  return dir + "/" + safe + ".lock";
}

bool NamedMutexHeld(const std::string& name) {
  int fd = ::open(NamedMutexFile(name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);  // closing drops our probe lock when we got it
  return held;
}

MutexHandle CreateNamedMutex(const std::string& name) {
  int fd = ::open(NamedMutexFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return 0;
  }
  return fd + 1;
}

void CloseNamedMutex(MutexHandle handle) {
  if (handle > 0) ::close(static_cast<int>(handle - 1));
}

}  // namespace host
