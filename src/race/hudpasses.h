// The HUD's side of the frame renderer's passes (render/hudpasses.h). The HUD is not written yet:
// its passes draw nothing, the mirror is not shown, the race load does nothing, and the mirror's
// area is what gHudMirrorRect holds (all 0 unless a test sets it).
#pragma once

extern float gHudMirrorRect[4];

// Puts the HUD into the frame renderer; the game main calls it at start-up.
void Hud_Install();
