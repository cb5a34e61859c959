// The loading screen's picture: its three passes of 300 tiles and the hint line through the
// loading module, on the software driver at 800 x 600, beside the same tiles sent straight to
// Draw_TexturedRect three times. The pictures are the demo installation's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/drawacc.h"
#include "render/renderlist.h"
#include "render/ozsclip.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "game/loading.h"
#include "shell/paths.h"

namespace {

constexpr int kW = 800, kH = 600;

void QuietLog(const char*) {}

// Graphics and the loading picture, made once for the program.
struct Setup {
  bool ok = false;
  Setup() {
    const std::string registry = std::string(CALDREVO_BUILD_DIR) + "/bench_loading_registry.ini";
    ::setenv("CALDREVO_REGISTRY", registry.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::unsetenv("PELTRO_DRIVERNAME");
    const std::string demo = std::string(CALDREVO_BUILD_DIR) + "/demo";
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo.c_str());
    if (Paths_Init() != 0) return;
    if (!MEM_pool(0)) MEM_initdefault();
    FILESYS_init(0, 0);
    PELTRO_setlog(QuietLog);
    PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
    GFX_globals().flags = 0;
    if (PELTRO_loaddriver("softz.so") != 1 || REAL_initgraphics(kW, kH, 32, 2, 16) != 1) return;
    CLIP_setviewport(0, 0, kW, kH, 10.0f, 1.0f / kH);
    OzsClip_SetBounds(0, 0, kW, kH, 10.0f, 1.0f / kH);
    tStateNode first{{nullptr, kNodeState, 0.0f}, kStateIndexWidth, 4};
    DrawAcc_ExecuteList(&first.head);
    // As the graphics start does: the hint line goes through the texture fonts.
    TexFont_InstallDriver();
    DTEX_enable();
    Draw_CreateLock();
    Screen_InitProjRect(&gScreenMainView, 0, 0, kW, kH);
    Screen_SetViewRect(0, 0, kW, kH);
    Loading_Show();
    ok = Loading_Tile(0, 0) != nullptr;
  }
};

Setup& Loaded() {
  static Setup setup;
  return setup;
}

void BM_LoadingShow(benchmark::State& state) {
  if (!Loaded().ok) {
    state.SkipWithError("no software driver or demo picture");
    return;
  }
  for (auto _ : state) {
    Loading_DrawPicture("Press Esc to stop loading");
    PELTRO_sync(0);
  }
}
BENCHMARK(BM_LoadingShow)->Unit(benchmark::kMillisecond);

// The peer: the same three passes of the same tiles, each page cleared and flipped, with nothing
// of the loading module between the draws.
void BM_LoadingTilesDirect(benchmark::State& state) {
  if (!Loaded().ok) {
    state.SkipWithError("no software driver or demo picture");
    return;
  }
  const int size = 40;  // 32 x 1.25
  for (auto _ : state) {
    for (int pass = 0; pass < 3; ++pass) {
      if (pass > 0) {
        Display_FlushWindow();
        PELTRO_pageflip();
      }
      Display_SelectWindow(2);
      Display_ClearWindow();
      for (int c = 0; c < kLoadingTileColumns; ++c)
        for (int r = 0; r < kLoadingTileRows; ++r)
          Draw_TexturedRect(Loading_Tile(c, r), c * size, r * size, size, size, 0xFFFFFFFFu, 32.0f);
    }
    PELTRO_sync(0);
  }
}
BENCHMARK(BM_LoadingTilesDirect)->Unit(benchmark::kMillisecond);

}  // namespace
