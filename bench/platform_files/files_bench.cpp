// FILE_loadquiet of a 50 MB file against a plain read(). The ratio is printed as a counter.
// The packed-data decoders are measured in pack_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/file.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform_files/packers.h"

namespace {

using packers::Bytes;

// Seconds per run of one decode, measured once for the ratios.
template <typename F>
double Time(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  int runs = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(300)) f(), ++runs;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

// ---- whole-file load of 50 MB

constexpr size_t kFile = 50 << 20;

const std::string& BigFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / ("caldrevo_bench_" + std::to_string(getpid()))).string();
    Bytes b(kFile, 0x5A);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(BigFile().c_str()); });
    return p;
  }();
  return path;
}

void SetUpFiles() {
  static bool done = [] {
    MEM_init(2 * kFile);
    FILESYS_init(0, 0);
    return true;
  }();
  (void)done;
}

// The plain way: open, read() until the whole file is in, close.
void PlainRead(Bytes& out) {
  const int fd = ::open(BigFile().c_str(), O_RDONLY);
  size_t got = 0;
  while (got < kFile) {
    const ssize_t r = ::read(fd, out.data() + got, kFile - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
}

double ReadSeconds() {
  static const double s = [] {
    Bytes out(kFile);
    return Time([&] { PlainRead(out); });
  }();
  return s;
}

void BM_LoadQuiet(benchmark::State& state) {
  SetUpFiles();
  const std::string& p = BigFile();
  for (auto _ : state) {
    void* b = FILE_loadquiet(p.c_str(), 0);
    if (!b) state.SkipWithError("load failed");
    MEM_free(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFile));
  const double ours = Time([&] { MEM_free(FILE_loadquiet(p.c_str(), 0)); });
  state.counters["vs_read"] = ReadSeconds() / ours;
}

void BM_PlainRead(benchmark::State& state) {
  Bytes out(kFile);
  for (auto _ : state) PlainRead(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFile));
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQuiet)->Unit(benchmark::kMillisecond);
