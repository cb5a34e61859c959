// Dynamic texture tiles and queued texture-font texts on a driver that draws nothing.
//
// BM_DynTexUpdate: a 640 x 480 picture copied into its tiles (256, minimum 32) against memcpy of
// the same bytes in the same run; update_over_memcpy at most 4.0.
// BM_QueuedTexts: 512 texts of 20 characters queued and flushed with the demo installation's
// fonts; frame_fraction (of a 15.6 ms frame) at most 0.13.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/loadshp.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/dynamictex.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "shell/paths.h"
#include "support/ratio.h"
#include "support/recording_driver.h"
#include "support/tempenv.h"

namespace {

struct Setup {
  Setup() {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", CALDREVO_BUILD_DIR "/demo");
    if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
    FILESYS_init(0, 0);
    Paths_Init();
    driver.logging = false;
    for (int f : {1, 3, 6, 7}) driver.formats[f] = 1;
    driver.paletteKinds[kPalArgb8888] = 1;
    driver.states[kStateIndexWidth] = 4;
    gScreenRect = {0, 0, 800, 600};
    DTEX_enable();
    Draw_CreateLock();
    TexFont_InstallDriver();
    TexFont_Init();
  }
  testsupport::TempEnv env;
  recdriver::RecordingDriver driver;
};

Setup& Get() {
  static Setup setup;
  return setup;
}

void BM_DynTexUpdate(benchmark::State& state) {
  Get();
  uint8_t* picture = SHAPE_alloc(640, 480, 32, 0);
  const size_t bytes = static_cast<size_t>(SHAPE_rowbytes(picture)) * 480;
  for (size_t i = 0; i < bytes; ++i) picture[16 + i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  DynTex_tSet* set = DynTex_Create(picture, 256, 32);
  if (!set) {
    state.SkipWithError("no tiles");
    return;
  }
  std::vector<uint8_t> copy(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(DynTex_Update(set, picture));
  state.counters["update_over_memcpy"] = benchratio::MedianRatio(
      [&] {
        std::memcpy(copy.data(), picture + 16, bytes);
        benchmark::ClobberMemory();
      },
      [&] { benchmark::DoNotOptimize(DynTex_Update(set, picture)); });
  state.counters["update_over_memcpy"] = 1.0 / state.counters["update_over_memcpy"];
  DynTex_Free(&set);
  MEM_free(picture);
}
BENCHMARK(BM_DynTexUpdate)->Unit(benchmark::kMicrosecond);

void QueueAndFlush() {
  TexFont_SetState(13, 1, 1, 0xFFFFFFFFu, kTexFontCentre);
  for (int i = 0; i < kTexFontQueueSize; ++i) TexFont_DrawText("Lap 2/3  Best 1:23.4", 400, 20 + (i % 50) * 11, 0);
  benchmark::DoNotOptimize(TexFont_FlushQueued());
}

void BM_QueuedTexts(benchmark::State& state) {
  Get();
  if (!TexFont_GetFont(13)) {
    state.SkipWithError("the demo fonts are missing");
    return;
  }
  for (auto _ : state) QueueAndFlush();
  const double seconds = benchratio::SecondsPerCall(QueueAndFlush);
  state.counters["frame_fraction"] = seconds / 0.0156;
}
BENCHMARK(BM_QueuedTexts)->Unit(benchmark::kMicrosecond);

}  // namespace
