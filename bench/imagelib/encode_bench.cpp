// The shape encoders beside the libraries that do the same work, in the same run:
//
// BM_BlockEncode: a 256 x 256 picture (a band each of gradients, noise and text-like strokes) as
// colour blocks; BM_SquishCompress: libsquish's CompressImage of the same pixels as DXT1 with its
// iterative cluster fit, on one thread as ours runs. Targets: at most 3 times the time; the
// counter "rms" (the error of the picture decoded by libsquish) at most 1.1 times libsquish's.
// BM_DctEncode: a 640 x 480 picture as a DCT stream at quality 50 (quantiser scale 9);
// BM_JpegCompress: libjpeg-turbo compressing the same pixels at 4:2:0 with the quality whose
// luminance DC step matches that scale. Target: at most 4 times the time.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "imagelib/blockenc.h"
#include "imagelib/blocks.h"
#include "imagelib/dctenc.h"
#include "imagelib/pictures.h"
#include "platform/mem.h"
#include "support/jpegfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Setup {
  // libsquish's CompressImage runs its blocks on OpenMP threads: one thread, like our encoder.
  Setup() {
    MEM_initdefault();
    omp_set_num_threads(1);
  }
};
const Setup gSetup;

// Gradients, noise and strokes in three bands (B, G, R, A).
const blocks::Image& BlockPicture() {
  static const blocks::Image picture = [] {
    blocks::Image im = blocks::Make(256, 256);
    for (int band = 0; band < 3; ++band) {
      const blocks::Image part = blocks::Picture(band, 256, 256, 11);
      for (int y = band * 86; y < std::min(256, band * 86 + 86); ++y)
        std::copy(part.bgra.begin() + y * 1024, part.bgra.begin() + (y + 1) * 1024, im.bgra.begin() + y * 1024);
    }
    for (size_t i = 3; i < im.bgra.size(); i += 4) im.bgra[i] = 255;
    return im;
  }();
  return picture;
}

Bytes Rgba(const blocks::Image& im) {
  Bytes rgba(im.bgra.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = im.bgra[i + 2], rgba[i + 1] = im.bgra[i + 1], rgba[i + 2] = im.bgra[i], rgba[i + 3] = im.bgra[i + 3];
  }
  return rgba;
}

// RMS error of DXT1 blocks against the picture, decoded by libsquish.
double Rms(const Bytes& dxt1, const Bytes& rgba, int width, int height) {
  Bytes decoded(rgba.size());
  squish::DecompressImage(decoded.data(), width, height, dxt1.data(), squish::kDxt1);
  double sum = 0;
  for (size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3) sum += (decoded[i] - rgba[i]) * double(decoded[i] - rgba[i]);
  return std::sqrt(sum / (rgba.size() / 4 * 3));
}

void BM_BlockEncode(benchmark::State& state) {
  const blocks::Image& im = BlockPicture();
  const IMAGEINFO info = pictures::Info(256, 256, 32, 32, {0, 8, 8, 8});
  Bytes out(static_cast<size_t>(BLOCK_streamroom(256, 256, 0)));
  for (auto _ : state) {
    const int n = BLOCK_encodeimage(&info, 256 * 4, im.bgra.data(), out.data(), out.size(), kBlockTargetFsh, true);
    if (!n) return state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rms"] = Rms(Bytes(out.begin(), out.begin() + 256 * 256 / 2), Rgba(im), 256, 256);
}
BENCHMARK(BM_BlockEncode)->Unit(benchmark::kMillisecond);

void BM_SquishCompress(benchmark::State& state) {
  const Bytes rgba = Rgba(BlockPicture());
  // The same channel weights as our fit.
  float metric[3] = {0.3f, 0.4f, 0.3f};
  Bytes out(static_cast<size_t>(squish::GetStorageRequirements(256, 256, squish::kDxt1)));
  for (auto _ : state) {
    squish::CompressImage(rgba.data(), 256, 256, out.data(), squish::kDxt1 | squish::kColourIterativeClusterFit, metric);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rms"] = Rms(out, rgba, 256, 256);
}
BENCHMARK(BM_SquishCompress)->Unit(benchmark::kMillisecond);

const Bytes& DctPicture() {
  static const Bytes picture = [] {
    const blocks::Image im = blocks::Picture(2, 640, 480, 5);
    return im.bgra;
  }();
  return picture;
}

void BM_DctEncode(benchmark::State& state) {
  const Bytes& pixels = DctPicture();
  Bytes out(4 * 640 * 480 * 4 + 1024);
  for (auto _ : state) {
    const int n = DCT_encode(pixels.data(), out.data(), out.size(), 640, 480, 640 * 4, false, 9, 0);
    if (!n) return state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DctEncode)->Unit(benchmark::kMillisecond);

void BM_JpegCompress(benchmark::State& state) {
  const Bytes& bgra = DctPicture();
  Bytes rgb(640 * 480 * 3);
  for (size_t i = 0; i < 640 * 480; ++i)
    rgb[3 * i] = bgra[4 * i + 2], rgb[3 * i + 1] = bgra[4 * i + 1], rgb[3 * i + 2] = bgra[4 * i];
  // The coder's step for a coefficient is scale x matrix entry / 8, 9/8 of the matrix at scale 9;
  // IJG's is its table x 5000 / quality %, about the same tables: 5000 / 112.5 = quality 45.
  const int quality = 45;
  // libjpeg's defaults sample the chrominance 2 x 2: 4:2:0.
  for (auto _ : state) benchmark::DoNotOptimize(benchfiles::Jpeg(rgb, 640, 480, quality));
}
BENCHMARK(BM_JpegCompress)->Unit(benchmark::kMillisecond);

}  // namespace
