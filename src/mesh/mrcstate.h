// How the next meshes are shaded: the draw mode, the light (colour, vector, matrix, factors), the
// material alpha words, two tint colours, the effect and special textures, the enables of special
// and optional geometry, the mirror and show-broken flags, the camera distance and the
// level-of-detail switches. Whoever draws a car or an object sets them first; the software path
// and every mesh-draw routine read them. Main thread only.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tMrcState {
  int32_t drawMode = 0;  // 0 flat, 1 lit, 2 and 3 also pick the lit batch kinds
  int32_t light[3] = {127, 127, 127};  // R, G, B, 0..255
  int32_t ambient[3] = {0, 0, 0};
  float ambientF[3] = {0, 0, 0};
  int32_t full[3] = {255, 255, 255};
  float fullF[3] = {255, 255, 255};
  int32_t range[3] = {255, 255, 255};  // full - ambient
  float rangeF[3] = {255, 255, 255};
  uint32_t lightColour = 0xFF7F7F7Fu;
  uint32_t lightRgb = 0x007F7F7Fu;
  uint32_t ambientColour = 0xFF000000u;
  uint32_t ambientRgb = 0;
  uint32_t alpha = 0xFF000000u;   // material alpha << 24
  uint32_t alpha2 = 0x3F000000u;  // second-layer alpha << 24
  uint32_t tint = 0x7F7F7F7Fu;
  uint32_t tint2 = 0xFFFFFFFFu;
  tVector3 lightVector = {0, -1, 0};
  tMatrix3 lightMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  float ambientFactor[3] = {0.25f, 0.25f, 0.33f};  // 0..1
  float fullFactor[3] = {2.0f, 2.0f, 2.0f};        // 1..255
  int32_t mirror = 0;
  // Kept across Mrc_ResetState:
  void* effectTexture1 = nullptr;  // the damage texture ("shat")
  void* effectTexture2 = nullptr;  // the second effect texture ("g128")
  void* specialTexture = nullptr;
  int32_t specialEnable = 1;
  int32_t optionEnable = 1;
  uint32_t materialBits = 0;  // the car's damage group mask
  int32_t showBroken = 0;
  float cameraDistance = 1.0f;
  int32_t lodEnable = 0;
  int32_t envMapEnable = 0;
  int32_t hardware = 0;
  void* drawContext[2] = {nullptr, nullptr};
  void* textureAllocator = nullptr;
};
extern tMrcState gMrcState;

uint32_t Mrc_ResetState();  // 0xFF000000
void Mrc_SetDrawMode(int32_t mode);
void Mrc_SetLightColour(uint32_t rgb);
void Mrc_SetLightFactors(float a1, float a2, float a3, float f1, float f2, float f3);
void Mrc_SetAlpha(uint32_t alpha, uint32_t alpha2);
void Mrc_SetTintColours(uint32_t tint, uint32_t tint2);
void Mrc_SetLightVector(const tVector3* vector);
void Mrc_SetLightMatrix(const tMatrix3* matrix);
const tMatrix3* Mrc_SetLightDirection(const tVector3* direction);
// Also sets the track animations' mirror and answers what that answers.
int32_t Mrc_SetMirror(int32_t flag);
void Mrc_SetEffectTexture1(void* texture);
void Mrc_SetEffectTexture2(void* texture);
void Mrc_SetSpecialPart(void* texture);
void Mrc_SetSpecialPartFlag(int32_t flag);
int32_t Mrc_SetOptionPartFlag(int32_t flag);
void Mrc_SetMaterialValue(uint32_t bits);
void Mrc_SetShowBroken(int32_t flag);
void Mrc_SetCameraDistance(float distance);
void Mrc_SetLodEnable(int32_t flag);
void Mrc_SetEnvMapEnable(int32_t flag);
// Calls the callers make that change nothing drawn.
int32_t Mrc_SetHardwareFlag();
void Mrc_SetDrawContext(void* a, void* b);
void Mrc_PreDrawHook();
void Mrc_PostDrawHook();
void Mrc_SetTextureAllocator(void* callback);

// Colours as (red, green, blue, alpha) and HSV as (hue, saturation, value, alpha), 0..255 each,
// hue one turn; the callers derive tints from paint colours with them.
struct tMrcRgba {
  int32_t r, g, b, a;
};
struct tMrcHsva {
  int32_t h, s, v, a;
};
void Mrc_ColourToHsv(const tMrcRgba* colour, tMrcHsva* out);
void Mrc_HsvToColour(const tMrcHsva* hsv, tMrcRgba* out);
