// The front end's drawing set-up on the demo installation for the benchmarks that need it: the
// software driver at 800 x 600, the texture fonts, the toolkit started on the demo descriptions
// and a front-end system installed with its fonts and palettes loaded. Made once per program (the
// driver cannot be loaded twice). Needs CALDREVO_BUILD_DIR.
#pragma once
#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "gui/fesystem.h"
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

struct DemoFrontEndSystem {
  DemoFrontEndSystem() {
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
    GSetDescriptionPath(Paths_GetPath(17));
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    system = new FESystem;
    system->MakeCurrent();
    system->Reload();
  }
  // The settings store and scratch folders live as long as the set-up.
  testsupport::TempEnv env;
  FESystem* system = nullptr;
  bool ok = false;
};
