// The library's general log: one process-wide object writing lines with an optional date, time
// and process-id prefix to a text file, standard output, or nowhere; and the debug print that
// goes to standard output and to that log when it exists. The game and the lobby write their
// own diagnostics through cLogStream instead.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

enum TQNLogFacility {
  TQNLOG_EVENTLOG = 0,
  TQNLOG_FILE = 1,
  TQNLOG_CONSOLE = 2,
  TQNLOG_DATABASE = 3,
  TQNLOG_UNKNOWN = 4,
};

enum TQNLogPrefix { TQNLOG_PREFIX_DATE = 1, TQNLOG_PREFIX_TIME = 2, TQNLOG_PREFIX_RESERVED = 4, TQNLOG_PREFIX_PID = 8 };

class TQNLog {
 public:
  TQNLog();
  ~TQNLog();

  // 0, or -1 when refused (with the refusal's text on standard error).
  int SetFacility(int facility, const char* fileName, int creationFlag);
  int CloseFacility();
  int Reopen();
  int SetDefaultLevel(int level);
  void SetThreshold(int level) { threshold_ = uint8_t(level); }
  void ResetThreshold() { threshold_ = 4; }
  void SetPrefixFlags(uint32_t flags) { prefixFlags_ = flags; }
  void SetLineEnd(const char* text) { lineEnd_ = text ? text : ""; }

  int LogAt(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int LogDefault(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int LogArgs(int level, const char* format, va_list args);
  int HexDump(int level, const uint8_t* bytes, size_t n);

  static int FacilityFromName(const char* name);
  static int LevelFromName(const char* name);
  static const char* LevelName(int level);
  static int CreationFlagFromName(const char* name);

  int facility() const { return facility_; }
  const std::string& fileName() const { return fileName_; }

 private:
  int OpenFile(const char* name, int flag);
  void Write(const std::string& text);

  bool firstUse_ = true;
  uint8_t defaultLevel_ = 4;
  uint8_t threshold_ = 4;
  uint8_t facility_ = TQNLOG_CONSOLE;
  uint32_t pid_;
  uint32_t prefixFlags_ = 0;
  std::string pidText_;
  std::string lineEnd_ = "\r\n";
  std::ofstream file_;
  std::string fileName_;
  std::recursive_mutex lock_;
};

// The process's log, created on first use (writing to standard output); each call counts a user.
TQNLog* TQNLog_Get();
// Counts a user off; the last one deletes the log.
void TQNLog_Release();
// Whether the log exists.
bool TQNLog_Exists();

void TQNMsg_Init(const char* fileName);
void TQNMsg_Close();
void TQNMsg_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TQNMsg_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A 4-byte packed message (opcode, length 4).
std::vector<uint8_t> TQNMsg_MakeHeaderMessage(uint16_t opcode);
