// The built-in texture fonts (36, numbered 0-35): each is a font file of the fonts folder,
// loaded on first use and drawn through the installed font driver, with the descriptor that
// font matching and font creation read. Also the meshes the scene queues for drawing at the
// next frame start, and the font questions the toolkit asks. Main thread only.
#pragma once
#include <cstdint>

struct tFont;
struct tFontMesh;

// Family: 0 none, 0x10 serif, 0x20 sans serif, 0x30 monospace. Bold and italic: 0 regular or
// upright, 1 may be made bold or slanted, 2 bold or italic. fixed: 1 when the font has one size.
struct TexFont_tAttributes {
  int32_t family;
  int32_t size;
  int32_t bold;
  int32_t italic;
  int32_t fixed;
};

constexpr int kTexFontCount = 36;

// Game start and end; the release runs after the texture manager was emptied.
void TexFont_Init();
void TexFont_Free();
void TexFont_ReleaseTextures();

// Null outside 0-35.
const TexFont_tAttributes* TexFont_GetAttributes(int n);
// The file name in the fonts folder; the text before its first '.' is the face name.
const char* TexFont_GetFileName(int n);
// Loads the font on first use; null when n is outside 0-35 or the file cannot be read.
tFont* TexFont_GetFont(int n);
// The clip rectangle (screen pixels) of every loaded font.
void TexFont_SetClipAll(float x, float y, float width, float height);
// Queues a mesh to be drawn and freed by the next TexFont_FlushQueued.
void TexFont_QueueMesh(tFontMesh* mesh);
void TexFont_FlushQueued();

// The font's ascent at its current vertical scale, rounded.
int32_t OzsFont_GetScaledAscent(const tFont* font);
// The box of a mesh's quads where its next draw puts them; zero for an empty mesh.
void OzsFont_GetMeshBounds(const tFontMesh* mesh, float* left, float* top, float* width, float* height);

// The state the frame renderer's loading frame draws its texts with: font `font`, scaled by
// (sx, sy), in the colour, with the state flags (1 centres the text). Not drawn yet.
void TexFont_SetState(int32_t font, float sx, float sy, uint32_t colour, int32_t flags);
void TexFont_DrawText(const char* text, float x, float y, int32_t mode);
void TexFont_ResetState();
