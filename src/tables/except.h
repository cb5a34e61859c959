// The table library's errors and its few process-wide settings. Everything a caller must handle
// is thrown as a DBF_Except (or one of the three subclasses below, which a handler can catch one
// by one or all together through the base); storage and file failures are returned as false.
// The settings are the folder of the table files, a hook for fatal reports and a switch that
// breaks into an attached debugger before every throw.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <exception>

enum DBF_ExceptCode : int32_t {
  eDBFE_NULL = 0,
  eDBFE_Unknown = 1,
  eDBFE_Unimplemented = 2,
  eDBFE_KeyViolation = 3,
  eDBFE_RecordNotFound = 4,
  eDBFE_StructureMismatch = 5,
  eDBFE_Record2TableMismatch = 6,
};

struct DBF_ExceptInfo {
  int32_t code;
  const char* name;
};

// Codes 1 to 6 in order, then the end row {0, "eDBFE_NULL"}.
extern const DBF_ExceptInfo gExceptInfo[7];

// The row of a code; null for a code without one (0 included).
const DBF_ExceptInfo* ExceptInfoRow(int32_t code);
// The name of a code; "Bad DBF except type; update gExceptInfo table!" for a code without a row.
const char* ExceptCodeName(int32_t code);

class DBF_Except : public std::exception {
 public:
  static constexpr int kFileChars = 260;
  static constexpr int kMessageChars = 300;

  DBF_Except() { Reset(); }
  // Texts are cut to 259 and 299 characters; null texts are empty.
  DBF_Except(const char* file, int32_t line, const char* message, int32_t code = eDBFE_Unknown);

  virtual const char* CodeName() const { return ExceptCodeName(code_); }
  virtual void Reset();
  // Writes two lines to the library's log: the caller's place, the throw's place and the code name,
  // then the message indented by two blanks.
  virtual void Print(const char* file, int32_t line) const;

  const char* what() const noexcept override { return message_; }
  const char* File() const { return file_; }
  int32_t Line() const { return line_; }
  const char* Message() const { return message_; }
  int32_t Code() const { return code_; }

 protected:
  void SetCode(int32_t code) { code_ = code; }

 private:
  char file_[kFileChars];
  int32_t line_;
  char message_[kMessageChars];
  int32_t code_;
};

// Each takes the place, message and code of the object it is made from, with its own code.
class DBFE_KeyViolation : public DBF_Except {
 public:
  explicit DBFE_KeyViolation(const DBF_Except& e) : DBF_Except(e) { SetCode(eDBFE_KeyViolation); }
};
class DBFE_StructureMismatch : public DBF_Except {
 public:
  explicit DBFE_StructureMismatch(const DBF_Except& e) : DBF_Except(e) { SetCode(eDBFE_StructureMismatch); }
};
class DBFE_Unimplemented : public DBF_Except {
 public:
  explicit DBFE_Unimplemented(const DBF_Except& e) : DBF_Except(e) { SetCode(eDBFE_Unimplemented); }
};

// Every throw of the library goes through here: the debugger break happens when gDbfBreakOnThrow
// is set, and codes 2, 3 and 5 are thrown as their subclass.
// `file` is the throwing source's name (empty for typed values and filters).
[[noreturn]] void DBF_Throw(int32_t code, const char* file, int32_t line, const char* message);

// Breaks into an attached debugger before every throw when not zero. Nothing in the program sets
// it; a developer does, from the debugger.
extern uint8_t gDbfBreakOnThrow;

// The folder of the table files: up to 299 characters, empty at start.
const char* DBF_GetPath();
bool DBF_SetPath(const char* path);

// Called by DBF_FatalReport before its own text is made, with an empty file text and line 0.
using DBF_ReportHook = int (*)(const char* file, int line, const char* format, va_list args);
void DBF_SetReportHook(DBF_ReportHook hook);

// Hands the report to the hook, writes the text to the debugger output (host::DebugOutput), breaks
// into an attached debugger and aborts.
[[noreturn]] void DBF_FatalReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Raises a breakpoint when a debugger is attached; does nothing otherwise.
void DBF_DebugBreak();

// The library holds nothing that needs tearing down; kept for its callers' start/stop pairs.
bool DBF_Shutdown();
