// The game's 36 texture fonts (slots 0-35): each is a font file of the fonts folder, loaded at
// game start into a font of the platform's font module with its texture uploaded, kept across
// emptyings of the texture manager, and described by the attributes the front end's font
// matching reads. One current text state (font, scales, colour, flags) serves the HUD, the loading
// screens and the profiling display: texts are drawn at once or queued as meshes for the frame's
// flush, measured, and given a line height. Also installs the game's font driver at graphics
// start. Main thread only.
#pragma once
#include <cstdint>

struct tFont;

// Family: 0 any, 16 roman, 32 swiss, 48 modern (the Windows family codes). bold and italic: 0
// regular or upright only, 1 either, 2 bold or italic only. fixed: 1 when size counts in matching.
struct TexFont_tAttributes {
  int32_t family;
  int32_t size;  // pixels, 0 when the face has no single size
  int32_t bold;
  int32_t italic;
  int32_t fixed;
  int32_t reserved;
};

constexpr int kTexFontCount = 36;
constexpr int kTexFontQueueSize = 512;

// Text state flags.
enum : int32_t {
  kTexFontRight = 0x01, kTexFontCentre = 0x02, kTexFontMiddle = 0x04, kTexFontShadow = 0x08, kTexFontSlant = 0x80,
};

// Graphics start: hands the game's font driver to the font module.
void TexFont_InstallDriver();
// Game start, once (until the shutdown): loads all 36 fonts with their textures when the font
// module's driver is a texture font driver. Game end: frees every font and queued text.
void TexFont_Init();
void TexFont_Shutdown();
// After the texture manager was emptied: every font drops its texture; a font is uploaded again
// when it is next selected or drawn.
void TexFont_ReleaseTextures();
// Reads slot n's file when the slot is not loaded, uploads its texture, sets its clip to the
// screen and, on a Direct3D-family driver, its half-pixel offsets.
void TexFont_Load(int n);

// Null outside 0-35; GetFont null too for a slot not loaded.
tFont* TexFont_GetFont(int n);
const char* TexFont_GetFileName(int n);
const TexFont_tAttributes* TexFont_GetAttributes(int n);
// The clip rectangle (screen pixels) of every loaded font.
void TexFont_SetClipAll(float x, float y, float width, float height);

// The text state. A font number above 35 selects font 0; selecting loads a slot that is not
// loaded or not uploaded.
void TexFont_SelectFont(int32_t n);
void TexFont_SetState(int32_t n, float scaleX, float scaleY, uint32_t colour, int32_t flags);
void TexFont_SetScale(float scale);
void TexFont_SetColour(uint32_t colour);
void TexFont_SetFlags(int32_t flags);
// Back to the start's state (all 0), as the loading frame leaves it.
void TexFont_ResetState();

// On the current font; nothing without one. Queued texts (a shadowed one takes two entries, at
// most 512 in a frame, the rest dropped) are drawn and freed by the flush, which answers their
// number.
void TexFont_DrawText(const char* text, float x, float y, int32_t immediate);
int32_t TexFont_FlushQueued();
// The text's box under the current state; an empty text writes only width and height (0), no
// font writes nothing. Any out-pointer may be null.
void TexFont_GetExtents(const char* text, float* x, float* y, float* width, float* height);
// One value of the box: 0 x, 1 y, 2 width, 3 height; 0 without a font.
float TexFont_MeasureText(const char* text, int32_t index);
// The line height at the current vertical scale, rounded; 0 without a font.
int32_t TexFont_GetLineHeight();
