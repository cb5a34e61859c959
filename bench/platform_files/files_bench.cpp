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
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The 50 MB file is removed however the program ends: at exit, and on a signal that ends it
// (Ctrl-C, a kill, a crash). Its name is kept in plain static storage, not a std::string, for the
// removal at exit runs after the program's static objects are gone and the signal handler may
// only make async-signal-safe calls.
char gBigFilePath[4096];

void RemoveBigFile() {
  if (gBigFilePath[0]) ::unlink(gBigFilePath);
}

void RemoveBigFileAndDie(int sig) {
  RemoveBigFile();
  // The handler was reset on entry: the signal now ends the program as it would have.
  ::raise(sig);
}

void RemoveBigFileAtEnd() {
  std::atexit(RemoveBigFile);
  struct sigaction sa {};
  sa.sa_handler = RemoveBigFileAndDie;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    ::sigaction(sig, &sa, nullptr);
}

const char* BigFile() {
  static const char* const path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / ("caldrevo_bench_" + std::to_string(getpid()))).string();
    std::snprintf(gBigFilePath, sizeof gBigFilePath, "%s", p.c_str());
    RemoveBigFileAtEnd();
    Bytes b(kFile, 0x5A);
    FILE* f = std::fopen(gBigFilePath, "wb");
    if (f) {
      std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
    }
    return gBigFilePath;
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
  const int fd = ::open(BigFile(), O_RDONLY);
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
  const int fd = ::open(BigFile(), O_RDONLY);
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
  const char* p = BigFile();
  Bytes out(kFile);
  auto ours = [&] {
    void* b = FILE_loadquiet(p, 0);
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
