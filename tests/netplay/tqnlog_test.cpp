/*
 * Checks cLogStream by writing to a log file in a temporary directory of the test's own and
 * comparing the file's text afterwards. A registry value named Log, read from a file that SetUp
 * names in the environment, decides whether a stream opened with 0 is enabled; one opened with 1
 * is enabled without it. Where the text is compared, the stream sits in an inner scope so that it
 * is destroyed, and its output written out, before Contents() reads the file.
 */
#include "netplay/tqnlog.h"

#include "host/registry.h"
#include "host/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
const char* kKey = "SOFTWARE\\Ostrelli\\Vorrikan";

class LogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("netplay_log_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ::setenv("CALDREVO_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
    log_ = (dir_ / "Quelm_Log.txt").string();
  }
  void TearDown() override {
    ::unsetenv("CALDREVO_REGISTRY");
    fs::remove_all(dir_);
  }
  std::string Contents() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string log_;
};

TEST_F(LogStreamTest, SwitchedOnByTheStringOne) {
  ASSERT_TRUE(host::RegSetString(host::RegRoot::LocalMachine, kKey, "Log", "1"));
  std::time_t before = std::time(nullptr);
  {
    cLogStream log(log_.c_str(), 0);
    EXPECT_EQ(log.enabled, 1);
  }
  std::time_t after = std::time(nullptr);
  std::string text = Contents();

  // "TimeStamp: " + asctime's text (its own line end), an empty line, then the version line.
  bool matched = false;
  // The stamp counts whole seconds and the clock may tick while the stream is opened, so each
  // second from `before` to `after` is tried until one matches exactly.
  for (std::time_t t = before; t <= after && !matched; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    std::string expected = std::string("TimeStamp: ") + std::asctime(&local) + "\n" + " Version: " +
                           host::ProgramFileVersion() + "  File:" + host::ProgramPath() + "\n";
    matched = text == expected;
  }
  EXPECT_TRUE(matched) << text;
}

TEST_F(LogStreamTest, AnyOtherSettingLeavesTheFileEmpty) {
  struct Case {
    const char* what;
    host::RegValue value;
  } cases[] = {
      {"string 0", {host::kRegSz, {'0', 0}}},
      {"string yes", {host::kRegSz, {'y', 'e', 's', 0}}},
      {"dword 1", {host::kRegDword, {1, 0, 0, 0}}},
      {"eleven bytes starting with 1", {host::kRegSz, {'1', '1', '1', '1', '1', '1', '1', '1', '1', '1', 0}}},
  };
  // A leading 1 is not enough: ten ones and the terminator, eleven bytes, leave the log off, and
  // so does a dword 1, whose type is not a string. The file is still created.
  for (auto& c : cases) {
    ASSERT_TRUE(host::RegSet(host::RegRoot::LocalMachine, kKey, "Log", c.value));
    {
      cLogStream log(log_.c_str(), 0);
      EXPECT_EQ(log.enabled, 0) << c.what;
    }
    EXPECT_TRUE(fs::exists(log_)) << c.what;
    EXPECT_EQ(Contents(), "") << c.what;
  }
  ASSERT_TRUE(host::RegDeleteValue(host::RegRoot::LocalMachine, kKey, "Log"));
  cLogStream log(log_.c_str(), 0);
  EXPECT_EQ(log.enabled, 0);
}

TEST_F(LogStreamTest, WriteHexBreaksLinesAfterTwentyOneBytes) {
  {
    cLogStream log(log_.c_str(), 0);
    std::vector<unsigned char> bytes(22, 0xAB);
    bytes[21] = 0x05;
    // The first 21 bytes give 21 times " AB" and a line end; the 22nd, 0x05, prints as "  5",
    // padded with spaces, not a zero. No Log value is set, so WriteHex writes even when `enabled`
    // is 0.
    log.WriteHex(bytes.data(), bytes.size());
  }
  std::string first;
  for (int i = 0; i < 21; ++i) first += " AB";
  EXPECT_EQ(Contents(), first + "\n  5\n");
}

TEST_F(LogStreamTest, ModuleVersionTexts) {
  {
    cLogStream log(log_.c_str(), 0);
    log.Lock();
    log.WriteModuleVersion(nullptr);
    log.WriteModuleVersion("NoSuchModule.dll");
    log.Unlock();
  }
  EXPECT_EQ(Contents(),
            "File Version unknown for unnamed file\n"
            "Can't find Module Handle for: NoSuchModule.dll\n");
}

TEST_F(LogStreamTest, LinesFromManyThreadsStayWhole) {
  {
    cLogStream log(log_.c_str(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 200; ++i) {
          // One line takes several << calls, so the lock must span them all or threads would mix
          // their pieces. Four threads of 200 lines give the 800 counted below.
          log.Lock();
          log << "thread " << t << " line " << i << " end" << std::endl;
          log.Unlock();
        }
      });
    for (auto& th : threads) th.join();
  }
  std::istringstream in(Contents());
  std::string line;
  int counted = 0;
  while (std::getline(in, line))
    if (line.rfind("thread ", 0) == 0) {
      EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
      ++counted;
    }
  EXPECT_EQ(counted, 800);
}

TEST_F(LogStreamTest, AFileThatCannotBeOpenedStillWorks) {
  std::string bad = (dir_ / "missing" / "x.txt").string();
  cLogStream log(bad.c_str(), 1);
  // The directory "missing" does not exist, so the open fails and later writes do nothing, yet
  // `enabled` still reports the setting.
  EXPECT_TRUE(log.fail());
  log.Lock();
  log << "nothing" << std::endl;
  log.Unlock();
  EXPECT_EQ(log.enabled, 1);
}

}  // namespace
