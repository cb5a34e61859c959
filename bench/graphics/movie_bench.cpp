// One intro-movie frame in texture mode on the software driver (800 x 600 x 32, started as the
// game starts it): a 320 x 240 predicted frame decoded into a frame buffer, converted into the
// 64 x 64 tile window, uploaded into the 20 tile textures and drawn double size as screen quads,
// through the page flip (the movie player's queue and show, as it plays a frame).
//
// BM_MovieFrameTexture: that frame. Its peer, in the same run, is the plain path that shows a
// movie frame into a window: VIDEO_decode and VIDEO_yuvtorgb of the same frame, doubled and
// averaged (mode 3) into an 800 x 600 16-bit memory window (the converter doubles into 16-bit
// windows only: into a 32-bit one it refuses and the peer would time the decode alone). vs_window is our time over the
// peer's (median of five, back to back); vs_window_shown the same against the peer followed by the
// page flip that puts a picture in the window, which the texture path pays and the plain
// conversion does not; frame_share is our time over the movie's 33.3 ms frame period. Targets:
// vs_window at most 2, frame_share at most 0.3.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/brindle.h"
#include "graphics/set3d.h"
#include "graphics/typical_frame.h"
#include "graphics/video.h"
#include "graphics/window2d.h"
#include "platform/mem.h"
#include "render/screen.h"
#include "support/ratio.h"
#include "videoenc.h"

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kQuantiser = 4;

// A title card and the next frame of it, a little moved: the predicted frame the bench plays.
std::vector<uint8_t> Card(int shift) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
      const double d = std::hypot(x - 160.0 - shift, y - 120.0);
      const bool ring = d > 60 && d < 80;
      p[0] = static_cast<uint8_t>(ring ? 250 : 20 + y / 3);
      p[1] = static_cast<uint8_t>(ring ? 190 : 10 + x / 4);
      p[2] = static_cast<uint8_t>(ring ? 40 : 60 + (x + y) / 8);
    }
  return rgb;
}

struct Movie {
  std::vector<uint8_t> coded, reference, frame;
  tWindow* window = nullptr;
  Movie() {
    const auto first = videoenc::FromRgb(Card(0).data(), kW, kH), second = videoenc::FromRgb(Card(4).data(), kW, kH);
    const auto key = videoenc::EncodeIntra(first, kQuantiser);
    reference = videoenc::Decode(key, false, kQuantiser, nullptr, kW, kH);
    coded = videoenc::EncodePredicted(second, reference.data(), kQuantiser);
    frame.resize(reference.size());
    window = WINDOW_create(800, 600, 16, 0);
  }
};

Movie& M() {
  static Movie m;
  return m;
}

void DecodeInto(uint8_t* out) {
  Movie& m = M();
  VIDEO_setframe(m.coded.data(), m.coded.size(), 1, kQuantiser, m.reference.data(), kW, kH);
  for (int y = 0; y < kH; y += 16)
    for (int x = 0; x < kW; x += 16) {
      const size_t o = 2 * (static_cast<size_t>(kW) * y + x);
      VIDEO_decode(m.reference.data() + o, out + o, kW);
    }
}

void TextureFrame() {
  auto* buffer = static_cast<uint8_t*>(nextframebuffer());
  DecodeInto(buffer);
  queueframe(0);
  showdueframe(0);
}

// 0 when the frame was converted.
int WindowFrame() {
  Movie& m = M();
  DecodeInto(m.frame.data());
  WINDOW_set(m.window);
  const int converted = VIDEO_yuvtorgb(80, 60, m.frame.data(), kW, kH, 3);
  WINDOW_unset();
  benchmark::DoNotOptimize(m.window->pixels);
  return converted;
}

void BM_MovieFrameTexture(benchmark::State& state) {
  if (!typicalframe::Gfx().ok) {
    state.SkipWithError("graphics did not start");
    return;
  }
  if (!MEM_pool(0)) MEM_init(64u * 1024u * 1024u);  // the frame buffers come from the memory manager
  gScreenRect.width = 800;
  gScreenRect.height = 600;
  M();
  if (WindowFrame() != 0) {
    state.SkipWithError("the peer's conversion was refused");
    return;
  }
  initrender(80, 60, kW, kH, 6, 1, 3, 0);
  for (auto _ : state) TextureFrame();
  const double ours = benchratio::SecondsPerCall(TextureFrame, 0.2);
  state.counters["vs_window"] = 1.0 / benchratio::MedianRatio([] { WindowFrame(); }, TextureFrame);
  // The same peer whose picture also reaches the window: the page flip that any way of showing a
  // frame pays (the texture path flips the page it drew; the peer's conversion alone shows nothing).
  // The flip hands the page to the window thread: settled (support/ratio.h).
  state.counters["vs_window_shown"] = 1.0 / benchratio::MedianRatio(
                                                [] {
                                                  WindowFrame();
                                                  PELTRO_pageflip();
                                                },
                                                TextureFrame, 0.04, true);
  state.counters["frame_share"] = ours / (100.0 / 3.0 / 1000.0);
  freerender();
}

void BM_MovieFrameWindow(benchmark::State& state) {
  for (auto _ : state) WindowFrame();
}

}  // namespace

BENCHMARK(BM_MovieFrameTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieFrameWindow)->Unit(benchmark::kMicrosecond);

