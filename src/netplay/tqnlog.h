// cLogStream: a log file that several threads write whole lines into. Writers test the stream
// and its `enabled` member, take Lock(), insert one line ending in std::endl, and Unlock().
#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <ostream>

class cLogStream : public std::ofstream {
 public:
  // Opens (truncating) the file; logging is on when `force` is non-zero or when the setting
  // `Log` under SOFTWARE\Ostrelli\Vorrikan begins with the character '1'. When on, the file
  // begins with the time-stamp line, an empty line and the program's version line.
  cLogStream(const char* fileName, int force);
  ~cLogStream() override;
  cLogStream(const cLogStream&) = delete;
  cLogStream& operator=(const cLogStream&) = delete;

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  void SetEnabled(int value) { enabled = value; }
  void WriteTimeStamp();
  void WriteProgramVersion();
  // Caller holds the lock.
  void WriteModuleVersion(const char* moduleName);
  void WriteHex(const unsigned char* bytes, size_t count);

  int enabled = 0;

 private:
  std::recursive_mutex lock_;
};

// The game's log ("Quelm_Log.txt"); null until the entry point has created it.
extern cLogStream* gNetLog;

// Writes one whole line of parts to `log` when it exists and is enabled.
template <class... Parts>
void LogLineTo(cLogStream* log, const Parts&... parts) {
  if (!log || !log->enabled) return;
  log->Lock();
  (*log << ... << parts) << std::endl;
  log->Unlock();
}

// Writes one whole line of parts to gNetLog.
template <class... Parts>
void NetLogLine(const Parts&... parts) {
  LogLineTo(gNetLog, parts...);
}

// A number that a log line writes in hexadecimal (after a "0x" of the line's own text).
struct NetHex {
  uint32_t value;
};
inline std::ostream& operator<<(std::ostream& out, NetHex h) {
  return out << std::hex << h.value << std::dec;
}
