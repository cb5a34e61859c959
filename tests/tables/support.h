// Streams for the table library's readers and writers, and the log of a test of its own.
#pragma once
#include <cstdio>
#include <string>

#include "support/tempenv.h"
#include "tables/log.h"

namespace tabletest {

// A temporary stream holding `bytes`, positioned at the start. Closed by the caller.
inline std::FILE* StreamOf(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Everything written to a stream by `write`.
template <typename Writer>
std::string WrittenBy(Writer write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::string bytes;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fclose(f);
  return bytes;
}

// A private settings store and configuration folder, so the library's log starts afresh here.
class LogEnv {
 public:
  std::string Text() const { return testsupport::ReadFile(DBF_Log::Path()); }
  const testsupport::TempEnv& env() const { return env_; }

 private:
  testsupport::TempEnv env_;
};

}  // namespace tabletest
