// The sky: its textures from the track's sky shape file, the horizon's tables, and the drawing of
// one view (clear colour, colour band, the eleven slots of sun, lightning and cloud layers, earth
// band and horizon art), every point turned by the view's rotation only.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/fog.h"
#include "render/hrz.h"
#include "render/lightfx.h"
#include "render/litning.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/mathkrv.h"
#include "shell/platform.h"
#include "shell/sim.h"
#include "track/bworld.h"
#include "track/trackfx.h"

// Entries point into gTrackEnv.arts, so they follow whatever is loaded there later. They are null
// until Hrz_BuildArtTable runs.
Texture_tTexture* gHrzArtTable[kHrzSegments];
// Each segment's picture height over the tallest one's, so at most 1; DrawArtStrip scales the
// strip's height by it.
float gHrzArtRatio[kHrzSegments];
uint32_t gHrzClearColour = 0;
Texture_tTexture gHrzReflection;
Texture_tTexture gHrzSun;
// The clear colour's low three bytes, lowest first: blue, green, red.
uint8_t gHrzSkyColour[3] = {};
// Address of the texture field inside gHrzReflection, not of a texture. It is null before the sky
// file loads and after the textures are freed.
void* const* gHrzReflectionTexture = nullptr;

namespace {

constexpr float kSunDistance = 3000.0f;
constexpr float kBackgroundW = 0.00066666666f;  // 1 / 1500
constexpr uint32_t kWhite = 0xFFFFFFFFu;

float gSunScale = 1.0f;
// Screen edges of the current view; Hrz_Draw fills them before DrawBackground reads them.
struct {
  int32_t left, top, right, bottom;
} gViewEdges;

// The texture names of one night and wet variant.
struct tSkyNames {
  const char *clouds, *subclouds, *reflection, *sun, *variance, *subVariance, *art;
};
// Indexed by 2 for night plus 1 for wet, so the order of the rows matters: a wet night takes row
// 3.
constexpr tSkyNames kSkyNames[4] = {
    {"CLDD", "CLD2", "CHRD", "SUND", "VAMD", "VMD2", "HDC%d"},  // day
    {"CLWD", "CL2W", "CHRW", "SUNW", "VADW", "VDW2", "HDW%d"},  // day, wet
    {"CLDN", "CL2N", "CHRN", "SUNN", "VAMN", "VMN2", "HNC%d"},  // night
    {"CLWN", "C2WN", "CHNW", "SNNW", "VMNW", "VNW2", "HNW%d"},  // night, wet
};

// The texture manager's generation the sky's textures were made in.
uint32_t gSkyTextureGeneration = 0;

bool Night() { return GmeSetup_Get32(kRsNight) != 0; }
bool Wet() { return GmeSetup_Get32(kRsRain) != 0; }

// Samples a 32-bit variance map shape at 26 x 26 points; false (the layer keeps none) when the
// shape is not 32-bit.
bool SampleVariance(uint8_t* shape, uint32_t* out) {
  // The result is either the shape itself or a new block. The pointer comparison at the end tells
  // them apart, so only a new block is freed here.
  uint8_t* resolved = Texture_ResolveShape(shape);
  if (!resolved) return false;
  const tShapeView v{resolved};
  const int w = v.width(), h = v.height();
  const bool ok = SHAPE_bpp(resolved) == 32 && w > 0 && h > 0;
  if (ok) {
    for (int t = 0; t < kCloudSide; ++t)
      for (int u = 0; u < kCloudSide; ++u) {
        // The clamp matters for tiny maps: with a width of 1, t = 25 gives 25 / 26, which rounds
        // to column 1, one past the end. Note that t walks the columns and u the rows, so the
        // table is stored column by column.
        const int column = std::clamp(static_cast<int>(std::nearbyint(static_cast<float>(t * w) / kCloudSide)), 0, w - 1);
        const int row = std::clamp(static_cast<int>(std::nearbyint(static_cast<float>(u * h) / kCloudSide)), 0, h - 1);
        const uint8_t* p = v.pixels() + (static_cast<size_t>(row) * w + column) * 4;
        // The top byte is made unsigned before its shift, as a value of 128 or more would not fit
        // a signed int.
        out[kCloudSide * t + u] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
      }
  }
  if (resolved != shape) MEM_free(resolved);
  return ok;
}

// --- Drawing ---

// Closes the appended list, draws it with the view and starts it again.
void Flush(const tRenderView* view) {
  // Quads appended so far are drawn here, with the fog set so far. Hrz_Draw relies on this when it
  // changes the fog between the parts of the sky.
  tRenderList list = Render_CloseList();
  Render_ExecuteAndEmpty(view, &list);
  Render_StartList();
}

// Puts a state change into the list, so it takes effect between the nodes around it and not at
// once as Draw_SetRenderState does. When the arena is full the change is dropped.
void AddState(int32_t id, intptr_t value) {
  void* block = nullptr;
  if (!Render_AllocListNode(&block, sizeof(tStateNode))) return;
  auto* s = static_cast<tStateNode*>(block);
  *s = {{nullptr, kNodeState, 0.0f}, id, value};
}

// A quad node with its four vertices in one arena block, appended to the list; null when the
// arena is full (that quad is left out).
tPolyNode* AddQuad(const tDriverVertex* const corners[4], const uint32_t colours[4], uint16_t flags,
                   void* const* texture) {
  void* block = nullptr;
  // Rounds the node up to a multiple of 32 bytes, so the vertices start at a 32-byte step from the
  // block: 40 would become 64.
  constexpr int32_t kNodeBytes = (sizeof(tPolyNode) + 31) & ~31;
  if (!Render_AllocListNode(&block, kNodeBytes + 4 * static_cast<int32_t>(sizeof(tDriverVertex)))) return nullptr;
  auto* q = static_cast<tPolyNode*>(block);
  auto* v = reinterpret_cast<tDriverVertex*>(static_cast<uint8_t*>(block) + kNodeBytes);
  *q = {};
  q->head.type = kNodeQuad;
  q->flags = flags;
  q->texture = texture;
  for (int i = 0; i < 4; ++i) {
    // The vertices are copied because the callers' corners are locals that are gone before the
    // list is drawn. The copy carries the clip code along in colour2.
    v[i] = *corners[i];
    // Alpha is forced to opaque, whatever the track's colour holds: 0x00102030 becomes 0xFF102030.
    v[i].colour = colours[i] | 0xFF000000u;
    q->v[i] = &v[i];
  }
  return q;
}

// A camera-relative point turned by the view's rotation and projected, white, its clip code
// without the far bit: the sky stands beyond the far plane.
tDriverVertex Project(const tRenderView* view, const tVector3& p) {
  tVector3 c;
  VEC3_mulmatrix(&p, &view->transposed, &c);
  tDriverVertex v{};
  uint8_t code = 0;
  TRANSFORM_projectpoint(&c, &v.x, &v.y, &v.z, &v.w, &code);
  v.colour = kWhite;
  v.colour2 = code & ~2u;
  return v;
}

// One horizon band in world directions and on the screen. There is one more edge than there are
// segments, because neighbours share an edge.
struct tProjectedRows {
  tHrzRows rows;
  tDriverVertex bottom[kHrzSegments + 1], top[kHrzSegments + 1];
};

void ProjectRows(const tRenderView* view, float base, float rise, float turn, tProjectedRows* out) {
  Hrz_HorizonRows(view, base, rise, turn, &out->rows);
  for (int k = 0; k <= kHrzSegments; ++k) {
    out->bottom[k] = Project(view, out->rows.bottom[k]);
    out->top[k] = Project(view, out->rows.top[k]);
  }
}

// Turns the k-th segment of the row into its place in the ring and art tables, wrapping round:
// with 16 segments, first 14 and k 3 give 1.
int SegmentIndex(const tHrzRows& rows, int k) { return (rows.first + k) % kHrzSegments; }

void DrawColourBand(const tRenderView* view) {
  const tTrackEnv& e = gTrackEnv;
  tProjectedRows p;
  // The band starts at the height where DrawEarthBand's top row ends, so the two meet without a
  // gap. A change to one height needs the same change in the other.
  ProjectRows(view, e.hrzBottomYOff + e.hrzGouraudMiddle, e.hrzGouraudHeight - e.hrzGouraudMiddle, e.hrzGouraudAngle,
              &p);
  for (int k = 0; k < kHrzSegments; ++k) {
    const int j = SegmentIndex(p.rows, k);
    const tDriverVertex* corners[4] = {&p.top[k], &p.top[k + 1], &p.bottom[k + 1], &p.bottom[k]};
    // Neighbours use the same ring colour on their common edge, so the shading runs on smoothly.
    // Segment 15 reads ring[16], the copy of ring[0].
    const uint32_t colours[4] = {e.hrzSkyTopColor, e.hrzSkyTopColor, e.ring[j + 1], e.ring[j]};
    AddQuad(corners, colours, kNodeNoFog, nullptr);
  }
}

void DrawEarthBand(const tRenderView* view) {
  const tTrackEnv& e = gTrackEnv;
  tProjectedRows p;
  ProjectRows(view, e.hrzBottomYOff, e.hrzGouraudMiddle, e.hrzAngle, &p);
  const uint32_t colours[4] = {e.hrzEarthTopColor, e.hrzEarthTopColor, e.hrzEarthBotColor, e.hrzEarthBotColor};
  for (int k = 0; k < kHrzSegments; ++k) {
    const tDriverVertex* corners[4] = {&p.top[k], &p.top[k + 1], &p.bottom[k + 1], &p.bottom[k]};
    // No flag is set here, so unlike the colour band above it this band takes the fog.
    AddQuad(corners, colours, 0, nullptr);
  }
}

void DrawArtStrip(const tRenderView* view) {
  const tTrackEnv& e = gTrackEnv;
  tProjectedRows p;
  ProjectRows(view, e.hrzBottomYOff + e.hrzPmxBottom, e.hrzPmxTop - e.hrzPmxBottom, e.hrzAngle, &p);
  // The strip's full height as a vector, the same for each segment; the segment's art ratio
  // shortens it for lower pictures.
  const tVector3 up{p.rows.top[0].x - p.rows.bottom[0].x, p.rows.top[0].y - p.rows.bottom[0].y,
                    p.rows.top[0].z - p.rows.bottom[0].z};
  const tVector3& s = p.rows.step;
  const uint32_t colours[4] = {kWhite, kWhite, kWhite, kWhite};
  for (int k = 0; k < kHrzSegments; ++k) {
    const int j = SegmentIndex(p.rows, k);
    const float r = gHrzArtRatio[j];
    const tVector3& b0 = p.rows.bottom[k];
    const tVector3& b1 = p.rows.bottom[k + 1];
    // The upper left corner is moved back by a hundredth of a segment, so it overlaps the previous
    // segment's top slightly.
    const tDriverVertex c = Project(view, {b0.x + up.x * r - 0.01f * s.x, b0.y + up.y * r - 0.01f * s.y,
                                           b0.z + up.z * r - 0.01f * s.z});
    const tDriverVertex d = Project(view, {b1.x + up.x * r, b1.y + up.y * r, b1.z + up.z * r});
    // A bit set in all four codes means the whole quad lies outside one edge of the view. Corners
    // outside different edges may still span the screen, so those quads are kept.
    if (c.colour2 & d.colour2 & p.bottom[k + 1].colour2 & p.bottom[k].colour2 & 0xFF) continue;
    // With mirroring, segments 8 to 15 take the pictures in reverse order. Swapping the left and
    // right corners while the texture co-ordinates stay put flips the picture, so segments 7 and 8
    // join as mirror images.
    const bool mirrored = e.hrzMirror && j >= 8;
    const tDriverVertex* corners[4] = {&c, &d, &p.bottom[k + 1], &p.bottom[k]};
    const tDriverVertex* flipped[4] = {&d, &c, &p.bottom[k], &p.bottom[k + 1]};
    // The node gets the address of the record's texture field, so the record has to stay in place
    // until the list is drawn.
    void* const* texture = gHrzArtTable[j] ? reinterpret_cast<void* const*>(&gHrzArtTable[j]->texture) : nullptr;
    tPolyNode* q = AddQuad(mirrored ? flipped : corners, colours, kNodeNodeUv, texture);
    if (!q) continue;
    static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::memcpy(q->uv, kUv, sizeof kUv);
  }
}

void DrawBackground() {
  tDriverVertex v[4] = {};
  const float xs[4] = {static_cast<float>(gViewEdges.left), static_cast<float>(gViewEdges.right),
                       static_cast<float>(gViewEdges.right), static_cast<float>(gViewEdges.left)};
  const float ys[4] = {static_cast<float>(gViewEdges.top), static_cast<float>(gViewEdges.top),
                       static_cast<float>(gViewEdges.bottom), static_cast<float>(gViewEdges.bottom)};
  const tDriverVertex* corners[4];
  uint32_t colours[4];
  for (int i = 0; i < 4; ++i) {
    // Just inside the depth range: at the depth itself every corner would be cut as too far.
    v[i] = {xs[i], ys[i], 0.99f, kBackgroundW, gHrzClearColour, 0, 0, 0};
    uint8_t code = 0;
    // These corners are given in screen co-ordinates and never pass through Project, so their clip
    // code is worked out here and stored in colour2, where the other quads keep it.
    CLIP_outcode(&v[i], &code);
    v[i].colour2 = code;
    corners[i] = &v[i];
    colours[i] = gHrzClearColour;
  }
  AddQuad(corners, colours, kNodeNoFog, nullptr);
}

// Builds a square around the sun's centre in view space, projects its corners together and adds
// one quad. When the flare conditions hold it also draws the lens flare at the middle of the
// projected corners.
void DrawSun(const tRenderView* view) {
  const tTrackEnv& e = gTrackEnv;
  if (!e.hasSun) return;
  tVector3 s, b;
  VEC3_mulmatrix(&e.sunPointA, &view->transposed, &s);
  float angle;
  if (e.rotates) {
    // A sun level with or behind the camera is left out, which also keeps the division below from
    // dividing by zero.
    if (!(s.z > 0.0f)) return;
    angle = s.x / s.z;
  } else {
    VEC3_mulmatrix(&e.sunPointB, &view->transposed, &b);
    // The direction from the first sun point to the second sets the tilt. Angles are in whole
    // turns, so 0.125 is 45 degrees: it turns the diamond built below into a square aligned with
    // that direction.
    angle = MATH_atan2(b.y - s.y, b.x - s.x) - 0.125f;
  }
  // The scaled radius is half the diagonal, not half a side. At angle 0 the corners lie straight
  // above, right of, below and left of the centre.
  const float r = e.radius * gSunScale, a = MATH_sin(angle) * r, c = MATH_cos(angle) * r;
  const tVector3 points[4] = {{s.x - a, s.y + c, s.z}, {s.x + c, s.y + a, s.z}, {s.x + a, s.y - c, s.z},
                              {s.x - c, s.y - a, s.z}};
  tDriverVertex v[4];
  uint8_t codes[4] = {};
  // The strides and the clip code pointer are state shared by every user of the transform. They
  // are put back right after the call, and the pointer must not stay on this local array.
  uint8_t* previousCodes = TRANSFORM_setclipcodes(codes);
  const int32_t inStride = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t outStride = TRANSFORM_setoutstride(sizeof(tDriverVertex));
  TRANSFORM_vertices(kTransformProject | kTransformClipCodes, 4, points, v);
  TRANSFORM_setclipcodes(previousCodes);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  uint8_t shared = 0xFF;
  const tDriverVertex* corners[4];
  for (int i = 0; i < 4; ++i) {
    // The depth is overwritten after the clip codes were taken, so moving the sun to the very back
    // cannot mark its corners as too far.
    v[i].z = 1.0f;
    v[i].colour2 = codes[i] & ~2u;
    shared &= static_cast<uint8_t>(v[i].colour2);
    corners[i] = &v[i];
  }
  // The bits started full and were masked by each corner's code, so a bit left over means all four
  // corners are outside the same edge.
  if (shared) return;
  const uint32_t colours[4] = {kWhite, kWhite, kWhite, kWhite};
  AddQuad(corners, colours, static_cast<uint16_t>(kNodeNoFog | (e.additive ? kNodeBlend1 : 0)),
          reinterpret_cast<void* const*>(&gHrzSun.texture));
  if (gGameOptions.graphics.lensflare && (e.flare & 0xFFFFFF) && view->kind != 1) {
    const float x = (v[0].x + v[1].x + v[2].x + v[3].x) * 0.25f, y = (v[0].y + v[1].y + v[2].y + v[3].y) * 0.25f;
    // Reciprocal w times the radius shrinks the flare's size with distance. The sun scale is not
    // part of it.
    LightFx_DrawSunFlare(Hrz_FlareColour(e.flare), x, y, v[0].w * e.radius);
    gDrawColourProbe.request = 1;
    gDrawColourProbe.x = x;
    gDrawColourProbe.y = y;
  }
}

}  // namespace

// --- Meteors and fireworks ---

tHrzMeteor gHrzMeteors[kHrzMeteors];
// As with the meteors, a life of 0 marks a free slot.
tHrzBurst gHrzBursts[kHrzBursts];
// The last three entries repeat the first three, so an even pick from 0 to 9 yields red, white and
// blue twice as often as each other colour.
const uint32_t kHrzFireworkColours[10] = {0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFFF9E931u, 0xFFFF9C24u,
                                          0xFF24DEFFu, 0xFF8409FFu, 0xFFFF0000u, 0xFFFFFFFFu, 0xFF0000FFu};

namespace {

using tSpecialPoly = tRenderPoly<4>;
constexpr int32_t kBurstNodeBytes = (sizeof(tSpecialPoly) + 31) & ~31;
constexpr int kBurstPoints = kHrzBurstRings * kHrzBurstRings;

// The outer and inner points of the burst being drawn.
tDriverVertex gBurstOuter[kBurstPoints], gBurstInner[kBurstPoints];
// Holds the outer points of a burst first and its inner points after them, starting at the burst's
// own point count and not at kBurstPoints.
tDriverVertex gBurstProjected[2 * kBurstPoints];

int32_t SpecialEffects() { return gGameOptions.graphics.specialFXlevel; }

// A sky point projected (depth out in `depth`): meteors and bursts stand beyond the far plane, so
// like every sky point they keep no far bit and lie at the back of the depth range.
tDriverVertex ProjectSpecial(const tVector3& c, uint32_t colour, float* depth = nullptr) {
  tDriverVertex v{};
  uint8_t code = 0;
  TRANSFORM_projectpoint(&c, &v.x, &v.y, &v.z, &v.w, &code);
  // The true depth has to be saved before the next line overwrites it; DrawMeteor fades and
  // rejects by it.
  if (depth) *depth = v.z;
  v.z = 0.99f;
  v.colour = colour;
  v.colour2 = code & ~2u;
  return v;
}

// ProjectSpecial over many points at once: one call of the transform, which takes each point
// alone with the routine a single point takes (the same bits). Colours are left 0.
void ProjectSpecials(int count, const tVector3* points, tDriverVertex* out) {
  uint8_t codes[2 * kBurstPoints];
  // Keeps the codes array from overrunning; points past the limit are not projected.
  count = std::min(count, 2 * kBurstPoints);
  static_assert(sizeof(tVector3) == 12 && sizeof(tDriverVertex) == 32);
  const int32_t in = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
  const int32_t os = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
  uint8_t* previousCodes = TRANSFORM_setclipcodes(codes);
  TRANSFORM_vertices(kTransformProject | kTransformClipCodes, count, points, out);
  TRANSFORM_setclipcodes(previousCodes);
  TRANSFORM_setinstride(in);
  TRANSFORM_setoutstride(os);
  for (int k = 0; k < count; ++k) {
    out[k].z = 0.99f;
    out[k].colour = 0;
    out[k].colour2 = codes[k] & ~2u;
    out[k].u = out[k].v = 0.0f;
  }
}

// Moves a projected point by whole or part pixels. The old clip code no longer fits the new place,
// so it is worked out again.
tDriverVertex Nudged(const tDriverVertex& v, float dx, float dy, uint32_t colour) {
  tDriverVertex out = v;
  out.x += dx;
  out.y += dy;
  out.colour = colour;
  uint8_t code = 0;
  CLIP_outcode(&out, &code);
  out.colour2 = code;
  return out;
}

// Each byte of a colour times k / 256.
uint32_t ScaleBytes(uint32_t colour, uint32_t k) {
  // The alpha byte is scaled too. With k at 128 a byte of 200 becomes 100; with 255 a byte of 255
  // becomes 254.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= (((colour >> shift) & 0xFF) * k / 256) << shift;
  return out;
}

// Turns 0..1 into 0..255 and holds values outside that range at the ends: 0.5 gives 32768 >> 8 =
// 128, and 1.0 gives 255 where the shift alone would give 256.
uint32_t Fixed8(float v) {
  const float r = std::nearbyint(v * 65536.0f);
  return r >= 65280.0f ? 255u : r > 0.0f ? static_cast<uint32_t>(r) >> 8 : 0u;
}

// Places a burst within an eighth of a turn from the track's fireworks angle, 1500 to 2250 units
// out and a little below the clouds. Its life is 96 to 159 ticks, it has 8 to 12 rings, and one in
// eight flickers. Each value takes the next random number, so reordering the lines changes the
// bursts.
void StartBurst(tHrzBurst& b) {
  const tTrackEnv& e = gTrackEnv;
  const float angle = MATH_randfloat() * 0.125f + e.fireworksAngle;
  const float distance = MATH_randfloat() * 750.0f + 1500.0f;
  b.centre.x = MATH_sin(angle) * distance;
  b.centre.y = (e.clouds.cloudHeight * 0.8f + e.clouds.cloudYOffset) - MATH_randfloat() * 50.0f;
  b.centre.z = MATH_cos(angle) * distance;
  b.size = MATH_randfloat() * 50.0f + 125.0f;
  b.strength = 1.0f;
  b.colour1 = kHrzFireworkColours[MATH_rand() % 10u];
  b.colour2 = kHrzFireworkColours[MATH_rand() % 10u];
  b.life = b.fullLife = static_cast<int32_t>(MATH_rand() & 63u) + 96;
  b.fall = 0.0f;
  b.rings = 12 - static_cast<int32_t>(MATH_rand() % 5u);
  b.flicker = (MATH_rand() & 7u) == 0 ? 1 : 0;
}

void StartMeteor(tHrzMeteor& m) {
  const tTrackEnv& e = gTrackEnv;
  const float angle = MATH_randfloat();
  const float distance = MATH_randfloat() * 3000.0f;
  m.head = {MATH_sin(angle) * distance, e.clouds.cloudHeight + e.clouds.cloudYOffset, MATH_cos(angle) * distance};
  // Head and tail start at one point. The tail later moves at a tenth of the head's speed, so the
  // streak grows by about 30 units a tick.
  m.tail = m.head;
  const float heading = MATH_randfloat();
  m.velocity = {MATH_sin(heading) * 33.75f, 0.0f, MATH_cos(heading) * 33.75f};
  m.life = static_cast<int32_t>(MATH_rand() & 63u) + 64;
  // The factor is 1 / 128, so a life of 64 to 127 starts the fade between 0.5 and just under 1.
  m.fade = static_cast<float>(m.life) * 0.0078125f;
}

void DrawBurst(const tRenderView* view, const tHrzBurst& b) {
  // The burst's age, rising towards 1 as its life runs out. Only live bursts come here, so the
  // full life is not 0.
  const float t = 1.0f - static_cast<float>(b.life) / static_cast<float>(b.fullLife);
  // At least 1 because n divides the angles below, and at most the size of the point arrays.
  const int n = std::clamp(b.rings, 1, kHrzBurstRings);
  // D is the outer radius, which grows steadily, and u the inner one, which grows and then shrinks
  // back. At half age with size 150 and strength 1, D is 75 and u is 37.5.
  const float A = 1.0f - t, C = A * b.strength, D = t * b.size, u = D * C;
  // The blend weight is 16.16 fixed point, so 1.0 becomes 65536.
  auto weight = [](float w) { return static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(w * 65536.0f))); };
  uint32_t E = MathKrv_BlendColour(b.colour1, b.colour2, weight(t * C));
  uint32_t F = MathKrv_BlendColour(b.colour1, b.colour2, weight(t));
  E = ScaleBytes(E, Fixed8(C));
  // Over the last fifth of its life the burst fades to black: at age 0.9, A * 5 is 0.5 and both
  // colours are halved.
  if (t > 0.8f) {
    const uint32_t j = Fixed8(A * 5.0f);
    F = ScaleBytes(F, j);
    E = ScaleBytes(E, j);
  }
  const int count = n * n;
  // The ring angles' sines and cosines, the same for every ring.
  float cosB[kHrzBurstRings], sinB[kHrzBurstRings];
  for (int s = 0; s < n; ++s) {
    const float bb = static_cast<float>(s) / static_cast<float>(n);
    cosB[s] = MATH_cos(bb);
    sinB[s] = MATH_sin(bb);
  }
  // Every point turned and moved into the view (as VEC3_mulmatrix and VEC3_add do), then all of
  // them projected in one call of the transform (each point alone, as ProjectSpecial projects it).
  const auto& m = view->transposed.m;
  // Bursts are shifted by the view's translation as well as turned; DrawMeteor and Project only
  // turn their points.
  const tVector3 tr = view->translation;
  auto toView = [&m, &tr](const tVector3& p) {
    return tVector3{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + tr.x,
                    p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + tr.y,
                    p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + tr.z};
  };
  tVector3 points[2 * kBurstPoints];
  for (int e = 0; e < n; ++e) {
    const float a = static_cast<float>(e) / static_cast<float>(n);
    const float ca = MATH_cos(a), sa = MATH_sin(a);
    for (int s = 0; s < n; ++s) {
      const float cb = cosB[s], sb = sinB[s];
      // Only the outer point sinks with the fall, so the streaks are drawn out downwards as the
      // burst ages. The depth axis is flattened to three quarters.
      const tVector3 outer{ca * cb * D + b.centre.x, ca * sb * D + b.fall + b.centre.y, sa * D * 0.75f + b.centre.z};
      const tVector3 inner{ca * cb * u + b.centre.x, ca * sb * u + b.centre.y, sa * u * 0.75f + b.centre.z};
      points[e * n + s] = toView(outer);
      points[count + e * n + s] = toView(inner);
    }
  }
  ProjectSpecials(2 * count, points, gBurstProjected);
  for (int k = 0; k < count; ++k) {
    gBurstOuter[k] = gBurstProjected[k];
    gBurstOuter[k].colour = E;
    gBurstInner[k] = gBurstProjected[count + k];
    gBurstInner[k].colour = F;
  }
  // Room for every node is borrowed from the arena's free space and only the part used is taken at
  // the end. Nothing else may allocate from the arena in between, or it would overwrite these
  // nodes.
  auto* base = static_cast<uint8_t*>(Render_FreeSpace(static_cast<size_t>(count) * kBurstNodeBytes));
  if (!base) return;
  tRenderNode *head = nullptr, *tail = nullptr;
  int used = 0;
  for (int k = 0; k < count; ++k) {
    const tDriverVertex& o = gBurstOuter[k];
    const tDriverVertex& i = gBurstInner[k];
    // A copy of the outer point one pixel right and down gives the streak its width; with only two
    // points the triangle would have no area.
    const tDriverVertex moved = Nudged(o, 1.0f, 1.0f, F);
    if (i.colour2 & o.colour2 & moved.colour2 & 0xFF) continue;
    // The index advances only for streaks that are kept, so the nodes stay packed and the count
    // used is the size to take.
    auto* p = reinterpret_cast<tSpecialPoly*>(base + static_cast<size_t>(used++) * kBurstNodeBytes);
    p->node = tPolyNode{};
    p->node.head.type = kNodeTri;
    p->node.flags = kNodeBlend1 | kNodeNoFog;
    p->v[0] = i;
    p->v[0].colour = E;
    p->v[1] = o;
    p->v[1].colour = E;
    p->v[2] = moved;
    for (int q = 0; q < 3; ++q) p->node.v[q] = &p->v[q];
    if (tail) tail->next = &p->node.head;
    else head = &p->node.head;
    tail = &p->node.head;
  }
  // With every streak culled there is no tail to close and nothing to append, and the arena stays
  // untouched.
  if (!used) return;
  tail->next = nullptr;
  Render_AppendList(head, tail);
  // The arena's next block follows the last node used.
  void* taken = nullptr;
  Render_GetTm(&taken, static_cast<int32_t>((used - 1) * kBurstNodeBytes + sizeof(tSpecialPoly)));
}

void DrawMeteor(const tRenderView* view, const tHrzMeteor& m) {
  tVector3 c;
  VEC3_mulmatrix(&m.head, &view->transposed, &c);
  float depth = 0.0f;
  const tDriverVertex head = ProjectSpecial(c, 0, &depth);
  VEC3_mulmatrix(&m.tail, &view->transposed, &c);
  const tDriverVertex tail = ProjectSpecial(c, 0);
  const tDriverVertex side = Nudged(head, 1.0f, 0.0f, 0);
  // Beyond 6000 units the brightness below would be negative, so the meteor is dropped there, as
  // it is when all three corners lie outside one edge.
  if (depth > 6000.0f || (head.colour2 & tail.colour2 & side.colour2 & 0xFF)) return;
  void* block = nullptr;
  if (!Render_AllocListNode(&block, static_cast<int32_t>(sizeof(tSpecialPoly)))) return;
  // Brightness falls in a straight line to 0 at depth 6000 and is scaled by the fade. Depth 3000
  // and fade 0.5 give 0.25, so g is 64 and each colour byte is 63.
  const float r = std::nearbyint((1.0f - depth * 0.00016666666f) * m.fade * 65536.0f);
  const uint32_t g = r >= 65536.0f ? 255u : r > 0.0f ? static_cast<uint32_t>(r) >> 8 : 0u;
  const uint32_t colour = (g * 255 / 256) * 0x01010101u;
  auto* p = static_cast<tSpecialPoly*>(block);
  p->node = tPolyNode{};
  p->node.head.type = kNodeTri;
  p->node.flags = kNodeNoFog;
  p->v[0] = head;
  p->v[0].colour = colour;
  p->v[1] = tail;
  // The black tail end makes the streak fade out along its length.
  p->v[1].colour = 0;
  p->v[2] = side;
  p->v[2].colour = colour;
  for (int q = 0; q < 3; ++q) p->node.v[q] = &p->v[q];
}

}  // namespace

int32_t Hrz_BurstNodeBytes() { return kBurstNodeBytes; }

void Hrz_TickSpecials() {
  const tTrackEnv& e = gTrackEnv;
  // The tick number is the race clock's: bursts start on its multiples whatever a pause or a
  // replay's speed made of the ticks done.
  const uint32_t tick = static_cast<uint32_t>(gRaceTicks);
  if (SpecialEffects() == 0 && Night() && e.fireworks > 0)
    for (tHrzBurst& b : gHrzBursts) {
      // The fireworks value is a period in ticks: 200 starts bursts on ticks 0, 200, 400. All free
      // slots start on the same tick, and the test for more than 0 above keeps the remainder from
      // dividing by zero.
      if (b.life == 0 && static_cast<int64_t>(gRaceTicks) % e.fireworks == 0) StartBurst(b);
      if (b.life != 0) {
        b.life -= 1;
        b.fall -= 0.153125f;
      }
    }
  // The effects level is not asked here, so meteors keep moving and drawing random numbers at
  // levels where Hrz_DrawSpecials shows none.
  if (!Night() || e.meteor == 0) return;
  uint32_t chance = static_cast<uint32_t>(e.meteor);
  for (tHrzMeteor& m : gHrzMeteors) {
    if (m.life == 0) {
      // Free slots are tried every 16th tick, and the random number is drawn only then. The chance
      // is a percentage that halves with each free slot passed: 20, then 10, then 5.
      if ((tick & 15u) == 0 && MATH_rand() % 100u < chance) StartMeteor(m);
      chance >>= 1;
      continue;
    }
    m.life -= 1;
    m.head.x += m.velocity.x;
    m.head.z += m.velocity.z;
    m.fade = static_cast<float>(m.life) * 0.0078125f;
    m.tail.x += m.velocity.x * 0.1f;
    m.tail.z += m.velocity.z * 0.1f;
  }
}

void Hrz_DrawSpecials(const tRenderView* view) {
  const tTrackEnv& e = gTrackEnv;
  if (SpecialEffects() != 0 || view->kind == 1 || !Night()) return;
  if (e.fireworks > 0)
    for (const tHrzBurst& b : gHrzBursts) {
      // A flickering burst is left out on one tick in four.
      if (b.life == 0 || (b.flicker && gRaceTicks % 4 == 0)) continue;
      DrawBurst(view, b);
    }
  if (e.meteor != 0)
    for (const tHrzMeteor& m : gHrzMeteors)
      if (m.life != 0) DrawMeteor(view, m);
}

// Dims each colour byte to about 0.4 of its value, so 255 becomes 101, and leaves alpha at 0.
uint32_t Hrz_FlareColour(uint32_t flare) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) out |= ((((flare >> shift) & 0xFF) * 102) >> 8) << shift;
  return out;
}

void Hrz_LoadSkyShapes() {
  tTrackEnv& e = gTrackEnv;
  // Noted before the file is opened; Hrz_FreeSkyTextures compares it to learn whether the texture
  // handles still exist.
  gSkyTextureGeneration = DTEX_generation();
  uint8_t* file = SHAPE_loadfilequiet(BWorld_TrackFilePath("sky.fsh").c_str(), 0);
  if (!file) return;
  Krv_CheckLoadAbort();
  const tSkyNames& names = kSkyNames[(Night() ? 2 : 0) + (Wet() ? 1 : 0)];
  const int detail = Platform_GetDetailLevel();
  const int cloudSize = detail < 4 ? (e.hrzHasPMX ? 64 : 128) : detail < 6 ? 128 : 256;
  const int reflectionSize = detail < 4 ? 128 : 256;
  const int spriteSize = detail < 4 ? 64 : detail < 6 ? 128 : 256;
  Texture_CreateFromShape(file, names.clouds, cloudSize, &e.clouds.texture, 0, nullptr);
  // Without a picture of their own the subclouds copy the clouds' record, so both hold one texture
  // and it must be destroyed only once.
  if (SHAPE_find(file, names.subclouds))
    Texture_CreateFromShape(file, names.subclouds, cloudSize, &e.subclouds.texture, 0, nullptr);
  else
    e.subclouds.texture = e.clouds.texture;
  Texture_CreateFromShapeMinAlpha(file, names.reflection, reflectionSize, &gHrzReflection, 0, nullptr);
  gHrzReflectionTexture = reinterpret_cast<void* const*>(&gHrzReflection.texture);
  if (SHAPE_find(file, names.sun)) Texture_CreateFromShape(file, names.sun, spriteSize, &gHrzSun, 0, nullptr);
  const struct {
    tCloudLayer* layer;
    const char* name;
  } maps[2] = {{&e.clouds, names.variance}, {&e.subclouds, names.subVariance}};
  // A layer whose map is not in the file keeps its varianceMapPresent as it was.
  for (const auto& m : maps)
    if (uint8_t* shape = SHAPE_find(file, m.name)) m.layer->varianceMapPresent = SampleVariance(shape, m.layer->variance);
  for (int i = 0; i < e.hrzNumArts; ++i) {
    e.arts[i] = {};
    if (!e.hrzHasPMX) continue;
    char name[16];
    std::snprintf(name, sizeof name, names.art, i);
    if (!SHAPE_find(file, name)) {
      // One missing picture turns the whole art strip off. The remaining records are still emptied
      // by the rest of the loop, so none keeps an old texture handle.
      e.hrzHasPMX = 0;
      continue;
    }
    Texture_CreateFromShape(file, name, spriteSize, &e.arts[i], 0, nullptr);
  }
  // The track effects read their pictures from the same file, so this has to come before it is
  // freed.
  TrackFx_LoadTextures(file);
  Krv_CheckLoadAbort();
  MEM_free(file);
  Krv_CheckLoadAbort();
}

// Both points share x and z and differ only in height, one by the cosine and one by the sine of
// rho. DrawSun uses the first as the sun's centre and the second for its tilt.
void Hrz_SetSunPoints() {
  tTrackEnv& e = gTrackEnv;
  const float ct = MATH_cos(e.angleTheta), st = MATH_sin(e.angleTheta);
  e.sunPointA = {kSunDistance * ct, kSunDistance * MATH_cos(e.angleRho), kSunDistance * st};
  e.sunPointB = {kSunDistance * ct, kSunDistance * MATH_sin(e.angleRho), kSunDistance * st};
}

void Hrz_BuildColourRing() {
  tTrackEnv& e = gTrackEnv;
  for (int k = 0; k < 8; ++k) {
    uint32_t c = 0;
    for (int shift : {16, 8, 0}) {
      const int32_t sun = (e.hrzSunColor >> shift) & 0xFF, opposite = (e.hrzOppositeSunColor >> shift) & 0xFF;
      // Steps in 16.16 fixed point from the sun's colour towards the opposite one. From 200 to
      // 100, k = 1 gives 187.5, stored as 187, and k = 7 gives 112; the opposite colour itself is
      // not reached.
      const int32_t fixed = sun * 65536 + k * ((opposite - sun) * 65536 / 8);
      c |= static_cast<uint32_t>(fixed >> 16) << shift;  // arithmetic: the floor
    }
    // The second half mirrors the first, so entries 0 and 15 both hold the sun's colour and 7 and
    // 8 the farthest one.
    e.ring[k] = e.ring[15 - k] = c;
  }
  e.ring[16] = e.ring[0];
  gHrzClearColour = e.hrzShouldDrawBlack ? 0 : e.hrzSkyTopColor | 0xFF000000u;
  gHrzSkyColour[0] = static_cast<uint8_t>(gHrzClearColour);
  gHrzSkyColour[1] = static_cast<uint8_t>(gHrzClearColour >> 8);
  gHrzSkyColour[2] = static_cast<uint8_t>(gHrzClearColour >> 16);
}

void Hrz_BuildArtTable() {
  tTrackEnv& e = gTrackEnv;
  // At least 1, since n is a divisor below; a track without pictures points each segment at the
  // first record.
  const int n = std::clamp(e.hrzNumArts, 1, kHrzMaxArts);
  int tallest = 1;
  for (int i = 0; i < kHrzSegments; ++i) {
    // With mirroring and 3 pictures, segments 0 to 7 take 0 1 2 0 1 2 0 1 and segments 8 to 15
    // take the same row backwards.
    const int art = e.hrzMirror && i >= 8 ? (15 - i) % n : i % n;
    gHrzArtTable[i] = &e.arts[art];
    tallest = std::max<int>(tallest, e.arts[art].height);
    Krv_CheckLoadAbort();
  }
  // A second pass is needed because the tallest height is known only after all segments are seen.
  // It started at 1, so pictures of height 0 cannot cause a division by zero.
  for (int i = 0; i < kHrzSegments; ++i) {
    gHrzArtRatio[i] = static_cast<float>(gHrzArtTable[i]->height) / static_cast<float>(tallest);
    Krv_CheckLoadAbort();
  }
}

// Lays the horizon out as a flat wall facing the view at the horizon's radius, not as a ring. Each
// segment is a sixteenth of the circle's length, and the wall slides sideways as the view turns.
void Hrz_HorizonRows(const tRenderView* view, float base, float rise, float turn, tHrzRows* rows) {
  const float radius = gTrackEnv.hrzfRadius;
  tVector3 d{view->orientation.m[2][0], 0.0f, view->orientation.m[2][2]};
  // A view straight up or down has no heading; a fixed one avoids dividing by a length of 0.
  if (d.x == 0.0f && d.z == 0.0f) d.z = 1.0f;
  const float length = std::sqrt(d.x * d.x + d.z * d.z);
  d.x /= length;
  d.z /= length;
  float a = MATH_atan2(d.x, d.z) + 0.5f + turn;
  MathKrv_WrapUnit(&a);
  const tVector3 e{d.z, 0.0f, -d.x};
  const float stepLength = radius * 6.28318f * 0.0625f;
  const tVector3 s{e.x * stepLength, 0.0f, e.z * stepLength};
  // Heights are taken relative to the camera, because Project turns the points without moving
  // them.
  const float height = base - view->position.y;
  // The wall starts 8 segments plus the current fraction to the side. At a = 0.3, 16a is 4.8: the
  // first segment is 4 and back is 8.8. When the whole part steps up, back drops by one, so the
  // pictures slide on without a jump.
  const float whole = std::floor(16.0f * a), back = 8.0f + (16.0f * a - whole);
  const tVector3 p0{d.x * radius - back * s.x, height, d.z * radius - back * s.z};
  rows->angle = a;
  // The remainder covers an angle that comes out as exactly 1, where the whole part would be 16.
  rows->first = static_cast<int32_t>(whole) % kHrzSegments;
  rows->step = s;
  for (int k = 0; k <= kHrzSegments; ++k) {
    const float kf = static_cast<float>(k);
    rows->bottom[k] = {p0.x + kf * s.x, p0.y, p0.z + kf * s.z};
    rows->top[k] = {p0.x + kf * s.x, p0.y + rise, p0.z + kf * s.z};
  }
}

// Weak: the frame renderer's tests put their own sky in its place.
[[gnu::weak]] tRenderList Hrz_Draw(const tRenderView* view) {
  const tTrackEnv& e = gTrackEnv;
  int x = 0, y = 0, w = 0, h = 0;
  Screen_GetViewRect(&x, &y, &w, &h);
  gViewEdges = {x, y, x + w, y + h};
  Render_StartList();
  // The sky is drawn with depth mode 0; the node added at the end brings the scene's own mode
  // back.
  AddState(kStateDepthMode, 0);
  uint32_t fogColour = 0;
  int32_t fogDistance = 0;
  Hrz_GetSliceFog(&fogColour, &fogDistance);
  Fog_Set(fogColour, fogDistance);
  gHrzClearColour = e.hrzShouldDrawBlack ? 0xFF000000u : e.hrzSkyTopColor | 0xFF000000u;
  Draw_SetRenderState(kStateClearColour, static_cast<intptr_t>(gHrzClearColour));
  // Views of kind 1 paint the clear colour as a quad of their own, and it is flushed first so that
  // the rest of the sky lies over it.
  if (view->kind == 1) {
    DrawBackground();
    Flush(view);
  }
  if (!e.hrzShouldDrawBlack) {
    DrawColourBand(view);
    Flush(view);
    // The multiplier has no upper limit: the product is held to the 32-bit range before conversion.
    const float horizon = std::nearbyint(static_cast<float>(fogDistance) * e.fogHorizonDistMult);
    // 2147483520 is the largest float below 2^31, so a product at or above it becomes INT32_MAX
    // instead of overflowing the conversion.
    Fog_Set(fogColour, horizon < 2147483520.0f ? static_cast<int32_t>(horizon) : INT32_MAX);
    tTrackEnv& layers = gTrackEnv;
    // Lower slots are appended first and so lie behind higher ones. Within one slot the order is
    // sun, lightning, clouds, subclouds.
    for (int slot = 0; slot < kHrzSlots; ++slot) {
      if (e.inFront == slot) DrawSun(view);
      if (e.lightningChance && e.lightingRenderOrder == slot) Litning_Draw(view);
      for (tCloudLayer* layer : {&layers.clouds, &layers.subclouds})
        if (layer->cloudRenderOrder == slot) Hrz_DrawCloudLayer(view, layer);
    }
    Hrz_DrawSpecials(view);
    DrawEarthBand(view);
    if (e.hrzHasPMX) DrawArtStrip(view);
    // The layers and bands must be drawn before the slice's own fog distance returns, or they
    // would get that one instead of the horizon's.
    Flush(view);
    Fog_Set(fogColour, fogDistance);
  }
  AddState(kStateDepthMode, gDrawSceneDepthMode);
  // After the last flush the caller's list holds only the depth mode node. For a black sky of
  // another kind than 1 nothing was flushed, so it holds both depth mode nodes.
  return Render_CloseList();
}

void Hrz_SetSunScale(float scale) { gSunScale = scale; }

void Hrz_ResetSky() {
  Litning_Reset();
  // An empty record has life 0, which frees the slot for the next start.
  for (tHrzMeteor& m : gHrzMeteors) m = tHrzMeteor{};
  for (tHrzBurst& b : gHrzBursts) b = tHrzBurst{};
  for (tCloudLayer* layer : {&gTrackEnv.clouds, &gTrackEnv.subclouds}) {
    layer->glowActive = 0;
    layer->scrollU = layer->scrollV = 0.0f;
  }
}

void Hrz_Tick() {
  Litning_Try();
  Hrz_TickClouds();
  Hrz_TickSpecials();
}

// Switches off the fog state itself; the distance, colour and density kept by Fog_Set stay as they
// are.
void Hrz_FogOff() { Draw_SetRenderState(kStateFog, 0); }

void Hrz_FreeSkyTextures() {
  tTrackEnv& e = gTrackEnv;
  // Emptying the texture manager took every record with its pool: nothing is left to free.
  const bool live = DTEX_generation() == gSkyTextureGeneration;
  auto release = [live](Texture_tTexture& t) {
    // Handles from an earlier generation are only emptied, since destroying them would touch
    // records that are gone.
    if (t.texture && live) Draw_DestroyTexture(t.texture);
    t.texture = nullptr;
  };
  // The subclouds may share the clouds' texture.
  if (e.subclouds.texture.texture == e.clouds.texture.texture) e.subclouds.texture.texture = nullptr;
  release(e.clouds.texture);
  release(e.subclouds.texture);
  release(gHrzReflection);
  release(gHrzSun);
  for (Texture_tTexture& art : e.arts) release(art);
  gHrzReflectionTexture = nullptr;
}

void SkyHorizon_Free() {
  Hrz_FreeSkyTextures();
  Hrz_FogOff();
}
