/*
 * Keeps a record for each font slot and one shared text state, and turns text calls into calls on
 * the font module. TexFont_Init fills the slots from two parallel tables and loads them when a
 * texture font driver is set; selecting a font loads or uploads its slot again if needed, so the
 * drawing calls just look up the current slot. A draw pushes the state into the font, shifts the
 * position by the measured box, then prints or builds a mesh for the queue. Queued meshes belong
 * to that queue until the flush draws and frees them or the shutdown frees them undrawn.
 */
#include "render/texfont.h"

#include <cmath>
#include <cstdio>

#include "graphics/font.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "render/ozsfont.h"
#include "render/screen.h"
#include "shell/paths.h"
#include "shell/platform.h"

namespace {

// `data` holds the font file's bytes, which stay allocated as long as the font created from them.
// `loaded` and `uploaded` are separate because emptying the texture manager clears just the
// second: the next selection then uploads again without reading the file.
struct Slot {
  const char* file;
  void* data;
  tFont* font;
  int16_t loaded;
  int16_t uploaded;
  const TexFont_tAttributes* attributes;
};

// The display faces are ours: "Dreadnought" (18 and 16 pixels) and "Vantage" (12 bold italic, 16
// bold, 16 bold capitals).
constexpr TexFont_tAttributes kAny{0, 0, 1, 1, 0, 0}, kVantage16b{0, 0, 2, 1, 0, 0};
// Runs parallel to kFiles: entry n here describes the file at entry n there, so a font inserted or
// moved in one table must be moved in the other too.
const TexFont_tAttributes kAttributes[kTexFontCount] = {
    kAny,                    kAny,                    {0, 0, 2, 2, 0, 0},      kAny,
    kAny,                    {0, 8, 0, 1, 1, 0},      kAny,                    {0, 8, 2, 1, 1, 0},
    kAny,                    {32, 5, 0, 1, 1, 0},     {32, 5, 2, 1, 1, 0},     {32, 7, 0, 1, 1, 0},
    {32, 7, 2, 1, 1, 0},     {32, 8, 0, 1, 1, 0},     {32, 8, 2, 1, 1, 0},     {32, 9, 0, 1, 1, 0},
    {32, 9, 2, 1, 1, 0},     {32, 10, 0, 1, 1, 0},    {32, 10, 2, 1, 1, 0},    {32, 12, 0, 1, 1, 0},
    {32, 12, 2, 1, 1, 0},    {32, 0, 0, 1, 0, 0},     {32, 0, 2, 1, 0, 0},     {48, 9, 1, 1, 1, 0},
    {48, 10, 1, 1, 1, 0},    {48, 0, 0, 1, 0, 0},     {48, 0, 2, 1, 0, 0},     {16, 0, 0, 1, 0, 0},
    {16, 0, 2, 1, 0, 0},     kVantage16b,             kVantage16b,             kAny,
    {0, 7, 0, 1, 1, 0},      {0, 7, 2, 1, 1, 0},      {0, 10, 1, 1, 1, 0},     kAny,
};
const char* const kFiles[kTexFontCount] = {
    "Macaro14.ffn",         "Dreadnought18.ffn",     "Ol'5424.ffn",       "Vantage12bi.ffn",
    "courier10b.ffn",       "arialFixed.ffn",        "hudFont.ffn",       "VerdFixed7b.ffn",
    "Times12.ffn",          "_Verdana5fix.ffn",      "_Verdana5bfix.ffn", "_Verdana7fix.ffn",
    "_Verdana7bfix.ffn",    "_Arial8fix.ffn",        "_Arial8bfix.ffn",   "_Arial9fix.ffn",
    "_Arial9bfix.ffn",      "_Arial10fix.ffn",       "_Arial10bfix.ffn",  "_Arial12fix.ffn",
    "_Arial12bfix.ffn",     "_Arial16.ffn",          "_Arial16b.ffn",     "_Courier9fix.ffn",
    "_Courier11fix.ffn",    "_Courier14.ffn",        "_Courier14b.ffn",   "_Times12.ffn",
    "_Times12b.ffn",        "Vantage16b.ffn",        "Vantage16bc.ffn",   "Dreadnought16.ffn",
    "_ArialNarrow7fix.ffn", "_ArialNarrow7bfix.ffn", "_Indiana10fix.ffn", "_Wingdings8.ffn",
};

Slot gSlots[kTexFontCount];

// A zeroed state means font 0 with both scales 0 and colour 0, so scales and colour have to be set
// before text is drawn.
struct TextState {
  int32_t font;
  float scaleX, scaleY;
  uint32_t colour;
  int32_t flags;
};
TextState gState{};

struct Queued {
  int32_t font;
  tFontMesh* mesh;
};
Queued gQueue[kTexFontQueueSize];
int32_t gQueued = 0;

bool gInitialised = false;
const tFontDriver* gInstalled = nullptr;

// Indexes unchecked: TexFont_SelectFont is what keeps the number inside the table. Null when the
// slot has no font.
tFont* Current() { return gSlots[gState.font].font; }

// Scales and slant are stored in the font object while gState is shared by all slots, so they are
// pushed again before a measure or a draw; otherwise the font would still have what its last use
// left.
void ApplyState(tFont* font) {
  FONT_setstatef(font, kFontScaleX, gState.scaleX);
  FONT_setstatef(font, kFontScaleY, gState.scaleY);
  FONT_setstatef(font, kFontSlant, (gState.flags & kTexFontSlant) ? 0.33f : 0.0f);
}

// The mesh is made now, from the state the font holds at this moment, so the caller sets colours
// and scales first. A full queue returns before a mesh exists, leaving nothing to free, and a null
// mesh takes no entry.
void Enqueue(tFont* font, float x, float y, const char* text) {
  if (gQueued >= kTexFontQueueSize) return;
  if (tFontMesh* mesh = FONT_createmesh(font, x, y, text)) gQueue[gQueued++] = Queued{gState.font, mesh};
}

void FreeQueue() {
  for (int32_t i = 0; i < gQueued; ++i) FONT_freemesh(gQueue[i].mesh);
  gQueued = 0;
}

}  // namespace

void TexFont_InstallDriver() {
  gInstalled = &OzsFont_Driver;
  FONT_setdriver(gInstalled);
}

// With another driver the slots are filled but stay unloaded; a later selection then goes through
// TexFont_Load.
void TexFont_Init() {
  if (gInitialised) return;
  gInitialised = true;
  for (int n = 0; n < kTexFontCount; ++n) gSlots[n] = Slot{kFiles[n], nullptr, nullptr, 0, 0, &kAttributes[n]};
  gQueued = 0;
  const tFontDriver* driver = FONT_getdriver();
  if (driver == &OzsFont_Driver || driver == FONT_dtexdriver())
    for (int n = 0; n < kTexFontCount; ++n) TexFont_Load(n);
}

// Order matters: the queued meshes go before the fonts that made them, and each font before the
// file bytes it was created from.
void TexFont_Shutdown() {
  FreeQueue();
  for (Slot& s : gSlots) {
    if (s.loaded) {
      FONT_destroy(s.font);
      MEM_free(s.data);
      s.font = nullptr;
      s.data = nullptr;
      s.loaded = 0;
    }
    s.uploaded = 0;
  }
  // A later start (a tool or a test starting the game's pieces again) loads the fonts anew.
  gInitialised = false;
  gState = TextState{};
}

// Fonts and file bytes stay in memory; clearing `uploaded` is what makes the next selection upload
// again.
void TexFont_ReleaseTextures() {
  for (Slot& s : gSlots) {
    if (s.font) FONT_releasetexture(s.font);
    s.uploaded = 0;
  }
}

void TexFont_Load(int n) {
  if (n < 0 || n >= kTexFontCount) return;
  Slot& s = gSlots[n];
  // A slot whose file name is still null has not been through TexFont_Init, so it is filled here
  // first.
  if (!s.file) s = Slot{kFiles[n], nullptr, nullptr, 0, 0, &kAttributes[n]};
  if (!s.loaded) {
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", Paths_GetPath(11), s.file);
    int64_t size = 0;
    // Quietly: the report route ends the game, and a missing font only leaves its slot empty
    // (tried again at its next selection).
    s.data = FILE_loadsizequiet(path, &size, 0);
    if (s.data) {
      s.font = FONT_create(static_cast<uint8_t*>(s.data), static_cast<size_t>(size));
      if (s.font) {
        s.loaded = 1;
      } else {
        // Bytes that give no font are released at once, so a slot marked loaded has both its font
        // and its data.
        MEM_free(s.data);
        s.data = nullptr;
      }
    }
  }
  // Runs for a slot that was already loaded too, which makes this the way back after
  // TexFont_ReleaseTextures.
  if (s.loaded) {
    FONT_loadtexture(s.font);
    s.uploaded = 1;
  }
  if (s.font) {
    // Replaces a rectangle given earlier by TexFont_SetClipAll: a font loaded or uploaded after
    // that call is clipped to the whole screen.
    FONT_setclip(s.font, 0.0f, 0.0f, static_cast<float>(gScreenRect.width), static_cast<float>(gScreenRect.height));
    if (Platform_IsDirect3D()) {
      // Direct3D puts pixel centres on whole co-ordinates: half a pixel up and left.
      FONT_setstatef(s.font, kFontOffsetX, -0.5f);
      FONT_setstatef(s.font, kFontOffsetY, -0.5f);
    }
  }
}

tFont* TexFont_GetFont(int n) { return n >= 0 && n < kTexFontCount ? gSlots[n].font : nullptr; }

const char* TexFont_GetFileName(int n) { return n >= 0 && n < kTexFontCount ? kFiles[n] : nullptr; }

const TexFont_tAttributes* TexFont_GetAttributes(int n) {
  return n >= 0 && n < kTexFontCount ? &kAttributes[n] : nullptr;
}

void TexFont_SetClipAll(float x, float y, float width, float height) {
  for (Slot& s : gSlots)
    if (s.font) FONT_setclip(s.font, x, y, width, height);
}

void TexFont_SelectFont(int32_t n) {
  gState.font = n >= 0 && n < kTexFontCount ? n : 0;
  const Slot& s = gSlots[gState.font];
  if (!s.loaded || !s.uploaded) TexFont_Load(gState.font);
}

void TexFont_SetState(int32_t n, float scaleX, float scaleY, uint32_t colour, int32_t flags) {
  TexFont_SelectFont(n);
  gState.scaleX = scaleX;
  gState.scaleY = scaleY;
  gState.colour = colour;
  gState.flags = flags;
}

void TexFont_SetScale(float scale) { gState.scaleX = gState.scaleY = scale; }
void TexFont_SetColour(uint32_t colour) { gState.colour = colour; }
void TexFont_SetFlags(int32_t flags) { gState.flags = flags; }
void TexFont_ResetState() { gState = TextState{}; }

void TexFont_DrawText(const char* text, float x, float y, int32_t immediate) {
  tFont* font = Current();
  if (!text || !*text || !font) return;
  ApplyState(font);
  // The given point is an anchor, moved to the left and top edge of the text. For a text 100 wide
  // at x 320, centring starts it at 270 and right alignment at 220; centring wins when both flags
  // are set.
  if (gState.flags & (kTexFontCentre | kTexFontRight | kTexFontMiddle)) {
    float width = 0, height = 0;
    TexFont_GetExtents(text, nullptr, nullptr, &width, &height);
    if (gState.flags & kTexFontCentre) x -= width * 0.5f;
    else if (gState.flags & kTexFontRight) x -= width;
    if (gState.flags & kTexFontMiddle) y -= height * 0.5f;
  }
  const bool shadow = (gState.flags & kTexFontShadow) != 0;
  if (immediate) {
    // The shadow goes first, one pixel right and down, so that the text covers it.
    if (shadow) {
      FONT_setstate(font, kFontVertexColours, gState.colour & 0xFF000000u);
      FONT_print(font, x + 1, y + 1, text);
    }
    FONT_setstate(font, kFontVertexColours, gState.colour);
    FONT_print(font, x, y, text);
    return;
  }
  // The queued shadow's colour differs from the immediate one's (black with the text's alpha);
  // kept as the game has it.
  if (shadow) {
    FONT_setstate(font, kFontVertexColours, 0xFF000008u);
    Enqueue(font, x + 1, y + 1, text);
  }
  FONT_setstate(font, kFontVertexColours, gState.colour);
  Enqueue(font, x, y, text);
}

int32_t TexFont_FlushQueued() {
  const int32_t count = gQueued;
  // Drawn in the order queued, which keeps each shadow under its text.
  for (int32_t i = 0; i < count; ++i) {
    FONT_drawmesh(gQueue[i].mesh);
    FONT_freemesh(gQueue[i].mesh);
    gQueue[i].mesh = nullptr;
  }
  gQueued = 0;
  return count;
}

void TexFont_GetExtents(const char* text, float* x, float* y, float* width, float* height) {
  if (!text || !*text) {
    if (width) *width = 0;
    if (height) *height = 0;
    return;
  }
  tFont* font = Current();
  if (!font) return;
  ApplyState(font);
  tFontExtent e{};
  FONT_measuretext(font, text, &e);
  if (x) *x = e.left;
  if (y) *y = e.top;
  if (width) *width = e.width;
  if (height) *height = e.height;
}

float TexFont_MeasureText(const char* text, int32_t index) {
  // Starts at zero, so whatever TexFont_GetExtents leaves unwritten is answered as 0.
  float box[4] = {};
  TexFont_GetExtents(text, &box[0], &box[1], &box[2], &box[3]);
  return index >= 0 && index < 4 ? box[index] : 0.0f;
}

int32_t TexFont_GetLineHeight() {
  tFont* font = Current();
  if (!font) return 0;
  FONT_setstatef(font, kFontScaleY, gState.scaleY);
  // Under the default rounding mode halves go to the even number: 12.5 gives 12 and 13.5 gives 14.
  return static_cast<int32_t>(std::nearbyint(FONT_getstatef(font, kFontSize)));
}
