// What our display drivers do alike by the driver contract: the video modes and texture formats
// they announce, the states they start from, the vertex and index arrays of the mesh entries and
// the clipping of the rectangle entries. Header only, so that each driver library stands alone.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "graphics/peltro.h"

namespace drivers {

constexpr int32_t kStateVertexFormat = 71;  // 0: 32-byte vertices, 1: 40-byte vertices

// Mode n is entry n - 1; every driver of ours numbers these the same.
inline constexpr tVideoModeEntry kModes[] = {
    {640, 480, 16, 0, 1, 3, 3, {}},  {640, 480, 32, 0, 1, 3, 3, {}},  {800, 600, 16, 0, 1, 3, 3, {}},
    {800, 600, 32, 0, 1, 3, 3, {}},  {1024, 768, 16, 0, 1, 3, 3, {}}, {1024, 768, 32, 0, 1, 3, 3, {}},
    {1280, 1024, 32, 0, 1, 3, 3, {}},
};
inline constexpr int kModeCount = sizeof kModes / sizeof kModes[0];

// Texture formats drawn: 8-bit indexed, 1555, 565, 888, 8888 and 4444; every palette kind.
inline constexpr int32_t kFormats[] = {0, 0, 1, 1, 1, 1, 1, 1};
inline constexpr int32_t kPalettes[] = {0, 1, 1, 1, 1, 1, 1};
inline constexpr int32_t kMaxTextureSide = 2048;

// The information record's fields that do not depend on the driver.
inline void FillInfo(tDriverInfo* info, const char* description) {
  *info = tDriverInfo{};
  info->version = kDriverInterfaceProbe;
  info->caps = kDriverCapModeWithoutDepth | kDriverCapWindowed | kDriverCapManaged;
  info->minTextureWidth = 1;
  info->maxTextureWidth = kMaxTextureSide;
  info->minTextureHeight = 1;
  info->maxTextureHeight = kMaxTextureSide;
  info->maxTextureFormat = kTexArgb4444;
  info->textureFormats = kFormats;
  info->maxPaletteKind = kPalArgb1555;
  info->paletteKinds = kPalettes;
  info->modeCount = kModeCount;
  info->modes = kModes;
  info->renderLevel = 8;
  std::snprintf(info->description, sizeof info->description, "%s", description);
}

// True when talloc may make a texture of this size, format and palette kind.
inline bool TextureAllowed(int32_t width, int32_t height, int32_t format, int32_t paletteKind) {
  if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide) return false;
  if (format < 0 || format > kTexArgb4444 || !kFormats[format]) return false;
  return format != kTexIndex8 || (paletteKind >= 1 && paletteKind <= kPalArgb1555);
}

// The states a driver starts from.
inline void DefaultStates(intptr_t (&states)[128]) {
  std::fill(std::begin(states), std::end(states), 0);
  states[kStateModulate] = 1;
  states[kStateDepthWrite] = 1;
  states[kStateClearColour] = static_cast<intptr_t>(0xFF000000u);
  states[kStateIndexWidth] = 2;
  states[16] = 1;
}

// The blend mode a primitive draws with: state 56's (0 normal, by the source's alpha; 1 additive;
// 2 attenuating; 3 modulating; any other value normal), except that state 40 at 1 turns the
// additive mode into the normal one. The scene keeps state 40 at 3 and the figures' shadows set 1
// round their triangles: black with the shadow's alpha and marked additive, they must darken the
// road by that alpha, and adding black would leave it as it was. Any value of state 40 but 1
// leaves the modes as state 56 names them.
inline int32_t DrawnBlendMode(const intptr_t (&states)[128]) {
  const intptr_t blend = states[kStateBlend];
  if (blend < 0 || blend > 3) return 0;
  if (blend == 1 && states[kStateCombine] == 1) return 0;
  return static_cast<int32_t>(blend);
}

// Vertex `index` of a mesh entry's array, in the layout state 71 names.
inline const tDriverVertex& VertexAt(const intptr_t (&states)[128], const void* vertices, uint32_t index) {
  const size_t size = states[kStateVertexFormat] == 1 ? 40 : 32;
  return *reinterpret_cast<const tDriverVertex*>(static_cast<const uint8_t*>(vertices) + index * size);
}

// Entry i of a mesh entry's index array, as wide as state 70 says.
inline uint32_t IndexAt(const intptr_t (&states)[128], const void* indices, int32_t i) {
  if (states[kStateIndexWidth] == 4) return static_cast<const uint32_t*>(indices)[i];
  return static_cast<const uint16_t*>(indices)[i];
}

// A rectangle entry's request cut to the page: the page's part of it, the caller's row stride
// (0 asks for rows packed) and where the part's first pixel lies in the caller's buffer.
struct RectPart {
  int32_t x = 0, y = 0, w = 0, h = 0, stride = 0;
  size_t offset = 0;
};

// False when nothing of the rectangle lies on the page.
inline bool CutRect(int32_t pageWidth, int32_t pageHeight, int32_t bytesPerPixel, int32_t x, int32_t y, int32_t w,
                    int32_t h, int32_t stride, RectPart* part) {
  part->stride = stride ? stride : w * bytesPerPixel;
  const int32_t skipX = x < 0 ? -x : 0, skipY = y < 0 ? -y : 0;
  part->x = std::max(x, 0);
  part->y = std::max(y, 0);
  part->w = std::min(x + w, pageWidth) - part->x;
  part->h = std::min(y + h, pageHeight) - part->y;
  part->offset = static_cast<size_t>(skipY) * part->stride + static_cast<size_t>(skipX) * bytesPerPixel;
  return part->w > 0 && part->h > 0;
}

// The clip rectangle the clip entry sets: inside the page, right and bottom never before left and top.
inline void ClampClip(int32_t (&clip)[4], int32_t pageWidth, int32_t pageHeight, int32_t left, int32_t top,
                      int32_t right, int32_t bottom) {
  clip[0] = std::clamp(left, 0, pageWidth);
  clip[1] = std::clamp(top, 0, pageHeight);
  clip[2] = std::clamp(right, clip[0], pageWidth);
  clip[3] = std::clamp(bottom, clip[1], pageHeight);
}

// The formats a render target may have: the pages' own two.
inline bool TargetFormatAllowed(int32_t format) { return format == kTexArgb8888 || format == kTexRgb565; }

// The device's right-handed off-centre orthographic projection (rows, row vector on the left).
inline void OrthoOffCenterRH(float out[16], float l, float r, float b, float t, float zn, float zf) {
  std::fill(out, out + 16, 0.0f);
  out[0] = 2.0f / (r - l);
  out[5] = 2.0f / (t - b);
  out[10] = 1.0f / (zn - zf);
  out[12] = (l + r) / (l - r);
  out[13] = (t + b) / (b - t);
  out[14] = zn / (zn - zf);
  out[15] = 1.0f;
}

}  // namespace drivers
