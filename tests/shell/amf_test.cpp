/*
 * Exercises the registry of modules, a list that each AmfModEntry joins when it is constructed,
 * with the newest entry at position 0. The tests read it by position, by id and by build date, and
 * then as a text dump. Their own entries are static, so they stay alive after the test that made
 * them, and checks avoid fixed module counts.
 */
#include "shell/amf.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>
#include <string>

using testsupport::ReadFile;
using testsupport::TempEnv;

TEST(ModuleRegistry, ModulesOfTheGameRegisterThemselvesAtStart) {
  // The shell's modules are linked as objects; each one's static entry must have run.
  bool sawKrv = false, sawPaths = false;
  for (int i = 0; i < Amf_ModuleCount(); ++i) {
    std::string name = Amf_ModuleAt(i)->fileName;
    sawKrv |= name == "krv.cpp";
    sawPaths |= name == "paths.cpp";
  }
  EXPECT_TRUE(sawKrv);
  EXPECT_TRUE(sawPaths);
  // Ids count up in registration order, the newest at the head.
  EXPECT_EQ(Amf_ModuleAt(0)->id, Amf_ModuleCount());
  EXPECT_EQ(Amf_ModuleAt(Amf_ModuleCount()), nullptr);
  EXPECT_EQ(Amf_ModuleAt(-1), nullptr);
}

TEST(ModuleRegistry, EntriesParseTheirBuildStampAndName) {
  static AmfModEntry a("Game\\sub\\krvpc.cpp", "Oct 19 2001", "15:44:34");
  // This entry takes the odd paths: no backslash to cut at, a name of 43 characters of which 31
  // are kept, an unknown month, and a day padded with spaces.
  static AmfModEntry b("noslash_and_a_very_long_module_name_40c.cpp", "xyz  3 1999", "1:02:03");
  EXPECT_STREQ(a.fileName, "krvpc.cpp");
  EXPECT_EQ(a.month, 10);
  EXPECT_EQ(a.day, 19);
  EXPECT_EQ(a.year, 2001);
  EXPECT_EQ(a.hour, 15);
  EXPECT_EQ(a.minute, 44);
  EXPECT_EQ(a.second, 34);
  EXPECT_EQ(std::string(b.fileName), std::string("noslash_and_a_very_long_module_name_40c.cpp").substr(0, 31));
  EXPECT_EQ(b.month, 12);  // no month matched
  EXPECT_EQ(b.day, 3);
  EXPECT_STREQ(Amf_ModuleName(a.id), "krvpc.cpp");
  EXPECT_STREQ(Amf_ModuleName(100000), "Unknown Module");
  EXPECT_EQ(Amf_MonthIndex("dec"), 12);
  EXPECT_EQ(Amf_MonthIndex("JAN"), 1);
  AmfModEntry::Register(nullptr);  // nothing happens
}

TEST(ModuleRegistry, NewestModuleAndTheDump) {
  TempEnv env;
  // A year of 2090 lies beyond the real build stamps, so these two compete only with each other.
  // The twin registers second and so stands nearer the head.
  static AmfModEntry future("future.cpp", "Jan  1 2090", "00:00:00");
  static AmfModEntry twin("twin.cpp", "Jan  1 2090", "00:00:00");
  EXPECT_EQ(Amf_NewestModule(), &twin);  // found first from the head; an equal one does not replace it

  std::string file = env.path("modules.txt");
  ::unsetenv("QUELM_DUMP_AMF");
  // The dump depends on the environment variable: unset it returns 0, set it returns 1 and the
  // file is written.
  EXPECT_EQ(Amf_DumpModuleList(file.c_str()), 0);
  ::setenv("QUELM_DUMP_AMF", "1", 1);
  ASSERT_EQ(Amf_DumpModuleList(file.c_str()), 1);
  ::unsetenv("QUELM_DUMP_AMF");
  std::string text = ReadFile(file);
  EXPECT_EQ(text.rfind("index  id   Date     Time       name\n-----  ---  -------- --------   ---------------\n", 0), 0u);
  char line[128];
  // The twin is still the head, hence index 0, and 2090 is printed as 90 because the dump keeps
  // two digits of the year.
  std::snprintf(line, sizeof line, "    0  %3d  01/01/90 00:00:00   twin.cpp\n", twin.id);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  static AmfModEntry old("old.cpp", "Feb  2 1999", "01:02:03");
  ::setenv("QUELM_DUMP_AMF", "1", 1);
  Amf_DumpModuleList(file.c_str());
  ::unsetenv("QUELM_DUMP_AMF");
  EXPECT_NE(ReadFile(file).find("02/02/99 01:02:03   old.cpp"), std::string::npos);
}
