// The game's fatal reports: the report routine with its caption and its hooks, the crash file's
// hook behind the database's, one box for reports raised from a report, the allocation failure
// and the terminate handler.
#include "game/krv.h"
#include "shell/krvabortmsg.h"
#include "game/krvpc.h"

#include "db/interim.h"
#include "db_local/localdb.h"
#include "host/msgbox.h"
#include "platform/settings.h"
#include "platform/sysabort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Both lists grow in step, one entry for each report that reaches RecordAndCancel, and the fixture
// empties them before each test. Index i is therefore the i-th report of the running test.
std::vector<std::string> gTexts;
std::vector<std::string> gCaptions;

// Records the text and the caption of each report, and cancels it.
int RecordAndCancel(const char* text) {
  gTexts.push_back(text);
  // The caption is read while the report is under way, so it must already be built when the hook
  // is called.
  gCaptions.push_back(gAbortCaption);
  // With 0 the report is cancelled and AbortMessage returns to its caller, which lets one test
  // raise several reports without ending the process.
  return 0;
}

class HookedReports : public ::testing::Test {
 protected:
  void SetUp() override {
    gTexts.clear();
    gCaptions.clear();
    // The report hook belongs to the whole process, so the earlier one is kept here and put back
    // in TearDown.
    saved_ = SYS_getreporthook();
    SYS_setreporthook(RecordAndCancel);
  }
  void TearDown() override {
    SYS_setreporthook(saved_);
    gPlatform.showPosition = 0;
  }
  ReportHook saved_ = nullptr;
};

TEST_F(HookedReports, TheCaptionNamesTheSourceFileOnlyWhenThePositionIsShown) {
  struct Case {
    int show;
    const char* file;
    int line;
    const char* caption;
  } cases[] = {
      {1, "C:\\build\\Game\\Krv.cpp", 1342, "Krv.cpp(1342)"},
      {1, "/src/shell/krv.cpp", 12, "krv.cpp(12)"},
      {1, "mixed/dir\\name.cpp", 3, "name.cpp(3)"},
      {1, "plain", 1, "plain(1)"},
      {1, nullptr, 5, "Caldrevo Online"},
      {0, "/src/shell/krv.cpp", 12, "Caldrevo Online"},
  };
  for (const Case& c : cases) {
    gPlatform.showPosition = c.show;
    // File and line travel in globals, since AbortMessage takes only the format and its arguments.
    gReportFile = c.file;
    gReportLine = c.line;
    // A cancelled report returns 0 and lets the next one through.
    EXPECT_EQ(AbortMessage("Fatal %s", "thing"), 0);
  }
  // This must hold before the loop below, which uses the number of captions to index the cases.
  ASSERT_EQ(gCaptions.size(), 6u);
  for (size_t i = 0; i < gCaptions.size(); ++i) EXPECT_EQ(gCaptions[i], cases[i].caption);
  EXPECT_EQ(gTexts[0], "Fatal thing");
  // A null format still makes a report, with an empty text.
  EXPECT_EQ(AbortMessage(nullptr), 0);
  EXPECT_EQ(gTexts.back(), "");
  // Longer texts are cut to the report's buffer.
  EXPECT_EQ(AbortMessage("%s", std::string(3000, 'x').c_str()), 0);
  // Of the 3000 characters 1023 remain, which leaves one byte of a 1024-byte buffer for the
  // terminator.
  EXPECT_EQ(gTexts.back().size(), 1023u);
  gReportFile = nullptr;
}

TEST_F(HookedReports, AFailedAllocationReportsItsSizeAndThenFails) {
  KrvNewHandlerRoutine previous = Krv_SetNewHandler(Krv_NewHandler);
  // Being volatile, the size is unknown to the compiler, which can then neither reject the
  // allocation nor drop it. 1 << 46 is the 70368744177664 of the texts below.
  volatile size_t huge = size_t{1} << 46;  // more than any machine has
  EXPECT_THROW(
      {
        char* p = new char[huge];
        delete[] p;
      },
      std::bad_alloc);
  // The nothrow form goes through the same handler, so it reports as well before it gives null.
  EXPECT_EQ(new (std::nothrow) char[huge], nullptr);
  Krv_SetNewHandler(previous);
  const std::string first = "Internal Error#0 Krv(1342) Allocation failed on 70368744177664 bytes. _heapchk: ''";
  const std::string second = "Allocation failed on 70368744177664 bytes. _heapchk: ''";
  // Each failed allocation makes two reports, the first with the "Internal Error#0" prefix. Two
  // allocations give four texts.
  EXPECT_EQ(gTexts, (std::vector<std::string>{first, second, first, second}));
  EXPECT_STREQ(gReportFile, "Krv");
  // The globals keep the position set last, 1343, while the first text names 1342.
  EXPECT_EQ(gReportLine, 1343);
  gReportFile = nullptr;
  // Without the game's handler an allocation that fails reports nothing.
  gTexts.clear();
  EXPECT_EQ(new (std::nothrow) char[huge], nullptr);
  EXPECT_TRUE(gTexts.empty());
}

TEST(FatalReport, TheTerminateHandlerSaysSoOnStandardOutput) {
  testing::internal::CaptureStdout();
  term_func();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "term_func() was called by terminate().\n");
}

class FatalReportDeath : public ::testing::Test {
 protected:
  // In the threadsafe style the child runs the test program afresh up to the death test instead of
  // only forking, which matters because the database brings a thread of its own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  dblocal::Install install_;
};

int gBoxes = 0;

// The last hook of the chain: what had happened when the report reached it.
int ReportState(const char* text) {
  // EXPECT_EXIT matches the child's standard error, so the findings are printed there. The
  // relative path needs the change of folder made at the start of the child.
  std::fprintf(stderr, "hook: alive=%d file=[%s]\n", DbThreadAlive(), ReadFile("except.txt").c_str());
  return 1;
}

TEST_F(FatalReportDeath, WithTheDatabaseRunningItStopsFirstThenTheCrashFileThenTheBox) {
  // ReportState is hooked before the crash hooks are installed over it, so it runs after them. By
  // then the database thread has ended and the crash file holds caption and text in place of the
  // old content. Setup failures leave with 9, 8 or 7, which tells them apart from each other.
  EXPECT_EXIT(
      {
        if (::chdir(install_.env.dir().c_str()) != 0) std::_Exit(9);
        WriteFile("except.txt", "from the last run");
        SYS_setreporthook(ReportState);
        KrvPc_InstallCrashHooks();
        host::SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned) {
          // Read again while the box is up: the trace mark, absent when ReportState looked, must
          // be there now.
          std::string file = ReadFile("except.txt");
          std::fprintf(stderr, "box %d [%s] %s trace=%d\n", ++gBoxes, caption.c_str(), text.c_str(),
                       file.find("TraceStackFromHere") != std::string::npos);
          return host::kIdOk;
        });
        if (DbCreateLocalCopy() != 1 || DbStart() != DB_SUCCESS) std::_Exit(8);
        for (int i = 0; i < 10000 && !DbIsReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!DbIsReady()) std::_Exit(7);
        AbortMessage("Fatal %d", 7);
      },
      testing::ExitedWithCode(kSysExitFailure),
      "^hook: alive=0 file=\\[Caldrevo OnlineFatal 7\\]\nbox 1 \\[Caldrevo Online\\] Fatal 7 trace=1\n$");
}

TEST_F(FatalReportDeath, AReportRaisedFromTheFirstsCallbacksShowsNoBoxOfItsOwn) {
  EXPECT_EXIT(
      {
        if (::chdir(install_.env.dir().c_str()) != 0) std::_Exit(9);
        KrvPc_InstallCrashHooks();
        gPlatform.prepareCallback = []() -> CRITSECT* {
          // A report raised inside another returns 1 at once, without a box and without ending the
          // process, so the first one can finish.
          std::fprintf(stderr, "again=%d\n", AbortMessage("Second"));
          return nullptr;
        };
        gPlatform.beforeBoxCallback = [] { std::fprintf(stderr, "again=%d\n", PLATFORM_report()("Third")); };
        host::SetMessageBoxHandler([](const std::string& text, const std::string& caption, unsigned) {
          // The count would show a second box as "box 2", and the anchored pattern would then not
          // match.
          std::fprintf(stderr, "box %d %s\n", ++gBoxes, text.c_str());
          return host::kIdOk;
        });
        AbortMessage("First");
      },
      testing::ExitedWithCode(kSysExitFailure), "^again=1\nagain=1\nbox 1 First\n$");
}

}  // namespace
