/*
 * Keeps short texts as files that processes of the same user can open by a 16-bit id. AtomFile
 * turns an id into a path for every call, so the folder is the only shared state. An empty path
 * makes open and unlink fail, which is how a missing runtime folder reaches the caller.
 */
#include "host/atoms.h"

#include "host/dirs.h"

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

std::string AtomDir() {
  std::string d = RuntimeDir();
  if (d.empty()) return "";  // no folder of our own: no atoms, rather than atoms in "/"
  d += "/atoms";
  MakePrivateDir(d);
  return d;
}

std::string AtomFile(uint16_t id) {
  const std::string dir = AtomDir();
  if (dir.empty()) return "";
  char name[16];
  // Id 0xC00A gives "/c00a".
  std::snprintf(name, sizeof name, "/%04x", id);
  return dir + name;
}

}  // namespace

uint16_t GlobalAddAtom(const std::string& text) {
  if (text.empty() || text.size() > 255) return 0;
  std::random_device rd;
  for (int tries = 0; tries < 64; ++tries) {
    uint16_t id = static_cast<uint16_t>(0xC000 + rd() % 0x4000);
    // O_EXCL makes creating the file the claim on the id: if it exists already, open fails and
    // another id is drawn.
    int fd = ::open(AtomFile(id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (ok) return id;
    ::unlink(AtomFile(id).c_str());
    return 0;
  }
  return 0;
}

unsigned GlobalGetAtomName(uint16_t id, char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (id == 0) return 0;
  int fd = ::open(AtomFile(id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct stat st{};
  // Only an atom the user made himself counts: a file of another user is never read.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  // One byte is held back for the zero, so size 1 reads nothing and a longer text is cut.
  ssize_t n = ::read(fd, buffer, size - 1);
  ::close(fd);
  if (n < 0) n = 0;
  buffer[n] = 0;
  return static_cast<unsigned>(n);
}

uint16_t GlobalDeleteAtom(uint16_t id) {
  if (id == 0) return 0;
  return ::unlink(AtomFile(id).c_str()) == 0 ? 0 : id;
}

}  // namespace host
