// The streaming reader against plain read() calls on the same 50 MB file of chunks (16 KB on
// average, from the page cache after the first pass):
//
// BM_StreamRead: the file delivered through a reader with a 1 MB ring (the movie player's), every
// chunk taken and given back by the consumer as soon as it comes; the reader reads in 8 KB pieces.
// BM_StreamPlainRead: read() of the file in the same 8 KB pieces, through a 1 MB buffer, on one
// thread. Target: at least 0.5 of read()'s throughput; the counter vs_read is read()'s time over
// the reader's (the median of five turns each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/streamreader.h"

namespace {

constexpr size_t kFile = 50u << 20;
constexpr size_t kRing = 1u << 20;
constexpr size_t kPiece = 8192;

const std::string& ChunkFile() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("caldrevo_stream_bench_" + std::to_string(getpid()))).string();
    std::vector<uint8_t> b;
    b.reserve(kFile + 40000);
    std::mt19937 rng(7);
    while (b.size() < kFile) {
      const uint32_t length = static_cast<uint32_t>(8 + 1024 + rng() % 30000);
      const uint32_t header[2] = {0x6B44414D, length};
      const auto* h = reinterpret_cast<const uint8_t*>(header);
      b.insert(b.end(), h, h + 8);
      b.resize(b.size() + length - 8, static_cast<uint8_t>(length));
    }
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return p;
  }();
  // Registered once the path is made, so that it runs before the path is destroyed.
  static const bool removed = std::atexit([] { std::remove(ChunkFile().c_str()); }) == 0;
  (void)removed;
  return path;
}

size_t PlainOnce();

void SetUp() {
  static const bool done = [] {
    MEM_initdefault();
    FILESYS_init(0, 0);
    ChunkFile();
    PlainOnce();  // into the page cache
    return true;
  }();
  (void)done;
}

// Bytes of chunks delivered.
size_t StreamOnce() {
  static std::vector<uint8_t> block(STRM_memsize(2, 1, 1) + kRing);
  StrmChannel* ch = STRM_create(2, 1, 1, block.data(), block.size());
  if (!ch || !STRM_openfile(ch, ChunkFile().c_str(), 0, 0)) return 0;
  size_t bytes = 0;
  for (;;) {
    if (void* p = STRM_getblock(ch)) {
      bytes += static_cast<const uint8_t*>(p)[4] | (static_cast<const uint8_t*>(p)[5] << 8) |
               (static_cast<const uint8_t*>(p)[6] << 16);
      STRM_releaseblock(ch, p);
    } else if (STRM_isdone(ch)) {
      break;
    } else {
      __builtin_ia32_pause();
    }
  }
  STRM_close(ch);
  return bytes;
}

size_t PlainOnce() {
  static std::vector<uint8_t> buffer(kRing);
  const int fd = ::open(ChunkFile().c_str(), O_RDONLY);
  size_t bytes = 0;
  for (ssize_t r; (r = ::read(fd, buffer.data() + bytes % kRing, kPiece)) > 0;) bytes += static_cast<size_t>(r);
  ::close(fd);
  return bytes;
}

template <typename F>
double Seconds(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  int runs = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(300)) f(), ++runs;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

// read()'s time over the reader's: the median of five turns of each.
double VsRead() {
  std::vector<double> ratios;
  for (int i = 0; i < 5; ++i) {
    const double ours = Seconds(StreamOnce), plain = Seconds(PlainOnce);
    ratios.push_back(plain / ours);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[2];
}

void BM_StreamRead(benchmark::State& state) {
  SetUp();
  size_t bytes = 0;
  for (auto _ : state) bytes += StreamOnce();
  if (!bytes) return state.SkipWithError("the reader delivered nothing");
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["vs_read"] = VsRead();
}

void BM_StreamPlainRead(benchmark::State& state) {
  SetUp();
  size_t bytes = 0;
  for (auto _ : state) bytes += PlainOnce();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_StreamPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();
