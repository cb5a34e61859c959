// A page's 512 x 512 PNG from its arrival to a drawable shape (written to the data folder,
// converted into a shape file, loaded and handed to the system interface) against a bare libpng
// decode of the same file, timed in the same iterations. vs_libpng is the ratio (target: within 4).
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/ghimage.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "platform/nfile.h"

namespace {

constexpr int kSide = 512;

// A 512 x 512 RGBA picture that compresses as a photograph would, more or less: gradients with noise.
std::vector<uint8_t> MakePng() {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  uint32_t seed = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
      p[0] = static_cast<uint8_t>(x / 2 + (seed >> 28));
      p[1] = static_cast<uint8_t>(y / 2 + (seed >> 29));
      p[2] = static_cast<uint8_t>((x + y) / 4);
      p[3] = 255;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kSide;
  image.height = kSide;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  file.resize(size);
  return file;
}

// The peer: libpng's simplified reader straight into RGBA rows.
bool DecodeWithLibpng(const std::vector<uint8_t>& file, std::vector<uint8_t>& rows) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  image.format = PNG_FORMAT_BGRA;
  rows.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr) != 0;
}

void BM_PictureArrivalAgainstLibpng(benchmark::State& state) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  FILESYS_init(0, 0);
  const std::vector<uint8_t> png = MakePng();
  if (png.empty()) return state.SkipWithError("libpng could not write the picture");
  char pattern[] = "/tmp/picture_bench_XXXXXX";
  if (!mkdtemp(pattern)) return state.SkipWithError("no scratch folder");
  const std::string folder = std::string(pattern) + "/";
  if (GStartup(32u * 1024u * 1024u) != 0) return state.SkipWithError("toolkit did not start");
  GSetDataPath(folder.c_str());
  {
    RecordingSystem system;
    system.record = false;
    system.MakeCurrent();
    auto* picture = new GHImage(nullptr);
    GInetResult result;
    result.mURL = "http://127.0.0.1/pictures/big.png";
    result.mData = png.data();
    result.mLength = static_cast<int32_t>(png.size());
    std::vector<uint8_t> rows;
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
      // The system interface keeps shapes by name: each arrival is a new picture to it.
      system.shapes.clear();
      const auto start = std::chrono::steady_clock::now();
      picture->OnDocumentLoaded(result);
      const auto middle = std::chrono::steady_clock::now();
      const bool decoded = DecodeWithLibpng(png, rows);
      const auto end = std::chrono::steady_clock::now();
      if (picture->GetFrameShape().GetHandle() == 0 || !decoded) state.SkipWithError("a picture was not made");
      benchmark::DoNotOptimize(rows.data());
      oursMs += std::chrono::duration<double, std::milli>(middle - start).count();
      peerMs += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursMs / n;
    state.counters["libpng_ms"] = peerMs / n;
    state.counters["vs_libpng"] = oursMs / peerMs;
    state.counters["png_bytes"] = static_cast<double>(png.size());
    delete picture;
  }
  GSetDataPath("");
  GShutdown();
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_PictureArrivalAgainstLibpng)->Unit(benchmark::kMillisecond);

}  // namespace
