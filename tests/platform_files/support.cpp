/*
 * Brings up the memory pool and the file system once for the whole test program, and gives each
 * file test an empty report list and a folder of its own. Reports raised during a test pass
 * through the hook set in its SetUp into one shared list. The archive builders lay out BIG data in
 * memory from names and contents.
 */
#include "support.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "platform/packdata.h"

namespace files_test {

namespace {
std::mutex gReportLock;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    MEM_initdefault();
    FILESYS_init(0, 0);
    PACK_installbzip2();
  }
  // The file system goes down as a program's exit list takes it down, so that the leak checker
  // sees what it leaves.
  void TearDown() override { FILESYS_shutdown(); }
};
// Registered before main runs; googletest owns the object and deletes it.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new Environment);
}  // namespace

std::vector<std::string>& Reports() {
  static std::vector<std::string> r;
  return r;
}

int RecordReport(const char* text) {
  std::lock_guard<std::mutex> g(gReportLock);
  Reports().push_back(text);
  return 0;
}

TempDir::TempDir() {
  static std::atomic<int> n{0};
  // The process id keeps programs running at once apart, the counter the folders within one
  // process.
  root_ = (std::filesystem::temp_directory_path() /
           ("caldrevo_files_" + std::to_string(getpid()) + "_" + std::to_string(n++)))
              .string();
  std::filesystem::create_directories(root_);
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw, which in a destructor would end the
  // program.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string p = Path(name);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void FilesTest::SetUp() {
  Reports().clear();
  saved_ = SYS_getreporthook();
  SYS_setreporthook(RecordReport);
}

void FilesTest::TearDown() { SYS_setreporthook(saved_); }

namespace {
// The directory is measured first because each entry stores where its data starts. Compact, with
// one entry "a" of 5 bytes: 6 + 2 * 3 + 2 = 14, so the data begins at 14 and the archive is 19
// bytes long.
std::vector<uint8_t> Make(bool compact, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  const int field = compact ? 3 : 4;
  size_t dirEnd = compact ? 6 : 16;
  for (auto& e : entries) dirEnd += 2 * field + e.first.size() + 1;
  std::vector<uint8_t> out(dirEnd, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    // Big-endian, filled from the last byte back; bits beyond n bytes are dropped.
    for (int i = n - 1; i >= 0; --i, v >>= 8) out[at + i] = static_cast<uint8_t>(v);
  };
  size_t at = compact ? 6 : 16;
  size_t data = dirEnd;
  for (auto& e : entries) {
    put(at, static_cast<uint32_t>(data), field);
    put(at + field, static_cast<uint32_t>(e.second.size()), field);
    std::memcpy(&out[at + 2 * field], e.first.c_str(), e.first.size() + 1);
    at += 2 * field + e.first.size() + 1;
    data += e.second.size();
  }
  for (auto& e : entries) out.insert(out.end(), e.second.begin(), e.second.end());
  if (compact) {
    out[0] = 0xC0, out[1] = 0xFB;
    // The stored length leaves out the first 4 bytes, this field included: 10 for a directory
    // ending at 14.
    put(2, static_cast<uint32_t>(dirEnd - 4), 2);
    put(4, static_cast<uint32_t>(entries.size()), 2);
  } else {
    std::memcpy(out.data(), "BIGF", 4);
    put(4, static_cast<uint32_t>(out.size()), 4);
    put(8, static_cast<uint32_t>(entries.size()), 4);
    put(12, static_cast<uint32_t>(dirEnd), 4);
  }
  return out;
}
}  // namespace

std::vector<uint8_t> MakeBigF(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& e) {
  return Make(false, e);
}
std::vector<uint8_t> MakeCompact(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& e) {
  return Make(true, e);
}

}  // namespace files_test
