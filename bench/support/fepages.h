// The demo's front end ready to build pages, for the front-end benchmarks: the drawing set-up of
// fesystem.h with the game's texts and the controls' resources loaded. One per program, shared by
// every benchmark file of it (the driver cannot be loaded twice).
#pragma once
#include "frontend/fei.h"
#include "frontend/feinterface.h"
#include "support/fesystem.h"

struct DemoPages : DemoFrontEndSystem {
  DemoPages() {
    FeInstallTextProvider();
    gFeSystem = system;
    FeLoadGuiResources("CONTROLS");
    ok = ok && gFeArchive;
  }
};

inline DemoPages& DemoPagesSetup() {
  static DemoPages setup;
  return setup;
}
