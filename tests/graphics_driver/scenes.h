// Scenes drawn through whichever driver is loaded: the software driver's reference scene, and
// scenes that reach every texture format and palette kind, the texture and blend modes, the
// alpha test, flat shading, the clip rectangle, the mesh entries with both vertex layouts and
// index widths, lines, points, a lock and written rectangles. Each draws on the hidden page and
// shows it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/set3d.h"
#include "graphics_driver/softgfx.h"

namespace scenes {

using softgfx::V;

// Textured, Gouraud, blended, fogged and depth-tested triangles, a line and a point, on the
// hidden page, then shown.
inline void DrawReferenceScene(void* tex) {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF102040u));
  PELTRO_clearwindow();
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_setstate(kStateDepthWrite, 1);
  // Gouraud triangle, near.
  tDriverVertex a = V(100, 80, 0.2f, 0xFFFF0000), b = V(500, 120, 0.2f, 0xFF00FF00), c = V(200, 500, 0.2f, 0xFF0000FF);
  PELTRO_drawtri(&a, &b, &c);
  // Textured, modulated quad behind it: hidden where the triangle covers it.
  PELTRO_settexture(tex);
  tDriverVertex q0 = V(300, 100, 0.5f, 0xFFFFFFFF, 0, 0), q1 = V(700, 100, 0.5f, 0xFFFFFF80, 2, 0),
                q2 = V(700, 400, 0.5f, 0xFF80FFFF, 2, 2), q3 = V(300, 400, 0.5f, 0xFFFFFFFF, 0, 2);
  PELTRO_drawquad(&q0, &q1, &q2, &q3);
  PELTRO_settexture(nullptr);
  // Alpha-blended triangle in front of both.
  PELTRO_setstate(kStateBlend, 0);
  tDriverVertex d = V(250, 250, 0.1f, 0x80FFFF00), e = V(650, 300, 0.1f, 0x80FFFF00), f = V(400, 560, 0.1f, 0x2000FFFF);
  PELTRO_drawtri(&d, &e, &f);
  PELTRO_setstate(kStateBlend, 0);
  // Fogged strip fading into the grey fog with depth.
  PELTRO_setstate(kStateFog, 1);
  PELTRO_setstate(kStateFogDistance, 100);
  PELTRO_setstate(kStateFogColour, static_cast<intptr_t>(0xFF808080u));
  tDriverVertex g0 = V(20, 580, 0.0f, 0xFFFF8000), g1 = V(780, 580, 0.99f, 0xFFFF8000), g2 = V(780, 540, 0.99f, 0xFFFF8000),
                g3 = V(20, 540, 0.0f, 0xFFFF8000);
  PELTRO_drawquad(&g0, &g1, &g2, &g3);
  PELTRO_setstate(kStateFog, 0);
  // A line and a point.
  tDriverVertex l0 = V(10, 10, 0, 0xFFFFFFFF), l1 = V(790, 60, 0, 0xFF000000);
  PELTRO_drawline(&l0, &l1);
  PELTRO_window(0);
  PELTRO_pageflip();
}

// A 4 x 4 checker texture in 565.
inline void* CheckerTexture() {
  void* tex = PELTRO_talloc(4, 4, kTexRgb565, 0, 0);
  uint16_t texels[16];
  for (int i = 0; i < 16; ++i) texels[i] = ((i + i / 4) & 1) ? 0xFFFF : 0xF800;
  PELTRO_tupdate(tex, texels, nullptr);
  return tex;
}

// An 8 x 8 picture of a texture format (palette kind for indexed ones): texel bytes that vary
// in every channel, with clear, half and full alpha among them.
inline void* PatternTexture(int32_t format, int32_t paletteKind) {
  void* tex = PELTRO_talloc(8, 8, format, paletteKind, 0);
  if (!tex) return nullptr;
  static const int kBytes[] = {0, 0, 1, 2, 2, 3, 4, 2};
  std::vector<uint8_t> pixels(64 * kBytes[format]);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + (i / 8) * 11 + 5);
  if (format == kTexArgb8888)
    for (size_t i = 0; i < 64; ++i) pixels[i * 4 + 3] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 0x80 : 0xFF);
  std::vector<uint8_t> palette(256 * 4);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 53 + 7);
  PELTRO_tupdate(tex, pixels.data(), palette.data());
  return tex;
}

// A grid of textured quads: every format and palette kind, each under a different mix of
// texture mode, clamping, alpha test, blending and shading, over a Gouraud background.
inline void DrawFormatsScene() {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF204060u));
  PELTRO_clearwindow();
  tDriverVertex b0 = V(0, 0, 0.9f, 0xFF00FF80), b1 = V(800, 0, 0.9f, 0xFF8000FF), b2 = V(800, 600, 0.9f, 0xFFFF8000),
                b3 = V(0, 600, 0.9f, 0xFF0080FF);
  PELTRO_drawquad(&b0, &b1, &b2, &b3);
  struct Kind {
    int32_t format, palette;
  };
  const Kind kinds[] = {{kTexIndex8, kPalRgb555},   {kTexIndex8, kPalRgb565},   {kTexIndex8, kPalRgb888},
                        {kTexIndex8, kPalArgb8888}, {kTexIndex8, kPalArgb4444}, {kTexIndex8, kPalArgb1555},
                        {kTexArgb1555, 0},          {kTexRgb565, 0},            {kTexRgb888, 0},
                        {kTexArgb8888, 0},          {kTexArgb4444, 0}};
  int cell = 0;
  for (const Kind& k : kinds) {
    void* tex = PatternTexture(k.format, k.palette);
    for (int variant = 0; variant < 4; ++variant, ++cell) {
      const float x = 10.0f + static_cast<float>(cell % 8) * 98.0f, y = 10.0f + static_cast<float>(cell / 8) * 98.0f;
      PELTRO_settexture(tex);
      PELTRO_setstate(kStateModulate, (cell + variant) % 3);
      PELTRO_setstate(kStateTextureClamp, variant & 1);
      PELTRO_setstate(kStateAlphaTest, (variant >> 1) & 1);
      PELTRO_setstate(kStateBlend, (cell / 3 + variant) % 4);
      PELTRO_setstate(kStateShading, cell % 5 == 0);
      const float span = variant == 3 ? 2.5f : 1.0f;
      tDriverVertex q0 = V(x, y, 0.5f, 0xC0FFFFFF, -0.25f, -0.25f), q1 = V(x + 90, y + 3, 0.5f, 0x80FF8040, span, 0),
                    q2 = V(x + 87, y + 90, 0.5f, 0xFF4080FF, span, span), q3 = V(x + 2, y + 88, 0.5f, 0x40FFFFFF, 0, span);
      PELTRO_drawquad(&q0, &q1, &q2, &q3);
    }
  }
  PELTRO_settexture(nullptr);
  PELTRO_setstate(kStateModulate, 1);
  PELTRO_setstate(kStateTextureClamp, 0);
  PELTRO_setstate(kStateAlphaTest, 0);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_setstate(kStateShading, 0);
  PELTRO_window(0);
  PELTRO_pageflip();
}

// The mesh entries with 40-byte vertices and 32-bit indices inside a clip rectangle, lines and
// points, a lock whose holder writes pixels, and a written rectangle.
inline void DrawMeshScene(void* tex) {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF000000u));
  PELTRO_clearwindow();
  PELTRO_setstate(kStateDepthMode, 1);
  PELTRO_clip(30, 7, 770, 593);
  PELTRO_setstate(71, 1);
  PELTRO_setstate(kStateIndexWidth, 4);
  std::vector<tDriverVertex2> mesh;
  for (int i = 0; i < 64; ++i) {
    const float x = static_cast<float>(i % 8) * 99.3f + 3.7f, y = static_cast<float>(i / 8) * 74.1f + 2.2f;
    tDriverVertex2 v{V(x, y, 0.1f * static_cast<float>(i % 7), 0x40FF8040u + static_cast<uint32_t>(i) * 0x10203u,
                       0.1f * static_cast<float>(i), 0.05f * static_cast<float>(i)),
                     0, 0};
    mesh.push_back(v);
  }
  const uint32_t tri[] = {0, 9, 1, 2, 11, 18, 20, 21, 29};
  const uint32_t quads[] = {3, 4, 13, 12, 33, 35, 52, 49};
  const uint32_t strip[] = {40, 48, 41, 49, 42, 50, 43};
  const uint32_t fan[] = {30, 22, 23, 31, 39, 38, 37};
  const uint32_t lines[] = {0, 63, 7, 56, 5, 61};
  const uint32_t points[] = {1, 10, 19, 28, 37, 46, 55};
  PELTRO_settexture(tex);
  PELTRO_drawtrimesh(3, mesh.data(), tri);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_drawquadmesh(2, mesh.data(), quads);
  PELTRO_settexture(nullptr);
  PELTRO_setstate(kStateBlend, 1);
  PELTRO_drawtristrip(5, mesh.data(), strip);
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_drawtrifan(5, mesh.data(), fan);
  PELTRO_setstate(kStateDepthMode, 0);
  PELTRO_drawlinemesh(3, mesh.data(), lines);
  PELTRO_drawlinestrip(3, mesh.data(), lines);
  PELTRO_drawpointmesh(7, mesh.data(), points);
  PELTRO_setstate(71, 0);
  PELTRO_setstate(kStateIndexWidth, 2);
  if (tDriverLock* lock = PELTRO_lockwindow()) {
    for (int x = 100; x < 200; ++x) static_cast<uint32_t*>(lock->pixels)[300 * 800 + x] = 0xFFFFFF00u;
    tDriverVertex a = V(120, 290, 0, 0xFF00FFFF), b = V(180, 290, 0, 0xFF00FFFF), c = V(150, 320, 0, 0xFF00FFFF);
    PELTRO_drawtri(&a, &b, &c);  // drawn while locked: over the holder's row
    PELTRO_unlockwindow(lock);
  }
  std::vector<uint32_t> block(40 * 30);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010305u);
  PELTRO_writerect(700, 500, 40, 30, block.data(), 40 * 4);
  PELTRO_clip(0, 0, 800, 600);
  PELTRO_window(0);
  PELTRO_pageflip();
}

// The blend state's modes, one case a square: the page colour drawn opaque, then the source over
// it in the case's mode. The wanted pixels are worked out from the modes' definitions: 0 normal
// (source x alpha + page x (1 - alpha)), 1 additive (page + source x alpha), 2 attenuating (page x
// (1 - source x alpha)), 3 modulating (page x source), each channel rounded to the nearest level.
struct BlendCase {
  int32_t mode;
  uint32_t source, want;  // want: red, green and blue over the page 0x804020
  int32_t combine = 0;    // state 40 while the source is drawn
};
constexpr uint32_t kBlendPage = 0xFF804020u;
inline constexpr BlendCase kBlendCases[] = {
    {0, 0xFFFFFFFFu, 0xFFFFFF},  // opaque: replaces
    {0, 0x80FF0000u, 0xC02010},  // half over the page
    {0, 0x00FFFFFFu, 0x804020},  // clear: the page stays
    {1, 0x80FFFFFFu, 0xFFC0A0},  // adds 128, red saturated
    {1, 0xFF202020u, 0xA06040},
    {1, 0x00FFFFFFu, 0x804020},  // clear adds nothing
    {2, 0xFFFFFFFFu, 0x000000},  // white at full alpha: black
    {2, 0x80FFFFFFu, 0x402010},  // white at half alpha: halved
    {2, 0xFF808080u, 0x402010},  // grey at full alpha: halved
    {2, 0xFF000000u, 0x804020},  // black darkens nothing
    {2, 0xFFFF0000u, 0x004020},  // red takes only the red
    {3, 0xFF808080u, 0x402010},
    {3, 0x00FFFFFFu, 0x804020},  // the alpha plays no part
    // State 40 at 1 draws the additive mode as the normal one: a shadow, black at half alpha,
    // halves the page; at 3 (the scene's) and at 0 the additive mode adds as before.
    {1, 0x80000000u, 0x402010, 1},
    {1, 0xFF000000u, 0x000000, 1},
    {1, 0x80FF0000u, 0xC02010, 1},
    {1, 0x80FFFFFFu, 0xFFC0A0, 3},
    {2, 0x80FFFFFFu, 0x402010, 1},  // the other modes stay as they are
    {3, 0xFF808080u, 0x402010, 1},
};
constexpr int kBlendCell = 40;
constexpr size_t kBlendCasesPerRow = 15;

inline int BlendCaseX(size_t i) { return 20 + static_cast<int>(i % kBlendCasesPerRow) * (kBlendCell + 10); }
inline int BlendCaseY(size_t i) { return 20 + static_cast<int>(i / kBlendCasesPerRow) * (kBlendCell + 10); }

inline void DrawBlendScene() {
  PELTRO_window(2);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF000000u));
  PELTRO_clearwindow();
  PELTRO_setstate(kStateDepthMode, 0);
  PELTRO_settexture(nullptr);
  auto square = [](size_t i, uint32_t colour) {
    const float x = static_cast<float>(BlendCaseX(i)) - 0.5f, y = static_cast<float>(BlendCaseY(i)) - 0.5f,
                e = kBlendCell;
    tDriverVertex a = V(x, y, 0, colour), b = V(x + e, y, 0, colour), c = V(x + e, y + e, 0, colour),
                  d = V(x, y + e, 0, colour);
    PELTRO_drawquad(&a, &b, &c, &d);
  };
  for (size_t i = 0; i < std::size(kBlendCases); ++i) {
    PELTRO_setstate(kStateBlend, 0);
    square(i, kBlendPage);
    PELTRO_setstate(kStateCombine, kBlendCases[i].combine);
    PELTRO_setstate(kStateBlend, kBlendCases[i].mode);
    square(i, kBlendCases[i].source);
    PELTRO_setstate(kStateCombine, 0);
  }
  PELTRO_setstate(kStateBlend, 0);
  PELTRO_window(0);
  PELTRO_pageflip();
}

// The cases whose square's middle pixel (red, green, blue) is off the wanted one by more than
// `tolerance` levels a channel, one line each.
inline std::vector<std::string> BlendCaseFaults(const std::vector<uint32_t>& page, int tolerance) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < std::size(kBlendCases); ++i) {
    const BlendCase& k = kBlendCases[i];
    const size_t at = static_cast<size_t>(BlendCaseY(i) + kBlendCell / 2) * 800 + BlendCaseX(i) + kBlendCell / 2;
    const uint32_t got = at < page.size() ? page[at] & 0xFFFFFFu : 0xFFFFFFFFu;
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
      most = std::max(most, std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((k.want >> shift) & 0xFF)));
    if (most > tolerance) {
      char line[96];
      std::snprintf(line, sizeof line, "mode %d (state 40 %d), source %08X: %06X, wanted %06X", k.mode, k.combine,
                    k.source, got, k.want);
      faults.emplace_back(line);
    }
  }
  return faults;
}

}  // namespace scenes
