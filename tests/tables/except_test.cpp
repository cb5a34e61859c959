// Exceptions, their log entries and the library's settings, fatal report and debugger break.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"
#include "tables/except.h"
#include "tables/record.h"
#include "tables/value.h"

namespace {

// Codes 1 to 6 have names; any other, negative ones included, gets the fallback text instead of a
// null pointer.
TEST(Except, CodeNames) {
  const std::pair<int32_t, const char*> names[] = {
      {1, "eDBFE_Unknown"},          {2, "eDBFE_Unimplemented"},        {3, "eDBFE_KeyViolation"},
      {4, "eDBFE_RecordNotFound"},   {5, "eDBFE_StructureMismatch"},    {6, "eDBFE_Record2TableMismatch"},
      {0, "Bad DBF except type; update gExceptInfo table!"}, {7, "Bad DBF except type; update gExceptInfo table!"},
      {-1, "Bad DBF except type; update gExceptInfo table!"},
  };
  for (const auto& [code, name] : names) EXPECT_STREQ(ExceptCodeName(code), name) << code;
  // The row for a code sits at index code minus one. The seventh row has code 0 and its own name,
  // but looking up code 0 still finds no row, which is why 0 gets the fallback text above.
  EXPECT_EQ(ExceptInfoRow(3), &gExceptInfo[2]);
  EXPECT_EQ(ExceptInfoRow(0), nullptr);
  EXPECT_EQ(gExceptInfo[6].code, 0);
  EXPECT_STREQ(gExceptInfo[6].name, "eDBFE_NULL");
}

TEST(Except, SubclassesAreCaughtOneByOneOrThroughTheBase) {
  struct Thrown {
    int32_t code;
    const char* name;
  };
  // The code passed to DBF_Throw chooses the class thrown, and the base class handler sees them
  // all. File, line and message come back as given, and what() returns the message.
  for (const Thrown& t : {Thrown{eDBFE_KeyViolation, "eDBFE_KeyViolation"},
                          Thrown{eDBFE_StructureMismatch, "eDBFE_StructureMismatch"},
                          Thrown{eDBFE_Unimplemented, "eDBFE_Unimplemented"}, Thrown{eDBFE_Unknown, "eDBFE_Unknown"}}) {
    try {
      DBF_Throw(t.code, "Dbf\\DBF_Table", 1329, "msg");
    } catch (const DBF_Except& e) {
      EXPECT_STREQ(e.CodeName(), t.name);
      EXPECT_EQ(e.Code(), t.code);
      EXPECT_STREQ(e.File(), "Dbf\\DBF_Table");
      EXPECT_EQ(e.Line(), 1329);
      EXPECT_STREQ(e.Message(), "msg");
      EXPECT_STREQ(e.what(), "msg");
    }
  }
  EXPECT_THROW(DBF_Throw(eDBFE_KeyViolation, "", 0, ""), DBFE_KeyViolation);
  EXPECT_THROW(DBF_Throw(eDBFE_StructureMismatch, "", 0, ""), DBFE_StructureMismatch);
  EXPECT_THROW(DBF_Throw(eDBFE_Unimplemented, "", 0, ""), DBFE_Unimplemented);
  // A key violation is not taken for another subclass.
  bool caughtAsOther = false, caught = false;
  // Handlers are tried in order, so the wrong subclass is listed first: it would catch the
  // exception if the two classes were related.
  try {
    DBF_Throw(eDBFE_KeyViolation, "", 0, "");
  } catch (const DBFE_StructureMismatch&) {
    caughtAsOther = true;
  } catch (const DBFE_KeyViolation&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_FALSE(caughtAsOther);
}

TEST(Except, CopiesCutsAndReset) {
  const std::string longFile(400, 'f'), longMessage(400, 'm');
  // The file text keeps 259 characters and the message 299; longer text is cut, not refused.
  DBF_Except e(longFile.c_str(), 12, longMessage.c_str(), eDBFE_KeyViolation);
  EXPECT_EQ(std::string(e.File()), longFile.substr(0, 259));
  EXPECT_EQ(std::string(e.Message()), longMessage.substr(0, 299));
  // Builds a subclass from a base object and then a base from the subclass; text, line and code
  // must survive both steps.
  DBFE_KeyViolation copy(e);
  DBF_Except second = copy;
  EXPECT_STREQ(second.Message(), e.Message());
  EXPECT_EQ(second.Line(), 12);
  EXPECT_EQ(second.Code(), eDBFE_KeyViolation);
  second.Reset();
  EXPECT_STREQ(second.File(), "");
  EXPECT_STREQ(second.Message(), "");
  EXPECT_EQ(second.Line(), 0);
  EXPECT_EQ(second.Code(), 0);
  // Null texts are taken as empty, so File() and Message() still return readable strings.
  DBF_Except fromNull(nullptr, 0, nullptr);
  EXPECT_STREQ(fromNull.File(), "");
  EXPECT_STREQ(fromNull.Message(), "");
}

TEST(Except, PrintWritesTwoLines) {
  // Set up before the throw, so that what Print writes ends up in the text compared below.
  tabletest::LogEnv log;
  try {
    DBF_Value v(DBF_FT_BYTE, 1);
    // A signed byte holds -128 to 127, so 128 is the smallest positive number that overflows.
    v.SetLong(128);
    FAIL() << "no overflow raised";
  } catch (const DBF_Except& e) {
    e.Print("a", 9);
  }
  EXPECT_EQ(log.Text(), "a(9) (0): 'eDBFE_Unknown'\n  'Value overflow'\n");
}

TEST(Settings, FolderTextIsCutAt299) {
  // The text is kept exactly as given, with its trailing slash. A path that is too long still
  // returns true and is cut.
  EXPECT_TRUE(DBF_SetPath("tables/here/"));
  EXPECT_STREQ(DBF_GetPath(), "tables/here/");
  const std::string longPath(350, 'p');
  EXPECT_TRUE(DBF_SetPath(longPath.c_str()));
  EXPECT_EQ(std::string(DBF_GetPath()), longPath.substr(0, 299));
  // The folder is a setting of the whole library, so it is emptied again for the tests that
  // follow.
  EXPECT_TRUE(DBF_SetPath(""));
  EXPECT_STREQ(DBF_GetPath(), "");
  EXPECT_TRUE(DBF_Shutdown());
}

// ---- the debugger break, seen by a tracer

// Runs `body` in a child that a tracer (this process) is attached to; returns how many SIGTRAP
// stops the child made, or -1 when tracing is not possible here.
template <typename Body>
int TrapsUnderTracer(Body body) {
  // The child asks to be traced, then stops itself, so the parent is already receiving its stops
  // when the body runs. It leaves through _exit so that the copied test program's exit handlers
  // and buffers don't run a second time.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    body();
    ::_exit(0);
  }
  int traps = 0, status = 0;
  // Each stop of the child is reported here once. A body with two breaks gives SIGSTOP, which
  // isn't counted, then two SIGTRAPs, then exit status 0, so the result is 2.
  while (::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? traps : -1;
    // Death by a signal has its own result, because -1 makes the caller skip; a crash must fail
    // the test instead.
    if (WIFSIGNALED(status)) return -2;
    const int sig = WSTOPSIG(status);
    if (sig == SIGTRAP) ++traps;
    // Stops for SIGSTOP and SIGTRAP are swallowed, as a debugger does when it continues.
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
  }
  return -1;
}

// Asking a text value for a number makes the library throw. The exception is caught here, so a
// body can call this several times and go on.
void ThrowFromAValue() {
  try {
    DBF_Value v("text");
    int32_t n;
    v.GetLong(n);
  } catch (const DBF_Except&) {
  }
}

TEST(DebugBreak, OnlyWhenSwitchedOnAndADebuggerIsAttached) {
  // This first run also finds out whether tracing works at all. The switch is set inside the
  // child, so this process keeps its own value.
  const int off = TrapsUnderTracer([] {
    gDbfBreakOnThrow = 0;
    ThrowFromAValue();
  });
  if (off == -1) GTEST_SKIP() << "this machine does not let a test trace its child";
  EXPECT_EQ(off, 0) << "a throw broke into the debugger with the switch off";
  // One stop for each throw, so two throws give two.
  EXPECT_EQ(TrapsUnderTracer([] {
              gDbfBreakOnThrow = 1;
              ThrowFromAValue();
              ThrowFromAValue();
            }),
            2);
  EXPECT_EQ(TrapsUnderTracer([] { DBF_DebugBreak(); }), 1);
  // Without a debugger the break does nothing, so the switch harms no one who sets it.
  gDbfBreakOnThrow = 1;
  // No tracer is attached to the test process itself, so a SIGTRAP here would end it; getting past
  // these calls is the check.
  ThrowFromAValue();
  DBF_DebugBreak();
  gDbfBreakOnThrow = 0;
}

// ---- fatal report

std::string gHookText;
// Writes to stderr because a death test runs in a child process: the parent can match that output
// but can't see the child's gHookText. Formatting uses up the argument list, so the report needs a
// list of its own to format afterwards.
int CountingHook(const char* file, int line, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  gHookText = std::string("[") + file + "|" + std::to_string(line) + "|" + text + "]";
  std::fputs(gHookText.c_str(), stderr);
  return 0;
}

TEST(FatalReportDeathTest, WritesTheTextThenAborts) {
  ::setenv("CALDREVO_DEBUG_OUTPUT", "1", 1);
  DBF_SetReportHook(nullptr);
  // The pattern is anchored at both ends, so with no hook set nothing but the formatted text may
  // appear on stderr.
  EXPECT_EXIT(DBF_FatalReport("table %s lost %d records", "cars", 7), testing::KilledBySignal(SIGABRT),
              "^table cars lost 7 records$");
  // The hook sees the arguments, and the report still formats them afterwards.
  DBF_SetReportHook(CountingHook);
  EXPECT_EXIT(DBF_FatalReport("%s=%d;", "count", 42), testing::KilledBySignal(SIGABRT),
              "^\\[\\|0\\|count=42;\\]%s=%d;count=42;$");
  // The hook is shared by the whole process; left in place, its output would come before the long
  // text checked next.
  DBF_SetReportHook(nullptr);
  // A long text is cut at 2046 characters.
  const std::string longText(3000, 'w');
  EXPECT_EXIT(DBF_FatalReport("%s", longText.c_str()), testing::KilledBySignal(SIGABRT),
              "^w{2046}$");
  ::unsetenv("CALDREVO_DEBUG_OUTPUT");
}

}  // namespace
