// Laying texts out into glyph quads, clipping them, the shared index buffer, drawing through the
// installed driver, and text meshes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "graphics/font.h"
#include "graphics/fontint.h"
#include "graphics/loadshp.h"
#include "platform/settings.h"

// Turns text in 8-bit or 16-bit characters into textured quads and hands them to the installed
// font driver. Printing lays the text out into gVertices, clips the quads while writing their
// indices to gIndices, makes sure the font has a filled texture, then selects it and draws. A mesh
// keeps its laid-out vertices, so drawing it again skips the layout and only applies pending
// changes. Both paths share the two buffers and the last selected texture, so two draws must not
// run at once.
#define FONT_REPORT(...) PLATFORM_REPORT("cmn\\fontdraw", __LINE__, __VA_ARGS__)

namespace {

std::vector<tDriverVertex> gVertices;  // the text being drawn
std::vector<uint32_t> gIndices;        // the shared index buffer
bool gCache = false;
const void* gLastSelected = nullptr;

constexpr size_t kFirstIndices = 400;

// Grows the index buffer for a text of `length` characters.
void NeedIndices(size_t length) {
  if (gIndices.capacity() < kFirstIndices) gIndices.reserve(kFirstIndices);
  if (gIndices.capacity() < 4 * length) gIndices.reserve(std::max(2 * gIndices.capacity(), 4 * length));
}

// Latin-1 keeps its two cases 32 apart, so 0xC9 pairs with 0xE9. The ranges leave out 0xD7 and
// 0xF7, the multiplication and division signs; -1 means no partner.
int OtherCase(int c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return c + 32;
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE)) return c - 32;
  return -1;
}

// Binary search, so the pairs must be sorted by first and then by second code. With kernCount 0
// the loop never runs and a null kerning array is not read.
int Kerning(const tFont* f, int first, int second) {
  int lo = 0, hi = f->kernCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const tKernPair& k = f->kerning[mid];
    const int order = k.first != first ? k.first - first : k.second - second;
    if (order == 0) return k.adjustment;
    if (order < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return 0;
}

template <typename C>
size_t Length(const C* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

struct Pens {
  float least, end;
};

// Lays `text` out at (x, y) into `out`: four vertices per quad. Returns the pens kept.
template <typename C>
Pens Layout(const tFont* f, float x, float y, const C* text, std::vector<tDriverVertex>& out) {
  out.clear();
  const float sx = f->scaleX, sy = f->scaleY;
  const float startX = x + static_cast<float>(f->xOrigin) * sx + f->offsetX;
  float penX = startX, penY = y + static_cast<float>(f->yOrigin) * sy + f->offsetY;
  const tGlyph* space = FONT_glyph(f, 32);
  const float spaceAdvance = space ? static_cast<float>(space->advance) : 0.0f;
  const bool spacesDraw = (f->background >> 24) != 0;
  Pens pens{x + 1000.0f, 0.0f};
  int previous = 0;
  for (const C* p = text; *p; ++p) {
    // Going through the unsigned type keeps a char such as 0xE9 at 233; where char is signed it
    // would otherwise be negative and be taken for a control code below 32.
    const int c = static_cast<int>(static_cast<std::make_unsigned_t<C>>(*p));
    const tGlyph* g = nullptr;
    if (c == 10) {
      penX = startX;
      penY += static_cast<float>(f->lineHeight) * sy;
    } else if (c == 9 && f->tabCount) {
      // Takes the first stop in array order that lies right of the pen, so the stops need to
      // ascend. Past the last one the pen stays put.
      for (int i = 0; i < f->tabCount; ++i)
        if (f->tabs[i] > penX) {
          penX = f->tabs[i];
          break;
        }
    } else if (c < 32 || (c == 32 && !spacesDraw)) {
      penX += spaceAdvance * sx;
    } else {
      g = FONT_glyph(f, c);
      if (!g && OtherCase(c) >= 0) g = FONT_glyph(f, OtherCase(c));
    }
    if (!g) {
      pens.least = std::min(pens.least, penX);
      previous = c;
      continue;
    }
    if (f->flags & kFontFlagKern) penX += static_cast<float>(Kerning(f, previous, c)) * sx;
    const float xo = static_cast<float>(g->xOffset) * sx, yo = static_cast<float>(g->yOffset) * sy;
    const float w = static_cast<float>(g->width) * sx, h = static_cast<float>(g->height) * sy;
    // Slant shifts each edge by its height over the baseline. With ascent 10, yo 2, h 12, slant
    // 0.25 and scale 1, the top edge is 8 above and moves 2 right, the bottom is 4 below and moves
    // 1 left.
    const float top = (static_cast<float>(f->ascent) * sy - yo) * f->slant;
    const float bottom = -(h - (static_cast<float>(f->ascent) * sy - yo)) * f->slant;
    const float u0 = static_cast<float>(g->u) + f->offsetU, v0 = static_cast<float>(g->v) + f->offsetV;
    const float u1 = u0 + static_cast<float>(g->width), v1 = v0 + static_cast<float>(g->height);
    const float left = penX + xo, upper = penY + yo;
    // Corner order is top left, top right, bottom right, bottom left; Index, the vertex colours
    // and the software driver all rely on it.
    out.push_back({left + top, upper, f->z, f->w, f->vertexColours[0], 0, u0, v0});
    out.push_back({left + w + top, upper, f->z, f->w, f->vertexColours[1], 0, u1, v0});
    out.push_back({left + w + bottom, upper + h, f->z, f->w, f->vertexColours[2], 0, u1, v1});
    out.push_back({left + bottom, upper + h, f->z, f->w, f->vertexColours[3], 0, u0, v1});
    penX += static_cast<float>(g->advance) * sx;
    previous = c;
  }
  pens.end = penX;
  return pens;
}

// Fills the index buffer for the quads of `vertices`: with clipping, quads wholly outside the
// rectangle are dropped and crossing ones are cut to it (their texture coordinates moved in
// proportion). Returns the quads left.
int Index(const tFont* f, tDriverVertex* v, int quads) {
  NeedIndices(static_cast<size_t>(quads));
  gIndices.clear();
  for (int q = 0; q < quads; ++q) {
    tDriverVertex* c = v + 4 * q;
    if (f->flags & kFontFlagClip) {
      float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
      for (int k = 1; k < 4; ++k) {
        minX = std::min(minX, c[k].x);
        maxX = std::max(maxX, c[k].x);
        minY = std::min(minY, c[k].y);
        maxY = std::max(maxY, c[k].y);
      }
      // Quads that only touch an edge count as outside. A dropped quad keeps its vertices and just
      // gets no indices, so the numbering 4 * q of later quads still holds.
      if (maxX <= f->clipLeft || minX >= f->clipRight || maxY <= f->clipTop || minY >= f->clipBottom) continue;
      const float dx = c[1].x - c[0].x, dy = c[3].y - c[0].y;
      // Texture units per screen unit, or 0 for a quad without extent to avoid dividing by zero.
      // With x from 10 to 20, u from 0 to 10 and clipLeft 14, the left corners move to x 14 and u
      // 4.
      const float du = dx != 0.0f ? (c[1].u - c[0].u) / dx : 0.0f, dv = dy != 0.0f ? (c[3].v - c[0].v) / dy : 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float x = std::clamp(c[k].x, f->clipLeft, f->clipRight);
        const float y = std::clamp(c[k].y, f->clipTop, f->clipBottom);
        c[k].u += (x - c[k].x) * du;
        c[k].v += (y - c[k].y) * dv;
        // Stored last, since the two steps above need the position from before clipping.
        c[k].x = x;
        c[k].y = y;
      }
    }
    for (uint32_t k = 0; k < 4; ++k) gIndices.push_back(static_cast<uint32_t>(4 * q) + k);
  }
  return static_cast<int>(gIndices.size() / 4);
}

// Makes and fills the font's texture when it has none or is marked: false without a texture.
bool Prepare(tFont* f, const tFontDriver* d) {
  // A texture belongs to the driver that made it, so after a driver change the old one goes back
  // through f->driver before that field is overwritten below.
  if (f->texture && f->driver != d) FONT_releasetexture(f);
  if (!f->texture) {
    tShapeView sheet{f->sheet};
    f->texture = d->createTexture(sheet.width(), sheet.height(), sheet.code());
    f->driver = d;
    f->flags |= kFontFlagRefill;
    if (!f->texture) return false;
  }
  if (f->flags & kFontFlagRefill) {
    uint32_t table[16];
    FONT_colourtable(f, table);
    // The mark is cleared only on success, so a failed fill is tried again at the next draw.
    if (d->fillTexture(f->texture, f->sheet, table)) f->flags &= ~kFontFlagRefill;
  }
  return true;
}

// Selects the font's texture and draws.
int Draw(tFont* f, tDriverVertex* vertices, int quads) {
  // Clipping comes first, so a text wholly out of view returns before a texture is made or
  // selected.
  const int drawn = Index(f, vertices, quads);
  if (!drawn) return 0;
  const tFontDriver* d = FONT_getdriver();
  if (!Prepare(f, d)) return 0;
  if (!gCache || gLastSelected != f->texture) d->selectTexture(f->texture);
  gLastSelected = f->texture;
  return d->draw(drawn, vertices, gIndices.data());
}

template <typename C>
int Print(tFont* f, float x, float y, const C* text) {
  if (!f || !text || !*text) return 0;
  NeedIndices(Length(text));
  Layout(f, x, y, text, gVertices);
  return Draw(f, gVertices.data(), static_cast<int>(gVertices.size() / 4));
}

template <typename C>
int Measure(tFont* f, const C* text, tFontExtent* e) {
  if (e) *e = tFontExtent{};
  if (!f || !text || !*text) return 0;
  std::vector<tDriverVertex> v;
  const Pens pens = Layout(f, 0.0f, 0.0f, text, v);
  if (!e) return static_cast<int>(v.size() / 4);
  float minX = pens.least, maxX = pens.end, minY = v.empty() ? 0.0f : v[0].y, maxY = minY;
  minX = std::min(minX, pens.end);
  for (const tDriverVertex& p : v) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  *e = tFontExtent{minX, minY, maxX - minX, maxY - minY, pens.least, pens.end};
  return static_cast<int>(v.size() / 4);
}

template <typename C>
tFontMesh* CreateMesh(tFont* f, float x, float y, const C* text) {
  // Unlike Print, this accepts an empty text and gives a mesh with no vertices.
  if (!f || !text) return nullptr;
  const tFontDriver* d = FONT_getdriver();
  std::vector<tDriverVertex> v;
  const Pens pens = Layout(f, x, y, text, v);
  auto* m = static_cast<tFontMesh*>(d->allocate(sizeof(tFontMesh)));
  if (!m) return nullptr;
  std::memset(m, 0, sizeof *m);
  if (!v.empty()) {
    m->vertices = static_cast<tDriverVertex*>(d->allocate(sizeof(tDriverVertex) * v.size()));
    if (!m->vertices) {
      d->free(m);
      return nullptr;
    }
    std::memcpy(m->vertices, v.data(), sizeof(tDriverVertex) * v.size());
  }
  // The mesh only points at the font, so the font must outlive it. The driver is kept because the
  // blocks must go back to the allocator they came from.
  m->font = f;
  m->allocator = d;
  m->vertexCount = static_cast<int32_t>(v.size());
  m->x = m->pendingX = x;
  m->y = m->pendingY = y;
  m->leastPen = pens.least;
  m->endPen = pens.end;
  m->z = f->z;
  m->w = f->w;
  std::memcpy(m->colours, f->vertexColours, sizeof m->colours);
  return m;
}

}  // namespace

int FONT_loadtexture(tFont* f) { return f && Prepare(f, FONT_getdriver()) ? 1 : 0; }

void FONT_releasetexture(tFont* f) {
  if (!f || !f->texture) return;
  f->driver->freeTexture(f->texture);
  // A new texture could land at the freed address and match gLastSelected, which would skip its
  // selection.
  if (gLastSelected == f->texture) gLastSelected = nullptr;
  f->texture = nullptr;
  f->flags |= kFontFlagRefill;
}

const tGlyph* FONT_glyph(const tFont* f, int code) {
  // Tried first for fonts whose glyphs run without gaps from code 32: 'A' is 65 and sits at index
  // 33. The fallback search needs the glyphs sorted by code.
  const int direct = code - 32;
  if (direct >= 0 && direct < f->glyphCount && f->glyphs[direct].code == code) return &f->glyphs[direct];
  int lo = 0, hi = f->glyphCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (f->glyphs[mid].code == code) return &f->glyphs[mid];
    if (f->glyphs[mid].code < code) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

void FONT_setcache(int on) {
  gCache = on != 0;
  gLastSelected = nullptr;
}

void FONT_makeindices() { NeedIndices(0); }
void FONT_dropindices() {
  std::vector<uint32_t>().swap(gIndices);
  gLastSelected = nullptr;
}

int FONT_print(tFont* f, float x, float y, const char* text) { return Print(f, x, y, text); }
int FONT_print16(tFont* f, float x, float y, const char16_t* text) { return Print(f, x, y, text); }

int FONT_printf(tFont* f, float x, float y, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Output is cut to 511 characters and the terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Print(f, x, y, text);
}

int FONT_measuretext(tFont* f, const char* text, tFontExtent* e) { return Measure(f, text, e); }
int FONT_measuretext16(tFont* f, const char16_t* text, tFontExtent* e) { return Measure(f, text, e); }

tFontMesh* FONT_createmesh(tFont* f, float x, float y, const char* text) { return CreateMesh(f, x, y, text); }
tFontMesh* FONT_createmesh16(tFont* f, float x, float y, const char16_t* text) { return CreateMesh(f, x, y, text); }

void FONT_movemesh(tFontMesh* m, float x, float y) {
  if (!m) return;
  // Only the target is noted: FONT_drawmesh moves the vertices, and of several moves before a draw
  // the last one counts.
  m->pendingX = x;
  m->pendingY = y;
  m->pending |= 1;
}

void FONT_setmeshstate(tFontMesh* m, int state, uint32_t colour) {
  if (!m) return;
  if (state == kFontVertexColours) {
    for (uint32_t& c : m->colours) c = colour;
  } else if (state >= kFontTopLeft && state <= kFontBottomLeft) {
    // Relies on the four corner states being consecutive in vertex order, so the fourth lands on
    // vertex 3, the bottom left.
    m->colours[state - kFontTopLeft] = colour;
  } else {
    return;
  }
  m->pending |= 2;
}

void FONT_setmeshstatef(tFontMesh* m, int state, float value) {
  if (!m || (state != kFontZ && state != kFontW)) return;
  (state == kFontZ ? m->z : m->w) = value;
  m->pending |= 4;
}

float FONT_getmeshstatef(const tFontMesh* m, int state) {
  if (!m) return 0.0f;
  return state == kFontZ ? m->z : state == kFontW ? m->w : 0.0f;
}

int FONT_meshquads(const tFontMesh* m) { return m ? m->vertexCount / 4 : 0; }

int FONT_drawmesh(tFontMesh* m) {
  if (!m) {
    FONT_REPORT("FONT_drawmesh - NULL mesh\n");
    return 0;
  }
  // The shift runs from the position last applied: a mesh at x 10 moved to 25 gets 15 added to
  // each vertex and both pens.
  const float dx = m->pendingX - m->x, dy = m->pendingY - m->y;
  for (int i = 0; i < m->vertexCount; ++i) {
    tDriverVertex& v = m->vertices[i];
    if (m->pending & 1) {
      v.x += dx;
      v.y += dy;
    }
    if (m->pending & 2) v.colour = m->colours[i % 4];
    if (m->pending & 4) {
      v.z = m->z;
      v.w = m->w;
    }
  }
  if (m->pending & 1) {
    m->leastPen += dx;
    m->endPen += dx;
  }
  m->x = m->pendingX;
  m->y = m->pendingY;
  m->pending = 0;
  if (!m->vertexCount) return 0;
  // Draws from a copy because Index clips in place; the mesh keeps its whole quads for a later
  // draw with another position or clip rectangle.
  gVertices.assign(m->vertices, m->vertices + m->vertexCount);
  return Draw(m->font, gVertices.data(), m->vertexCount / 4);
}

void FONT_freemesh(tFontMesh* m) {
  if (!m) {
    FONT_REPORT("FONT_freemesh - NULL mesh\n");
    return;
  }
  const tFontDriver* d = m->allocator;
  if (m->vertices) d->free(m->vertices);
  d->free(m);
}
