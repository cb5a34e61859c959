// Fonts, the texture manager and shape conversion, each beside the plain work it adds to, in the
// same run (software driver at 800 x 600 x 32, as the drawing benchmarks start it):
//
// BM_FontDraw/dtex and /soft: 2,000 glyphs laid out and drawn through the texture font driver
// and through "SOFTFONT"; BM_FontDrawQuadMesh: the same quads drawn straight through the
// driver's quad-mesh entry. Target: at most 1.3 times the quad-mesh time.
// BM_DtexSetTexture: 300 DTEX_settexture calls over 64 driver slots, 30% of them bringing a
// texture in (a 64 x 64 565 upload); BM_DriverSetTexture: the same selections and uploads
// through the driver's own talloc/tupdate/settexture. Target: at most 1.2 times.
// BM_ConvertShape: a 1024 x 1024 8888 shape converted to 565; BM_ConvertShapeMemcpy: memcpy of
// its bytes. Target: at most 3 times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/gfxstart.h"
#include "graphics/loadshp.h"
#include "graphics/set3d.h"
#include "graphics/window2d.h"
#include "platform/mem.h"

namespace {

void QuietLog(const char*) {}

struct Setup {
  bool ok = false;
  std::vector<uint8_t> fontData;
  tFont* font = nullptr;
  std::string text;  // 2,000 glyphs in 25 lines
  Setup() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::unsetenv("PELTRO_DRIVERNAME");
    MEM_initdefault();
    PELTRO_setlog(QuietLog);
    PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
    GFX_globals().flags = 0;
    if (PELTRO_loaddriver("softz.so") != 1 || REAL_initgraphics(800, 600, 32, 2, 16) != 1) return;
    std::ifstream f(CALDREVO_BUILD_DIR "/demo/Data/Fonts/_DejaVuSans12.ffn", std::ios::binary);
    fontData.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    const std::string line = "Street racing in the city at night: AVATAR Wa fi 0123456789 {quick brown fox} ";
    for (int l = 0; l < 25; ++l) text += line.substr(0, 80) + (l < 24 ? "\n" : "");
    DTEX_enable();
    PELTRO_setstate(kStateDepthMode, 0);
    PELTRO_setstate(kStateBlend, 1);
    PELTRO_setstate(kStateModulate, 1);
    ok = !fontData.empty();
  }
};

Setup& S() {
  static Setup s;
  return s;
}

// 2,000 glyphs less the spaces, which draw nothing.
int Glyphs() {
  int n = 0;
  for (char c : S().text) n += c != ' ' && c != '\n';
  return n;
}

void FontDraw(benchmark::State& state, const tFontDriver* driver) {
  if (!S().ok) return state.SkipWithError("graphics did not start");
  FONT_setdriver(driver);
  tFont* font = FONT_create(S().fontData.data(), S().fontData.size());
  tWindow* window = nullptr;
  if (driver == FONT_softdriver()) {
    window = WINDOW_create(800, 600, 32, 0);
    WINDOW_set(window);
  } else {
    PELTRO_window(2);
  }
  for (auto _ : state) benchmark::DoNotOptimize(FONT_print(font, 4, 4, S().text.c_str()));
  state.counters["glyphs"] = Glyphs();
  if (window) {
    WINDOW_unset();
    WINDOW_destroy(window);
  } else {
    PELTRO_window(0);
  }
  FONT_destroy(font);
  FONT_setdriver(nullptr);
}

void BM_FontDraw(benchmark::State& state) {
  FontDraw(state, state.range(0) ? FONT_dtexdriver() : FONT_softdriver());
}
BENCHMARK(BM_FontDraw)->ArgName("dtex")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The quads the texture font driver drew, captured once, drawn again with its page selected.
void BM_FontDrawQuadMesh(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("graphics did not start");
  static std::vector<tDriverVertex> vertices;
  static std::vector<uint32_t> indices;
  static void* page = nullptr;
  static PELTRO_drawmesh_t real = nullptr;
  real = PELTRO_drawquadmesh;
  PELTRO_drawquadmesh = [](int32_t count, const void* v, const void* i) {
    const auto* vv = static_cast<const tDriverVertex*>(v);
    const auto* ii = static_cast<const uint32_t*>(i);
    vertices.assign(vv, vv + 4 * count);
    indices.assign(ii, ii + 4 * count);
    page = reinterpret_cast<void*>(PELTRO_getstate(kStateTexture));
    return real(count, v, i);
  };
  FONT_setdriver(FONT_dtexdriver());
  tFont* font = FONT_create(S().fontData.data(), S().fontData.size());
  PELTRO_window(2);
  FONT_print(font, 4, 4, S().text.c_str());
  PELTRO_drawquadmesh = real;
  for (uint32_t k = 0; k < indices.size(); ++k) indices[k] = k;
  const int quads = static_cast<int>(indices.size() / 4);
  const intptr_t width = PELTRO_getstate(kStateIndexWidth);
  for (auto _ : state) {
    PELTRO_settexture(page);
    PELTRO_setstate(kStateIndexWidth, 4);
    benchmark::DoNotOptimize(PELTRO_drawquadmesh(quads, vertices.data(), indices.data()));
    PELTRO_setstate(kStateIndexWidth, width);
  }
  state.counters["glyphs"] = quads;
  PELTRO_window(0);
  FONT_destroy(font);
  FONT_setdriver(nullptr);
}
BENCHMARK(BM_FontDrawQuadMesh)->Unit(benchmark::kMicrosecond);

// ---- texture selection

constexpr int kSlots = 64, kCold = 91, kCalls = 300;

// Call i selects a cold texture (never resident by then: 90 others came in since its last turn)
// when i % 10 < 3, else one of the last seven selected.
std::vector<std::pair<int, bool>> Pattern() {
  std::vector<std::pair<int, bool>> calls;
  std::vector<int> recent;
  int cold = 0;
  for (int i = 0; i < kCalls; ++i) {
    if (i % 10 < 3 || recent.size() < 7) {
      const int t = kSlots + (cold++ % kCold);
      calls.push_back({t, true});
      recent.push_back(t);
    } else {
      calls.push_back({recent[recent.size() - 1 - static_cast<size_t>(i % 7)], false});
    }
  }
  return calls;
}

std::vector<uint16_t> Texels(int seed) { return std::vector<uint16_t>(64 * 64, static_cast<uint16_t>(seed * 977)); }

void BM_DtexSetTexture(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("graphics did not start");
  DTEX_clear();
  std::vector<tDtexTexture*> textures;
  // 64 textures take the 64 slots when they are shared out; the cold ones come later and must
  // take a slot from another each time they are drawn.
  for (int t = 0; t < kSlots; ++t) {
    textures.push_back(DTEX_create(64, 64, kTexRgb565, 0, 0, "hot"));
    DTEX_update(textures.back(), Texels(t).data(), nullptr);
  }
  DTEX_prime();
  for (int t = 0; t < kCold; ++t) {
    textures.push_back(DTEX_create(64, 64, kTexRgb565, 0, 0, "cold"));
    DTEX_update(textures.back(), Texels(t).data(), nullptr);
  }
  const auto calls = Pattern();
  for (auto _ : state)
    for (const auto& c : calls) benchmark::DoNotOptimize(DTEX_settexture(textures[static_cast<size_t>(c.first)]));
  DTEX_settexture(nullptr);
  DTEX_clear();
}
BENCHMARK(BM_DtexSetTexture)->Unit(benchmark::kMicrosecond);

void BM_DriverSetTexture(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("graphics did not start");
  std::vector<void*> handles;
  std::vector<std::vector<uint16_t>> texels;
  for (int t = 0; t < kSlots + kCold; ++t) {
    handles.push_back(PELTRO_talloc(64, 64, kTexRgb565, 0, 0));
    texels.push_back(Texels(t));
    PELTRO_tupdate(handles.back(), texels.back().data(), nullptr);
  }
  const auto calls = Pattern();
  for (auto _ : state)
    for (const auto& c : calls) {
      void* h = handles[static_cast<size_t>(c.first)];
      if (c.second) PELTRO_tupdate(h, texels[static_cast<size_t>(c.first)].data(), nullptr);
      benchmark::DoNotOptimize(PELTRO_settexture(h));
    }
  PELTRO_settexture(nullptr);
  for (void* h : handles) PELTRO_tfree(h);
}
BENCHMARK(BM_DriverSetTexture)->Unit(benchmark::kMicrosecond);

// ---- shape conversion

std::vector<uint8_t>& Shape8888() {
  static std::vector<uint8_t> shape = [] {
    std::vector<uint8_t> s(16 + 1024 * 1024 * 4);
    SHAPE_setheader(s.data(), 0x7D, 1024, 1024);
    for (size_t i = 16; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    return s;
  }();
  return shape;
}

void BM_ConvertShape(benchmark::State& state) {
  if (!S().ok) return state.SkipWithError("graphics did not start");
  for (auto _ : state) {
    uint8_t* out = SHAPE_convertto(Shape8888().data(), 0x78);
    benchmark::DoNotOptimize(out);
    MEM_free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_ConvertShape)->Unit(benchmark::kMicrosecond);

void BM_ConvertShapeMemcpy(benchmark::State& state) {
  std::vector<uint8_t> out(1024 * 1024 * 4);
  for (auto _ : state) {
    std::memcpy(out.data(), Shape8888().data() + 16, out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_ConvertShapeMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
