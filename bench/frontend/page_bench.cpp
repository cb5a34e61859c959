// A page-to-page switch of the front end on the demo data as the page loop makes it (fonts and
// palettes reloaded, the page built from "System\GInterface.gui" with its CHILDREN files, the page
// destroyed), beside building and destroying the same page's tree alone in the same run. The
// "ART" walk runs once per pass of the loop, not per page: it is timed on its own (art_ms).
// vs_tree is the switch's time over the tree's (at most 2); switch_ms should stay under 100.
#include <benchmark/benchmark.h>

#include <chrono>

#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/gini.h"
#include "gui/gmanager.h"
#include "gui/gview.h"
#include "host/registry.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "shell/paths.h"
#include "support/tempenv.h"

namespace {

struct Setup {
  Setup() {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", CALDREVO_BUILD_DIR "/demo");
    if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
    FILESYS_init(0, 0);
    Paths_Init();
    PELTRO_setlog([](const char*) {});
    PELTRO_setdriverfolder(CALDREVO_BUILD_DIR "/drivers");
    GFX_globals().flags = 0;
    ok = PELTRO_loaddriver("softz.so") == 1 && REAL_initgraphics(800, 600, 32, 2, 16) == 1;
    gScreenRect = {0, 0, 800, 600};
    DTEX_enable();
    Draw_CreateLock();
    FONT_setdriver(FONT_dtexdriver());
    TexFont_Init();
    GStartup(8u * 1024u * 1024u);
    FeInstallTextProvider();
    GSetDescriptionPath(Paths_GetPath(17));
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    gFeSystem = new FESystem;
    gFeSystem->MakeCurrent();
    gFeSystem->Reload();
    FeLoadGuiResources("CONTROLS");
    ok = ok && gFeArchive;
  }
  testsupport::TempEnv env;
  bool ok = false;
};

Setup& Get() {
  static Setup setup;
  return setup;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

bool BuildAndDestroy() {
  GUI* page = GCreateInterface("Login", "FEInterface");
  if (!page) return false;
  delete page;
  return true;
}

void BM_PageSwitchAgainstTreeAlone(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) return state.SkipWithError("the software driver or the demo data is missing");
  double switchMs = 0, treeMs = 0, artMs = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FePreloadArtShapes(gFeSystem, "ART");
    artMs += Ms(start);
    start = std::chrono::steady_clock::now();
    gFeSystem->Reload();
    if (!BuildAndDestroy()) return state.SkipWithError("the Login page could not be built");
    switchMs += Ms(start);
    start = std::chrono::steady_clock::now();
    BuildAndDestroy();
    treeMs += Ms(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["switch_ms"] = switchMs / n;
  state.counters["tree_ms"] = treeMs / n;
  state.counters["vs_tree"] = switchMs / treeMs;
  state.counters["art_ms"] = artMs / n;
}
BENCHMARK(BM_PageSwitchAgainstTreeAlone)->Unit(benchmark::kMillisecond);

}  // namespace
