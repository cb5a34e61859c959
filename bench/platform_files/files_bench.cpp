// FILE_loadquiet of a 50 MB file against a plain read(). The packed-data decoders are measured in
// pack_bench.cpp.
//
// FILE_loadquiet's peer opens the file, takes its size and read()s it whole into a buffer it keeps
// from one run to the next, then closes it: the fewest system calls and no memory to find, so the
// floor of any whole-file load (vs_read). The file system reads in pieces of 8192 bytes, so that
// other requests can run between them; a second peer reads the same pieces with one pread() each
// (vs_pieces), the floor of any load made of such pieces. All run in turns inside one benchmark,
// meeting the same load; the ratios are counters, their medians printed with repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform_files/packers.h"
#include "support/turns.h"

namespace {

using packers::Bytes;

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

// The plain way: open, take the size, read() until the whole file is in, close.
void PlainRead(Bytes& out) {
  const int fd = ::open(BigFile().c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  const size_t size = std::min(static_cast<size_t>(st.st_size), out.size());
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, out.data() + got, size - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
}

// The pieces the file system reads, one pread() each.
void PieceReads(Bytes& out) {
  const int fd = ::open(BigFile().c_str(), O_RDONLY);
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = ::pread(fd, out.data() + got, std::min<size_t>(kFilePieceBytes, out.size() - got),
                              static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
}

void BM_LoadQuiet(benchmark::State& state) {
  SetUpFiles();
  const std::string& p = BigFile();
  Bytes out(kFile);
  auto ours = [&] {
    void* b = FILE_loadquiet(p.c_str(), 0);
    if (!b) state.SkipWithError("load failed");
    MEM_free(b);
  };
  auto read = [&] { PlainRead(out); };
  auto pieces = [&] { PieceReads(out); };
  TurnTimer timer;
  for (auto _ : state) timer.Run({ours, read, pieces});
  state.counters["ours_ms"] = timer.Total(0) * 1e3 / static_cast<double>(state.iterations());
  state.counters["vs_read"] = timer.Ratio(TurnTimer::kRate, 1);
  state.counters["vs_pieces"] = timer.Ratio(TurnTimer::kRate, 2);
}

void BM_PlainRead(benchmark::State& state) {
  Bytes out(kFile);
  for (auto _ : state) PlainRead(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFile));
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQuiet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
