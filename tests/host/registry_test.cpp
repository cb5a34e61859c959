#include "host/registry.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>

using host::RegRoot;
using testsupport::ReadFile;
using testsupport::TempEnv;
using testsupport::WriteFile;

TEST(Registry, ValuesRoundTripThroughTheFileWithTheirTypes) {
  TempEnv env;
  ASSERT_TRUE(host::RegSetString(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "LBServer", "lb \"one\"\\x"));
  ASSERT_TRUE(host::RegSetDword(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "Language", 3));
  host::RegValue bin{host::kRegBinary, {0x00, 0xFF, 0x10}};
  ASSERT_TRUE(host::RegSet(RegRoot::CurrentUser, "Software\\X", "Blob", bin));

  std::string s;
  uint32_t d = 0;
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, "software/ostrelli/caldrevo/1.0/", "lbserver", s));
  EXPECT_EQ(s, "lb \"one\"\\x");
  EXPECT_TRUE(host::RegGetDword(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "Language", d));
  EXPECT_EQ(d, 3u);
  auto b = host::RegQuery(RegRoot::CurrentUser, "Software\\X", "Blob");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->type, host::kRegBinary);
  EXPECT_EQ(b->data, bin.data);

  // A value of another type does not read as this one, and roots are apart.
  EXPECT_FALSE(host::RegGetDword(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "LBServer", d));
  EXPECT_FALSE(host::RegGetString(RegRoot::CurrentUser, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "LBServer", s));

  std::string file = ReadFile(env.path("registry.ini"));
  EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo\\1.0]"), std::string::npos);
  EXPECT_NE(file.find("\"Language\"=dword:00000003"), std::string::npos);
}

TEST(Registry, StringValuesKeepTheirZeroByteAndDefaultValuesHaveNoName) {
  TempEnv env;
  ASSERT_TRUE(host::RegSetString(RegRoot::ClassesRoot, "AudioCD\\shell", "", "play"));
  auto v = host::RegQuery(RegRoot::ClassesRoot, "AudioCD\\shell", "");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data, (std::vector<uint8_t>{'p', 'l', 'a', 'y', 0}));
  EXPECT_NE(ReadFile(env.path("registry.ini")).find("@=\"play\""), std::string::npos);
}

TEST(Registry, HandWrittenFileWithBadLinesStillReads) {
  TempEnv env;
  WriteFile(env.path("registry.ini"),
            "; comment\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Vorrikan]\r\n"
            "garbage line\r\n\"Broken=\r\n\"Log\"=\"1\"\r\n\"N\"=dword:zz\r\n[unterminated\r\n\"Orphan\"=\"x\"\r\n");
  std::string s;
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Log", s));
  EXPECT_EQ(s, "1");
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "N"));
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Orphan"));
}

TEST(Registry, KeysExistOnlyOnceCreatedAndGoWhenDeleted) {
  TempEnv env;
  EXPECT_FALSE(host::RegKeyExists(RegRoot::LocalMachine, "SOFTWARE\\A"));
  EXPECT_FALSE(host::RegDeleteValue(RegRoot::LocalMachine, "SOFTWARE\\A", "x"));
  ASSERT_TRUE(host::RegCreateKey(RegRoot::LocalMachine, "SOFTWARE\\A"));
  EXPECT_TRUE(host::RegKeyExists(RegRoot::LocalMachine, "software\\a"));
  ASSERT_TRUE(host::RegSetDword(RegRoot::LocalMachine, "SOFTWARE\\A", "x", 1));
  EXPECT_TRUE(host::RegDeleteValue(RegRoot::LocalMachine, "SOFTWARE\\A", "X"));
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, "SOFTWARE\\A", "x"));
  EXPECT_TRUE(host::RegDeleteKey(RegRoot::LocalMachine, "SOFTWARE\\A"));
  EXPECT_FALSE(host::RegKeyExists(RegRoot::LocalMachine, "SOFTWARE\\A"));
}
