#include "render/hudpasses.h"

namespace {

const tHudHooks* gHooks = nullptr;

}  // namespace

void Hud_DrawCockpit(const tRenderView* view) {
  if (gHooks && gHooks->drawCockpit) gHooks->drawCockpit(view);
}

void Hud_DrawDebugOverlay() {
  if (gHooks && gHooks->drawDebugOverlay) gHooks->drawDebugOverlay();
}

void Hud_DrawMirrorFrame() {
  if (gHooks && gHooks->drawMirrorFrame) gHooks->drawMirrorFrame();
}

int Hud_IsMirrorShown() { return gHooks && gHooks->isMirrorShown ? gHooks->isMirrorShown() : 0; }

void Hud_LoadRace() {
  if (gHooks && gHooks->loadRace) gHooks->loadRace();
}

void Hud_GetMirrorRect(int index, float rect[4]) {
  if (gHooks && gHooks->getMirrorRect) {
    gHooks->getMirrorRect(index, rect);
  } else {
    for (int i = 0; i < 4; ++i) rect[i] = 0.0f;
  }
}

void Hud_SetHooks(const tHudHooks* hooks) { gHooks = hooks; }
