// The settings-key wrapper over the settings store: which values ReadString hands out and how it
// bounds them, and the file it writes, read and written in turn by Python's configparser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/vwidgets.h"
#include "host/registry.h"

namespace {

// Every test here works on a real file: the fixture writes a small store into a fresh temporary
// directory, points CALDREVO_REGISTRY at it, and only then does the test body open a key on this
// path. The tests check the wrapper's return codes together with the caller's buffer, since a
// refused read must leave that buffer alone. The last test passes the same file back and forth
// with a Python process, so it depends on both sides using the same section name and quoting.
constexpr const char* kKey = "SOFTWARE\\Ostrelli\\Caldrevo\\Test";

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/feregistry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/registry.ini";
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    const char* old = std::getenv("CALDREVO_REGISTRY");
    if (old) saved_ = old;
    // Kept apart from saved_ so that TearDown can tell a variable that was unset from one set to
    // an empty string.
    hadOld_ = old != nullptr;
    ::setenv("CALDREVO_REGISTRY", file_.c_str(), 1);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the file.
    std::ofstream(file_) << "[HKEY_CURRENT_USER\\" << kKey << "]\n"
                         << "\"Name\"=\"Alice\"\n"
                         << "\"Empty\"=\"\"\n"
                         << "\"Count\"=dword:00000007\n"
                         << "\"Blob\"=hex:41,42,00\n";
  }
  void TearDown() override {
    if (hadOld_)
      ::setenv("CALDREVO_REGISTRY", saved_.c_str(), 1);
    else
      ::unsetenv("CALDREVO_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_, file_, saved_;
  bool hadOld_ = false;
};

TEST_F(RegistryKeyTest, ReadStringHandsOutTextValuesOnlyAndLeavesTheBufferElseUntouched) {
  FeRegistryKey key(host::RegRoot::CurrentUser, kKey);
  ASSERT_TRUE(key.IsOpen());
  char buffer[16];
  struct Case {
    const char* name;
    int result;
    const char* text;  // what the buffer holds after
  };
  const Case cases[] = {
      {"Name", 1, "Alice"}, {"Count", 0, "untouched"}, {"Blob", 0, "untouched"},
      {"Missing", 0, "untouched"}, {"Empty", 1, ""},  // a text of no characters still has its terminator
  };
  for (const Case& c : cases) {
    // Refilled for each case, or text left by an earlier one could pass for an untouched buffer.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(key.ReadString(c.name, buffer, sizeof buffer), c.result) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name;
  }
  // The last case left the buffer empty, so it is filled again before the refused calls.
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(key.ReadString(nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(key.ReadString("Name", nullptr, 8), 0);
  EXPECT_EQ(key.ReadString("Name", buffer, 0), 0);
  EXPECT_STREQ(buffer, "untouched");

  // Opening a path that the file lacks does not create it, and the closed key then answers 0 to
  // reads and writes alike.
  FeRegistryKey closed(host::RegRoot::CurrentUser, "SOFTWARE\\Ostrelli\\Nowhere");
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.ReadString("Name", buffer, sizeof buffer), 0);
  EXPECT_EQ(closed.WriteString("Name", "x"), 0);
}

TEST_F(RegistryKeyTest, AValueThatFillsTheBufferIsCutAndStillTerminated) {
  FeRegistryKey key(host::RegRoot::CurrentUser, kKey);
  char buffer[8];
  // The filler makes a write past the given size visible at buffer[5].
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(key.WriteString("Long", "0123456789"), 1);
  // A size of 5 leaves room for four characters and the terminator; a cut value still counts as a
  // success.
  EXPECT_EQ(key.ReadString("Long", buffer, 5), 1);
  EXPECT_STREQ(buffer, "0123") << "cut to the size, the terminator inside it";
  EXPECT_EQ(buffer[5], 'x') << "nothing written past the size";
  EXPECT_EQ(key.ReadString("Name", buffer, 6), 1);
  EXPECT_STREQ(buffer, "Alice") << "exactly fits";

  // At most 255 characters of a long value are read.
  ASSERT_EQ(key.WriteString("Huge", std::string(400, 'h').c_str()), 1);
  // Larger than the 400 characters written, so the cut at 255 cannot come from the buffer's size.
  char big[512];
  EXPECT_EQ(key.ReadString("Huge", big, sizeof big), 1);
  EXPECT_EQ(std::strlen(big), 255u);
}

// The script goes to the shell in single quotes and so must contain none itself. Error output is
// merged in, which makes a Python traceback show up in the compared text.
std::string RunPython(const std::string& script) {
  const std::string cmd = "python3 -c '" + script + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    ::pclose(p);
  }
  return out;
}

TEST_F(RegistryKeyTest, PythonsConfigparserFindsWhatWeWroteAndWeReadWhatItWrote) {
  if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  FeRegistryKey key(host::RegRoot::CurrentUser, kKey);
  ASSERT_EQ(key.WriteString("Greeting", "hello, world"), 1);
  // The doubled backslashes survive into the Python source, where the string literal turns each
  // pair into one.
  const std::string section = std::string("HKEY_CURRENT_USER\\\\") + "SOFTWARE\\\\Ostrelli\\\\Caldrevo\\\\Test";
  // Setting optionxform to str keeps the case of names, which configparser would otherwise lower.
  // It does not strip quotes either, so they belong to both the name looked up and the value
  // printed.
  const std::string read =
      "import configparser\n"
      "c = configparser.ConfigParser(delimiters=(\"=\",), interpolation=None, strict=False)\n"
      "c.optionxform = str\n"
      "c.read(\"" + file_ + "\")\n"
      "print(c[\"" + section + "\"][\"\\\"Greeting\\\"\"])\n";
  EXPECT_EQ(RunPython(read), "\"hello, world\"\n");

  // Without spaces around the equals sign the rewritten lines keep the form of the fixture's own.
  const std::string write =
      "import configparser\n"
      "c = configparser.ConfigParser(delimiters=(\"=\",), interpolation=None, strict=False)\n"
      "c.optionxform = str\n"
      "c.read(\"" + file_ + "\")\n"
      "c[\"" + section + "\"][\"\\\"FromPython\\\"\"] = \"\\\"written by python\\\"\"\n"
      "f = open(\"" + file_ + "\", \"w\")\n"
      "c.write(f, space_around_delimiters=False)\n"
      "f.close()\n";
  EXPECT_EQ(RunPython(write), "");
  char buffer[64] = {};
  // The key was opened before Python rewrote the file, yet it must see the new value.
  EXPECT_EQ(key.ReadString("FromPython", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "written by python");
  EXPECT_EQ(key.ReadString("Greeting", buffer, sizeof buffer), 1) << "our own value survives its rewrite";
  EXPECT_STREQ(buffer, "hello, world");
}

}  // namespace
