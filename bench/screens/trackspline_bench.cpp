// The track ribbon's build from a 3,000-slice track file already in memory (every eighth slice
// becomes a section of four points, with its faces and colours), beside its peer: reading the same
// header and every slice's 21 little-endian words, as a reader of the file does, in the same run.
// The build's time over the read's should stay at most 3.
// And the ribbon of the same track painted by the widget on the software driver, as the lobby page
// shows it, against its peer in the same frames: the same transform and quad-mesh calls made
// directly. The counter vs_direct (the paint over the peer) should stay at most 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/vtrackspline.h"
#include "graphics/clip.h"
#include "gui/gmanager.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/trsproj.h"
#include "support/fesystem.h"

namespace {

constexpr int kSlices = 3000;

// A ring of slices: each slice's position on a circle and its lateral vector outwards.
std::vector<uint8_t> RingFile() {
  std::vector<uint8_t> bytes(kSplineHeaderSize + static_cast<size_t>(kSlices) * kSplineSliceSize, 0);
  const uint32_t magic = 0xFEEEEB19u, count = kSlices;
  std::memcpy(bytes.data(), &magic, 4);
  std::memcpy(bytes.data() + 48, &count, 4);
  for (int i = 0; i < kSlices; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / kSlices;
    const float pos[3] = {4000.0f * std::cos(a), 0.0f, 4000.0f * std::sin(a)};
    const float lat[3] = {std::cos(a), 0.0f, std::sin(a)};
    uint8_t* s = bytes.data() + kSplineHeaderSize + static_cast<size_t>(i) * kSplineSliceSize;
    std::memcpy(s, pos, 12);
    std::memcpy(s + 36, lat, 12);
  }
  return bytes;
}

const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> file = RingFile();
  return file;
}

// The front end on the software driver, made once for the program: the paint needs a driver and
// a view, the build only the toolkit it starts.
DemoFrontEndSystem& FrontEnd() {
  static DemoFrontEndSystem& frontEnd = []() -> DemoFrontEndSystem& {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);  // headless unless the caller chose a display
    static DemoFrontEndSystem made;
    return made;
  }();
  return frontEnd;
}

bool Started() { return FrontEnd().system && GIsStarted(); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void BM_TrackSplineBuild(benchmark::State& state) {
  if (!Started()) {
    state.SkipWithError("the toolkit did not start");
    return;
  }
  const std::vector<uint8_t>& file = File();
  const int32_t layout[kSplineLayoutWords] = {0, 80, 400, 0, 0, 0, 0};
  VTrackSpline spline(nullptr);
  for (auto _ : state) {
    spline.Release();
    if (spline.BuildFromImage(7, layout, file.data(), file.size()) != kSplineOk) {
      state.SkipWithError("the build failed");
      return;
    }
    benchmark::DoNotOptimize(spline.mPoints);
  }
}
BENCHMARK(BM_TrackSplineBuild)->Unit(benchmark::kMicrosecond);

// The peer: the header's magic and count, then every slice's words as floats.
void BM_TrackSplineRead(benchmark::State& state) {
  const std::vector<uint8_t>& file = File();
  std::vector<float> words(static_cast<size_t>(kSlices) * 21);
  for (auto _ : state) {
    const uint8_t* b = file.data();
    if (Le32(b) != 0xFEEEEB19u) {
      state.SkipWithError("not a track file");
      return;
    }
    const uint32_t count = Le32(b + 48);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* s = b + kSplineHeaderSize + static_cast<size_t>(i) * kSplineSliceSize;
      for (int w = 0; w < 21; ++w) {
        const uint32_t bits = Le32(s + 4 * w);
        std::memcpy(&words[static_cast<size_t>(i) * 21 + static_cast<size_t>(w)], &bits, 4);
      }
    }
    benchmark::DoNotOptimize(words.data());
  }
}
BENCHMARK(BM_TrackSplineRead)->Unit(benchmark::kMicrosecond);

// The peer of the paint: the widget's transform and quad-mesh calls made directly, with the same
// matrix, translation and scene states, into its own buffers.
void PaintDirect(VTrackSpline& s) {
  uint8_t* codes = TRANSFORM_setclipcodes(s.mClip);
  tMatrix3 pitch, yawed, rotation;
  MATRIX_rotx(&pitch, s.mPitch * (1.0f / 360.0f));
  MATRIX_rotatey(&pitch, (s.mYaw + s.mSpin) * (1.0f / 360.0f), &yawed);
  MATRIX_rotatez(&yawed, s.mRoll * (1.0f / 360.0f), &rotation);
  const tVector3 translation{s.mPos.x, s.mPos.y, s.mPos.z};
  const tMatrix3* matrix = TRANSFORM_setmatrix(&rotation);
  const tVector3* moved = TRANSFORM_settranslation(&translation);
  const int32_t inStride = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t outStride = TRANSFORM_setoutstride(sizeof(tDriverVertex));
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes, s.mVertexCount,
                     s.mPoints, s.mV);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  TRANSFORM_setmatrix(matrix);
  TRANSFORM_settranslation(moved);
  Draw_SetSceneStates();
  Draw_SetRenderState(kStateBlend, 0);
  CLIP_drawquadmesh(s.mQuadCount, s.mV, s.mFaces, s.mClip);
  Draw_ResetRenderStates();
  TRANSFORM_setclipcodes(codes);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each frame paints the ribbon once through the widget and once directly, in turn first, the
// depth buffer cleared between them; only the two drawings are timed. The benchmark's time is the
// widget's paint.
void BM_TrackSplinePaint(benchmark::State& state) {
  DemoFrontEndSystem& fe = FrontEnd();
  if (!fe.ok || !fe.system) return state.SkipWithError("the software driver or the demo data is missing");
  const std::vector<uint8_t>& file = File();
  const int32_t layout[kSplineLayoutWords] = {0, 80, 400, 0, 0, 0, 0};
  VTrackSpline spline(nullptr);
  // As the lobby page shows it: above and behind, the covered part in gold, the rest in blue.
  spline.mPos = GVector(0.0f, 0.0f, 90.0f);
  spline.mPitch = 35.0f;
  spline.mYaw = 20.0f;
  spline.mPrimary = 0xFFFFD040u, spline.mPrimaryFade = 0xFF806010u;
  spline.mSecondary = 0xFF4080FFu, spline.mSecondaryFade = 0xFF102040u;
  if (spline.BuildFromImage(7, layout, file.data(), file.size()) != kSplineOk)
    return state.SkipWithError("the build failed");
  const GRect widget(100, 150, 500, 400);
  const GRect screen = GVirtualToScreenRect(widget);
  FESystem& system = *fe.system;
  std::vector<tDriverVertex> painted;
  double paint = 0, direct = 0;
  int64_t frame = 0;
  for (auto _ : state) {
    system.BeginFrame();
    system.PushOrigin(widget);
    system.PushClip(widget);
    // The widget's view and projection, in force for the peer too whichever draws first.
    system.Command(1, 0, 0);
    Proj_Set(screen.left, screen.top, screen.width, screen.height, 90.0f, 0);
    const bool paintFirst = frame++ % 2 == 0;
    double painting = 0;
    for (int turn = 0; turn < 2; ++turn) {
      if (turn == 1) system.Command(3, 0, 0);
      const auto start = std::chrono::steady_clock::now();
      if ((turn == 0) == paintFirst) {
        spline.Paint(&system);
        painting = Seconds(start);
        paint += painting;
        if (painted.empty()) painted.assign(spline.mV, spline.mV + spline.mVertexCount);
      } else {
        PaintDirect(spline);
        direct += Seconds(start);
      }
    }
    system.PopClip();
    system.PopOrigin();
    system.EndFrame();
    state.SetIterationTime(painting);
  }
  // Both drew the same vertices (the peer's are in the buffer now).
  if (painted.empty() || std::memcmp(painted.data(), spline.mV, painted.size() * sizeof(tDriverVertex)) != 0)
    state.SkipWithError("the peer did not draw what the widget drew");
  const double frames = static_cast<double>(frame);
  state.counters["paint_us"] = paint / frames * 1e6;
  state.counters["direct_us"] = direct / frames * 1e6;
  state.counters["vs_direct"] = direct > 0 ? paint / direct : 0;
}
BENCHMARK(BM_TrackSplinePaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
