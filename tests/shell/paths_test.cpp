/*
 * These tests write values into the registry, call the code that reads them, and check the path
 * table, the language setting and the client log that result. Each test begins with its own
 * TempEnv, so the values one test records are not meant to reach the next. The path table and
 * gLanguage live outside the tests: Paths_Init has to run again after a registry change before
 * Paths_GetPath shows it, and Paths_ReadLanguage likewise for the language.
 */
#include "shell/paths.h"

#include "host/path.h"
#include "host/registry.h"
#include "netplay/tqnlog.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using testsupport::ReadFile;
using testsupport::TempEnv;

TEST(Paths, TableIsBuiltFromTheRecordedInstallFolder) {
  TempEnv env;
  EXPECT_EQ(Paths_Init(), 1);  // nothing recorded
  EXPECT_STREQ(Paths_GetPath(0), "");

  // Kept as string copies, because the second Paths_Init rebuilds the table that the first set of
  // results came from.
  std::string tables[2][kPathCount];
  const char* folders[] = {"/opt/caldrevo", "/opt/caldrevo\\"};
  for (int f = 0; f < 2; ++f) {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", folders[f]);
    ASSERT_EQ(Paths_Init(), 0);
    for (int i = 0; i < kPathCount; ++i) tables[f][i] = Paths_GetPath(i);
  }
  // A trailing separator makes no difference.
  for (int i = 0; i < kPathCount; ++i) EXPECT_EQ(tables[0][i], tables[1][i]) << i;

  // Only the joints and the added parts use backslashes; the recorded folder keeps its forward
  // slashes. Entries 18 and 31 lie inside the table but stay empty.
  const struct {
    int index;
    const char* path;
  } expected[] = {
      {0, "/opt/caldrevo\\"},
      {1, "/opt/caldrevo\\SaveData\\"},
      {2, "/opt/caldrevo\\Data\\Tracks\\"},
      {8, "/opt/caldrevo\\Data\\Audio\\Speechdata\\"},
      {13, "/opt/caldrevo\\Data\\DB\\"},
      {17, "/opt/caldrevo\\Data\\GUI\\"},
      {18, ""},
      {31, ""},
  };
  for (auto& e : expected) EXPECT_EQ(tables[0][e.index], e.path) << e.index;
  // An index outside the table gives an empty string, not null, on either side of the range.
  EXPECT_STREQ(Paths_GetPath(32), "");
  EXPECT_STREQ(Paths_GetPath(-1), "");
}

// The table takes install folders as deep as the system's paths go: a track in a folder of 300
// characters is found. One too deep for its longest entry is refused, saying why, with nothing cut.
TEST(Paths, DeepInstallFoldersAreWholeAndTooDeepOnesRefused) {
  TempEnv env;
  // Each round adds 41 characters, so the loop ends with a length from 300 to 340.
  std::string deep = env.dir();
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep + "/Data/Tracks/Dock");
  std::ofstream(deep + "/Data/Tracks/Dock/info.ini") << "[Info]\n";
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", deep);
  ASSERT_EQ(Paths_Init(), 0);
  EXPECT_EQ(Paths_GetPath(2), deep + "\\Data\\Tracks\\");
  // The table's path mixes both separators, while the folders were made with forward slashes;
  // ResolvePath has to bridge that before the file can be found.
  EXPECT_TRUE(host::FileExists(host::ResolvePath(std::string(Paths_GetPath(2)) + "Dock\\info.ini")));
  EXPECT_STREQ(Paths_LastError(), "");

  // The longest entry ("Data\Audio\Speechdata\", 22 characters, with the separator before it)
  // must fit with its terminating zero.
  const size_t longest = std::strlen("\\Data\\Audio\\Speechdata\\");
  // The longest entry adds 23 characters, so a folder of kPathLength - 24 fills the buffer
  // exactly: folder, 23, and the zero. One character more is refused with 2.
  struct Case {
    size_t length;
    int result;
  } cases[] = {{kPathLength - longest - 1, 0}, {kPathLength - longest, 2}, {kPathLength + 100, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string folder = "/" + std::string(c.length - 1, 'f');
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", folder);
    ASSERT_EQ(Paths_Init(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Paths_GetPath(8), folder + "\\Data\\Audio\\Speechdata\\");
      EXPECT_STREQ(Paths_LastError(), "");
    } else {
      // The accepted case runs first, so entry 0 held a path until now; a refusal must empty it.
      EXPECT_STREQ(Paths_GetPath(0), "") << "nothing half-built";
      const std::string why = Paths_LastError();
      EXPECT_NE(why.find("too long"), std::string::npos) << why;
      // The message gives the length of the recorded folder, not of the longest path built from
      // it.
      EXPECT_NE(why.find(std::to_string(c.length) + " characters"), std::string::npos) << why;
    }
  }
}

TEST(Paths, LanguageComesFromTheSettingsAndDefaultsToEnglish) {
  TempEnv env;
  // A value other than the default, so that a read which left the variable alone would show.
  gLanguage = 4;
  Paths_ReadLanguage();
  EXPECT_EQ(gLanguage, 0);
  host::RegSetDword(host::RegRoot::LocalMachine, kProductKey, "Language", 5);
  Paths_ReadLanguage();
  EXPECT_EQ(gLanguage, 5);
  EXPECT_EQ(Paths_LanguageIndex(), 5);
  host::RegSetDword(host::RegRoot::LocalMachine, kProductKey, "Language", 9);
  Paths_ReadLanguage();
  EXPECT_EQ(Paths_LanguageIndex(), 0);  // only six languages have texts
  // gLanguage outlives the test, so it is put back to the default.
  gLanguage = 0;
}

TEST(ClientLog, WrittenOnlyWhenTheLogSwitchIsTheCharacterOne) {
  TempEnv env;
  struct Case {
    const char* label;
    void (*set)();
    bool on;
  } cases[] = {
      {"missing", [] {}, false},
      {"string 1", [] { host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", "1"); },
       true},
      {"dword 1", [] { host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", 1); },
       false},
      {"string 0", [] { host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", "0"); },
       false},
      {"too long",
       [] { host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", "1234567890"); },
       false},
  };
  // The cases share one environment and each overwrites the last value, so "missing" has to come
  // first.
  for (auto& c : cases) {
    c.set();
    std::string file = env.path(std::string("log-") + c.label);
    {
      // The inner block destroys the log before its file is read.
      cLogStream log(file.c_str(), 0);
      EXPECT_EQ(log.enabled, c.on ? 1 : 0) << c.label;
    }
    std::string text = ReadFile(file);
    if (c.on) {
      EXPECT_EQ(text.rfind("TimeStamp: ", 0), 0u) << c.label;
      EXPECT_NE(text.find("\n\n Version: "), std::string::npos) << c.label;
    } else {
      EXPECT_EQ(text, "") << c.label;  // the file is made, empty
    }
  }
}
