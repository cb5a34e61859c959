/*
 * Forwards each HUD call through one installed table of function pointers, testing the table first
 * and then the entry, since either may be null.
 */
#include "render/hudpasses.h"

namespace {

const tHudHooks* gHooks = nullptr;

}  // namespace

void Hud_DrawCockpit(const tRenderView* view) {
  if (gHooks && gHooks->drawCockpit) gHooks->drawCockpit(view);
}

void Hud_DrawRaceTexts() {
  if (gHooks && gHooks->drawRaceTexts) gHooks->drawRaceTexts();
}

void Hud_DrawElement0Backdrop() {
  if (gHooks && gHooks->drawElement0Backdrop) gHooks->drawElement0Backdrop();
}

int Hud_IsMirrorShown() { return gHooks && gHooks->isMirrorShown ? gHooks->isMirrorShown() : 0; }

void Hud_InitRace() {
  if (gHooks && gHooks->initRace) gHooks->initRace();
}

void Hud_GetElementRect(int element, int32_t rect[4]) {
  if (gHooks && gHooks->getElementRect) {
    gHooks->getElementRect(element, rect);
  } else {
    for (int i = 0; i < 4; ++i) rect[i] = 0;
  }
}

// Only the pointer is kept, so the table must stay alive until another table or null replaces it.
void Hud_SetHooks(const tHudHooks* hooks) { gHooks = hooks; }
