/*
 * Implements the log stream: opening the file, deciding whether logging is on, and writing the
 * time stamp, version, module and hex-dump lines. The constructor settles `enabled` first and
 * writes the opening lines only when it is on. Writers share one recursive lock, so a thread
 * already holding Lock() can call the methods that lock for themselves.
 */
#include "netplay/tqnlog.h"

#include "host/path.h"
#include "host/registry.h"
#include "host/system.h"

#include <cstdio>
#include <ctime>
#include <link.h>
#include <strings.h>
#include <string>

cLogStream* gNetLog = nullptr;

namespace {

int LoggingSwitchedOn() {
  auto v = host::RegQuery(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log");
  // The value is read into a 10-byte buffer whatever its type: a string "1" enables, a DWORD 1 does not.
  if (!v || v->data.empty() || v->data.size() > 10) return 0;
  return v->data[0] == '1' ? 1 : 0;
}

}  // namespace

// The base class opens and truncates the file before the setting is read, so an existing log is
// emptied even when logging is off.
cLogStream::cLogStream(const char* fileName, int force)
    : std::ofstream(host::ResolvePath(fileName ? fileName : ""), std::ios::out | std::ios::trunc) {
  enabled = force ? 1 : LoggingSwitchedOn();
  if (enabled) {
    WriteTimeStamp();
    WriteProgramVersion();
  }
}

cLogStream::~cLogStream() { flush(); }

void cLogStream::WriteTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // asctime's own text (English names whatever the locale), with its line end.
  char text[64] = "";
  // asctime_r needs at least 26 bytes and returns null for a time it cannot express.
  if (!asctime_r(&local, text)) std::snprintf(text, sizeof text, "?\n");
  std::lock_guard<std::recursive_mutex> g(lock_);
  *this << "TimeStamp: " << text << std::endl;
}

void cLogStream::WriteProgramVersion() {
  std::string version = host::ProgramFileVersion();
  std::string path = host::ProgramPath();
  if (version.empty() || path.empty()) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  *this << " Version: " << version << "  File:" << path << std::endl;
}

namespace {
struct ModuleSearch {
  const char* name;
  std::string path;
  bool found;
};
// Returning 1 ends the walk at the first match. Entries with an empty name, as glibc gives the
// main program, are skipped.
int FindModule(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<ModuleSearch*>(data);
  std::string base = host::BaseName(info->dlpi_name ? info->dlpi_name : "");
  if (!base.empty() && ::strcasecmp(base.c_str(), s->name) == 0) {
    s->found = true;
    s->path = info->dlpi_name;
    return 1;
  }
  return 0;
}
}  // namespace

void cLogStream::WriteModuleVersion(const char* moduleName) {
  if (!moduleName || !*moduleName) {
    *this << "File Version unknown for unnamed file" << std::endl;
    return;
  }
  ModuleSearch s{moduleName, {}, false};
  dl_iterate_phdr(FindModule, &s);
  if (!s.found) {
    *this << "Can't find Module Handle for: " << moduleName << std::endl;
    return;
  }
  if (s.path.empty()) {
    *this << "File Version unknown, can't find Module file name for: " << moduleName << std::endl;
    return;
  }
  // Shared libraries carry no version resource: nothing to write.
}

// Writes 21 bytes to a line, so 45 bytes make lines of 21, 21 and 3. A byte below 16 is padded
// with a blank, not a zero.
void cLogStream::WriteHex(const unsigned char* bytes, size_t count) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  char piece[8];
  int onLine = 0;
  for (size_t i = 0; i < count; ++i) {
    // Breaking before the next byte, not after the 21st, avoids an empty line when the count is a
    // multiple of 21.
    if (onLine == 21) {
      *this << std::endl;
      onLine = 0;
    }
    std::snprintf(piece, sizeof piece, " %2X", bytes[i]);
    *this << piece;
    ++onLine;
  }
  *this << std::endl;
}
