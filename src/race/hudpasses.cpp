#include "race/hudpasses.h"

// Weak: the scene tests' stand-ins take their places until the HUD is written.
[[gnu::weak]] void Hud_DrawCockpit(const tRenderView*) {}
[[gnu::weak]] void Hud_DrawDebugOverlay() {}
[[gnu::weak]] void Hud_DrawMirrorFrame() {}
[[gnu::weak]] int Hud_IsMirrorShown() { return 0; }
void Hud_LoadRace() {}
