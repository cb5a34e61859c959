#include "render/texfont.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics/fontint.h"
#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "render/interim.h"
#include "shell/paths.h"

namespace {

struct Entry {
  const char* file;
  TexFont_tAttributes attributes;
};

// The display faces are ours: "Dreadnought" (18 and 16 pixels) and "Vantage" (12 bold italic,
// 16 bold, 16 bold capitals).
const Entry kFonts[kTexFontCount] = {
    {"Macaro14.ffn", {0, 0, 1, 1, 0}},          {"Dreadnought18.ffn", {0, 0, 1, 1, 0}},
    {"Ol5424.ffn", {0, 0, 2, 2, 0}},           {"Vantage12bi.ffn", {0, 0, 1, 1, 0}},
    {"courier10b.ffn", {0, 0, 1, 1, 0}},        {"arialFixed.ffn", {0, 8, 0, 1, 1}},
    {"hudFont.ffn", {0, 0, 1, 1, 0}},           {"VerdFixed7b.ffn", {0, 8, 2, 1, 1}},
    {"Times12.ffn", {0, 0, 1, 1, 0}},           {"_Verdana5fix.ffn", {0x20, 5, 0, 1, 1}},
    {"_Verdana5bfix.ffn", {0x20, 5, 2, 1, 1}},  {"_Verdana7fix.ffn", {0x20, 7, 0, 1, 1}},
    {"_Verdana7bfix.ffn", {0x20, 7, 2, 1, 1}},  {"_Arial8fix.ffn", {0x20, 8, 0, 1, 1}},
    {"_Arial8bfix.ffn", {0x20, 8, 2, 1, 1}},    {"_Arial9fix.ffn", {0x20, 9, 0, 1, 1}},
    {"_Arial9bfix.ffn", {0x20, 9, 2, 1, 1}},    {"_Arial10fix.ffn", {0x20, 10, 0, 1, 1}},
    {"_Arial10bfix.ffn", {0x20, 10, 2, 1, 1}},  {"_Arial12fix.ffn", {0x20, 12, 0, 1, 1}},
    {"_Arial12bfix.ffn", {0x20, 12, 2, 1, 1}},  {"_Arial16.ffn", {0x20, 0, 0, 1, 0}},
    {"_Arial16b.ffn", {0x20, 0, 2, 1, 0}},      {"_Courier9fix.ffn", {0x30, 9, 1, 1, 1}},
    {"_Courier11fix.ffn", {0x30, 10, 1, 1, 1}}, {"_Courier14.ffn", {0x30, 0, 0, 1, 0}},
    {"_Courier14b.ffn", {0x30, 0, 2, 1, 0}},    {"_Times12.ffn", {0x10, 0, 0, 1, 0}},
    {"_Times12b.ffn", {0x10, 0, 2, 1, 0}},      {"Vantage16b.ffn", {0, 0, 2, 1, 0}},
    {"Vantage16bc.ffn", {0, 0, 2, 1, 0}},       {"Dreadnought16.ffn", {0, 0, 1, 1, 0}},
    {"_ArialNarrow7fix.ffn", {0, 7, 0, 1, 1}},  {"_ArialNarrow7bfix.ffn", {0, 7, 2, 1, 1}},
    {"_Indiana10fix.ffn", {0, 10, 1, 1, 1}},    {"_Wingdings8.ffn", {0, 0, 1, 1, 0}},
};

struct Loaded {
  tFont* font = nullptr;
  void* data = nullptr;
  bool tried = false;
  uint32_t generation = 0;  // the texture manager's generation the font's pages were filled in
};
Loaded gLoaded[kTexFontCount];
std::vector<tFontMesh*> gQueued;

}  // namespace

const TexFont_tAttributes* TexFont_GetAttributes(int n) {
  return n >= 0 && n < kTexFontCount ? &kFonts[n].attributes : nullptr;
}

const char* TexFont_GetFileName(int n) { return n >= 0 && n < kTexFontCount ? kFonts[n].file : nullptr; }

tFont* TexFont_GetFont(int n) {
  if (n < 0 || n >= kTexFontCount) return nullptr;
  Loaded& l = gLoaded[n];
  if (l.font && l.generation != DTEX_generation()) {
    // The manager was emptied since: the driver makes the pages again, the glyphs must be put back.
    l.font->flags |= kFontFlagRefill;
    l.generation = DTEX_generation();
  }
  // A missing file is looked for once; the fonts folder does not change while the game runs.
  if (l.font || l.tried) return l.font;
  l.tried = true;
  const std::string path = std::string(Paths_GetPath(11)) + kFonts[n].file;
  int64_t size = 0;
  l.data = FILE_loadsizequiet(path.c_str(), &size, 0);
  if (!l.data) return nullptr;
  l.font = FONT_create(static_cast<uint8_t*>(l.data), static_cast<size_t>(size));
  l.generation = DTEX_generation();
  if (!l.font) {
    MEM_free(l.data);
    l.data = nullptr;
  }
  return l.font;
}

void TexFont_SetClipAll(float x, float y, float width, float height) {
  for (Loaded& l : gLoaded)
    if (l.font) FONT_setclip(l.font, x, y, width, height);
}

void TexFont_QueueMesh(tFontMesh* mesh) {
  if (mesh) gQueued.push_back(mesh);
}

void TexFont_FlushQueued() {
  std::vector<tFontMesh*> queued;
  queued.swap(gQueued);
  for (tFontMesh* mesh : queued) {
    FONT_drawmesh(mesh);
    FONT_freemesh(mesh);
  }
}

void TexFont_Init() {}

void TexFont_Free() {
  for (tFontMesh* mesh : gQueued) FONT_freemesh(mesh);
  gQueued.clear();
  for (Loaded& l : gLoaded) {
    if (l.font) FONT_destroy(l.font);
    if (l.data) MEM_free(l.data);
    l = Loaded{};
  }
}

// The texture font driver makes the pages again after the manager's clear; their glyphs are put
// back at the next draw.
void TexFont_ReleaseTextures() {
  for (Loaded& l : gLoaded)
    if (l.font) l.font->flags |= kFontFlagRefill;
}

int32_t OzsFont_GetScaledAscent(const tFont* font) {
  return font ? static_cast<int32_t>(std::lround(static_cast<float>(font->ascent) * font->scaleY)) : 0;
}

void OzsFont_GetMeshBounds(const tFontMesh* mesh, float* left, float* top, float* width, float* height) {
  float l = 0, t = 0, r = 0, b = 0;
  if (mesh && mesh->vertexCount > 0) {
    const float dx = (mesh->pending & 1) ? mesh->pendingX - mesh->x : 0.0f;
    const float dy = (mesh->pending & 1) ? mesh->pendingY - mesh->y : 0.0f;
    l = t = 1e30f;
    r = b = -1e30f;
    for (int i = 0; i < mesh->vertexCount; ++i) {
      l = std::min(l, mesh->vertices[i].x + dx);
      r = std::max(r, mesh->vertices[i].x + dx);
      t = std::min(t, mesh->vertices[i].y + dy);
      b = std::max(b, mesh->vertices[i].y + dy);
    }
  }
  if (left) *left = l;
  if (top) *top = t;
  if (width) *width = r - l;
  if (height) *height = b - t;
}

// Weak: the scene tests' stand-ins take their places until the texture fonts are written.
[[gnu::weak]] void TexFont_SetState(int32_t, float, float, uint32_t, int32_t) {}
[[gnu::weak]] void TexFont_DrawText(const char*, float, float, int32_t) {}
[[gnu::weak]] void TexFont_ResetState() {}
