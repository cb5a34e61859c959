// What the frame renderer asks of the race's HUD: its race set-up, its 2D passes over the views
// (the cockpit, the race texts, the mirror's backdrop), whether the rear-view mirror is shown and
// the pixel rectangle of each HUD element. The HUD is the race's (race/hudpasses.h); it installs
// itself here when the game main starts (Hud_Install). Before that, or with an entry empty,
// nothing is drawn, the mirror is not shown, every rectangle is all 0 and the set-up does
// nothing. Main thread only.
#pragma once
#include <cstdint>

struct tRenderView;

void Hud_DrawCockpit(const tRenderView* view);
// Start lights, drag tree, wrong-way texts, stunt score and (while switched on) the debug overlay.
void Hud_DrawRaceTexts();
void Hud_DrawElement0Backdrop();
int Hud_IsMirrorShown();
// At the race load, once the video mode is known: the element rectangles for its size.
void Hud_InitRace();
// An element's rectangle in the current layout, in screen pixels (top, left, bottom, right).
void Hud_GetElementRect(int element, int32_t rect[4]);

struct tHudHooks {
  void (*drawCockpit)(const tRenderView* view);
  void (*drawRaceTexts)();
  void (*drawElement0Backdrop)();
  int (*isMirrorShown)();
  void (*initRace)();
  void (*getElementRect)(int element, int32_t rect[4]);
};
// Null takes the HUD away again.
void Hud_SetHooks(const tHudHooks* hooks);
