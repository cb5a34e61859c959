#include "render/interim.h"

void Draw_SetRenderState(int, uint32_t) {}
void Draw_EndFrame() {}
void Draw_ResetRenderStates() {}
void Screen_SetVideoMode(int, int) {}
void Screen_SetupViewports() {}
void Screen_GetViewRect(int* x, int* y, int* width, int* height) { if (x) *x = 0; if (y) *y = 0; if (width) *width = 800; if (height) *height = 600; }
void Screen_SetRaceFlag(int) {}
void Screen_SetViewFromRecord() {}
void Screen_ResetState() {}
void Display_ClearWindow() {}
void Display_SelectWindow(int) {}
void Display_Flip() {}
void Render_AllocScratch() {}
void Render_FreeScratch() {}
void TexFont_Init() {}
void TexFont_Free() {}
int Texture_LoadRace() { return 0; }
void Weather_LoadArt() {}
void Camera_LoadRace() {}
void Camera_Reset() {}
void Smack_Reset() {}
void FrameRender_Setup() {}
void FrameRender_LoadTextures() {}
void FrameRender_Reset() {}
void FrameRender_Free() {}
void Lightning_Reset() {}
void RaceMarkers_Create() {}
void RaceMarkers_Reset() {}
void RaceMarkers_Free() {}
void SkyHorizon_Free() {}
void RoadSurfaceTables_Setup() {}

tScreenModeWords gScreenModeWords = {};
int Screen_FindMode() { return 0; }
void Screen_SetView(float, int) {}

namespace {
int gWindowed = 0;
}
int Draw_SetWindowed(int windowed) {
  gWindowed = windowed ? 1 : 0;
  return 1;
}
int Screen_ModeAllowsWindow(int) { return 1; }
int Screen_IsWindowed() { return gWindowed; }
