#include "race/minimap.h"

#include "shell/gmesetup.h"

namespace {
constexpr int kMapElement = 2;
auto& Hud() { return gGameOptions.hud; }
}  // namespace

void Map_Build() {}

void Map_SetMode(float zoom, int mode, int shown) {
  if (!shown) {
    Hud().elementShown[kMapElement] = 0;
    return;
  }
  Hud().elementShown[kMapElement] = 1;
  Hud().mapMode = static_cast<HUD_teMapMode>(mode);
  Hud().mapScale = zoom;
  // The zoom is recomputed by one step in and one out, as the map's own code does: a zoom above
  // 3.9 comes out as 3.9.
  Map_Zoom(0);
  Map_Zoom(1);
}

void Map_CycleMode() {
  if (!Hud().bShowHud) return;
  const float zoom = Hud().mapScale;
  if (!Hud().elementShown[kMapElement]) {
    Map_SetMode(zoom, 4, 1);
    return;
  }
  switch (static_cast<int>(Hud().mapMode)) {
    case 1: Map_SetMode(zoom, 1, 0); break;  // hidden; the mode stays 1
    case 2: Map_SetMode(zoom, 1, 1); break;
    case 3: Map_SetMode(zoom, 2, 1); break;
    case 4: Map_SetMode(zoom, 3, 1); break;
    case 0: Map_SetMode(zoom, 4, 1); break;
    default: break;
  }
}

void Map_Zoom(int direction) {
  float& zoom = Hud().mapScale;
  if (direction == 0) {
    zoom += 0.1f;
    if (zoom > 4.0f) zoom = 4.0f;
  } else if (direction == 1) {
    zoom -= 0.1f;
    if (zoom < 1.0f) zoom = 1.0f;
  }
}
