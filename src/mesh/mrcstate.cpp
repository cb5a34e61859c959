/*
 * Keeps the one global record of light, colour, texture and switch settings that the mesh drawing
 * reads. Most setters just store a value, but the light colour setter also derives the ambient,
 * full and range values from the factors in force at that moment, so the factors have to be set
 * first. Colour and alpha setters each keep the other's bits and can come in either order. The
 * colour conversions at the end do not touch the record.
 */
#include "mesh/mrcstate.h"

#include <algorithm>
#include <cmath>

#include "shell/mathkrv.h"
#include "track/sceneanim.h"

tMrcState gMrcState;

uint32_t Mrc_ResetState() {
  // Fields are copied one by one so that the rest survive: textures, part switches, material bits,
  // camera distance and the level-of-detail setting keep their values.
  const tMrcState fresh;
  tMrcState& s = gMrcState;
  s.drawMode = fresh.drawMode;
  std::copy_n(fresh.light, 3, s.light);
  std::copy_n(fresh.ambient, 3, s.ambient);
  std::copy_n(fresh.ambientF, 3, s.ambientF);
  std::copy_n(fresh.full, 3, s.full);
  std::copy_n(fresh.fullF, 3, s.fullF);
  std::copy_n(fresh.range, 3, s.range);
  std::copy_n(fresh.rangeF, 3, s.rangeF);
  s.lightColour = fresh.lightColour;
  s.lightRgb = fresh.lightRgb;
  s.ambientColour = fresh.ambientColour;
  s.ambientRgb = fresh.ambientRgb;
  s.alpha = fresh.alpha;
  s.alpha2 = fresh.alpha2;
  s.tint = fresh.tint;
  s.tint2 = fresh.tint2;
  s.lightVector = fresh.lightVector;
  s.lightMatrix = fresh.lightMatrix;
  std::copy_n(fresh.ambientFactor, 3, s.ambientFactor);
  std::copy_n(fresh.fullFactor, 3, s.fullFactor);
  s.mirror = fresh.mirror;
  return 0xFF000000u;
}

void Mrc_SetDrawMode(int32_t mode) { gMrcState.drawMode = mode; }

void Mrc_SetLightColour(uint32_t rgb) {
  tMrcState& s = gMrcState;
  s.light[0] = static_cast<int32_t>(rgb >> 16 & 0xFF);
  s.light[1] = static_cast<int32_t>(rgb >> 8 & 0xFF);
  s.light[2] = static_cast<int32_t>(rgb & 0xFF);
  for (int c = 0; c < 3; ++c) {
    const float channel = static_cast<float>(s.light[c]);
    const float a = std::nearbyint(channel * s.ambientFactor[c]);
    const float f = std::nearbyint(channel * s.fullFactor[c]);
    // With light 200, ambient factor 0.5 and full factor 2, ambient is 100, full is 400 cut to
    // 255, and range is 155.
    s.ambient[c] = std::clamp(static_cast<int32_t>(a), 0, 255);
    s.full[c] = std::clamp(static_cast<int32_t>(std::min(f, 1000.0f)), 0, 255);
    s.range[c] = s.full[c] - s.ambient[c];
    s.ambientF[c] = static_cast<float>(s.ambient[c]);
    s.fullF[c] = static_cast<float>(s.full[c]);
    s.rangeF[c] = static_cast<float>(s.range[c]);
  }
  s.lightRgb = static_cast<uint32_t>(s.light[0] << 16 | s.light[1] << 8 | s.light[2]);
  s.ambientRgb = static_cast<uint32_t>(s.ambient[0] << 16 | s.ambient[1] << 8 | s.ambient[2]);
  // The top byte holds the alpha from Mrc_SetAlpha and is carried over.
  s.lightColour = (s.lightColour & 0xFF000000u) | s.lightRgb;
  s.ambientColour = (s.ambientColour & 0xFF000000u) | s.ambientRgb;
}

void Mrc_SetLightFactors(float a1, float a2, float a3, float f1, float f2, float f3) {
  tMrcState& s = gMrcState;
  const float a[3] = {a1, a2, a3}, f[3] = {f1, f2, f3};
  // Ambient factors end up in 0..1 and full factors in 1..255, so ambient never exceeds full and
  // the range cannot go negative. The derived colours do not change until the next
  // Mrc_SetLightColour.
  for (int c = 0; c < 3; ++c) {
    // NaN lands on the low end rather than passing through the clamps.
    s.ambientFactor[c] = a[c] > 0.0f ? std::min(a[c], 1.0f) : 0.0f;
    s.fullFactor[c] = f[c] > 1.0f ? std::min(f[c], 255.0f) : 1.0f;
  }
}

void Mrc_SetAlpha(uint32_t alpha, uint32_t alpha2) {
  tMrcState& s = gMrcState;
  // Just the low eight bits of each argument survive the shift: 0x80 becomes 0x80000000.
  s.alpha = alpha << 24;
  s.alpha2 = alpha2 << 24;
  s.lightColour = s.alpha | (s.lightColour & 0xFFFFFFu);
  s.ambientColour = s.alpha | (s.ambientColour & 0xFFFFFFu);
}

void Mrc_SetTintColours(uint32_t tint, uint32_t tint2) {
  gMrcState.tint = tint;
  gMrcState.tint2 = tint2;
}

void Mrc_SetLightVector(const tVector3* vector) {
  // The length matters, as the vector goes into the dot products as given: with unit normals, a
  // vector of length 2 reaches full brightness at a cosine of 0.5.
  if (vector) gMrcState.lightVector = *vector;
}

void Mrc_SetLightMatrix(const tMatrix3* matrix) {
  if (matrix) gMrcState.lightMatrix = *matrix;
}

// Builds the environment-map rotation, yaw first and then pitch; the light vector used for shading
// is not touched and has to be set separately. Null changes nothing and just reads the matrix. The
// pointer leads into the global record, so later changes show through it.
const tMatrix3* Mrc_SetLightDirection(const tVector3* d) {
  if (d) {
    const float yaw = MATH_atan2(d->x, d->z) - 0.5f;
    const float pitch = MATH_atan2(MATH_sqrt(d->x * d->x + d->z * d->z), d->y) - 0.25f;
    tMatrix3 ry, rx;
    MATRIX_roty(&ry, yaw);
    MATRIX_rotx(&rx, pitch);
    MATRIX_mult(&ry, &rx, &gMrcState.lightMatrix);
  }
  return &gMrcState.lightMatrix;
}

int32_t Mrc_SetMirror(int32_t flag) {
  gMrcState.mirror = flag != 0 ? 1 : 0;
  // Scene animation gets the same 0 or 1, which keeps it in step with the winding test.
  SceneAnim_SetMirror(gMrcState.mirror);
  return gMrcState.mirror;
}

void Mrc_SetEffectTexture1(void* texture) { gMrcState.effectTexture1 = texture; }
void Mrc_SetEffectTexture2(void* texture) { gMrcState.effectTexture2 = texture; }
void Mrc_SetSpecialPart(void* texture) { gMrcState.specialTexture = texture; }
void Mrc_SetSpecialPartFlag(int32_t flag) { gMrcState.specialEnable = flag; }
int32_t Mrc_SetOptionPartFlag(int32_t flag) { return gMrcState.optionEnable = flag; }
void Mrc_SetMaterialValue(uint32_t bits) { gMrcState.materialBits = bits; }
// The queueing step compares with exactly 1, so any other value hides broken triangles.
void Mrc_SetShowBroken(int32_t flag) { gMrcState.showBroken = flag; }
void Mrc_SetCameraDistance(float distance) { gMrcState.cameraDistance = distance; }
void Mrc_SetLodEnable(int32_t flag) { gMrcState.lodEnable = flag != 0 ? 1 : 0; }
void Mrc_SetEnvMapEnable(int32_t flag) { gMrcState.envMapEnable = flag; }
int32_t Mrc_SetHardwareFlag() { return gMrcState.hardware = 1; }
void Mrc_SetDrawContext(void* a, void* b) {
  gMrcState.drawContext[0] = a;
  gMrcState.drawContext[1] = b;
}
void Mrc_PreDrawHook() {}
void Mrc_PostDrawHook() {}
void Mrc_SetTextureAllocator(void* callback) { gMrcState.textureAllocator = callback; }

// --- HSV ---
// The records' channels through the game's packed conversions; channels are clamped to 0..255
// on the way in, alpha is copied as it stands.

namespace {
// Clamping before the shift keeps a channel out of its neighbour: 300 at shift 8 gives 0xFF00, not
// 0x12C00.
uint32_t Byte(int32_t v, int shift) { return static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift; }
int32_t At(uint32_t word, int shift) { return static_cast<int32_t>(word >> shift & 0xFF); }
}  // namespace

void Mrc_ColourToHsv(const tMrcRgba* c, tMrcHsva* out) {
  const uint32_t hsv = MathKrv_RgbToHsv(Byte(c->r, 16) | Byte(c->g, 8) | Byte(c->b, 0));
  *out = {At(hsv, 16), At(hsv, 8), At(hsv, 0), c->a};
}

// Hue is clamped like the other channels and does not wrap: 260 becomes 255, not 4.
void Mrc_HsvToColour(const tMrcHsva* hsv, tMrcRgba* out) {
  const uint32_t rgb = MathKrv_HsvToRgb(Byte(hsv->h, 16) | Byte(hsv->s, 8) | Byte(hsv->v, 0));
  *out = {At(rgb, 16), At(rgb, 8), At(rgb, 0), hsv->a};
}
