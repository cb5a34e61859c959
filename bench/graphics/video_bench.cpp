// Movie frames against libjpeg-turbo on the same 640 x 480 picture (shading, hard edges and fine
// detail, as in a title sequence):
//
// BM_VideoFrame: an intra frame (mkvideo's encoder at its default quantiser, 4) decoded and shown
// with mode 3 (doubled and averaged both ways) into an 800 x 600 16-bit memory window, which
// clips it to 800 x 600; BM_VideoFrameDecode and BM_VideoFrameShow are its two halves.
// BM_VideoFrameJpeg: libjpeg-turbo decoding a baseline JPEG of the picture to RGB, at quality 85,
// the standard quality whose error is nearest ours (a mean of about 2 levels in 8 bits).
// Target: at most 1.5 times the JPEG decode; the counter vs_jpeg is our time over
// libjpeg-turbo's (the median of five turns each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

#include "graphics/video.h"
#include "support/jpegfile.h"
#include "graphics/window2d.h"
#include "videoenc.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kQuantiser = 4;

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
      const double d = std::hypot(x - 320.0, y - 240.0);
      const bool logo = d > 80 && d < 120 && (x / 16 + y / 16) % 3 != 0;
      const int grain = static_cast<int>((x * 7919u + y * 104729u) % 17) - 8;
      p[0] = static_cast<uint8_t>(std::clamp(logo ? 240 : static_cast<int>(90 + 60 * std::sin(x / 40.0)) + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(logo ? 200 : static_cast<int>(70 + 50 * std::cos(y / 30.0)) + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(logo ? 40 : 120 + (x + y) / 20 + grain, 0, 255));
    }
  return rgb;
}

struct Fixture {
  std::vector<uint8_t> coded, jpeg, frame, rgb;
  tWindow* window = nullptr;
  Fixture() {
    const std::vector<uint8_t> picture = Picture();
    coded = videoenc::EncodeIntra(videoenc::FromRgb(picture.data(), kW, kH), kQuantiser);
    frame.resize(static_cast<size_t>(kW) * kH * 2);
    rgb.resize(picture.size());
    jpeg = benchfiles::Jpeg(picture, kW, kH, 85);
    window = WINDOW_create(800, 600, 16, 0);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Decode() {
  Fixture& f = F();
  VIDEO_setframe(f.coded.data(), f.coded.size(), 0, kQuantiser, nullptr, kW, kH);
  for (int y = 0; y < kH; y += 16)
    for (int x = 0; x < kW; x += 16) {
      uint8_t* mb = f.frame.data() + 2 * (static_cast<size_t>(kW) * y + x);
      VIDEO_decode(mb, mb, kW);
    }
}

void Show() {
  Fixture& f = F();
  WINDOW_set(f.window);
  VIDEO_yuvtorgb(0, 0, f.frame.data(), kW, kH, 3);
  WINDOW_unset();
  benchmark::DoNotOptimize(f.window->pixels);
}

void DecodeAndShow() {
  Decode();
  Show();
}

void DecodeJpeg() {
  Fixture& f = F();
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, f.jpeg.data(), f.jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &f.rgb[static_cast<size_t>(d.output_scanline) * kW * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  benchmark::DoNotOptimize(f.rgb.data());
}

template <typename G>
double Seconds(G g) {
  const auto t0 = std::chrono::steady_clock::now();
  int runs = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200)) g(), ++runs;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

void BM_VideoFrame(benchmark::State& state) {
  for (auto _ : state) DecodeAndShow();
  std::vector<double> ratios;
  for (int i = 0; i < 5; ++i) ratios.push_back(Seconds(DecodeAndShow) / Seconds(DecodeJpeg));
  std::sort(ratios.begin(), ratios.end());
  state.counters["vs_jpeg"] = ratios[2];
  state.counters["coded_bytes"] = static_cast<double>(F().coded.size());
}

// Where the frame's time goes.
void BM_VideoFrameDecode(benchmark::State& state) {
  for (auto _ : state) Decode();
}
void BM_VideoFrameShow(benchmark::State& state) {
  Decode();
  for (auto _ : state) Show();
}

void BM_VideoFrameJpeg(benchmark::State& state) {
  for (auto _ : state) DecodeJpeg();
  state.counters["coded_bytes"] = static_cast<double>(F().jpeg.size());
}

}  // namespace

BENCHMARK(BM_VideoFrameJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoFrameDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoFrameShow)->Unit(benchmark::kMicrosecond);
