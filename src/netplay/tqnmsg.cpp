/*
 * Provides a shared, use-counted log and the print functions that feed it. TQNMsg_Init may attach
 * a log file; each print goes to standard output and then, if a log exists, through LogDefault and
 * LogArgs, which filter by level and add the prefix, to Write, which picks the destination.
 * gLogMutex guards the log pointer and its user count, while each log has a recursive lock for its
 * file. TQNLog_Get and TQNLog_Release must be paired.
 */
#include "netplay/tqnmsg.h"

#include "netplay/msgpack.h"
#include "netplay/tqndatetime.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

struct Named {
  const char* name;
  int value;
};

constexpr Named kFacilities[] = {{"TQNLOG_SYSLOG", 0},  {"TQNLOG_EVENTLOG", 0}, {"TQNLOG_FILE", 1},
                                 {"TQNLOG_CONSOLE", 2}, {"TQNLOG_DATABASE", 3}};
// Order matters, as the first match wins both ways: LevelName(4) gives "LOG_NOTICE", never
// "LOG_INFO", and the prefix "TQNLOG_DEBUG" gives 247.
constexpr Named kLevels[] = {
    {"LOG_EMERG", 1},          {"LOG_ALERT", 1},         {"LOG_CRIT", 1},
    {"LOG_ERR", 1},            {"LOG_WARNING", 2},       {"LOG_NOTICE", 4},
    {"LOG_INFO", 4},           {"LOG_DEBUG", 8},         {"EVENTLOG_ERROR_TYPE", 1},
    {"EVENTLOG_WARNING_TYPE", 2}, {"EVENTLOG_INFORMATION_TYPE", 4}, {"EVENTLOG_AUDIT_SUCCESS", 8},
    {"EVENTLOG_AUDIT_FAILURE", 16}, {"TQNLOG_DEBUG1", 247}, {"TQNLOG_DEBUG2", 248},
    {"TQNLOG_DEBUG3", 249},    {"TQNLOG_DEBUG4", 250},   {"TQNLOG_DEBUG5", 251},
    {"TQNLOG_DEBUG6", 252},    {"TQNLOG_DEBUG7", 253},   {"TQNLOG_DEBUG8", 254},
    {"TQNLOG_DEBUG9", 255}};
constexpr Named kCreationFlags[] = {{"OPEN_APPEND", 0}, {"OPEN_CREATE", 1}};

// The first entry that `name` is a prefix of.
template <size_t N>
int ByPrefix(const Named (&table)[N], const char* name, int none) {
  if (!name) return none;
  // An empty name is a prefix of everything and yields the table's first value, whereas null
  // yields `none`.
  size_t n = std::strlen(name);
  for (const Named& e : table)
    if (std::strncmp(e.name, name, n) == 0) return e.value;
  return none;
}

void Refuse(const char* text) { std::fprintf(stderr, "%s\n", text); }

// Not recursive: code that runs while it is held, such as LogDefault under PrintArgs, must not
// call TQNLog_Get, TQNLog_Release or TQNLog_Exists.
std::mutex gLogMutex;
TQNLog* gLog = nullptr;
int gLogUsers = 0;

std::mutex* gPrintMutex = nullptr;
std::once_flag gInitOnce;

}  // namespace

TQNLog::TQNLog() : pid_(uint32_t(::getpid())) { pidText_ = std::to_string(pid_); }

TQNLog::~TQNLog() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_.is_open()) file_.close();
}

int TQNLog::FacilityFromName(const char* name) { return ByPrefix(kFacilities, name, TQNLOG_UNKNOWN); }
int TQNLog::LevelFromName(const char* name) { return ByPrefix(kLevels, name, 255); }
int TQNLog::CreationFlagFromName(const char* name) { return ByPrefix(kCreationFlags, name, -1); }

const char* TQNLog::LevelName(int level) {
  for (const Named& e : kLevels)
    if (e.value == level) return e.name;
  return "Unknown level";
}

int TQNLog::SetDefaultLevel(int level) {
  if (level != 1 && level != 2 && level != 4 && level != 8 && level != 16 && !(level >= 247 && level <= 255))
    return -1;
  defaultLevel_ = uint8_t(level);
  return 0;
}

// Without a name the file is called after the process id, such as "4711.txt". fileName_ changes
// only once the open succeeds, so Reopen goes back to the last file that did open.
int TQNLog::OpenFile(const char* name, int flag) {
  if (flag != 0 && flag != 1) {
    Refuse("Invalid file creation flag specified");
    return -1;
  }
  std::string file = name ? name : pidText_ + ".txt";
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_.is_open()) file_.close();
  // Clears error bits left by an earlier failure, which would otherwise make later writes fail
  // silently.
  file_.clear();
  file_.open(file, std::ios::binary | std::ios::out | (flag == 1 ? std::ios::trunc : std::ios::app));
  if (!file_.is_open()) return -1;
  fileName_ = file;
  return 0;
}

int TQNLog::SetFacility(int facility, const char* fileName, int creationFlag) {
  if (facility < 0 || facility > 3) {
    Refuse("Unknown facility in SetLogFacility");
    return -1;
  }
  if (facility == TQNLOG_EVENTLOG) {
    // There is no system event log here, as on the Windows versions that had none.
    Refuse("Attempt to use Event Log on unsupported Windows OS");
    return -1;
  }
  // The file is opened before facility_ changes, so a failed open leaves the facility as it was.
  if (facility == TQNLOG_FILE && OpenFile(fileName, creationFlag) != 0) return -1;
  // Only a move away from the file closes it here; a change from one file to another is handled by
  // OpenFile.
  if (!firstUse_ && facility_ == TQNLOG_FILE && facility != TQNLOG_FILE) CloseFacility();
  firstUse_ = false;
  facility_ = uint8_t(facility);
  return 0;
}

int TQNLog::CloseFacility() {
  if (facility_ > 3) {
    Refuse("Attempt to close invalid logging facility");
    return -1;
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_.is_open()) file_.close();
  return 0;
}

// Flag 1 truncates, so what the file held is discarded.
int TQNLog::Reopen() { return OpenFile(fileName_.empty() ? nullptr : fileName_.c_str(), 1); }

// The console always gets a newline, the file gets lineEnd_. Other facilities drop the text, and
// LogArgs still returns 0.
void TQNLog::Write(const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  switch (facility_) {
    case TQNLOG_FILE:
      file_ << text << lineEnd_;
      file_.flush();
      break;
    case TQNLOG_CONSOLE:
      std::cout << text << '\n' << std::flush;
      break;
    default:
      break;
  }
}

int TQNLog::LogArgs(int level, const char* format, va_list args) {
  // A larger number means less urgent: with a threshold of 4, level 2 is written and level 8 is
  // dropped, also with result 0.
  if (level > threshold_) return 0;
  if (facility_ > 3) {
    Refuse("Attempt to use unknown facility in LogArgs");
    return -1;
  }
  std::string prefix;
  // Joins parts with ", " from the second on. Date, time and process id give "03/04/2002,
  // 05:06:07, 4711: " before the message.
  auto part = [&](const char* text) {
    if (!prefix.empty()) prefix += ", ";
    prefix += text;
  };
  // The clock is read once, so date and time cannot fall on different sides of midnight.
  TQNDateTime now(std::time(nullptr));
  if (prefixFlags_ & TQNLOG_PREFIX_DATE) {
    char d[11];
    now.DateText(d);
    part(d);
  }
  if (prefixFlags_ & TQNLOG_PREFIX_TIME) {
    char t[9];
    now.TimeText(t);
    part(t);
  }
  bool any = prefixFlags_ & (TQNLOG_PREFIX_DATE | TQNLOG_PREFIX_TIME | TQNLOG_PREFIX_RESERVED | TQNLOG_PREFIX_PID);
  if (prefixFlags_ & TQNLOG_PREFIX_RESERVED) prefix += ", ";  // a place kept, without content
  if (prefixFlags_ & TQNLOG_PREFIX_PID) part(pidText_.c_str());
  if (any) prefix += ": ";
  // Longer messages are cut at 1023 characters.
  char message[1024];
  std::vsnprintf(message, sizeof message, format ? format : "", args);
  Write(prefix + message);
  return 0;
}

int TQNLog::LogAt(int level, const char* format, ...) {
  va_list a;
  va_start(a, format);
  int rc = LogArgs(level, format, a);
  va_end(a);
  return rc;
}

int TQNLog::LogDefault(const char* format, ...) {
  va_list a;
  va_start(a, format);
  int rc = LogArgs(defaultLevel_, format, a);
  va_end(a);
  return rc;
}

// Writes rows of 16 bytes as hex and text, without the prefix. The lock is held across the whole
// dump so that other threads' lines cannot fall between its rows; Write takes it again, which the
// recursive mutex allows.
int TQNLog::HexDump(int level, const uint8_t* bytes, size_t n) {
  if (level > threshold_) return 0;
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (size_t at = 0; at < n; at += 16) {
    std::string hex, chars;
    size_t end = std::min(n, at + 16);
    for (size_t i = at; i < end; ++i) {
      char piece[8];
      std::snprintf(piece, sizeof piece, "%2.2x ", bytes[i]);
      hex += piece;
      if (i - at == 7) hex += "- ";
      // Control characters and bytes from 128 up become dots, so they cannot break up the row.
      chars += (bytes[i] < 32 || bytes[i] >= 128) ? '.' : char(bytes[i]);
    }
    char line[160];
    // A full row's hex part is 16 * 3 characters plus the "- " after the eighth byte, 50 in all.
    // Shorter rows are padded to 50 to keep the text column aligned.
    if (end - at == 16)
      std::snprintf(line, sizeof line, "%s  %s", hex.c_str(), chars.c_str());
    else
      std::snprintf(line, sizeof line, "%-50s  %s", hex.c_str(), chars.c_str());
    Write(line);
  }
  return 0;
}

TQNLog* TQNLog_Get() {
  std::lock_guard<std::mutex> g(gLogMutex);
  if (!gLog) gLog = new TQNLog;
  ++gLogUsers;
  return gLog;
}

void TQNLog_Release() {
  std::lock_guard<std::mutex> g(gLogMutex);
  // The last user deletes the log, so a pointer from TQNLog_Get must not be used after its
  // release. A release with no users does nothing.
  if (gLogUsers > 0 && --gLogUsers == 0) {
    delete gLog;
    gLog = nullptr;
  }
}

bool TQNLog_Exists() {
  std::lock_guard<std::mutex> g(gLogMutex);
  return gLog != nullptr;
}

// Only the first call counts: if it passes no file name, a later call with one opens no log. The
// same holds after TQNMsg_Close, which does not reset the flag.
void TQNMsg_Init(const char* fileName) {
  std::call_once(gInitOnce, [fileName] {
    gPrintMutex = new std::mutex;
    if (fileName) {
      TQNLog* log = TQNLog_Get();
      log->SetFacility(TQNLOG_FILE, fileName, 1);
      // fputs adds no line end to printed text, and with an empty one here the file receives the
      // same text.
      log->SetLineEnd("");
    }
  });
}

void TQNMsg_Close() {
  // The print mutex stays: prints may still come from threads that are ending.
  if (TQNLog_Exists()) TQNLog_Release();
}

namespace {
void PrintArgs(bool locked, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  if (locked && gPrintMutex) {
    std::lock_guard<std::mutex> g(*gPrintMutex);
    std::fputs(text, stdout);
    std::fflush(stdout);
  } else {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  // Held during the write so that another thread's release cannot delete the log in use. The print
  // mutex is already released, so the two are never held together here.
  std::lock_guard<std::mutex> g(gLogMutex);
  // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
  // read as a format again.
  if (gLog) gLog->LogDefault("%s", text);
}
}  // namespace

void TQNMsg_Print(const char* format, ...) {
  va_list a;
  va_start(a, format);
  PrintArgs(false, format, a);
  va_end(a);
}

// Unlike TQNMsg_Print, this takes the print mutex around standard output; before TQNMsg_Init has
// created it, the text is printed without a lock.
void TQNMsg_DebugPrint(const char* format, ...) {
  va_list a;
  va_start(a, format);
  PrintArgs(true, format, a);
  va_end(a);
}

std::vector<uint8_t> TQNMsg_MakeHeaderMessage(uint16_t opcode) { return MsgPack::MakeEmptyMessage(opcode); }
