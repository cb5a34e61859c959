// The HUD's side of the frame renderer's passes (render/hudpasses.h): the race set-up of the
// HUD (element rectangles, fonts, the mini-map), the race texts and lamps drawn over the main
// view each frame (start lights, drag tree, wrong-way warnings, stunt score, debug overlay) and
// the mirror's backdrop. The mirror shows as the HUD root's element 0 (race/hud.h); the cockpit
// stays empty until its instruments are written. Main thread only.
#pragma once

struct tHudHooks;

// Puts the HUD into the frame renderer; the game main calls it at start-up.
void Hud_Install();
// The table Hud_Install hands over, for a program that overrides an entry of it.
const tHudHooks& Hud_Passes();

// The debug overlay's quad count: the sum of the 11 polygon-list counts of the track section
// (a chunk of 8 slices) that holds the slice; 0 without a track or outside it.
int Hud_ChunkQuadCount(int slice);
