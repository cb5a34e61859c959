// The track file's load of a 4 MB generated track (read, checksum, the one pass that finds its
// arrays, the tint) against a plain read() of the same file plus zlib's crc32 of its bytes, in the
// same run. The counter "vs_read_crc" is the load's time over the plain one's (the target: at most
// 1.3); BM_LoadFrdBlock gives it for the steps after the read, BM_FileLoad the read alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "frdgen/layouts.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/hrz.h"
#include "track/bwinit.h"

namespace {

const std::string& TrackFile() {
  static const std::string path = [] {
    MEM_initdefault();
    FILESYS_init(0, 0);
    tOvalLayout layout;
    layout.slices = 2400;
    layout.straight = 3000.0f;
    layout.radius = 400.0f;
    layout.lanes = 14;
    layout.coveredFrom = 100;
    layout.coveredTo = 300;
    tFrdBuild track;
    Oval_Build(layout, tOvalVariant::kDay, &track);
    const std::vector<uint8_t> bytes = Frd_Write(track);
    const std::string p = (std::filesystem::temp_directory_path() / ("caldrevo_track_" + std::to_string(getpid()))).string();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(TrackFile().c_str()); });
    return p;
  }();
  return path;
}

size_t FileSize() { return static_cast<size_t>(std::filesystem::file_size(TrackFile())); }

// The loader's way: the platform's whole-file load, then the block's checks, tables and tint.
bool LoadTrack() {
  int64_t size = 0;
  void* block = FILE_loadsizereport(TrackFile().c_str(), &size, 0);
  if (!block || !Bwinit_LoadFrdBlock(static_cast<uint8_t*>(block), static_cast<size_t>(size), FILE_hookfree)) return false;
  Bwinit_TintTrack();
  Bwinit_FreeFrd();
  return true;
}

// The plain way: open, read() until the whole file is in, close, crc32.
uint32_t ReadAndCrc() {
  const size_t size = FileSize();
  auto* out = static_cast<uint8_t*>(std::malloc(size));
  const int fd = ::open(TrackFile().c_str(), O_RDONLY);
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, out + got, size - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, out, static_cast<uInt>(got)));
  std::free(out);
  return crc;
}

// Median of many runs, so both sides meet the same machine.
template <typename F>
double Seconds(F run) {
  std::vector<double> t;
  for (int i = 0; i < 31; ++i) {
    const auto a = std::chrono::steady_clock::now();
    run();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
  }
  std::nth_element(t.begin(), t.begin() + 15, t.end());
  return t[15];
}

void BM_LoadFrd(benchmark::State& state) {
  TrackFile();
  gHrzAmbient = {80, 90, 120};  // a tint that changes every colour
  for (auto _ : state)
    if (!LoadTrack()) state.SkipWithError("the track did not load");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileSize()));
  const double plain = Seconds(ReadAndCrc), ours = Seconds(LoadTrack);
  state.counters["MB"] = static_cast<double>(FileSize()) / 1e6;
  state.counters["vs_read_crc"] = ours / plain;
  gHrzAmbient = tHrzAmbient{};
}

// The same steps over bytes already read: the checksum, the checks and tables, the tint.
void BM_LoadFrdBlock(benchmark::State& state) {
  TrackFile();
  int64_t size = 0;
  auto* block = static_cast<uint8_t*>(FILE_loadsizereport(TrackFile().c_str(), &size, 0));
  gHrzAmbient = {80, 90, 120};
  auto run = [&] {
    Bwinit_LoadFrdBlock(block, static_cast<size_t>(size), nullptr);
    Bwinit_TintTrack();
    Bwinit_FreeFrd();
  };
  for (auto _ : state) run();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["vs_read_crc"] = Seconds(run) / Seconds(ReadAndCrc);
  gHrzAmbient = tHrzAmbient{};
  FILE_hookfree(block);
}

// The platform's whole-file load alone, which the track's load begins with.
void BM_FileLoad(benchmark::State& state) {
  TrackFile();
  for (auto _ : state) {
    int64_t size = 0;
    FILE_hookfree(FILE_loadsizereport(TrackFile().c_str(), &size, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileSize()));
}

void BM_ReadAndCrc32(benchmark::State& state) {
  TrackFile();
  for (auto _ : state) benchmark::DoNotOptimize(ReadAndCrc());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileSize()));
}

}  // namespace

BENCHMARK(BM_LoadFrd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFrdBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCrc32)->Unit(benchmark::kMillisecond);
