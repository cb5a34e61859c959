// Shared set-up of the file tests: a temporary folder, the memory pool and the file system, and
// a report hook that records reports instead of ending the program.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/sysabort.h"

namespace files_test {

// Reports seen since the last Clear.
std::vector<std::string>& Reports();
int RecordReport(const char* text);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string Write(const std::string& name, const std::string& text) const {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

std::vector<uint8_t> ReadAll(const std::string& path);

// Installs the recording hook for the test's length; the file system runs for the whole program.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_;
  ReportHook saved_ = nullptr;
};

// Helpers to build BIG archives.
std::vector<uint8_t> MakeBigF(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);
std::vector<uint8_t> MakeCompact(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);

}  // namespace files_test
