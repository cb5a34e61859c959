// Front-end tools: scaling to the view, amount, duration, date and time texts (the local times
// against Python's time.strftime), comparisons, file copy and search, free space, and opening a
// web address through a stub opener on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/screen.h"
#include "game/fetools.h"
#include "shell/browser.h"
#include "host/registry.h"
#include "shell/paths.h"
#include "shell/textsys.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// Positions are laid out on a 640 by 480 screen and stretched to the view: 320 * 1024 / 640 is
// 512, and 480 * 768 / 480 is 768. Unscaling turns the same sums round.
TEST(FeTools, ScalingFollowsTheView) {
  const Screen_tRect saved = gScreenRect;
  gScreenRect = {0, 0, 1024, 768};
  Screen_SetViewRect(0, 0, 1024, 768);
  EXPECT_EQ(FeTools_ScaleX(320), 512);
  EXPECT_EQ(FeTools_ScaleY(480), 768);
  EXPECT_EQ(FeTools_UnscaleY(768), 480);
  EXPECT_EQ(FeTools_UnscaleX(1024), 640);
  gScreenRect = saved;
}

// The minus sign stands before the dollar sign, and 999 and 1000 lie on either side of the first
// comma. INT64_MIN has no positive counterpart in 64 bits, so its digits can't be had by simply
// negating it.
TEST(FeTools, AmountTexts) {
  struct Case {
    int64_t value;
    int currency;
    const char* text;
  } cases[] = {
      {-1234567, 1, "-$1,234,567"}, {0, 0, "0"},          {0, 1, "$0"},          {999, 0, "999"},
      {1000, 1, "$1,000"},          {-5, 0, "-5"},        {123456, 0, "123,456"},
      {INT64_MIN, 0, "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FeTools_FormatAmount(c.value, c.currency), c.text) << c.value;
}

// Leading units that are zero are left out, but after the first one shown all smaller ones follow:
// 86400 + 303 seconds gives "1days, 0hrs, 5min, 3sec". Negative durations read as zero.
TEST(FeTools, DurationTexts) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {7, "7sec"},
      {86400 + 5 * 60 + 3, "1days, 0hrs, 5min, 3sec"},
      {2 * 3600 + 5, "2hrs, 0min, 5sec"},
      {5 * 60 + 3, "5min, 3sec"},
      {3 * 86400 + 4 * 3600 + 5 * 60 + 6, "3days, 4hrs, 5min, 6sec"},
      {0, "0sec"},
      {-10, "0sec"},
  };
  char text[64];
  for (const Case& c : cases) {
    FeTools_FormatDuration(text, c.seconds);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
}

// The month names come from the demo's English text table.
TEST(FeTools, DateAndTimeForms) {
  testsupport::TempEnv env;
  // The install path has to be in the registry before Paths_Init, and the paths must be set up
  // before the text table is loaded.
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
  ASSERT_EQ(Paths_Init(), 0);
  gLanguage = 0;
  ASSERT_TRUE(TextSys_Load(0));
  // Hours 0 and 12 both show as 12 on the twelve-hour clock, told apart by am and pm. Minutes keep
  // two digits, and the year has two unless a longer form is asked for.
  struct Case {
    int hour;
    uint32_t flags;
    const char* date;
    const char* time;
  } cases[] = {
      {0, kFeTimeNoZone, "3/7/05", "12:05am"},
      {12, kFeTimeNoZone, "3/7/05", "12:05pm"},
      {23, kFeTimeNoZone | kFeTime24, "3/7/05", "23:05"},
      {9, kFeTimeNoZone | kFeDateLong, "3/7/2005", "9:05am"},
      {9, kFeTimeNoZone | kFeDateMonthName, "Mar 7, 2005", "9:05am"},
  };
  char date[32], time[32];
  for (const Case& c : cases) {
    FeTools_FormatDateParts(date, time, 2005, 3, 7, c.hour, 5, c.flags);
    EXPECT_STREQ(date, c.date) << c.hour;
    EXPECT_STREQ(time, c.time) << c.hour;
  }
  char text[64];
  FeTools_FormatDateTime(text, 2005, 3, 7, 14, 30, kFeTimeNoZone | kFeTimeFirst);
  EXPECT_STREQ(text, "2:30pm 3/7/05");
  gLanguage = 2;
  // A null time buffer is allowed when only the date is wanted. Language 2 has no date form here
  // and gives a marker text instead.
  FeTools_FormatDateParts(date, nullptr, 2005, 3, 7, 14, 30, 0);
  EXPECT_STREQ(date, "LOCALIZE!!!");
  gLanguage = 0;
  TextSys_Free();
}

// Runs a shell command and returns what it printed. If the command can't be started the result is
// empty, which the caller checks for.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Universal times moved to local time agree with Python's strftime in the same zone, daylight
// saving time on and off, including its zone names.
TEST(FeTools, LocalTimesAgreeWithPython) {
  gLanguage = 0;
  const char* saved = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once TZ is set.
  const std::string savedTz = saved ? saved : "";
  // Winter and summer dates cover both clock settings, and several change day on the way:
  // 1999-12-31 0:30 is still 7:30pm on the 30th in New York, and 2005-7-15 23:59 is already the
  // 16th in Berlin.
  const int instants[][5] = {{2005, 1, 15, 3, 7}, {2005, 7, 15, 23, 59}, {2020, 2, 29, 12, 0}, {1999, 12, 31, 0, 30}};
  for (const char* zone : {"America/New_York", "Europe/Berlin", "UTC"}) {
    ::setenv("TZ", zone, 1);
    // Makes the C library take up the new zone in this process; the Python child gets it through
    // its own environment.
    tzset();
    std::ostringstream script;
    script << "import calendar, time\n";
    for (const auto& t : instants) {
      // timegm reads the numbers as universal time. The script stands between the shell's double
      // quotes, so its own strings use single ones.
      script << "s = calendar.timegm((" << t[0] << "," << t[1] << "," << t[2] << "," << t[3] << "," << t[4]
             << ",0,0,0,0))\nl = time.localtime(s)\n"
             << "print(time.strftime('%-m/%-d/%Y', l) + '|' + time.strftime('%-I:%M', l) + "
                "time.strftime('%p', l).lower() + ' ' + time.strftime('%Z', l))\n";
    }
    std::string expected = Output("TZ=" + std::string(zone) + " python3 -c \"" + script.str() + "\"");
    // Empty output means that Python did not run or failed, and there would be nothing to compare
    // with.
    ASSERT_FALSE(expected.empty()) << zone;
    std::string ours;
    for (const auto& t : instants) {
      char date[32], time[32];
      // With kFeTimeToLocal the time text ends in the zone's name, which the script adds through
      // %Z.
      FeTools_FormatDateParts(date, time, t[0], t[1], t[2], t[3], t[4], kFeTimeToLocal | kFeDateLong);
      ours += std::string(date) + "|" + time + "\n";
    }
    EXPECT_EQ(ours, expected) << zone;
  }
  // An unset TZ is unset again rather than set to an empty text, which would mean universal time
  // instead of the system's zone.
  if (saved) ::setenv("TZ", savedTz.c_str(), 1);
  else ::unsetenv("TZ");
  tzset();
}

// Values are compared, not characters: as text "12/31/1999" would sort after "1/1/2000", and
// "9:05:00" after "10:00:00". Text that is no number counts as 0, so "abc" equals "0" and is
// greater than "-1".
TEST(FeTools, Comparisons) {
  struct Case {
    int (*compare)(const char*, const char*);
    const char *a, *b;
    int result;
  } cases[] = {
      {FeTools_CompareDates, "12/31/1999", "1/1/2000", -1},
      {FeTools_CompareDates, "3/7/2005", "2/28/2005", 1},
      {FeTools_CompareDates, "3/7/2005", "3/7/2005", 0},
      {FeTools_CompareTimes, "9:05:00", "10:00:00", -1},
      {FeTools_CompareTimes, "10:00:01", "10:00:00", 1},
      {FeTools_CompareNumbers, "2.5", "10", -1},
      {FeTools_CompareNumbers, "abc", "0", 0},
      {FeTools_CompareNumbers, "-1", "abc", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.compare(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(FeTools, FileSearchCopyAndAge) {
  testsupport::TempEnv env;
  namespace fs = std::filesystem;
  const std::string folders = env.path("folders"), mixed = env.path("mixed");
  fs::create_directories(folders + "/a.db");
  fs::create_directories(folders + "/b.db");
  fs::create_directories(mixed + "/sub.db");
  std::ofstream(mixed + "/one.db") << "first file";
  std::ofstream(mixed + "/two.db") << "second";
  std::ofstream(mixed + "/three.txt") << "not matched";
  // Both folders match the pattern by name, but the search gives only files.
  EXPECT_EQ(FeTools_FindFirst((folders + "/*.db").c_str()), nullptr) << "a folder of folders finds nothing";
  std::vector<std::string> found;
  // FindNext takes no argument and goes on with the search that FindFirst began, so two searches
  // can't be interleaved.
  for (const char* name = FeTools_FindFirst((mixed + "/*.db").c_str()); name; name = FeTools_FindNext())
    found.push_back(name);
  // The order of a folder's entries is not fixed, so the names are sorted before the comparison.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"one.db", "two.db"}));
  EXPECT_EQ(FeTools_FindNext(), nullptr);

  // The destination comes first and the source second. The result is 0 when all was copied, -1
  // when either file can't be opened and 1 when the writing falls short.
  EXPECT_EQ(FeTools_CopyFile(env.path("copy.db").c_str(), (mixed + "/one.db").c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(env.path("copy.db")), "first file");
  EXPECT_EQ(FeTools_CopyFile(env.path("copy.db").c_str(), env.path("missing").c_str()), -1);
  EXPECT_EQ(FeTools_CopyFile(env.path("no/such/folder").c_str(), (mixed + "/one.db").c_str()), -1);
  // /dev/full opens normally but fails each write for lack of space, which gets past the -1 cases.
  EXPECT_EQ(FeTools_CopyFile("/dev/full", (mixed + "/one.db").c_str()), 1) << "a full disk is a short write";

  // Two hours are far more than the resolution of any file system's timestamps.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(mixed + "/two.db", old);
  EXPECT_EQ(FeTools_IsOlder((mixed + "/two.db").c_str(), (mixed + "/one.db").c_str()), 1);
  EXPECT_EQ(FeTools_IsOlder((mixed + "/one.db").c_str(), (mixed + "/two.db").c_str()), 0);
  EXPECT_EQ(FeTools_FileTime(env.path("missing").c_str()), 0);

  char path[16] = "C:\\data";
  FeTools_AddBackslash(path, sizeof path);
  EXPECT_STREQ(path, "C:\\data\\");
  // A path that already ends in a backslash stays as it is.
  FeTools_AddBackslash(path, sizeof path);
  EXPECT_STREQ(path, "C:\\data\\");
}

TEST(FeTools, FreeSpaceCountsInSixtyFourBits) {
  tFeDiskFree d{};
  ASSERT_EQ(FeTools_DiskFree(0, &d), 0);
  // Clusters times sectors per cluster times bytes per sector gives the free bytes.
  const uint64_t free = d.freeClusters * d.bytesPerSector * d.sectorsPerCluster;
  EXPECT_EQ(FeTools_HasFreeSpace(0), 1);
  // The extra megabyte leaves room for space that other programs free between the two calls.
  EXPECT_EQ(FeTools_HasFreeSpace(free + 1024 * 1024), 0);
  // Tested only where there is room for it. With 5 GiB free, a count kept in 32 bits would wrap to
  // 1 GiB and refuse these 4 GiB.
  if (free > (uint64_t{1} << 32)) {
    EXPECT_EQ(FeTools_HasFreeSpace(uint64_t{1} << 32), 1);
  }
}

TEST(Browser, OpensWebAddressesWithAnArgumentVectorAndNothingElse) {
  testsupport::TempEnv env;
  const std::string bin = env.path("bin"), record = env.path("opened.txt");
  std::filesystem::create_directories(bin);
  {
    // The inner block closes the stub before it is run; a file still open for writing can't be
    // executed.
    std::ofstream stub(bin + "/xdg-open");
    // Each argument gets a line of its own, so an address split in two would show. The rename
    // makes the record complete as soon as it exists.
    stub << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << ".tmp'\nmv '" << record
         << ".tmp' '" << record << "'\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* browser = std::getenv("CALDREVO_BROWSER");
  const std::string savedBrowser = browser ? browser : "";
  ::unsetenv("CALDREVO_BROWSER");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);

  // Only web addresses are opened. Other schemes and plain paths return 0.
  for (const char* refused : {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "ftp://example.com/"})
    EXPECT_EQ(Browser_Open(refused), 0) << refused;
  EXPECT_EQ(Browser_Open(nullptr), 0);
  // A shell would act on the &, $( ) and ; in this address, so it arrives unchanged only if no
  // shell handles it.
  const std::string url = "https://example.com/a?b=1&c=$(touch%20x);d";
  EXPECT_EQ(Browser_Open(url.c_str()), 1);
  // Browser_Open does not wait for the opener, so the record is polled for, up to a minute.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testsupport::ReadFile(record), url + "\n") << "one argument, as given";

  ::setenv("PATH", path.c_str(), 1);
  if (browser) ::setenv("CALDREVO_BROWSER", savedBrowser.c_str(), 1);
}

TEST(Browser, NoRunningBrowserTakesRequests) {
  EXPECT_EQ(IPC_Init(), 0);
  // With no browser to take the request the call returns 0.
  EXPECT_EQ(IPC_OpenURL("http://example.com/", 1), 0);
  char item[128];
  // The address is put in quotes, and quotes within it get a backslash, so that the fields after
  // it can still be told apart.
  IPC_BuildItem("http://x/\"q\"", item, sizeof item);
  EXPECT_STREQ(item, "\"http://x/\\\"q\\\"\",,0xFFFFFFFF,0,,,NETREPORT");
  // A buffer of 8 holds seven characters and the terminator, so the item is cut even inside its
  // quotes.
  IPC_BuildItem("http://example.com/", item, 8);
  EXPECT_STREQ(item, "\"http:/");
}

}  // namespace
