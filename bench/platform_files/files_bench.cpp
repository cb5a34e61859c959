// Decoder throughput in MB/s of output, against zlib's inflate and memcpy on the same bytes, and
// FILE_loadquiet of a 50 MB file against a plain read(). Ratios are printed as counters.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <bzlib.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/file.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/packdata.h"
#include "platform_files/packers.h"
#include "shell/uturn.h"

namespace {

using packers::Bytes;
constexpr size_t kData = 4 << 20;

const Bytes& Data() {
  static const Bytes d = packers::SampleData(kData, 42);
  return d;
}

Bytes Deflated() {
  uLongf n = compressBound(Data().size());
  Bytes out(n);
  compress2(out.data(), &n, Data().data(), Data().size(), 6);
  out.resize(n);
  return out;
}

Bytes Bzipped() {
  unsigned int n = static_cast<unsigned int>(Data().size() + Data().size() / 100 + 600);
  Bytes out(5 + n);
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + 5), &n, const_cast<char*>(reinterpret_cast<const char*>(Data().data())),
                           static_cast<unsigned int>(Data().size()), 9, 0, 0);
  out.resize(5 + n);
  out[0] = 0x1E, out[1] = 0xFB;
  out[2] = static_cast<uint8_t>(kData >> 16), out[3] = static_cast<uint8_t>(kData >> 8), out[4] = static_cast<uint8_t>(kData);
  return out;
}

// Seconds per run of one decode, measured once for the ratios.
template <typename F>
double Time(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  int runs = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(300)) f(), ++runs;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

double InflateSeconds() {
  static const double s = [] {
    const Bytes z = Deflated();
    Bytes out(kData);
    return Time([&] {
      uLongf n = kData;
      uncompress(out.data(), &n, z.data(), z.size());
    });
  }();
  return s;
}

double MemcpySeconds() {
  static const double s = [] {
    Bytes out(kData);
    return Time([&] {
      std::memcpy(out.data(), Data().data(), kData);
      benchmark::DoNotOptimize(out.data());
    });
  }();
  return s;
}

void Decode(benchmark::State& state, const Bytes& packed) {
  Bytes out(kData);
  for (auto _ : state) {
    const int n = PACK_unpackn(packed.data(), packed.size(), out.data(), out.size());
    if (n != static_cast<int>(kData)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kData));
  const double ours = Time([&] { PACK_unpackn(packed.data(), packed.size(), out.data(), out.size()); });
  state.counters["vs_inflate"] = InflateSeconds() / ours;  // above 1: faster than inflate
  state.counters["vs_memcpy"] = MemcpySeconds() / ours;
}

void BM_Lz(benchmark::State& s) { static const Bytes p = packers::Lz(Data()); Decode(s, p); }
void BM_Huffman(benchmark::State& s) { static const Bytes p = packers::Huffman(Data()); Decode(s, p); }
void BM_HuffmanDelta2(benchmark::State& s) { static const Bytes p = packers::Huffman(Data(), 0x34); Decode(s, p); }
void BM_Pairs(benchmark::State& s) { static const Bytes p = packers::Pairs(Data()); Decode(s, p); }
void BM_Bzip2(benchmark::State& s) {
  PACK_installbzip2();
  static const Bytes p = Bzipped();
  Decode(s, p);
}
void BM_Blocks(benchmark::State& s) {
  // 1024 x 2048 16-bit pixels: exactly the 4 MB of the other codecs.
  static const Bytes p = [] {
    Bytes b{0x98, 0xFB};
    packers::PutBig(b, kData, 4);
    packers::PutBig(b, 1024, 2);
    for (size_t i = 0; i < kData / 32; ++i) b.insert(b.end(), {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x55, 0xAA});
    return b;
  }();
  Decode(s, p);
}
void BM_Inflate(benchmark::State& state) {
  const Bytes z = Deflated();
  Bytes out(kData);
  for (auto _ : state) {
    uLongf n = kData;
    uncompress(out.data(), &n, z.data(), z.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kData));
}
void BM_Memcpy(benchmark::State& state) {
  Bytes out(kData);
  for (auto _ : state) {
    std::memcpy(out.data(), Data().data(), kData);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kData));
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

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffmanDelta2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQuiet)->Unit(benchmark::kMillisecond);
