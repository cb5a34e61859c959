#include "race/hudpasses.h"

#include "render/hudpasses.h"

float gHudMirrorRect[4] = {0, 0, 0, 0};

namespace {

void DrawCockpit(const tRenderView*) {}
void DrawDebugOverlay() {}
void DrawMirrorFrame() {}
int IsMirrorShown() { return 0; }
void LoadRace() {}
void GetMirrorRect(int, float rect[4]) {
  for (int i = 0; i < 4; ++i) rect[i] = gHudMirrorRect[i];
}
const tHudHooks kHud = {DrawCockpit, DrawDebugOverlay, DrawMirrorFrame, IsMirrorShown, LoadRace, GetMirrorRect};

}  // namespace

void Hud_Install() { Hud_SetHooks(&kHud); }
