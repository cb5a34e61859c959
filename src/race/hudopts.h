// The HUD options that the in-race keys switch: the whole HUD, the rear-view mirror and the debug
// overlay. The options live in the player options (gGameOptions.hud).
//
// Least form until the HUD's texts and overlays are written: the switches flip their flags, but
// nothing draws the debug overlay yet and the rest of the HUD options module (defaults, layout
// variants, element rectangles, race texts) does not exist.
#pragma once

// showHud = !showHud; true when the HUD is now shown.
bool Hud_ToggleShow();
// Outside a replay, flips the mirror's (element 0's) shown flag; true when it is now shown.
bool Hud_ToggleElement0();
// Flips the debug overlay while both Shift keys are held; otherwise switches it off.
void Hud_ToggleDebugOverlay();
bool Hud_IsDebugOverlayOn();
