/*
 * Appends printf-style text to a log file whose path is looked up again on every call. The first
 * text for a new path deletes any file already there; later texts with the same path are appended.
 */
#include "tables/log.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "host/dirs.h"
#include "host/path.h"
#include "host/registry.h"

namespace {

const char kSettingsKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

char gBuffer[2048];
// The file this run has started; a setting that names another file starts that one afresh too.
std::string gStarted;

}  // namespace

std::string DBF_Log::Path() {
  std::string path;
  if (host::RegGetString(host::RegRoot::LocalMachine, kSettingsKey, "DbfLogFile", path) && !path.empty())
    return host::ResolvePath(path);
  return host::ConfigDir() + "/dbflog.txt";
}

int DBF_Log::Printf(const char* format, ...) {
  const std::string path = Path();
  if (path != gStarted) {
    ::unlink(path.c_str());
    gStarted = path;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(gBuffer, sizeof gBuffer, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the whole text needs, not what it stored: a 3000-character text
  // gives 3000 here and is cut to the 2047 in front of the terminator.
  if (n > static_cast<int>(sizeof gBuffer) - 1) n = sizeof gBuffer - 1;
  const ssize_t written = ::write(fd, gBuffer, static_cast<size_t>(n));
  (void)written;
  return ::close(fd);
}
