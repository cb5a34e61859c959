// A private settings store, runtime folder and scratch folder for one test.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace testsupport {

// Where a scratch folder lives. kMemory: in the machine's shared-memory file system where it has
// one (/dev/shm), for tests that write and sync many small files (table files, SQLite stores),
// whose synced writes would otherwise wait on a disk that the other tests and builds keep busy;
// the disk's /tmp where there is none.
enum class Scratch { kDisk, kMemory };

class TempEnv {
 public:
  explicit TempEnv(Scratch where = Scratch::kDisk) {
    std::string tmpl = "/tmp/caldrevo-test-XXXXXX";
    if (where == Scratch::kMemory && ::access("/dev/shm", W_OK | X_OK) == 0) tmpl = "/dev/shm/caldrevo-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/run");
    ::setenv("CALDREVO_REGISTRY", (dir_ + "/registry.ini").c_str(), 1);
    ::setenv("CALDREVO_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    ::setenv("CALDREVO_CONFIG_DIR", (dir_ + "/config").c_str(), 1);
    ::setenv("CALDREVO_HEADLESS", "1", 1);
  }
  ~TempEnv() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

inline std::string ReadFile(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace testsupport
