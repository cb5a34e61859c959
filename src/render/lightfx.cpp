/*
 * Builds the frame's light sprites as quads in the render arena, from two tables the settings
 * reader fills: the glow definitions and the flare shape. A track light goes through LightNodes,
 * which asks LightFx_GetGlowColour whether it is lit at the current race tick, projects its centre
 * and chains a glow quad to an optional halo quad. Finished lists go to Sort_InsertFar, but a road
 * pool is returned to its caller instead. Cones and the sun flare are inserted after their last
 * quad, so a failed allocation drops the whole effect. Until the settings are read the glow table
 * is zero and its glows are dark.
 */
#include "render/lightfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/profile.h"
#include "platform/clip.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/sort.h"
#include "render/texture.h"
#include "render/trsproj.h"
#include "render/weather.h"
#include "shell/cockpit.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"
#include "track/bumpness.h"
#include "track/bworldsm.h"
#include "track/frd.h"

// Indexed by glow number. An all-zero entry has used 0, which LightFx_GetGlowColour takes as dark.
tGlowDef gLightFxGlows[kLightFxGlows];

// In field order: count, distance, size, fade. The last ghost has distance 1 and fade 0, so it
// sits on the sun's mirror point and does not dim as the sun nears the centre.
const tLightFxFlare kLightFxFlareDefaults = {
    kLightFxFlares,
    {0.08f, 0.1f, 0.13f, 0.15f, 0.18f, 0.23f, 0.25f, 0.28f, 0.3f, 0.33f, 0.4f, 0.45f, 0.5f, 0.55f, 0.6f, 0.8f, 0.85f,
     0.9f, 0.95f, 1.0f},
    {0.05f, 0.1f, 0.13f, 0.08f, 0.07f, 0.1f, 0.2f, 0.25f, 0.13f, 0.07f, 0.13f, 0.25f, 0.5f, 0.25f, 0.13f, 0.07f, 0.13f,
     0.25f, 0.5f, 1.0f},
    {1.0f, 0.5f, 0.4f, 0.5f, 1.0f, 0.7f, 0.6f, 0.4f, 0.6f, 0.7f, 0.7f, 0.7f, 0.4f, 0.5f, 0.6f, 1.0f, 0.9f, 0.8f, 0.7f,
     0.0f},
};
tLightFxFlare gLightFxFlare = kLightFxFlareDefaults;

namespace {

// Only the pointer is kept, so the hook struct must outlive the drawing that uses it.
const tLightFxHooks* gHooks = nullptr;

using tQuad = tRenderPoly<4>;

constexpr uint16_t kGlowFlags = kNodeNoDepthWrite | kNodeBlend1;  // 0x81
constexpr uint16_t kConeFlags = 0x4C3;
// Turns a projected z into a sort key. The factor 0.0016666667 used further down is its inverse,
// 1/600, and the two must change together.
constexpr float kDepthKeyScale = 600.0f;
// Maps a trigger's place in its group of seven to the light number the hook expects: trigger 1 has
// index 0 and asks for light 5, trigger 5 has index 4 and asks for light 0.
constexpr int kStartLights[7] = {5, 4, 3, 2, 0, 1, 6};

int SpecialEffects() { return gGameOptions.graphics.specialFXlevel; }

// The node is given the address of the texture field and not its value, so the Texture_tTexture
// must stay in place while the node is in use.
void* const* TextureOf(Texture_tTexture& t) { return reinterpret_cast<void* const*>(&t.texture); }

// Each of the four channels times k / 256, truncated.
uint32_t ScaleColour(uint32_t colour, uint32_t k) {
  // Alpha is scaled like the colours. With k 128 a channel of 200 becomes 100; k 256 leaves it as
  // it was. Above 256 the result can pass 255 and the mask would wrap it, so callers hold k to 256
  // or less.
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= ((((colour >> shift) & 0xFFu) * k) >> 8 & 0xFFu) << shift;
  return out;
}

// Each channel times a factor in [0, 1], truncated.
uint32_t ScaleColourF(uint32_t colour, float f) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float c = static_cast<float>((colour >> shift) & 0xFFu) * f;
    // The clamp comes before the cast because converting a negative float to an unsigned integer
    // is undefined.
    out |= (static_cast<uint32_t>(std::clamp(c, 0.0f, 255.0f)) & 0xFFu) << shift;
  }
  return out;
}

// k = round(f x 65536), capped at 0xFFFF, >> 8: the 0..255 brightness the Part's fades use.
uint32_t Brightness(float f) {
  // 0.5 gives 32768 and so 128; 1.0 gives 65536, is capped at 65535 and gives 255. Without the
  // cap, full brightness would come out as 256.
  const float v = std::nearbyint(f * 65536.0f);
  const uint32_t k = v <= 0.0f ? 0u : (v >= 65535.0f ? 0xFFFFu : static_cast<uint32_t>(v));
  return k >> 8;
}

tVector3 ToCamera(const tRenderView* view, const tVector3& p) {
  tVector3 c;
  // The turn comes first and the translation after it, so view->translation is in camera axes. The
  // z of the result is the depth the callers test and divide by.
  VEC3_mulmatrix(&p, &view->transposed, &c);
  VEC3_add(&c, &view->translation, &c);
  return c;
}

// Callers read a non-zero code as off the screen, and AND the codes of several corners to find a
// shape that lies wholly beyond one edge.
uint8_t Code(tDriverVertex* v) {
  uint8_t code = 0;
  CLIP_outcode(v, &code);
  return code;
}

// The least half size of a glow or halo sprite, in pixels. A distant lamp's glow shrinks below a
// pixel: its quad then covered a pixel centre in some frames and none in others, so the lamp
// blinked as the camera moved. At two pixels the pixel nearest the light always lies within the
// inner half of the sprite's texture, whatever the sprite's turn and place on the pixel grid.
constexpr float kLeastSpriteHalfSize = 2.0f;

// A camera-facing quad round (x, y) turned by `angle` turns, as the glows and halos lay them.
tQuad* SpriteQuad(float x, float y, float z, float w, float hx, float hy, float angle, uint32_t colour,
                  void* const* texture, float key) {
  tQuad* q = Render_GetTm<tQuad>();
  if (!q) return nullptr;
  // The sizes keep their signs (the projection's y scale may be negative).
  if (std::fabs(hx) < kLeastSpriteHalfSize) hx = std::copysign(kLeastSpriteHalfSize, hx);
  if (std::fabs(hy) < kLeastSpriteHalfSize) hy = std::copysign(kLeastSpriteHalfSize, hy);
  q->node = tPolyNode{};
  q->node.head.type = kNodeQuad;
  q->node.head.key = key;
  q->node.flags = kGlowFlags;
  q->node.texture = texture;
  // Each offset serves both x and y, so the corners stay a quarter turn apart and the shape is a
  // square even where hx and hy differ. At angle 0, s is 0 and the corners lie straight above,
  // below, left and right of the centre, a diamond with half diagonal |hy|.
  const float s = MATH_sin(angle) * hx, k = MATH_cos(angle) * hy;
  const float cx[4] = {x - s, x + k, x + s, x - k};
  const float cy[4] = {y + k, y + s, y - k, y - s};
  for (int i = 0; i < 4; ++i) {
    q->v[i] = tDriverVertex{cx[i], cy[i], z, w, colour, 0, 0.0f, 0.0f};
    // colour2 carries the corner's clip code, not a colour. It is filled after the vertex because
    // CLIP_outcode reads the finished position.
    q->v[i].colour2 = Code(&q->v[i]);
    q->node.v[i] = &q->v[i];
  }
  return q;
}

// A screen-aligned quad as the flare's glare and ghosts lay them: depth key 0, z 1/600.
tQuad* FlareQuad(const float cx[4], const float cy[4], uint32_t colour, void* const* texture) {
  tQuad* q = Render_GetTm<tQuad>();
  if (!q) return nullptr;
  q->node = tPolyNode{};
  q->node.head.type = kNodeQuad;
  q->node.head.key = 0.0f;
  q->node.flags = kGlowFlags;
  q->node.texture = texture;
  // The corners are taken in the order given, so the caller must list them going round the quad.
  for (int i = 0; i < 4; ++i) {
    q->v[i] = tDriverVertex{cx[i], cy[i], 0.0016666667f, 0.99998474f, colour, 0, 0.0f, 0.0f};
    q->v[i].colour2 = Code(&q->v[i]);
    q->node.v[i] = &q->v[i];
  }
  return q;
}

void* const* HaloTexture(int kind) {
  // A kind read from the settings may be any integer; all but 1 and 2 fall back to 0, so the index
  // stays inside the table.
  return TextureOf(gTextureFx.halo[kind == 1 || kind == 2 ? kind : 0]);
}

// The glow and halo of one light as a two-node list (glow first), or null. `section` selects the
// section form: the centre's clip code is not tested and both sizes take the depth factor.
tRenderNode* LightNodes(const tRenderView* view, const tVector3& at, int glow, bool section) {
  if (SpecialEffects() == 2) return nullptr;
  const uint32_t colour = LightFx_GetGlowColour(glow);
  if (colour == 0) return nullptr;
  const tVector3 c = ToCamera(view, at);
  // The near limit keeps the later division by c.z sound. The far limit fits the fades: at 250 the
  // halo is down to 6/256 and the section factor has reached 0, so nothing bright pops out.
  if (c.z > 250.0f || c.z < 1.0f) return nullptr;
  float x = 0, y = 0, z = 0, w = 0;
  uint8_t off = 0;
  TRANSFORM_projectpoint(&c, &x, &y, &z, &w, &off);
  const float wq = w * 1.05f;
  if (!section) {
    tDriverVertex centre{x, y, z, wq, 0, 0, 0.0f, 0.0f};
    if (Code(&centre) != 0) return nullptr;
  }
  const float r = section ? LightFx_SectionDepthFactor(c.z) : 1.0f;
  const tGlowDef& def = gLightFxGlows[glow];
  // The halo fades with distance, the glow sprite does not.
  const int32_t depth = static_cast<int32_t>(std::nearbyint(c.z));
  // At depth 100 this is 156 * 256 = 39936, shifted to 156, so the halo keeps 156/256 of its
  // colour. From depth 256 on the difference is held at 0 instead of going negative.
  const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(std::max(0, 256 - depth)) * 256u, 0xFFFFu) >> 8;
  const uint32_t faded = ScaleColour(colour, k);
  const float key = z * kDepthKeyScale;
  // Ties the sprite's turn to where the light stands in the view, so it rotates as the camera
  // moves. The halo takes the opposite sign and turns against the glow.
  const float turn = (c.x + c.y) / c.z * 0.125f;
  tQuad* halo = nullptr;
  if (def.haloSize != 0.0f && faded != 0) {
    // The halo's size leaves out w, so apart from the section factor it does not change with
    // distance. The glow's size below is multiplied by wq and does.
    const float hx = gProjScaleX * def.haloSize * 0.025f * r, hy = gProjScaleY * def.haloSize * 0.025f * r;
    halo = SpriteQuad(x, y, z, wq, hx, hy, -turn, faded, HaloTexture(def.haloKind), key);
    // With no room for the halo the whole light is dropped, not drawn with its glow alone.
    if (!halo) return nullptr;
  }
  const float gx = gProjScaleX * wq * def.intensity * 0.25f * r, gy = gProjScaleY * wq * def.intensity * 0.25f * r;
  tQuad* glowQuad = SpriteQuad(x, y, z, wq, gx, gy, turn, colour, TextureOf(gTextureFx.glow), key);
  if (!glowQuad) return nullptr;
  // The chain must end in null, because DrawLightList walks it to find the new tail.
  glowQuad->node.head.next = halo ? &halo->node.head : nullptr;
  if (halo) halo->node.head.next = nullptr;
  return &glowQuad->node.head;
}

// The lights of a section as one list into the far buckets; what was built before the arena ran
// out is still drawn.
void DrawLightList(const tRenderView* view, int32_t section, bool sectionForm) {
  const tFrdSection* s = Track_GetSection(section);
  if (!s || !s->record || !s->lights) return;
  tRenderNode* head = nullptr;
  tRenderNode* tail = nullptr;
  const int32_t count = s->record->lightCount;
  for (int32_t i = 0; i < count; ++i) {
    const tTrackLight& light = s->lights[i];
    // The effect number comes from track data and later indexes the glow table, so one outside
    // 0..99 is skipped here.
    if (light.effect < 0 || light.effect >= kLightFxGlows) continue;
    // Leaves the loop but not the function: the list linked so far still goes to the sorter below.
    if (gRenderArena.top > static_cast<size_t>(gRenderArena.capacity)) break;
    tRenderNode* nodes = LightNodes(view, light.position, light.effect, sectionForm);
    if (!nodes) continue;
    if (tail) tail->next = nodes;
    else head = nodes;
    // LightNodes returns one or two nodes, so the tail has to be moved to the last of them before
    // the next light is linked.
    tail = nodes;
    while (tail->next) tail = tail->next;
  }
  if (head) Sort_InsertFar(head);
}

// A finite float from a parsed field (0 otherwise: a NaN would spread through every vertex).
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

int32_t Ticks(float seconds) {
  // 1.5 seconds gives 96 ticks. The work is done in double, which holds both int32 limits exactly,
  // and is clamped before the cast because an out-of-range conversion is undefined.
  const double t = std::nearbyint(static_cast<double>(seconds) * 64.0);
  return static_cast<int32_t>(std::clamp(t, -2147483648.0, 2147483647.0));
}

}  // namespace

void LightFx_SetHooks(const tLightFxHooks* hooks) { gHooks = hooks; }

// --- Settings ---

bool LightFx_ParseGlowLine(const char* text, tGlowDef* out) {
  *out = tGlowDef{};
  if (!text) return false;
  int a = 0, r = 0, g = 0, b = 0, blink = 0, shift = 0, phase = 0, trigger = 0, halo = 0;
  float intensity = 0, on = 0, off = 0, haloSize = 0;
  // sscanf stops at the first mismatch and the rest keep their zeros, so a line that ends after
  // the on/off times has no trigger and no halo. "[255,255,200,120], 0, 0, 0, 0.5, (0, 0), T0, H1,
  // Hsize2" gives colour 0xFFFFC878, size factor 0.5 and halo kind 1 of size 2.
  std::sscanf(text, "[%d,%d,%d,%d], %d, %d, %d, %f, (%f, %f), T%d, H%d, Hsize%f", &a, &r, &g, &b, &blink, &shift,
              &phase, &intensity, &on, &off, &trigger, &halo, &haloSize);
  intensity = Finite(intensity);
  if (a == 0 || (r == 0 && g == 0 && b == 0) || intensity == 0.0f) return false;
  out->used = 1;
  // Each number is cut to its low eight bits, so one above 255 cannot spill into the neighbouring
  // channel.
  out->colour = (static_cast<uint32_t>(a) & 0xFFu) << 24 | (static_cast<uint32_t>(r) & 0xFFu) << 16 |
                (static_cast<uint32_t>(g) & 0xFFu) << 8 | (static_cast<uint32_t>(b) & 0xFFu);
  out->blink = static_cast<int16_t>(blink);
  out->blinkShift = static_cast<uint8_t>(shift);
  out->blinkPhase = static_cast<uint8_t>(phase);
  out->intensity = intensity;
  // Finite must come before Ticks: a NaN would pass through the clamp there and reach the integer
  // cast.
  out->onTicks = Ticks(Finite(on));
  out->offTicks = Ticks(Finite(off));
  out->trigger = trigger;
  out->haloKind = halo;
  out->haloSize = Finite(haloSize);
  return true;
}

void LightFx_ParseFloatList(const char* text, float* table, int count) {
  if (!text) return;
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    // No number at this place ends the list. "0.1,,0.3" sets only the first entry, since the
    // second starts at a comma.
    if (end == p) return;
    // Infinities and NaNs become 0 as well as negative numbers, because the comparison alone would
    // let infinity through.
    table[i] = std::isfinite(v) && v > 0.0f ? v : 0.0f;
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ',') return;
    ++p;
  }
}

void LightFx_ReadSettingsFrom(const profile::Document* doc) {
  // Cleared at each read, so a glow the new track does not define cannot keep the last track's
  // settings.
  std::memset(static_cast<void*>(gLightFxGlows), 0, sizeof gLightFxGlows);
  gLightFxFlare = kLightFxFlareDefaults;
  if (!doc) return;
  std::string t;
  auto text = [&](const char* section, const char* key) {
    // The string t is shared by all the reads, so a returned text is good only until the next
    // call. An empty value counts as a missing key.
    if (!doc->Get(section, key, t) || t.empty()) return false;
    if (t.size() > 255) t.resize(255);
    return true;
  };
  if (text("special", "flareNum")) {
    char* end = nullptr;
    const long n = std::strtol(t.c_str(), &end, 10);
    // Without any digits end stays at the start of the text and the default count stands.
    if (end != t.c_str()) gLightFxFlare.count = static_cast<int32_t>(std::clamp<long>(n, 0, kLightFxFlares));
  }
  // flareNum has to be read before the lists, since it limits how many places they fill. With a
  // count of 5, places 5 to 19 keep their defaults.
  const int count = gLightFxFlare.count;
  if (text("special", "flaredist")) LightFx_ParseFloatList(t.c_str(), gLightFxFlare.distance, count);
  if (text("special", "flaresizes")) LightFx_ParseFloatList(t.c_str(), gLightFxFlare.size, count);
  if (text("special", "flarefade")) LightFx_ParseFloatList(t.c_str(), gLightFxFlare.fade, count);
  char key[16];
  for (int i = 0; i < kLightFxGlows; ++i) {
    std::snprintf(key, sizeof key, "glow%d", i);
    // A rejected line needs no handling, as the parser clears the entry before it reads anything.
    if (text("track glows", key)) LightFx_ParseGlowLine(t.c_str(), &gLightFxGlows[i]);
  }
}

void LightFx_ReadSettings() { LightFx_ReadSettingsFrom(Hrz_EnvDocument()); }

// --- Glow state ---

int LightFx_GlowIsAnimated(int glow) {
  if (glow < 0 || glow >= kLightFxGlows) return 0;
  const tGlowDef& d = gLightFxGlows[glow];
  // One of the two times is enough for a 1 here, while LightFx_GetGlowColour runs the cycle only
  // when both are above 0.
  return d.blink != 0 || d.onTicks != 0 || d.offTicks != 0 || d.trigger != 0 ? 1 : 0;
}

uint32_t LightFx_GetGlowColour(int glow) {
  if (glow < 0 || glow >= kLightFxGlows || SpecialEffects() == 2) return 0;
  const tGlowDef& d = gLightFxGlows[glow];
  if (!d.used) return 0;
  // Blinks and on/off cycles keep the race clock: they stand with the pause menu and follow a
  // replay's speed.
  const uint32_t t = static_cast<uint32_t>(gRaceTicks);
  // With shift 4 and phase 0 the glow is lit for ticks 0 to 15, dark for 16 to 31, and so on. The
  // remainder by 32 keeps the shift below the width of the type, past which it would be undefined.
  if (d.blink != 0 && ((t + d.blinkPhase) >> (d.blinkShift % 32) & 1u) != 0) return 0;
  if (d.onTicks > 0 && d.offTicks > 0) {
    // Added in 64 bits so that two long times cannot overflow. With 96 on and 32 off, ticks 0 to
    // 95 of each 128 are lit.
    const int64_t cycle = static_cast<int64_t>(d.onTicks) + d.offTicks;
    if (static_cast<int64_t>(t) % cycle >= d.onTicks) return 0;
  }
  int lane = -1, index = 0;
  // The lane is passed to the hook as firstCar: 1 for triggers 1 to 7, 0 for 11 to 17. Trigger 12
  // has index 1 and asks for light 4 of the second car.
  if (d.trigger >= 1 && d.trigger <= 7) lane = 1, index = d.trigger - 1;
  else if (d.trigger >= 11 && d.trigger <= 17) lane = 0, index = d.trigger - 11;
  // Any other trigger number follows no start light, so only the blink and cycle tests above can
  // darken it.
  if (lane < 0) return d.colour;
  const bool lit = gHooks && gHooks->treeLightOn && gHooks->treeLightOn(lane, kStartLights[index]) != 0;
  return lit ? d.colour : 0;
}

// --- Track lights ---

float LightFx_SectionDepthFactor(float z) {
  // The pieces meet without a jump: 7 at depth 4, 2 at depth 44. Between them depth 24 gives 4.5,
  // and beyond them depth 147 gives 1. Past 250 the result turns negative, so LightNodes cuts off
  // there first.
  if (z < 4.0f) return 7.0f;
  if (z <= 44.0f) return 7.0f - (z - 4.0f) * 0.125f;
  return 2.0f * (1.0f - (z - 44.0f) * 0.004854369f);
}

void LightFx_DrawEffectLights(const tRenderView* view, float x, float y, float z, int glow) {
  if (glow < 0 || glow >= kLightFxGlows) return;
  tRenderNode* nodes = LightNodes(view, tVector3{x, y, z}, glow, false);
  if (nodes) Sort_InsertFar(nodes);
}

void LightFx_DrawSectionLights(const tRenderView* view, int32_t section) { DrawLightList(view, section, true); }

// Reads the same light entries as the section form. The difference is that a light whose centre is
// off screen is dropped, and that sizes take no depth factor.
void LightFx_DrawObjectLights(const tRenderView* view, int32_t section) { DrawLightList(view, section, false); }

// --- Glow sprites, cones and pools ---

void LightFx_DrawGlow(const tRenderView* view, float x, float y, float z, uint32_t colour, float size, float depth,
                      float bias) {
  // Written as a negation so that a NaN size is refused too.
  if (!(size > 0.0f)) return;
  const tVector3 c = ToCamera(view, tVector3{x, y, z});
  if (c.z > 300.0f || c.z <= 1.0f) return;
  float sx = 0, sy = 0, pz = 0, w = 0;
  uint8_t off = 0;
  TRANSFORM_projectpoint(&c, &sx, &sy, &pz, &w, &off);
  // A depth other than 0 replaces the projected one outright, and the bias applies in both cases.
  // A pz of 0.02 gives 12, and a bias of -0.4 makes it 11.6.
  float d = depth == 0.0f ? pz * kDepthKeyScale : depth;
  d += bias;
  tDriverVertex centre{sx, sy, d * 0.0016666667f, 1.0f / d, 0, 0, 0.0f, 0.0f};
  if (Code(&centre) != 0) return;
  // z and w are rebuilt from the biased depth so that they agree with the sort key, while the size
  // uses the projected w. The bias therefore moves the sprite in depth without changing how large
  // it looks.
  tQuad* q = SpriteQuad(sx, sy, d * 0.0016666667f, 1.0f / d, gProjScaleX * w * size, gProjScaleY * w * size,
                        (c.x + c.y) / c.z * 0.125f, colour, TextureOf(gTextureFx.glow), d);
  if (!q) return;
  q->node.head.next = nullptr;
  Sort_InsertFar(&q->node.head);
}

int LightFx_ConeSegments(float distance) {
  // 12 segments at distance 0, 6 at 50, 3 at 75. At 100 the formula gives 0, and the lower limit
  // keeps it a closed shape.
  const int n = static_cast<int>(std::nearbyint((1.0f - distance * 0.01f) * 12.0f));
  return std::clamp(n, 3, 12);
}

void LightFx_DrawLightCone(const tRenderView* view, float x, float y, float z, const tMatrix3* orientation,
                           uint32_t colour, float length, float r0, float r1, float vo, float bias) {
  if (SpecialEffects() == 2 || length == 0.0f || !orientation) return;
  const tVector3 p{x, y, z};
  tVector3 u;
  VEC3_sub(&view->position, &p, &u);
  const float dist = VEC3_length(&u);
  // Tested as a negation before the division below, so a camera exactly at the light, or a NaN
  // distance, ends here.
  if (!(dist > 0.0f) || dist > 100.0f) return;
  u = tVector3{u.x / dist, u.y / dist, u.z / dist};
  const auto& m = orientation->m;
  // The direction to the camera in the cone's own axes. d2 is the cosine of its angle to the beam,
  // 1 when the camera looks straight into it; d0 and d1 say on which side the camera stands.
  const float d0 = u.x * m[0][0] + u.y * m[0][1] + u.z * m[0][2];
  const float d1 = u.x * m[1][0] + u.y * m[1][1] + u.z * m[1][2];
  const float d2 = u.x * m[2][0] + u.y * m[2][1] + u.z * m[2][2];
  // Where the ring begins, in turns, moves with the camera's side: -0.25 when it is on the axis,
  // -0.5 when it lies along the first row.
  const float start = (-0.5f - 0.5f * d0 - 0.5f * d1) * 0.5f;
  const int n = LightFx_ConeSegments(dist);
  // The width of the dimming zone grows with the cone's opening. For r1 0.75 and length 6 the
  // angle is about 0.02 turns and q about 0.1, so dimming starts at d2 0.9 and reaches half at
  // 0.95. The lower limit also keeps the division below away from 0.
  const float q = std::clamp(5.0f * MATH_atan2(r1, length), 0.05f, 1.0f);
  // Looking into the beam dims it, down to nothing straight along the axis.
  if (d2 > 1.0f - q) colour = ScaleColourF(colour, 1.0f - (d2 - (1.0f - q)) / q);

  // One more than the 12 segments allowed: point n repeats point 0 a full turn on, with u 1
  // instead of 0, so the texture closes round the cone.
  tDriverVertex far[13], near[13];
  for (int i = 0; i <= n; ++i) {
    const float a = start + static_cast<float>(i) / static_cast<float>(n);
    const float cs = MATH_cos(a), sn = MATH_sin(a);
    const tVector3 local[2] = {{cs * r1, sn * r1, length}, {cs * r0, sn * r0, 0.0f}};
    tVector3 turned[2];
    TRANSFORM_rotate(2, local, orientation, turned);
    for (int ring = 0; ring < 2; ++ring) {
      tVector3 world;
      VEC3_add(&turned[ring], &p, &world);
      const tVector3 c = ToCamera(view, world);
      tDriverVertex& v = ring == 0 ? far[i] : near[i];
      float sx = 0, sy = 0, sz = 0, sw = 0;
      uint8_t off = 0;
      TRANSFORM_projectpoint(&c, &sx, &sy, &sz, &sw, &off);
      // The far ring has colour 0, so interpolation fades the beam out along its length.
      v = tDriverVertex{sx, sy, sz, sw, ring == 0 ? 0u : colour, 0, static_cast<float>(i) / static_cast<float>(n),
                        ring == 0 ? -vo : 1.0f - vo};
      v.colour2 = Code(&v);
    }
  }
  using tConeQuad = tRenderPoly<4>;
  tRenderNode* head = nullptr;
  tRenderNode* tail = nullptr;
  for (int i = 0; i < n; ++i) {
    const tDriverVertex* corners[4] = {&far[i + 1], &far[i], &near[i], &near[i + 1]};
    uint32_t shared = 0xFF;
    float deepest = corners[0]->z;
    for (const tDriverVertex* v : corners) {
      shared &= v->colour2 & 0xFFu;
      deepest = std::max(deepest, v->z);
    }
    // A common bit means all four corners lie beyond the same edge, so the segment cannot be seen.
    if (shared) continue;
    tConeQuad* qd = Render_GetTm<tConeQuad>();
    if (!qd) return;  // nothing of the cone
    qd->node = tPolyNode{};
    qd->node.head.type = kNodeQuad;
    // The farthest corner sets the key, so the segment sorts by its back end, shifted by the
    // caller's bias.
    qd->node.head.key = deepest * kDepthKeyScale + bias;
    qd->node.flags = kConeFlags;
    qd->node.texture = TextureOf(gTextureFx.cone);
    for (int k = 0; k < 4; ++k) {
      // Neighbouring segments share ring points, and the rings are locals that end with this call,
      // so each quad takes its own copies into the arena.
      qd->v[k] = *corners[k];
      qd->node.v[k] = &qd->v[k];
    }
    if (tail) tail->next = &qd->node.head;
    else head = &qd->node.head;
    tail = &qd->node.head;
  }
  if (!head) return;
  tail->next = nullptr;
  Sort_InsertFar(head);
}

bool LightFx_PoolCorners(const tVector3& camera, const tVector3& p, float width, const tMatrix3& orientation,
                         int facing, const tVector3& origin, const tMatrix3& frame, tVector3 corner[4], float* len) {
  const float h = width * 0.5f;
  float ux = p.x - camera.x, uz = p.z - camera.z;
  const float L = std::sqrt(ux * ux + uz * uz);
  // The camera's direction is taken in the ground plane only. Directly above the light it has no
  // length and the divisions below would fail.
  if (!(L > 0.0f)) return false;
  ux /= L, uz /= L;
  const auto& m = orientation.m;
  // Positive when the light's axis points back toward the camera. A light 20 ahead that shines
  // straight at the camera has reach 20; facing 0 flips the sign, so a light shining away counts
  // instead.
  float reach = -(ux * m[2][0] + uz * m[2][2]) * L;
  if (facing == 0) reach = -reach;
  const float sx = -uz * h, sz = ux * h;
  // Reach 20 gives a pool 15 long, and a short or negative reach is raised to h. std::clamp needs
  // its limits in order, so width must not exceed 60.
  const float e = std::clamp(reach * 0.75f, h, 30.0f);
  const float fx = -e * ux, fz = -e * uz;
  corner[0] = {p.x - sx, p.y, p.z - sz};
  corner[1] = {p.x + sx, p.y, p.z + sz};
  corner[2] = {p.x + sx + fx, p.y, p.z + sz + fz};
  corner[3] = {p.x - sx + fx, p.y, p.z - sz + fz};
  const auto& f = frame.m;
  for (int i = 0; i < 4; ++i) {
    tVector3& c = corner[i];
    // Into the frame's axes, flattened onto its plane, and back: the road's height under c.
    const tVector3 d{c.x - origin.x, c.y - origin.y, c.z - origin.z};
    const float a0 = d.x * f[0][0] + d.y * f[0][1] + d.z * f[0][2];
    const float a2 = d.x * f[2][0] + d.y * f[2][1] + d.z * f[2][2];
    // Keeping only the parts along the first and third rows drops the point onto the road's plane;
    // x and z stay as they were. On a level frame this is origin.y + 0.075, just above the
    // surface.
    c.y = origin.y + a0 * f[0][1] + a2 * f[2][1] + 0.075f;
  }
  *len = reach;
  return true;
}

tRenderNode* LightFx_DrawHeadlightPools(const tRenderView* view, float x, float y, float z, uint32_t colour,
                                        const tRoadPos* road, float width, const tMatrix3* orientation,
                                        int facing) {
  if (SpecialEffects() == 2 || view->kind == 1 || !road || !road->poly || !orientation) return nullptr;
  const tVector3 at{x, y, z};
  // Under cover the road counts as dry whatever the weather.
  const int32_t wet = BWorldSm_IsUnderCover(&at, road->slice, road) ? 0 : Weather_GetWetKind();
  const int32_t b = Road_ReflectionBrightness(road->poly->flags & kRoadSurfaceMask, wet);
  if (b <= 0) return nullptr;
  // Limited to 256 because ScaleColour wraps above that.
  colour = ScaleColour(colour, static_cast<uint32_t>(std::min(b, 256)));
  tVector3 origin;
  tMatrix3 frame;
  BWorldSm_GetRoadFrame(&origin, road, &frame);
  tVector3 corner[4];
  float len = 0.0f;
  if (!LightFx_PoolCorners(view->position, at, width, *orientation, facing, origin, frame, corner, &len)) return nullptr;
  tDriverVertex v[4];
  uint8_t codes[4] = {};
  Render_TransformPoints(view, 4, corner, v, codes);
  uint8_t shared = 0xFF, any = 0;
  for (int i = 0; i < 4; ++i) {
    shared &= codes[i];
    any |= codes[i];
  }
  if (shared) return nullptr;
  // A corner with code bit 1 set skips the winding test, and the pool is kept.
  if (!(any & 1)) {
    // Both halves must face the viewer (front faces turn clockwise on screen, y down).
    auto faces = [&](int a, int b2, int c2) {
      const float cross = (v[b2].x - v[a].x) * (v[c2].y - v[a].y) - (v[b2].y - v[a].y) * (v[c2].x - v[a].x);
      // A negative cross product counts as facing the viewer. Drawing the mirror reverses the
      // winding, so the expected sign flips with it.
      return (cross < 0.0f) != (gDrawMirror != 0);
    };
    if (!faces(0, 1, 2) || !faces(0, 2, 3)) return nullptr;
  }
  tQuad* q = Render_GetTm<tQuad>();
  if (!q) return nullptr;
  q->node = tPolyNode{};
  q->node.head.type = kNodeQuad;
  q->node.head.key = len;
  q->node.flags = kGlowFlags;
  q->node.texture = TextureOf(gTextureFx.pool);
  for (int i = 0; i < 4; ++i) {
    q->v[i] = v[i];
    q->v[i].colour = colour;
    q->v[i].colour2 = codes[i];
    q->node.v[i] = &q->v[i];
  }
  return &q->node.head;
}

// --- The sun ---

void LightFx_DrawSunFlare(uint32_t colour, float x, float y, float size) {
  if (Camera_WasCut(0)) return;
  const uint32_t probe = gDrawColourProbe.colour;
  // The probe must show a bright colour: red and green at least 224 and blue at least 200, or
  // there is no flare.
  if (probe == 0 || ((probe >> 16) & 0xFFu) < 0xE0 || ((probe >> 8) & 0xFFu) < 0xE0 || (probe & 0xFFu) < 200) return;
  const Screen_tRect& vp = gScreen3DView.view;
  const float hw = static_cast<float>(vp.width) / 2.0f, hh = static_cast<float>(vp.height) / 2.0f;
  tDriverVertex at{x, y, 0.0f, 1.0f, 0, 0, 0.0f, 0.0f};
  if (Code(&at) != 0) return;
  const float dx = x - hw, dy = y - hh;
  const float diag = std::sqrt(hw * hw + hh * hh);
  // q is 0 with the sun at the centre and 1 half a diagonal away. It drives the glare's turn, the
  // ghosts' brightness and their size.
  const float q = diag > 0.0f ? std::clamp(std::sqrt(dx * dx + dy * dy) / diag, -1.0f, 1.0f) : 0.0f;
  const float a = q * 0.25f;
  const float sx = gProjScaleX, sy = gProjScaleY;
  const float g = size * 3.0f, sn = MATH_sin(a) * g, cs = MATH_cos(a) * g;
  const uint32_t glareColour = colour | 0xFF000000u;
  const float gx[4] = {x - sn * sx, x + cs * sx, x + sn * sx, x - cs * sx};
  const float gy[4] = {y - cs * sy, y - sn * sy, y + cs * sy, y + sn * sy};
  tQuad* glare = FlareQuad(gx, gy, glareColour, TextureOf(gTextureFx.halo[0]));
  tRenderNode* head = nullptr;
  if (glare) {
    glare->node.head.next = nullptr;
    head = &glare->node.head;
  }
  const Camera_tCamera* camera = Camera_GetCurrent();
  const bool inCockpit = camera && (camera->flags & kCamInCar) && Cockpit_IsEnabled();
  if (!inCockpit && gLightFxFlare.count != 0) {
    const float cx = static_cast<float>(vp.x + vp.width / 2), cy = static_cast<float>(vp.y + vp.height / 2);
    // Twice the way from sun to centre, so distance 0.5 is the centre and 1 the mirror point. With
    // the sun at 100 and the centre at 320, vx is 440 and distance 1 lands at 540.
    const float vx = 2.0f * (cx - x), vy = 2.0f * (cy - y);
    const int count = std::clamp(gLightFxFlare.count, 0, kLightFxFlares);
    for (int i = 0; i < count; ++i) {
      // With the sun at the screen's edge, q 1, the fade has no effect. At the centre a fade of
      // 0.4 leaves 0.6, which is k 153.
      const uint32_t k = Brightness(1.0f - (1.0f - q) * gLightFxFlare.fade[i]);
      const float px = x + vx * gLightFxFlare.distance[i], py = y + vy * gLightFxFlare.distance[i];
      // A ghost is full size with the sun at the centre and shrinks to a quarter when q is 1.
      const float e = (1.0f - 0.75f * q) * gLightFxFlare.size[i] * size;
      const float ex[4] = {px - e * sx, px + e * sx, px + e * sx, px - e * sx};
      const float ey[4] = {py - e * sy, py - e * sy, py + e * sy, py + e * sy};
      tQuad* ghost = FlareQuad(ex, ey, ScaleColour(glareColour, k), TextureOf(gTextureFx.sunFlare));
      // The list is not inserted yet, so returning here drops the glare along with the ghosts.
      if (!ghost) return;  // nothing of the flare
      // Each ghost goes in front of the list, so the glare ends up last.
      ghost->node.head.next = head;
      head = &ghost->node.head;
    }
  }
  if (head) Sort_InsertFar(head);
}
