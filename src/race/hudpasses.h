// What the frame renderer asks of the HUD: its 2D passes over the views, whether the rear-view
// mirror is shown, and its part of the race load. The HUD is not written yet: nothing is drawn,
// the mirror is not shown and the load does nothing.
#pragma once

struct tRenderView;

void Hud_DrawCockpit(const tRenderView* view);
void Hud_DrawDebugOverlay();  // draws only while the HUD's debug display is on
void Hud_DrawMirrorFrame();
int Hud_IsMirrorShown();
void Hud_LoadRace();
