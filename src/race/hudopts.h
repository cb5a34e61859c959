// The HUD options and layout: the options record's defaults (gGameOptions.hud, the options
// file's "hud" section), the layout variant that the style and the active car choose, the table
// of element rectangles that the HUD elements place themselves by, the in-race switches (the whole
// HUD, the mirror, the debug overlay), and the pure rules of the race texts and lamps that the
// frame renderer's HUD passes draw (race/hudpasses.h). Main thread only.
#pragma once
#include <cstdint>

struct Cars_tCar;

constexpr int kHudVariants = 5;
enum : int { kHudMirror = 0, kHudDamageMeter = 1, kHudMiniMap = 2 };

// The defaults: HUD shown, automatic style, units by language (imperial for English), opaque,
// map mode 2 at zoom 1, damage meter 1, split times 3, every element shown; the control-tips
// switch is kept. Then the layout variant as for the automatic style.
void Hud_ResetOptions();
// The variant by style: 0 by the active car's kind (1: 0, 2: 1, else 2), 1: 0, 2: 1, 3: 2,
// 4: 4, 5: 3, any other 2.
void Hud_UpdateLayoutVariant();
int Hud_GetLayoutVariant();
// Element 1 shows exactly when a damage meter style is chosen.
void Hud_UpdateDamageElement();

// showHud = !showHud; true when the HUD is now shown.
bool Hud_ToggleShow();
// Outside a replay, flips the mirror's (element 0's) shown flag; true when it is now shown.
bool Hud_ToggleElement0();
// Flips the debug overlay while both Shift keys are held; otherwise switches it off.
void Hud_ToggleDebugOverlay();
bool Hud_IsDebugOverlayOn();

// The rectangle table for a screen: each element's 640 x 480 layout scaled and rounded to
// pixels (top, left, bottom, right). Hud_InitRace builds it for the race's screen.
void Hud_BuildRects(int width, int height);
// The screen size the rectangles were built for (640 x 480 before the first build), and its
// aspect factors against the 640 x 480 layout.
void Hud_GetViewSize(int* width, int* height);
float Hud_AspectX();
float Hud_AspectY();
// An element's rectangle in a variant (the current one for -1); all 0 outside the table.
void Hud_ElementRect(int element, int variant, int32_t rect[4]);
// Element 0 stays hidden in a race of one participant.
void Hud_SuppressElement0(bool suppress);
bool Hud_IsElement0Suppressed();

// The start lights of a car at the race clock: false while they are not shown (outside the set
// time to 72 ticks after the start, or when the rules show none); else the three lamp colours
// (red, amber, green) and whether each is lit.
bool Hud_StartLights(Cars_tCar* car, uint32_t colours[3], bool lit[3]);
// A stunt score with thousands separators ("1,234,567"); `out` holds 16 characters.
void Hud_FormatScore(int32_t score, char* out);
