// A front-end frame of 500 texts and 200 shapes on the software driver, through FESystem and,
// for comparison in the same run, the same meshes and sprites sent straight to the font and
// texture tile calls.
#include <benchmark/benchmark.h>

#include <string>

#include "graphics/clip.h"
#include "graphics/loadshp.h"
#include "gui/fesystem.h"
#include "render/dynamictex.h"
#include "render/texfont.h"
#include "support/fesystem.h"

namespace {

// Draws one fixed load by two routes, leaving the two reported times to be compared by the reader.
// Both benchmarks take the same Setup, stop early if it is not ok, and put their draws between its
// BeginFrame and EndFrame. One hands font and shape handles to FESystem, while the other builds
// font meshes itself and draws from a tile set made before its loop.
constexpr int kTexts = 500;
constexpr int kShapes = 200;

struct Setup : DemoFrontEndSystem {
  Setup() {
    font = system->FindFont("Body");
    shape = system->LoadShape("[Demo] norm");
    // A zero handle from either lookup clears ok, so the benchmarks have one flag to test.
    ok = ok && font && shape;
  }
  int32_t font = 0, shape = 0;
};

// Built on the first call and then shared, outside the timed loops.
Setup& Get() {
  static Setup setup;
  return setup;
}

const char* const kText = "Lap 3 of 5  00:41.27";

void BM_FrameThroughFESystem(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("the software driver or the demo data is missing");
  const GColor white(0xffffffffu);
  const GString text(kText);
  for (auto _ : state) {
    s.system->BeginFrame();
    s.system->SelectFont(s.font);
    for (int i = 0; i < kTexts; ++i) s.system->DrawText(text, (i % 5) * 160, (i / 5) * 6, &white, nullptr);
    // The rectangle takes top before left: shape 25 has top 60 and left 200, which the tile call
    // below receives as x 200, y 60.
    for (int i = 0; i < kShapes; ++i)
      s.system->DrawShape(s.shape, GRect((i / 20) * 60, (i % 20) * 40, 96, 32), &white, 0);
    s.system->EndFrame();
  }
}
BENCHMARK(BM_FrameThroughFESystem)->Unit(benchmark::kMillisecond);

// The same draws straight to the font and tile calls, in the same frame set-up.
void BM_FrameStraightToFontsAndTiles(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("the software driver or the demo data is missing");
  tFont* font = TexFont_GetFont(FESystem::FaceIndex("_Arial10fix"));
  uint8_t* picture = SHAPE_loadfilequiet((std::string(Paths_GetPath(12)) + "Demo.fsh").c_str(), 16);
  DynTex_tSet* tiles = picture ? DynTex_Create(SHAPE_at(picture, 0), 256, 32) : nullptr;
  if (!font || !tiles) return state.SkipWithError("no font or picture");
  FONT_setstatef(font, kFontScaleX, 1.0f);
  FONT_setstatef(font, kFontScaleY, 1.0f);
  FONT_setstate(font, kFontVertexColours, 0xffffffffu);
  for (auto _ : state) {
    s.system->BeginFrame();
    for (int i = 0; i < kTexts; ++i) {
      // Each text's mesh is made, drawn and freed within the frame, so building it is part of the
      // measured time.
      tFontMesh* mesh = FONT_createmesh(font, static_cast<float>((i % 5) * 160), static_cast<float>((i / 5) * 6),
                                        kText);
      FONT_drawmesh(mesh);
      FONT_freemesh(mesh);
    }
    for (int i = 0; i < kShapes; ++i)
      DynTex_DrawRect(tiles, static_cast<float>((i % 20) * 40), static_cast<float>((i / 20) * 60), 96, 32,
                      1.5259022e-5f, 0.99998474f, 0xffffffffu);
    s.system->EndFrame();
  }
  DynTex_Free(&tiles);
  if (picture) MEM_free(picture);
}
BENCHMARK(BM_FrameStraightToFontsAndTiles)->Unit(benchmark::kMillisecond);

}  // namespace
