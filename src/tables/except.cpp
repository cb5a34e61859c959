/*
 * Carries the library's errors from the place that finds them to a handler, or ends the process
 * when none could help. DBF_Throw packs place, message and code into one object and throws it as
 * the class that fits the code; DBF_FatalReport never returns. The path, hook and break switch are
 * plain globals without a lock.
 */
#include "tables/except.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/msgbox.h"
#include "host/system.h"
#include "tables/log.h"

// ExceptInfoRow stops at the eDBFE_NULL row, so it must stay last and new codes go before it.
const DBF_ExceptInfo gExceptInfo[7] = {
    {eDBFE_Unknown, "eDBFE_Unknown"},
    {eDBFE_Unimplemented, "eDBFE_Unimplemented"},
    {eDBFE_KeyViolation, "eDBFE_KeyViolation"},
    {eDBFE_RecordNotFound, "eDBFE_RecordNotFound"},
    {eDBFE_StructureMismatch, "eDBFE_StructureMismatch"},
    {eDBFE_Record2TableMismatch, "eDBFE_Record2TableMismatch"},
    {eDBFE_NULL, "eDBFE_NULL"},
};

uint8_t gDbfBreakOnThrow = 0;

namespace {

char gPath[300];
DBF_ReportHook gReportHook = nullptr;
// What the hook is told of the report's place: nothing, since the report names none.
const char gReportFile[] = "";
const int gReportLine = 0;

// Copies up to size - 1 characters and always ends the text.
void CopyCut(char* to, size_t size, const char* from) {
  if (!from) from = "";
  std::snprintf(to, size, "%s", from);
}

}  // namespace

const DBF_ExceptInfo* ExceptInfoRow(int32_t code) {
  for (const DBF_ExceptInfo* row = gExceptInfo; row->code != eDBFE_NULL; ++row)
    if (row->code == code) return row;
  return nullptr;
}

const char* ExceptCodeName(int32_t code) {
  const DBF_ExceptInfo* row = ExceptInfoRow(code);
  return row ? row->name : "Bad DBF except type; update gExceptInfo table!";
}

DBF_Except::DBF_Except(const char* file, int32_t line, const char* message, int32_t code)
    : line_(line), code_(code) {
  CopyCut(file_, sizeof file_, file);
  CopyCut(message_, sizeof message_, message);
}

void DBF_Except::Reset() {
  file_[0] = 0;
  message_[0] = 0;
  line_ = 0;
  code_ = 0;
}

void DBF_Except::Print(const char* file, int32_t line) const {
  DBF_Log::Printf("%s(%d) %s(%d): '%s'\n  '%s'\n", file ? file : "", line, file_, line_, CodeName(), message_);
}

void DBF_Throw(int32_t code, const char* file, int32_t line, const char* message) {
  DBF_Except e(file, line, message, code);
  // Comes before the throw, while the thrower's stack is still there to look at.
  if (gDbfBreakOnThrow) DBF_DebugBreak();
  switch (code) {
    case eDBFE_Unimplemented: throw DBFE_Unimplemented(e);
    case eDBFE_KeyViolation: throw DBFE_KeyViolation(e);
    case eDBFE_StructureMismatch: throw DBFE_StructureMismatch(e);
    default: throw e;
  }
}

const char* DBF_GetPath() { return gPath; }

// A longer path is cut and still gives true; null empties the path.
bool DBF_SetPath(const char* path) {
  CopyCut(gPath, sizeof gPath, path);
  return true;
}

void DBF_SetReportHook(DBF_ReportHook hook) { gReportHook = hook; }

void DBF_FatalReport(const char* format, ...) {
  static char buffer[2048];
  // The text ends at 2046 characters, one short of what the buffer could hold.
  constexpr size_t kLimit = 2047;
  buffer[0] = 0;
  if (!format) format = "";
  va_list args;
  va_start(args, format);
  if (gReportHook) {
    CopyCut(buffer, kLimit, format);
    // The hook consumes an argument list of its own, so the one below is still unread.
    va_list forHook;
    va_copy(forHook, args);
    gReportHook(gReportFile, gReportLine, format, forHook);
    va_end(forHook);
  }
  const size_t used = std::strlen(buffer);
  if (used + 1 < kLimit) std::vsnprintf(buffer + used, kLimit - used, format, args);
  va_end(args);
  host::DebugOutput(buffer);
  DBF_DebugBreak();
  // Ends the process without unwinding, so no handler or destructor runs.
  std::abort();
}

void DBF_DebugBreak() {
  // Without a debugger, an unhandled SIGTRAP would end the process, hence the test.
  if (host::DebuggerAttached()) std::raise(SIGTRAP);
}

bool DBF_Shutdown() { return true; }
