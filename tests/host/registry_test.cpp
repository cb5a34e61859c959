#include "host/registry.h"

#include "support/tempenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A .reg file may name one key in two sections; importing it puts both sections' values in that
// one key, a later line standing over an earlier one of the same name. Reads, writes and deletes
// all see the key whole.
TEST(Registry, AKeyNamedInTwoSectionsIsOneKey) {
  TempEnv env;
  WriteFile(env.path("registry.ini"),
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo]\n"
            "\"Peltro Driver\"=\"soft\"\n"
            "\"Dup\"=\"first\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Other]\n"
            "\"X\"=\"1\"\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ostrelli\\Caldrevo]\n"
            "\"D3D Device\"=dword:00000001\n"
            "\"Dup\"=\"second\"\n");
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo";
  std::string s;
  uint32_t d = 0;
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, key, "Peltro Driver", s));
  EXPECT_EQ(s, "soft");
  EXPECT_TRUE(host::RegGetDword(RegRoot::LocalMachine, key, "D3D Device", d)) << "a value of the second section";
  EXPECT_EQ(d, 1u);
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, key, "Dup", s));
  EXPECT_EQ(s, "second") << "the later line stands";

  // A write changes the value that is read, and adds no line beside it.
  ASSERT_TRUE(host::RegSetDword(RegRoot::LocalMachine, key, "D3D Device", 2));
  ASSERT_TRUE(host::RegSetString(RegRoot::LocalMachine, key, "Dup", "third"));
  EXPECT_TRUE(host::RegGetDword(RegRoot::LocalMachine, key, "D3D Device", d));
  EXPECT_EQ(d, 2u);
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, key, "Dup", s));
  EXPECT_EQ(s, "third");
  const std::string file = ReadFile(env.path("registry.ini"));
  EXPECT_EQ(file.find("D3D Device"), file.rfind("D3D Device"));

  // A deleted value is gone from every section; a deleted key too.
  EXPECT_TRUE(host::RegDeleteValue(RegRoot::LocalMachine, key, "Dup"));
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, key, "Dup"));
  EXPECT_TRUE(host::RegDeleteKey(RegRoot::LocalMachine, key));
  EXPECT_FALSE(host::RegKeyExists(RegRoot::LocalMachine, key));
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, key, "D3D Device"));
  EXPECT_TRUE(host::RegGetString(RegRoot::CurrentUser, "Other", "X", s));
  EXPECT_EQ(s, "1");
}

// A file as a person or another program may have written it: comments, blank lines, values of
// every kind the store does not read itself, a value continued over two lines, a duplicate name
// in another section. Every write must leave all of it as it was, byte for byte, apart from the
// one value it writes.
const char* const kMixedFile =
    "Windows Registry Editor Version 5.00\r\n"
    "; hand-written notes\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo\\1.0]\r\n"
    "\"Language\"=dword:00000002\r\n"
    "# another comment\r\n"
    "\"Expand\"=hex(2):25,00,54,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
    "  62,00,00,00,00,00\r\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Q2\"=qword:0000000000000001\r\n"
    "\"Odd\"=future:type\r\n"
    "\"Blob\"=hex:0a,0b,\\\r\n"
    "    0c\r\n"
    "\"LBServer\"=\"127.0.0.1\"  \r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\AudioCD\\shell]\r\n"
    "@=\"play\"\r\n"
    "; trailing comment of the section\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Vorrikan]\r\n"
    "\"Log\"=\"1\"\r\n"
    "\"Expand\"=\"not the one above\"";  // no line end at the end of the file

TEST(Registry, ValuesOfEveryKindAreReadAndAContinuedValueIsWhole) {
  TempEnv env;
  WriteFile(env.path("registry.ini"), kMixedFile);
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
  auto blob = host::RegQuery(RegRoot::LocalMachine, key, "Blob");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->data, (std::vector<uint8_t>{0x0a, 0x0b, 0x0c}));
  auto expand = host::RegQuery(RegRoot::LocalMachine, key, "Expand");
  ASSERT_TRUE(expand);
  EXPECT_EQ(expand->type, 2u);
  EXPECT_EQ(expand->data, (std::vector<uint8_t>{0x25, 0, 0x54, 0, 0, 0}));
  auto multi = host::RegQuery(RegRoot::LocalMachine, key, "Multi");
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->type, 7u);
  EXPECT_EQ(multi->data.size(), 10u);
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, key, "Q2"));   // a kind this store does not know
  EXPECT_FALSE(host::RegQuery(RegRoot::LocalMachine, key, "Odd"));
  std::string s;
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, key, "LBServer", s));
  EXPECT_EQ(s, "127.0.0.1");
  EXPECT_TRUE(host::RegGetString(RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Vorrikan", "Expand", s));
  EXPECT_EQ(s, "not the one above");
}

TEST(Registry, AWriteChangesOnlyWhatItWrites) {
  const std::string file = kMixedFile;
  auto without = [&](const std::string& text) {
    std::string f = file;
    auto at = f.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return f.erase(at, text.size());
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string f = file;
    auto at = f.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return f.replace(at, from.size(), to);
  };
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
  struct Case {
    const char* what;
    std::function<bool()> write;
    std::string expected;
  } cases[] = {
      {"a dword in place", [&] { return host::RegSetDword(RegRoot::LocalMachine, key, "Language", 3); },
       replaced("\"Language\"=dword:00000002", "\"Language\"=dword:00000003")},
      {"the start-up's AudioCD write", [&] { return host::RegSetString(RegRoot::ClassesRoot, "AudioCD\\shell", "", ""); },
       replaced("@=\"play\"", "@=\"\"")},
      {"a value continued over two lines",
       [&] { return host::RegSet(RegRoot::LocalMachine, key, "Blob", {host::kRegBinary, {1}}); },
       replaced("\"Blob\"=hex:0a,0b,\\\r\n    0c", "\"Blob\"=hex:01")},
      {"a value of a kind the store does not know",
       [&] { return host::RegSetString(RegRoot::LocalMachine, key, "Q2", "x"); },
       replaced("\"Q2\"=qword:0000000000000001", "\"Q2\"=\"x\"")},
      {"a new value after the section's last one",
       [&] { return host::RegSetString(RegRoot::ClassesRoot, "AudioCD\\shell", "New", "v"); },
       replaced("@=\"play\"\r\n", "@=\"play\"\r\n\"New\"=\"v\"\r\n")},
      {"a new key at the end", [&] { return host::RegSetDword(RegRoot::CurrentUser, "Software\\N", "n", 1); },
       file + "\r\n\r\n[HKEY_CURRENT_USER\\Software\\N]\r\n\"n\"=dword:00000001\r\n"},
      {"a deleted value", [&] { return host::RegDeleteValue(RegRoot::LocalMachine, key, "Multi"); },
       without("\"Multi\"=hex(7):61,00,00,00,\\\r\n  62,00,00,00,00,00\r\n")},
      {"a deleted key", [&] { return host::RegDeleteKey(RegRoot::ClassesRoot, "AudioCD\\shell"); },
       without("[HKEY_CLASSES_ROOT\\AudioCD\\shell]\r\n@=\"play\"\r\n")},
  };
  for (auto& c : cases) {
    TempEnv env;
    WriteFile(env.path("registry.ini"), file);
    EXPECT_TRUE(c.write()) << c.what;
    EXPECT_EQ(ReadFile(env.path("registry.ini")), c.expected) << c.what;
  }
}

TEST(Registry, AFileThatCannotBeReadIsNeverWrittenOver) {
  TempEnv env;
  // Text in UTF-16, as the system's own editor saves it: nothing of it can be read here.
  const std::string utf16("\xFF\xFE[\0H\0]\0\r\0\n\0", 12);
  WriteFile(env.path("registry.ini"), utf16);
  EXPECT_FALSE(host::RegSetString(RegRoot::LocalMachine, "SOFTWARE\\A", "x", "1"));
  EXPECT_FALSE(host::RegCreateKey(RegRoot::LocalMachine, "SOFTWARE\\A"));
  EXPECT_EQ(ReadFile(env.path("registry.ini")), utf16);
  // A folder where the file should be.
  std::filesystem::remove(env.path("registry.ini"));
  std::filesystem::create_directory(env.path("registry.ini"));
  EXPECT_FALSE(host::RegSetString(RegRoot::LocalMachine, "SOFTWARE\\A", "x", "1"));
  EXPECT_TRUE(std::filesystem::is_directory(env.path("registry.ini")));
  EXPECT_FALSE(std::filesystem::exists(env.path("registry.ini.tmp")));
}

TEST(Registry, ANewFileKeepsTheRightsOfTheOldAndNoTemporaryFile) {
  TempEnv env;
  WriteFile(env.path("registry.ini"), "[HKEY_CURRENT_USER\\A]\n");
  ::chmod(env.path("registry.ini").c_str(), 0640);
  ASSERT_TRUE(host::RegSetDword(RegRoot::CurrentUser, "A", "x", 7));
  struct stat st{};
  ASSERT_EQ(::stat(env.path("registry.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(env.path("registry.ini")), "[HKEY_CURRENT_USER\\A]\n\"x\"=dword:00000007\n");
  EXPECT_FALSE(std::filesystem::exists(env.path("registry.ini.tmp")));
}

// ---- readers served from memory

namespace {

const char kKey[] = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";

std::string Get(const char* name = "Value") {
  std::string s;
  return host::RegGetString(RegRoot::LocalMachine, kKey, name, s) ? s : "(none)";
}

// A reading is served again only once the file's times are well behind it (times move in clock
// ticks, so a fresher file could change again unseen): the tests that need a served reading let
// the file age first.
void LetTheFileAge() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// Runs `save` in a process of its own (with its own store in memory) and waits for it.
void InAnotherProcess(const std::function<bool()>& save) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(save() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

TEST(RegistryCache, AnAgedFileIsReadOnceAndThenServedFromMemory) {
  TempEnv env;
  WriteFile(env.path("registry.ini"), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo\\1.0]\n\"Value\"=\"one\"\n");
  LetTheFileAge();
  const uint64_t before = host::RegistryFileReads();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Get(), "one");
  // One reading, and one more at most should the machine stall past the longest a reading is kept.
  EXPECT_LE(host::RegistryFileReads() - before, 2u);
  EXPECT_GE(host::RegistryFileReads() - before, 1u);
}

// Each change lands between a served reading and the next read; the read must see it. Values of
// one length keep the file's size, and two saves in a row free the first file's inode for the
// second, so only the file's times tell some of these apart.
TEST(RegistryCache, EveryChangeIsSeenByTheNextRead) {
  TempEnv env;
  const std::string file = env.path("registry.ini");
  ASSERT_TRUE(host::RegSetString(RegRoot::LocalMachine, kKey, "Value", "v00"));
  struct Change {
    const char* what;
    std::function<void(int)> make;  // leaves "Value" as Expected(round)
  };
  auto expected = [](const char* tag, int round) { return tag + std::to_string(10 + round); };
  const Change changes[] = {
      {"another process saves twice",
       [&](int r) {
         InAnotherProcess([&] {
           return host::RegSetString(RegRoot::LocalMachine, kKey, "Value", expected("a", r)) &&
                  host::RegSetString(RegRoot::LocalMachine, kKey, "Value", expected("b", r));
         });
       }},
      {"this process saves",
       [&](int r) { ASSERT_TRUE(host::RegSetString(RegRoot::LocalMachine, kKey, "Value", expected("b", r))); }},
      {"a program rewrites the file in place at the same size",
       [&](int r) {
         WriteFile(file, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo\\1.0]\n\"Value\"=\"" + expected("b", r) + "\"\n");
       }},
  };
  for (const Change& change : changes) {
    for (int round = 0; round < 3; ++round) {
      LetTheFileAge();
      Get();  // a served reading from here on
      change.make(round);
      EXPECT_EQ(Get(), expected("b", round)) << change.what << ", round " << round;
    }
  }
  // The same with readings taken while the file is fresh, many times over: a second save in the
  // same clock tick as the reading, in the inode the reading saw, must still be seen.
  for (int round = 0; round < 40; ++round) {
    Get();
    changes[0].make(round % 80);
    ASSERT_EQ(Get(), expected("b", round % 80)) << "fresh reading, round " << round;
  }
}

TEST(RegistryCache, AFileThatAppearsOrGoesIsSeen) {
  TempEnv env;
  const std::string file = env.path("registry.ini");
  EXPECT_EQ(Get(), "(none)");
  EXPECT_EQ(Get(), "(none)");
  InAnotherProcess([] { return host::RegSetString(RegRoot::LocalMachine, kKey, "Value", "here"); });
  EXPECT_EQ(Get(), "here");
  LetTheFileAge();
  EXPECT_EQ(Get(), "here");
  std::filesystem::remove(file);
  EXPECT_EQ(Get(), "(none)");
  // Another file named by the environment is another store.
  TempEnv other;
  ASSERT_TRUE(host::RegSetString(RegRoot::LocalMachine, kKey, "Value", "other"));
  LetTheFileAge();
  EXPECT_EQ(Get(), "other");
  ::setenv("CALDREVO_REGISTRY", file.c_str(), 1);
  EXPECT_EQ(Get(), "(none)");
}

// Readers on several threads while one thread writes: each sees a value that was written, and
// all see the last one once the writes are done. (The sanitizer build runs this one under
// ThreadSanitizer.)
TEST(RegistryCache, ReadersOnSeveralThreadsSeeOnlyWrittenValues) {
  TempEnv env;
  ASSERT_TRUE(host::RegSetDword(RegRoot::LocalMachine, kKey, "N", 0));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      uint32_t last = 0;
      while (!done.load()) {
        uint32_t n = 0;
        // Values only grow: a reader going back saw a stale reading after a newer one.
        if (!host::RegGetDword(RegRoot::LocalMachine, kKey, "N", n) || n > 20 || n < last) ++bad;
        last = n;
      }
    });
  }
  for (uint32_t n = 1; n <= 20; ++n) ASSERT_TRUE(host::RegSetDword(RegRoot::LocalMachine, kKey, "N", n));
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  uint32_t n = 0;
  EXPECT_TRUE(host::RegGetDword(RegRoot::LocalMachine, kKey, "N", n));
  EXPECT_EQ(n, 20u);
}
