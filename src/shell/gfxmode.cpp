/*
 * Keeps a table of display modes and the player's choice among them. GfxMode_Refresh empties the
 * table and runs the current source, which hands its modes to Append one by one. The choice is
 * stored in the graphics options as a table index, not as a mode id. Looking up an id or a size
 * refreshes first; the texts, the count, GfxMode_CopyCurrent and GfxMode_SetCurrent use the table
 * as last filled.
 */
#include "shell/gfxmode.h"

#include "shell/amf.h"
#include "shell/gmesetup.h"

#include <cstdio>
#include <cstring>

AMF_MODULE();

namespace {

tGfxMode gModes[kGfxModeMax];
int gCount = 0;

// Ids run 0 to 7 with the 16-bit sizes first, so 800 x 600 at 32 bpp is id 5.
void BuiltInModes(GfxModeReport report, void* context) {
  const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}};
  int id = 0;
  for (int bpp : {16, 32})
    for (const auto& s : sizes) report(context, id++, s[0], s[1], bpp, 1);
}

GfxModeSource gSource = BuiltInModes;

// Dropped modes leave no gap, so a table index can differ from the source's id.
void Append(void*, int id, int width, int height, int bpp, int usable) {
  if (!usable || gCount >= kGfxModeMax) return;
  tGfxMode& m = gModes[gCount++];
  m = tGfxMode{id, width, height, bpp, usable, {}, {}};
  std::snprintf(m.text, sizeof m.text, "%d x %d (%d bpp) ", width, height, bpp);
  std::snprintf(m.shortText, sizeof m.shortText, "%d x %d", width, height);
}

int32_t& Current() { return gGameOptions.graphics.graphicsModeIndex; }

void MakeCurrent(int i) {
  Current() = i;
  gGameOptions.graphics.desiredWindowWidth = gModes[i].width;
  gGameOptions.graphics.desiredWindowBpp = gModes[i].bpp;
}

}  // namespace

void GfxMode_SetSource(GfxModeSource source) { gSource = source ? source : BuiltInModes; }

void GfxMode_Refresh() {
  gCount = 0;
  gSource(Append, nullptr);
}

int GfxMode_Count() { return gCount; }

const char* GfxMode_Text(int i) { return i >= 0 && i < gCount ? gModes[i].text : "error"; }
const char* GfxMode_ShortText(int i) { return i >= 0 && i < gCount ? gModes[i].shortText : "error"; }

int GfxMode_IdAt(int i) {
  GfxMode_Refresh();
  if (gCount == 0) return 0;
  return gModes[i >= 0 && i < gCount ? i : 0].id;
}

int GfxMode_CurrentId() { return GfxMode_IdAt(Current()); }

void GfxMode_CopyCurrent(tGfxMode* entry) {
  if (Current() < 0 || Current() >= gCount) Current() = 0;
  if (entry && gCount > 0) *entry = gModes[Current()];
}

// Returns the depth on a match, otherwise the number of modes, 0 for an empty table.
int GfxMode_Select(int modeId) {
  GfxMode_Refresh();
  for (int i = 0; i < gCount; ++i)
    if (gModes[i].id == modeId) {
      MakeCurrent(i);
      return gModes[i].bpp;
    }
  if (gCount > 0) MakeCurrent(0);
  return gCount;
}

void GfxMode_SetCurrent(int i) {
  if (i >= 0 && i < gCount) MakeCurrent(i);
}

int GfxMode_SelectSize(int width, int bpp) {
  GfxMode_Refresh();
  for (int i = 0; i < gCount; ++i)
    if (gModes[i].width == width && gModes[i].bpp == bpp) return GfxMode_Select(gModes[i].id);
  // No built-in mode has id -1, so this takes the fallback to the first mode.
  return GfxMode_Select(-1);
}
