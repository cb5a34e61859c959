// The library's log: one file per run, started afresh by the run's first line.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "host/registry.h"
#include "support.h"
#include "tables/log.h"

namespace {

TEST(Log, FirstLineOfARunStartsTheFileAfresh) {
  tabletest::LogEnv log;
  EXPECT_EQ(DBF_Log::Path(), log.env().path("config/dbflog.txt"));
  // This stands in for what an earlier run left behind; the exact match on the text further down
  // shows that the first Printf empties the file while the second adds to it.
  testsupport::WriteFile(DBF_Log::Path(), "a line of an earlier run\n");
  EXPECT_EQ(DBF_Log::Printf("first %d\n", 1), 0);
  EXPECT_EQ(DBF_Log::Printf("second %s\n", "line"), 0);
  EXPECT_EQ(log.Text(), "first 1\nsecond line\n");
  // Lines are appended to what is on disk, whoever else wrote there meanwhile.
  testsupport::WriteFile(DBF_Log::Path(), "kept\n");
  DBF_Log::Printf("third\n");
  EXPECT_EQ(log.Text(), "kept\nthird\n");
  struct stat st{};
  ASSERT_EQ(::stat(DBF_Log::Path().c_str(), &st), 0);
}

TEST(Log, SettingNamesTheFile) {
  tabletest::LogEnv log;
  const std::string file = log.env().path("elsewhere.txt");
  testsupport::WriteFile(file, "old\n");
  // The setting replaces the default config path, and the fresh start applies there too: "old" is
  // gone after one Printf.
  ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "DbfLogFile", file));
  EXPECT_EQ(DBF_Log::Path(), file);
  DBF_Log::Printf("here\n");
  EXPECT_EQ(testsupport::ReadFile(file), "here\n");
}

TEST(Log, LongTextIsCutAndUnwritableFileGivesMinusOne) {
  tabletest::LogEnv log;
  const std::string longText(5000, 'x');
  EXPECT_EQ(DBF_Log::Printf("%s", longText.c_str()), 0);
  // The cut keeps 2047 of the 5000 characters and still counts as success, so a 0 from Printf does
  // not mean that the whole text was written.
  EXPECT_EQ(log.Text(), std::string(2047, 'x'));
  // The folder does not exist, so the file cannot be created. The setting changes after a line was
  // already logged, so the path must be looked up again for the next one.
  ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "DbfLogFile",
                                 log.env().path("missing/folder/log.txt")));
  EXPECT_EQ(DBF_Log::Printf("dropped\n"), -1);
}

}  // namespace
