// The table library's log: one line appended per call, to the file named by the setting
// "DbfLogFile" under SOFTWARE\Ostrelli\Caldrevo\1.0, else dbflog.txt in the user's configuration
// folder. A run starts the file afresh with its first line; the file is closed between lines,
// so a crash loses nothing that was printed.
#pragma once
#include <string>

class DBF_Log {
 public:
  // Formats into a 2048-byte buffer (longer texts are cut at 2047 characters) and appends the
  // text to the log. Returns the result of closing the file, or -1 when it can't be opened;
  // a line that can't be written is dropped.
  static int Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // The log file that the next line goes to.
  static std::string Path();
};
