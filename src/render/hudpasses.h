// What the frame renderer asks of the race's HUD: its 2D passes over the views, whether the
// rear-view mirror is shown and where, and its part of the race load. The HUD is the race's
// (race/hudpasses.h); it installs itself here when the game main starts (Hud_Install). Before
// that, or with an entry empty, nothing is drawn, the mirror is not shown, its area is all 0 and
// the load does nothing. Main thread only.
#pragma once

struct tRenderView;

void Hud_DrawCockpit(const tRenderView* view);
void Hud_DrawDebugOverlay();  // draws only while the HUD's debug display is on
void Hud_DrawMirrorFrame();
int Hud_IsMirrorShown();
void Hud_LoadRace();
// The mirror's screen area (top, left, bottom, right).
void Hud_GetMirrorRect(int index, float rect[4]);

struct tHudHooks {
  void (*drawCockpit)(const tRenderView* view);
  void (*drawDebugOverlay)();
  void (*drawMirrorFrame)();
  int (*isMirrorShown)();
  void (*loadRace)();
  void (*getMirrorRect)(int index, float rect[4]);
};
// Null takes the HUD away again.
void Hud_SetHooks(const tHudHooks* hooks);
