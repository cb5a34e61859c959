// The frame of a seed-writing program (caldrevo_fuzz_seeds): it is run as
//   PROGRAM CORPUS BUILD
// and writes each seed into CORPUS/<fuzz program>/<name>. A seed that its reader does not take as
// it should is reported and fails the program, so that a change of a format shows at once instead
// of leaving the fuzzer to start from bytes that stop at the first check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzseeds {

using Bytes = std::vector<uint8_t>;

class Writer {
 public:
  Writer(int argc, char** argv) {
    if (argc < 3) {
      std::fprintf(stderr, "usage: %s CORPUS BUILD\n", argc ? argv[0] : "seeds");
      std::exit(2);
    }
    corpus_ = argv[1];
    build = argv[2];
  }

  // Writes the seed; `taken` says whether its reader took it as the seed meant.
  void Put(const std::string& program, const std::string& name, const Bytes& bytes, bool taken = true) {
    if (!taken) {
      std::fprintf(stderr, "fuzz seeds: %s/%s is not taken by its reader\n", program.c_str(), name.c_str());
      ++failures_;
    }
    const std::filesystem::path folder = corpus_ / program;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "fuzz seeds: cannot write %s/%s\n", program.c_str(), name.c_str());
      ++failures_;
    }
    ++written_;
  }

  void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz seeds: %s\n", why.c_str());
    ++failures_;
  }

  int Finish() const { return failures_ ? 1 : 0; }

  std::filesystem::path build;

 private:
  std::filesystem::path corpus_;
  int written_ = 0;
  int failures_ = 0;
};

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzzseeds
