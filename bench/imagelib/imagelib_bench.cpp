// The image writers, each beside the plain work it adds to, in the same run:
//
// BM_FshWrite: a 512 x 512 32-bit picture written as a 16-bit (565) .fsh to memory;
// BM_ConvertShape565: SHAPE_converttype of the same picture from 8888 to 565. Target: at most
// 2 times.
// BM_LzCompress: LZ_pack of 4 MB of our own program; BM_ZlibDeflate: zlib's deflate at level 6
// of the same bytes. Target: at least zlib's speed, at no worse a ratio than the search that
// followed every candidate in the window (0.540 of the input); each prints its output size as a
// ratio of the input (counter "ratio").
// BM_BmpWrite: an 800 x 600 picture written as a 24-bit BMP to memory; BM_BmpFwrite: one fwrite
// of the same byte count to the same kind of stream. Target: at most 3 times.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/loadshp.h"
#include "imagelib/bmpwrite.h"
#include "imagelib/fshwrite.h"
#include "imagelib/pictures.h"
#include "imagelib/imageinfo.h"
#include "imagelib/lzpack.h"
#include "platform/mem.h"
#include "support/memstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Setup {
  Setup() { MEM_initdefault(); }
};
const Setup gSetup;

Bytes Picture(int width, int height) {
  Bytes p(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  for (size_t i = 3; i < p.size(); i += 4) p[i] = 0xFF;
  return p;
}

IMAGEINFO Info(int width, int height, int alpha, int red, int green, int blue) {
  return pictures::Info(width, height, 32, alpha + red + green + blue, {alpha, red, green, blue});
}

// ---- FSH

void BM_FshWrite(benchmark::State& state) {
  static const Bytes pixels = Picture(512, 512);
  const IMAGEINFO info = Info(512, 512, 0, 5, 6, 5);
  testsupport::MemoryStream out;
  for (auto _ : state) {
    out.reset();
    FSHWRITER* w = nullptr;
    FSH_openwrite(&w, out.get(), "bench", 1);
    FSH_write(w, &info, pixels.data(), 512 * 4);
    if (!FSH_closewrite(w)) return state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_FshWrite)->Unit(benchmark::kMicrosecond);

void BM_ConvertShape565(benchmark::State& state) {
  static Bytes shape = [] {
    Bytes s(16);
    SHAPE_setheader(s.data(), 0x7D, 512, 512);
    const Bytes p = Picture(512, 512);
    s.insert(s.end(), p.begin(), p.end());
    return s;
  }();
  for (auto _ : state) {
    uint8_t* converted = SHAPE_converttype(shape.data(), 0x78, 0, 0);
    if (!converted) return state.SkipWithError("no conversion");
    benchmark::DoNotOptimize(converted);
    MEM_free(converted);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_ConvertShape565)->Unit(benchmark::kMicrosecond);

// ---- LZ

const Bytes& OwnBinary() {
  static const Bytes data = [] {
    std::ifstream f("/proc/self/exe", std::ios::binary);
    Bytes d(std::istreambuf_iterator<char>(f), {});
    d.resize(std::min<size_t>(d.size(), 4u << 20));
    return d;
  }();
  return data;
}

void BM_LzCompress(benchmark::State& state) {
  const Bytes& in = OwnBinary();
  Bytes out(LZ_headerbytes(in.size()) + LZ_bound(in.size()));
  int packed = 0;
  for (auto _ : state) {
    packed = LZ_pack(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
    if (!packed) return state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in.size());
}
BENCHMARK(BM_LzCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate(benchmark::State& state) {
  const Bytes& in = OwnBinary();
  Bytes out(compressBound(in.size()));
  uLongf packed = 0;
  for (auto _ : state) {
    packed = out.size();
    if (compress2(out.data(), &packed, in.data(), in.size(), 6) != Z_OK) return state.SkipWithError("deflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in.size());
}
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);

// ---- BMP

constexpr int kBmpWidth = 800, kBmpHeight = 600;

void BM_BmpWrite(benchmark::State& state) {
  static const Bytes pixels = Picture(kBmpWidth, kBmpHeight);
  const IMAGEINFO info = Info(kBmpWidth, kBmpHeight, 0, 8, 8, 8);
  testsupport::MemoryStream out;
  for (auto _ : state) {
    out.reset();
    BMPWRITER* w = nullptr;
    BMP_openwrite(&w, out.get());
    if (!BMP_write(w, &info, pixels.data(), kBmpWidth * 4)) return state.SkipWithError("write failed");
    BMP_closewrite(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBmpWidth * kBmpHeight * 3);
}
BENCHMARK(BM_BmpWrite)->Unit(benchmark::kMicrosecond);

void BM_BmpFwrite(benchmark::State& state) {
  const Bytes file(54 + kBmpWidth * kBmpHeight * 3, 0x5A);
  testsupport::MemoryStream out;
  for (auto _ : state) {
    out.reset();
    if (std::fwrite(file.data(), 1, file.size(), out.get()->file) != file.size())
      return state.SkipWithError("fwrite failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBmpWidth * kBmpHeight * 3);
}
BENCHMARK(BM_BmpFwrite)->Unit(benchmark::kMicrosecond);

}  // namespace
