// Until the in-race keys, chat entry and HUD options are merged in: what this branch needs of them.
#pragma once
#include <cstdint>

struct Hud_tOptions {
  int32_t showHud = 1;
  int32_t hideControlTips = 0;
};
extern Hud_tOptions gHudOptions;
