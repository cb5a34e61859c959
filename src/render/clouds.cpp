// The two cloud layers: a 26 x 26 dome over the camera per layer, shaded once per track by a
// smoothed random brightness field (or the layer's variance map) that also lowers or raises the
// dome, scrolled by the wind, shifted with the camera for parallax and lit by lightning.
#include <algorithm>
#include <cmath>

#include "platform/transform.h"
#include "render/litning.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/view.h"
#include "shell/gmesetup.h"

namespace {

// With 26 points a side the grid runs from -3000 to 2625 on both axes before the dome angle turns
// it, since 25 steps of 225 are 5625.
constexpr float kGridStart = -3000.0f, kGridStep = 225.0f;
constexpr float kCellScale = 0.0044444446f;  // 1 / 225
constexpr int kSmoothPasses = 20;
constexpr int kDrawnStrips = 24;

// The contrast curve: the brightness pushed away from the middle grey.
float Contrast(float b) {
  // Middle grey 128 gives f = 0 and comes out as 127.5, while 160 gives f = 0.25, root 0.5, and
  // comes out as 191.25. The sign is taken off before the root and put back after it, because the
  // root of a negative f is not a number.
  const float f = (b - 128.0f) * 0.0078125f;
  const float sgn = f >= 0.0f ? 1.0f : -1.0f;
  return (sgn * std::sqrt(sgn * f) + 1.0f) * 0.5f * 255.0f;
}

// How strongly a cell of brightness b pulls its neighbours: the square of its distance from middle
// grey, on a 0 to 1 scale.
float Pull(float b) {
  const float d = (std::fabs(b) - 128.0f) * 0.0078125f;
  return d * d;
}

// One smoothing pass, in place: a cell moves towards neighbours that stand far from middle grey.
// `pull` holds Pull of every cell and follows the cells as they change.
void Smooth(float* b, float* pull, float high) {
  // The pass writes into the array it reads, so later cells see the new values of earlier ones.
  // Changing the loop order changes the clouds.
  for (int z = 0; z < kCloudSide; ++z)
    for (int x = 0; x < kCloudSide; ++x) {
      const int k = z + kCloudSide * x;
      const float c = b[k];
      // The 5 x 5 window is cut off at the grid's edge, and the divisor below follows it: 24
      // neighbours inside the grid, 8 in a corner.
      const int z0 = std::max(z - 2, 0), z1 = std::min(z + 2, kCloudSide - 1);
      const int x0 = std::max(x - 2, 0), x1 = std::min(x + 2, kCloudSide - 1);
      float sum = 0.0f;
      for (int nz = z0; nz <= z1; ++nz)
        for (int nx = x0; nx <= x1; ++nx) {
          const int n = nz + kCloudSide * nx;
          if (n == k) continue;
          const float w = std::abs(nx - x) <= 1 && std::abs(nz - z) <= 1 ? 1.0f : 0.5f;
          sum += w * pull[n] * (b[n] - c);
        }
      const float mean = sum / static_cast<float>((z1 - z0 + 1) * (x1 - x0 + 1) - 1);
      if (mean != 0.0f) {
        // The cell moves half of the mean pull and is then held between 0 and `high`. A cell whose
        // mean is exactly zero skips this, the limit included.
        b[k] = std::clamp(c + 0.5f * mean, 0.0f, high);
        pull[k] = Pull(b[k]);
      }
    }
}

uint8_t NearestByte(float v) { return static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(v))); }

void ScrollAxis(float* offset, float step) {
  *offset += step;
  if (*offset > 1.0f) *offset = 0.0f;  // a falling offset is never wrapped
}

}  // namespace

// Run this before the layer is built, ticked or drawn: the build reads the limited variance and
// the texture scales, the tick reads the wind steps and the drawing reads the inverse height.
void Hrz_PrepareCloudLayer(tCloudLayer* layer) {
  if (layer->cloudVisualHeight != 0) layer->inverseVisualHeight = 1.0f / static_cast<float>(layer->cloudVisualHeight);
  // Keeps the random subtraction in the build from going below zero. With brightness 200 a
  // variance of 300 becomes 200, the remainder is at most 199, and the darkest point is 1.
  if (layer->cloudVariance > layer->cloudBright) layer->cloudVariance = layer->cloudBright;
  if (layer->cloudUscale == 0.0f) layer->cloudUscale = 1.0f;
  if (layer->cloudVscale == 0.0f) layer->cloudVscale = 1.0f;
  // Degrees become turns here: a windDir of 90 gives 0.25, a quarter turn.
  const float angle = static_cast<float>(layer->windDir) * 0.0027777778f;
  const float speed = static_cast<float>(layer->windSpeed) * 0.00003f;
  layer->windStepU = MATH_cos(angle) * speed;
  layer->windStepV = MATH_sin(angle) * speed;
}

void Hrz_BuildCloudLayer(tCloudLayer* layer) {
  if (layer->cloudType == 0) return;
  // Each strip zigzags between two neighbouring grid columns, so strip 0 starts 0, 26, 1, 27. This
  // relies on the point order z + kCloudSide * x used for all the layer's arrays.
  for (int r = 0; r < kCloudStrips; ++r)
    for (int i = 0; i < kCloudStrips; ++i) {
      layer->strips[r][2 * i] = static_cast<uint32_t>(kCloudSide * r + i);
      layer->strips[r][2 * i + 1] = static_cast<uint32_t>(kCloudSide * (r + 1) + i);
    }
  const float ca = MATH_cos(layer->cloudDomeAngle), sa = MATH_sin(layer->cloudDomeAngle);
  float bright[kCloudPoints];
  for (int z = 0; z < kCloudSide; ++z)
    for (int x = 0; x < kCloudSide; ++x) {
      const int k = z + kCloudSide * x;
      const float x0 = kGridStart + kGridStep * static_cast<float>(x), z0 = kGridStart + kGridStep * static_cast<float>(z);
      tVector3& p = layer->positions[k];
      // Only the position is turned by the dome angle; the texture coordinates below stay on the
      // unturned grid. Drawing and glow therefore turn world offsets back the other way.
      p.x = ca * x0 + sa * z0;
      p.z = ca * z0 - sa * x0;
      layer->texCoords[k].u = static_cast<float>(x) * layer->cloudUscale * 0.5f;
      layer->texCoords[k].v = static_cast<float>(z) * layer->cloudVscale * 0.5f;
      int64_t b = layer->cloudBright;
      if (layer->cloudVariance != 0) b -= MATH_rand() % static_cast<uint32_t>(layer->cloudVariance);
      bright[k] = static_cast<float>(b);
      // The height is a quarter cosine wave: the full cloudHeight above the offset at the centre,
      // none at radius 3000, and below the offset further out. Hrz_CloudDomeHeight uses the same
      // curve and must change with it.
      p.y = layer->cloudYOffset +
            layer->cloudHeight * MATH_cos(std::sqrt(p.x * p.x + p.z * p.z) * 0.25f * 0.00033333333f);
    }
  float pull[kCloudPoints];
  for (int k = 0; k < kCloudPoints; ++k) {
    bright[k] = Contrast(bright[k]);
    pull[k] = Pull(bright[k]);
  }
  for (int pass = 0; pass < kSmoothPasses; ++pass) Smooth(bright, pull, static_cast<float>(layer->cloudBright));
  for (int k = 0; k < kCloudPoints; ++k) {
    float b = bright[k];
    // A variance map replaces the smoothed field for both colour and height. The height then uses
    // the mean of the map's four bytes.
    const uint32_t map = layer->variance[k];
    if (layer->varianceMapPresent)
      b = static_cast<float>(std::min<uint32_t>(
          ((map & 0xFF) + (map >> 8 & 0xFF) + (map >> 16 & 0xFF) + (map >> 24)) >> 2, 255));
    const uint32_t c = NearestByte(b);
    layer->texCoords[k].colour = layer->varianceMapPresent ? map : c * 0x01010101u;
    // A cell of brightness 255 with height 400 and nimbus 0.5 moves by 100, down normally and up
    // when inverted. A rebuild sets y afresh first, so the shifts do not add up.
    const float shift = layer->cloudHeight * layer->cloudNimbus * (b * 0.003921569f) * 0.5f;
    layer->positions[k].y -= layer->cloudInvertNimbus ? -shift : shift;
  }
}

void Hrz_CloudDomeHeight(tVector3* point) {
  const tCloudLayer& c = gTrackEnv.clouds;
  const float d = std::sqrt(point->x * point->x + point->z * point->z);
  point->y = c.cloudYOffset + c.cloudHeight * MATH_cos(d / 12000.0f);
}

// Works on the projected colours, which Hrz_DrawCloudLayer copies afresh from the built ones in
// each drawing, so a glow leaves nothing behind when it ends.
void Hrz_LightCloudLayer(tCloudLayer* layer) {
  if (layer->cloudNoIllum) return;
  for (int dx = -2; dx <= 2; ++dx)
    for (int dz = -2; dz <= 2; ++dz) {
      const int x = layer->glowColumn + dx, z = layer->glowRow + dz;
      if (x < 0 || z < 0 || x >= kCloudSide || z >= kCloudSide) continue;
      // Rounding leaves a weight of 0 or 1. A diagonal neighbour has 0.65 and gets the full glow;
      // two cells away gives 0.5, which rounds to even, to 0. The lit patch is thus 3 x 3.
      const float w = std::nearbyint(
          std::clamp(1.0f - std::sqrt(static_cast<float>(dx * dx + dz * dz)) * 0.25f, 0.0f, 1.0f));
      const uint32_t g = static_cast<uint32_t>(w * static_cast<float>(layer->glowBright)) & 0xFF;
      uint32_t& colour = layer->projected[z + kCloudSide * x].colour;
      // The glow may only brighten: a cell whose low byte is already as bright is left alone.
      if (g <= (colour & 0xFF)) continue;
      colour = layer->cloudType == 2 ? (colour & 0xFF000000u) | g * 0x010101u : g * 0x01010101u;
    }
}

void Hrz_DrawCloudLayer(const tRenderView* view, tCloudLayer* layer) {
  if (gGameOptions.graphics.trackDetail >= 3 || view->kind == 1 || layer->cloudType == 0) return;
  const float ca = MATH_cos(layer->cloudDomeAngle), sa = MATH_sin(layer->cloudDomeAngle);
  // The camera's travel becomes a texture shift: 1000 units at a visual height of 2000 move the
  // texture by 0.5. The next line turns it into the grid's axes.
  const float m = view->position.x * layer->inverseVisualHeight, o = view->position.z * layer->inverseVisualHeight;
  const float uShift = ca * m - sa * o + layer->scrollU, vShift = ca * o + sa * m + layer->scrollV;

  // Only the camera's height enters the translation. Leaving out x and z keeps the dome centred on
  // the camera, and the texture shift alone shows the travel.
  const tVector3 down{0.0f, -view->position.y, 0.0f};
  tVector3 translation;
  VEC3_mulmatrix(&down, &view->transposed, &translation);
  // Each setter returns the setting it replaces. All five are put back after the call, or later
  // transforms would run with this layer's matrix, strides and clip buffer.
  uint8_t* codes = TRANSFORM_setclipcodes(layer->clipCodes);
  const tMatrix3* matrix = TRANSFORM_setmatrix(&view->transposed);
  const tVector3* move = TRANSFORM_settranslation(&translation);
  const int32_t inStride = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t outStride = TRANSFORM_setoutstride(sizeof(tDriverVertex));
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes, kCloudPoints,
                     layer->positions, layer->projected);
  TRANSFORM_setclipcodes(codes);
  TRANSFORM_setmatrix(matrix);
  TRANSFORM_settranslation(move);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  for (int k = 0; k < kCloudPoints; ++k) {
    tDriverVertex& v = layer->projected[k];
    layer->clipCodes[k] &= ~2u;
    v.colour = layer->texCoords[k].colour;
    v.colour2 = layer->clipCodes[k];  // no specular; the clip code in the low byte
    v.u = uShift + layer->texCoords[k].u;
    v.v = vShift + layer->texCoords[k].v;
    // One fixed depth replaces the projected one, so the dome's real distance plays no part in
    // depth.
    v.z = 0.99f;
  }
  // Must follow the loop above, which would otherwise overwrite the glow with the built colours.
  if (layer->glowActive) Hrz_LightCloudLayer(layer);

  uint16_t flags = kNodeAlphaTest2 | kNodeAlphaTest | kNodeKeepUv;
  if (layer->cloudType == 1) flags |= kNodeBlend1;
  if (gGameOptions.graphics.fogmode == 2 || layer->cloudFog == 0) flags |= kNodeNoFog;
  for (int i = 0; i < kDrawnStrips; ++i) {
    auto* s = Render_GetTm<tStripNode>();
    // When no node is left the drawing stops, and the strips already appended stay in the list.
    if (!s) return;
    *s = {};
    s->head.type = kNodeStrip;
    s->flags = flags;
    s->vertices = layer->projected;
    s->texture = layer->texture.texture;
    s->indices = layer->strips[i];
    s->count = 2 * kDrawnStrips;
    const tRenderList one = Render_EmptyList(&s->head);
    Render_AppendList(one.head, one.tail);
  }
}

void Hrz_SetCloudGlow(tCloudLayer* layer, const tVector3& bolt, uint8_t brightness) {
  const float a = MATH_atan2(bolt.z, bolt.x) + layer->cloudDomeAngle;
  const float r = std::sqrt(bolt.x * bolt.x + bolt.z * bolt.z);
  auto cell = [](float offset) {
    // Limited before the conversion: a bolt far off (or not finite) has no integer cell.
    const float c = std::nearbyint((offset + 3000.0f) * kCellScale + 0.5f);
    return c >= 0.0f ? static_cast<int32_t>(std::min(c, static_cast<float>(kCloudSide - 1))) : 0;
  };
  layer->glowColumn = cell(MATH_cos(a) * r);
  layer->glowRow = cell(MATH_sin(a) * r);
  layer->glowBright = brightness;
}

// The glow state is refreshed only when both lightning settings are nonzero, and a layer with
// cloudNoIllum is passed over. The wind scrolls both layers regardless.
void Hrz_TickClouds() {
  tTrackEnv& e = gTrackEnv;
  if (e.lightningChance && e.lightningOffTicks) {
    tVector3 bolt{};
    uint8_t brightness = 0;
    const bool lit = Litning_GetCurrent(&bolt, &brightness) != 0;
    for (tCloudLayer* layer : {&e.clouds, &e.subclouds}) {
      if (layer->cloudNoIllum) continue;
      layer->glowActive = lit;
      if (lit) Hrz_SetCloudGlow(layer, bolt, brightness);
    }
  }
  for (tCloudLayer* layer : {&e.clouds, &e.subclouds}) {
    ScrollAxis(&layer->scrollU, layer->windStepU);
    ScrollAxis(&layer->scrollV, layer->windStepV);
  }
}
