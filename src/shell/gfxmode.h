// The display modes the options pages offer, with a text for each, and the current choice, which
// is mirrored into the graphics options (graphicsModeIndex, desiredWindowWidth, desiredWindowBpp).
#pragma once
#include <cstdint>

constexpr int kGfxModeMax = 30;

struct tGfxMode {
  int32_t id, width, height, bpp, usable;
  char text[256];       // "%d x %d (%d bpp) "
  char shortText[256];  // "%d x %d"
};

// The screen's mode enumeration: calls `report` once per mode.
using GfxModeReport = void (*)(void* context, int id, int width, int height, int bpp, int usable);
using GfxModeSource = void (*)(GfxModeReport report, void* context);
// Replaces the enumeration (the screen module, or a test); null restores the built-in one, which
// offers the window sizes this client runs in.
void GfxMode_SetSource(GfxModeSource source);

void GfxMode_Refresh();
int GfxMode_Count();
const char* GfxMode_Text(int i);       // "error" outside the table
const char* GfxMode_ShortText(int i);  // "error" outside the table
int GfxMode_IdAt(int i);
int GfxMode_CurrentId();
void GfxMode_CopyCurrent(tGfxMode* entry);
int GfxMode_Select(int modeId);
void GfxMode_SetCurrent(int i);
// Makes the first mode of this width and depth current (the graphics defaults ask for 800 x 16).
int GfxMode_SelectSize(int width, int bpp);
