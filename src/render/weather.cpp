// Rain and snow: the kinds' presets, the per-view drops and splashes, their motion every second
// tick, and their drawing in the weather's wide projection.
#include "render/weather.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audioamb.h"
#include "platform/math.h"
#include "graphics/clip.h"
#include "graphics/loadshp.h"
#include "platform/mem.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/trsproj.h"
#include "cars/cars.h"
#include "shell/gmesetup.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "track/bworldsm.h"
#include "track/frd.h"

const tWeatherPreset kWeatherPresets[3] = {
    {},
    {12.0f, 3.0f, 50, 25.0f, 15.0f, 5.0f, 180, 3.0f, 126, 16, 0.2f, 128, 100},
    {2.0f, 6.0f, 100, 20.0f, 20.0f, 5.0f, 0, 0.0f, 200, 96, 0.3f, 128, 100},
};

tWeatherState gWeather;
tWeatherView gWeatherViews[kWeatherViews];
Texture_tTexture gWeatherDropTexture, gWeatherSplashTexture;

namespace {

using tWeatherTri = tRenderPoly<3>;
using tWeatherQuad = tRenderPoly<4>;

// The drops of the view being drawn, projected.
tDriverVertex gScratch[kWeatherDrops];
uint8_t gScratchCodes[kWeatherDrops];

// The race clock, not the count of ticks done: it stands behind the pause menu and follows a
// replay's speed, and so do the rain and the snow.
int32_t Now() { return gRaceTicks; }
int32_t SpecialEffects() { return gGameOptions.graphics.specialFXlevel; }

// The game's two views keep their own drops; anything else draws with the first's.
tWeatherView& ViewOf(const tRenderView* view) { return gWeatherViews[view->index == 1 ? 1 : 0]; }

// A random value in [0, 1) scaled to the box: [-h, h) across, [bottom, top) upwards.
float Across() { return 2.0f * gWeather.halfWidth * MATH_randfloat() - gWeather.halfWidth; }
float Upwards() { return MATH_randfloat() * gWeather.height + gWeather.bottom; }

void SeedDrops(tWeatherView& v, const tVector3& around) {
  for (int i = 0; i < kWeatherDrops; ++i) {
    const float x = Across();
    const float y = Upwards();
    const float z = Across();
    v.drops[i] = {around.x + x, around.y + y, around.z + z};
  }
}

// The drop back at the top of the box over the camera.
void ReseedAtTop(tVector3& drop, tWeatherDrop& record, const tVector3& camera) {
  drop.y = gWeather.top + camera.y;
  drop.x = camera.x + Across();
  drop.z = camera.z + Across();
  record.seen = 0;
}

void SetVertex(tDriverVertex* v, float x, float y, float z, float w, uint32_t colour) {
  *v = tDriverVertex{x, y, z, w, colour, 0, 0.0f, 0.0f};
  uint8_t code = 0;
  CLIP_outcode(v, &code);
  v->colour2 = code;
}

// A corner of a drop's shape: the drop's projected point moved on the screen, with its depth,
// fourth coordinate and clip code. Only drops whose point has no clip code are drawn, so a corner
// can lie out only across the screen's edges: its code is theirs alone, as CLIP_outcode gives it.
void SetCorner(tDriverVertex* v, const tDriverVertex& drop, float x, float y, uint32_t colour) {
  *v = tDriverVertex{x, y, drop.z, drop.w, colour, CLIP_codexy(x, y), 0.0f, 0.0f};
}
// A corner whose code is known: a quad's corners share their x and y codes two by two.
void SetCorner(tDriverVertex* v, const tDriverVertex& drop, float x, float y, uint32_t colour, uint8_t code) {
  *v = tDriverVertex{x, y, drop.z, drop.w, colour, code, 0.0f, 0.0f};
}

void StartPoly(tPolyNode* node, int16_t type, uint16_t flags, const Texture_tTexture* texture, tDriverVertex* v,
               int count) {
  // Copied from a blank one: the value-initialisation in place compiled to a string store, whose
  // start-up costs more than the node's few vector stores.
  static const tPolyNode kBlank{};
  *node = kBlank;
  node->head.type = type;
  node->flags = flags;
  node->texture = texture->texture ? reinterpret_cast<void* const*>(&texture->texture) : nullptr;
  for (int i = 0; i < count; ++i) node->v[i] = &v[i];
}

void Link(tRenderList& list, tPolyNode* node) {
  node->head.next = nullptr;
  if (list.tail)
    list.tail->next = &node->head;
  else
    list.head = &node->head;
  list.tail = &node->head;
}

// A flake's sway step: the sine and cosine of the angle (now + i) * 256 through MATH_isin and
// MATH_icos, shifted and scaled. That angle has no bits below the table's 64ths (no
// interpolation) and its table index repeats every 256 ticks, so 256 entries hold every step
// exactly; made once, from the same calls.
struct tSway {
  float x, z;
};

const tSway* SwayTable() {
  static const auto table = [] {
    std::array<tSway, 256> t{};
    for (uint32_t k = 0; k < 256; ++k) {
      const int32_t a = static_cast<int32_t>(k * 256u);
      t[k] = {static_cast<float>(MATH_isin(a) >> 4) * (1.0f / 65536.0f),
              static_cast<float>(MATH_icos(a) >> 4) * (1.0f / 65536.0f)};
    }
    return t;
  }();
  return table.data();
}

// Projects the first `count` drops of the view into the scratch array, clip codes in the vertices.
void ProjectDrops(const tRenderView* view, const tWeatherView& v, int32_t count) {
  const tMatrix3* matrix = TRANSFORM_setmatrix(&view->transposed);
  const tVector3* move = TRANSFORM_settranslation(&view->translation);
  uint8_t* codes = TRANSFORM_setclipcodes(gScratchCodes);
  const int32_t inStride = TRANSFORM_setinstride(sizeof(tVector3));
  const int32_t outStride = TRANSFORM_setoutstride(sizeof(tDriverVertex));
  TRANSFORM_vertices(kTransformRotate | kTransformTranslate | kTransformProject | kTransformClipCodes, count,
                     v.drops, gScratch);
  TRANSFORM_setmatrix(matrix);
  TRANSFORM_settranslation(move);
  TRANSFORM_setclipcodes(codes);
  TRANSFORM_setinstride(inStride);
  TRANSFORM_setoutstride(outStride);
  for (int i = 0; i < count; ++i) gScratch[i].colour2 = gScratchCodes[i];
}

// What the drawing of one drop decides: draw it at its projected point, or leave it.
[[gnu::always_inline]] inline bool DropVisible(const tRenderView* view, tWeatherView& v, int i, bool covered,
                                               bool sounds) {
  tWeatherDrop& r = v.records[i];
  const float z = gScratch[i].z;
  if (z > -0.005f && z < 0.0f) {
    r.stuck = covered;
    ReseedAtTop(v.drops[i], r, view->position);
    return false;
  }
  if (!(z * 600.0f > 0.0f) || z * 600.0f > gWeather.halfWidth || gScratchCodes[i] != 0) {
    r.stuck = covered;
    r.seen = 0;
    return false;
  }
  if (z < 0.005f) {
    if (covered) {
      r.stuck = 1;
      return false;
    }
    if (Weather_SpawnSplash(view, &v.drops[i])) {
      if (sounds) AudioAmb_PlayWeatherSound(-1);
      ReseedAtTop(v.drops[i], r, view->position);
      return false;
    }
  }
  return true;
}

int32_t SpecialEffectsCount(int32_t n) {
  switch (SpecialEffects()) {
    case 1: return n / 2;
    case 2: return n / 4;
    default: return n;
  }
}

// The density key scales what is drawn; a key past 100 cannot draw more drops than there are.
int32_t DensityCount(int32_t n) {
  const int64_t d = static_cast<int64_t>(n) * gHrzWeather.denstiy / 100;
  return static_cast<int32_t>(std::clamp<int64_t>(d, 0, gWeather.dropCount));
}

}  // namespace

void Weather_LoadShapes() {
  gWeatherDropTexture = {};
  gWeatherSplashTexture = {};
  const std::string path = std::string(Paths_GetPath(3)) + "weather" + ".fsh";
  uint8_t* file = SHAPE_loadfilequiet(path.c_str(), 0);
  if (!file) {
    // The drops and splashes then draw untextured.
    KrvPc_LogLine(("The weather shapes " + path + " could not be loaded.").c_str());
    return;
  }
  const int32_t type = gHrzWeather.type;
  if (type != 0) {
    char name[16];
    std::snprintf(name, sizeof name, "DRP%d", type);
    Texture_CreateFromShape(file, name, 32, &gWeatherDropTexture, 0, nullptr);
    std::snprintf(name, sizeof name, "SPL%d", type);
    Texture_CreateFromShape(file, name, 32, &gWeatherSplashTexture, 0, nullptr);
  }
  MEM_free(file);
}

void Weather_Init() {
  gWeather = tWeatherState{};
  std::memset(static_cast<void*>(gWeatherViews), 0, sizeof gWeatherViews);
  // A negative key is taken as its distance below a multiple of 3, never a negative kind.
  const int32_t kind = ((gHrzWeather.type % 3) + 3) % 3;
  gWeather.kind = kind;
  if (kind == 0) return;
  tWeatherState& w = gWeather;
  w.startSlice = static_cast<int16_t>(gHrzWeather.startSlice);
  w.endSlice = static_cast<int16_t>(gHrzWeather.endSlice);
  w.fade = static_cast<int16_t>(gHrzWeather.fade);
  w.cycleStart = Now();
  const tWeatherPreset& p = kWeatherPresets[kind];
  w.flakeSize = p.flakeSize;
  w.dropCount = std::clamp(p.dropPercent * 10, 0, kWeatherDrops);
  w.halfWidth = std::max(1.0f, p.boxHalfWidth);
  w.inverseHalfWidth = 1.0f / w.halfWidth;
  w.top = p.boxTop;
  w.depth = p.boxDepth;
  w.boxHalfWidth = w.halfWidth;
  w.bottom = -p.boxDepth;
  w.boxTop = w.top;
  w.height = w.top - w.bottom;
  const float angle = static_cast<float>(p.windDirection * 65536 / 360) / 65536.0f * 6.2831855f;
  w.velocity = {std::sin(angle) * p.windSpeed * 0.1f, -0.1f * p.fallSpeed, std::cos(angle) * p.windSpeed * 0.1f};
  w.greyLevel = p.greyLevel;
  w.splashCount = std::clamp(p.splashPercent * 20 / 100, 0, kWeatherSplashes);
  w.splashLife = p.splashLife;
  w.splashSize = p.splashSize;
  w.splashBrightness = p.splashBrightness;
  for (tWeatherView& v : gWeatherViews) {
    v.lastMove = Now();
    SeedDrops(v, {0.0f, 0.0f, 0.0f});
    for (tWeatherDrop& r : v.records) r = {-1.0f, -1.0f, 0, 0};
  }
}

void Weather_Restart() { Weather_Init(); }

int32_t Weather_GetWetKind() { return GmeSetup_Get32(kRsRain) != 0 ? gWeather.kind : 0; }

int Weather_IsViewCovered(const tRenderView* view) {
  const int32_t slice = Camera_GetSlice();
  if (BWorldSm_IsPointUnderCover(&view->position, slice)) return 1;
  const Camera_tCamera* camera = Camera_GetCurrent();
  return camera && BWorldSm_IsUnderCover(&view->position, slice, &camera->roadPos) ? 1 : 0;
}

int32_t Weather_RegionCount(int32_t a) {
  const tWeatherState& w = gWeather;
  const int32_t c = w.dropCount;
  int32_t s = w.startSlice, e = w.endSlice;
  const int32_t f = w.fade;
  if (s == e && f == 0) return c;
  if (e < s) {
    const int32_t slices = Track_SliceCount();
    if (a < e) a += slices;
    e += slices;
  }
  if (a < s || a > e) return 0;
  if (f == 0) return c;
  if (a < s + f) return c - (s + f - a) * c / f;
  if (a > e - f) return c - (a - (e - f)) * c / f;
  return c;
}

int32_t Weather_CycleScale(int32_t c) {
  const tHrzWeather& k = gHrzWeather;
  const int64_t t1 = k.stayTimeOn, t2 = k.fadeTimeOff, t3 = k.stayTimeOff, t4 = k.fadeTimeOn;
  if (t1 == 0 || t2 == 0 || t3 == 0 || t4 == 0) return c;
  // A replay's step back or seek takes the clock back: the cycle starts again from there.
  if (Now() < gWeather.cycleStart) gWeather.cycleStart = Now();
  const int64_t t = static_cast<int64_t>(Now()) - gWeather.cycleStart;
  // Phases of no length are passed over: they would divide by 0.
  if (t < t1) return c;
  if (t < t2) return static_cast<int32_t>(c * (t2 - t) / (t2 - t1));
  if (t < t3) return 0;
  if (t < t4) return static_cast<int32_t>(c - c * (t4 - t) / (t4 - t3));
  gWeather.cycleStart = Now();
  return c;
}

int32_t Weather_DrawnCount(int32_t count) { return DensityCount(SpecialEffectsCount(count)); }

void Weather_ReseedView(const tRenderView* view) {
  tWeatherView& v = ViewOf(view);
  if (!Weather_IsViewCovered(view)) {
    for (int i = 0; i < gWeather.dropCount; ++i) {
      const float x = Across();
      const float y = Upwards();
      const float z = Across();
      v.drops[i] = {view->position.x + x, view->position.y + y, view->position.z + z};
      v.records[i].seen = 0;
    }
  }
  for (tWeatherSplash& s : v.splashes) s.life = 0;
}

void Weather_MoveDrops(const tRenderView* view, int32_t n) {
  tWeatherView& v = ViewOf(view);
  const int32_t now = Now();
  // The clock went back (a replay's step back or seek): the drops go on from where it now stands.
  if (now < v.lastMove) v.lastMove = now - 2;
  if (!(static_cast<int64_t>(now) - v.lastMove > 1)) return;
  const bool covered = Weather_IsViewCovered(view) != 0;
  v.lastMove = now;
  for (tWeatherSplash& s : v.splashes) {
    if (s.life == 0) continue;
    s.life -= 1;
    if (covered) s.life >>= 1;
  }
  const tWeatherState& w = gWeather;
  // Every drop falls; the first n also sway and wrap (in that order, drop by drop).
  const tVector3 fall = w.velocity;
  n = std::clamp(n, 0, w.dropCount);
  for (int i = n; i < w.dropCount; ++i) {
    tVector3& drop = v.drops[i];
    drop = {drop.x + fall.x, drop.y + fall.y, drop.z + fall.z};
  }
  const float h = w.halfWidth;
  const tVector3& camera = view->position;
  const tSway* sway = SwayTable();
  for (int i = 0; i < n; ++i) {
    tWeatherDrop& r = v.records[i];
    tVector3& drop = v.drops[i];
    drop = {drop.x + fall.x, drop.y + fall.y, drop.z + fall.z};
    if (r.stuck) r.seen = 0;
    if (w.kind == 2 && !r.stuck) {
      const tSway& step = sway[(static_cast<uint32_t>(now) + static_cast<uint32_t>(i)) & 255u];
      drop.x += step.x;
      drop.z += step.z;
    }
    tVector3 d{drop.x - camera.x, drop.y - camera.y, drop.z - camera.z};
    if (!(d.y < w.bottom || d.y > w.top || std::fabs(d.x) > h || std::fabs(d.z) > h)) continue;
    r.stuck = covered;
    if (d.x > h || d.x < -h) {
      d.x = d.x > h ? -h : h;
      r.seen = 0;
      d.y = Upwards();
      d.z = Across();
    }
    if (d.z > h || d.z < -h) {
      d.z = d.z > h ? -h : h;
      r.seen = 0;
      d.y = Upwards();
      d.x = Across();
    }
    if (d.y > w.top || d.y < w.bottom) {
      d.y = d.y > w.top ? w.bottom : w.top;
      r.seen = 0;
      d.x = Across();
      d.z = Across();
    }
    drop = {camera.x + d.x, camera.y + d.y, camera.z + d.z};
  }
}

void Weather_DrawRain(const tRenderView* view, int32_t d) {
  tWeatherView& v = ViewOf(view);
  d = std::clamp(d, 0, gWeather.dropCount);
  const bool covered = Weather_IsViewCovered(view) != 0;
  const uint32_t grey = static_cast<uint32_t>(gWeather.greyLevel) & 0xFF;
  auto* nodes = static_cast<tWeatherTri*>(Render_FreeSpace(static_cast<size_t>(d) * sizeof(tWeatherTri)));
  if (!nodes) return;
  ProjectDrops(view, v, d);
  const float h = gWeather.halfWidth;
  tRenderList list{};
  int used = 0;
  for (int i = 0; i < d; ++i) {
    tWeatherDrop& r = v.records[i];
    if (r.stuck || !DropVisible(view, v, i, covered, true)) continue;
    const tDriverVertex& p = gScratch[i];
    float tailX = p.x, tailY = p.y;
    if (r.seen) {
      tailX = (p.x + r.previousX) * 0.5f;
      tailY = (p.y + r.previousY) * 0.5f;
    } else {
      r.previousX = p.x;
      r.previousY = p.y;
    }
    r.previousX = (p.x + r.previousX) * 0.5f;
    r.previousY = (p.y + r.previousY) * 0.5f;
    r.seen = 1;
    const int32_t fade = static_cast<int32_t>(std::nearbyint(static_cast<float>(grey) * p.z * 150.0f / h));
    const uint32_t alpha = static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int32_t>(grey) - fade, 0, 255));
    const uint32_t colour = alpha << 24 | grey * 0x010101u;
    tWeatherTri* t = &nodes[used++];
    StartPoly(&t->node, kNodeTri, kNodeBlend1, &gWeatherDropTexture, t->v, 3);
    SetCorner(&t->v[0], p, tailX, tailY, colour);
    SetCorner(&t->v[1], p, p.x, p.y, colour);
    SetCorner(&t->v[2], p, p.x + 2.0f, p.y, colour);
    Link(list, &t->node);
  }
  if (list.head) Render_ExecuteAndEmpty(view, &list);
}

void Weather_DrawSnow(const tRenderView* view, int32_t d) {
  tWeatherView& v = ViewOf(view);
  d = std::clamp(d, 0, gWeather.dropCount);
  const bool covered = Weather_IsViewCovered(view) != 0;
  const uint32_t colour = (static_cast<uint32_t>(gWeather.greyLevel) & 0xFF) * 0x01010101u;
  auto* nodes = static_cast<tWeatherQuad*>(Render_FreeSpace(static_cast<size_t>(d) * sizeof(tWeatherQuad)));
  if (!nodes) return;
  ProjectDrops(view, v, d);
  const float h = gWeather.halfWidth, flake = gWeather.flakeSize;
  tRenderList list{};
  int used = 0;
  for (int i = 0; i < d; ++i) {
    tWeatherDrop& r = v.records[i];
    if (r.stuck || !DropVisible(view, v, i, covered, false)) continue;
    const tDriverVertex& p = gScratch[i];
    r.previousX = p.x;
    r.previousY = p.y;
    r.seen = 1;
    const float s = std::max(1.0f, 2.0f * (flake - p.z * 600.0f / h * flake));
    tWeatherQuad* q = &nodes[used++];
    StartPoly(&q->node, kNodeQuad, kNodeBlend1, &gWeatherDropTexture, q->v, 4);
    // CLIP_codexy is the y bits or'ed with the x bits: four codes from two of each.
    const float x1 = p.x + s, y1 = p.y + s;
    const uint8_t cx0 = CLIP_codex(p.x), cx1 = CLIP_codex(x1), cy0 = CLIP_codexy(0.0f, p.y) & (kClipTop | kClipBottom),
                  cy1 = CLIP_codexy(0.0f, y1) & (kClipTop | kClipBottom);
    SetCorner(&q->v[0], p, p.x, p.y, colour, cx0 | cy0);
    SetCorner(&q->v[1], p, x1, p.y, colour, cx1 | cy0);
    SetCorner(&q->v[2], p, x1, y1, colour, cx1 | cy1);
    SetCorner(&q->v[3], p, p.x, y1, colour, cx0 | cy1);
    Link(list, &q->node);
  }
  if (list.head) Render_ExecuteAndEmpty(view, &list);
}

int Weather_SpawnSplash(const tRenderView* view, const tVector3* point) {
  if (Sim_IsFrozen()) return 0;
  tWeatherView& v = ViewOf(view);
  tWeatherSplash* s = nullptr;
  for (tWeatherSplash& candidate : v.splashes)
    if (candidate.life == 0) {
      s = &candidate;
      break;
    }
  if (!s) return 0;
  tVector3 c;
  VEC3_mulmatrix(point, &view->transposed, &c);
  VEC3_add(&c, &view->translation, &c);
  const float r = c.z == 0.0f ? 65535.0f : 1.0f / c.z;
  s->x = c.x * r;
  s->y = c.y * r;
  const int32_t life = gWeather.splashLife;
  const uint32_t m = (life & ~3) < 5 ? 1u : static_cast<uint32_t>(life >> 2);
  s->life = life - static_cast<int32_t>(MATH_rand() % m);
  const float size = gWeather.splashSize;
  s->size = std::clamp(MATH_randfloat() * size, 0.5f * size, size);
  s->spin = MATH_randfloat();
  return 1;
}

void Weather_DrawSplashes(const tRenderView* view) {
  tWeatherView& v = ViewOf(view);
  const tWeatherState& w = gWeather;
  auto* nodes =
      static_cast<tWeatherQuad*>(Render_FreeSpace(static_cast<size_t>(w.splashCount) * sizeof(tWeatherQuad)));
  if (!nodes || w.splashLife <= 0) return;
  tRenderList list{};
  int used = 0;
  for (int k = 0; k < w.splashCount; ++k) {
    const tWeatherSplash& s = v.splashes[k];
    const int32_t life = s.life;
    if (life <= 0) continue;
    const uint32_t g = static_cast<uint32_t>(w.splashBrightness * life / w.splashLife) & 0xFF;
    const float size = w.kind == 1 ? static_cast<float>(life) * s.size / static_cast<float>(w.splashLife) : s.size;
    const float c = MATH_cos(s.spin) * size, sn = MATH_sin(s.spin) * size;
    const float corners[4][2] = {{s.x + c, s.y + sn}, {s.x - sn, s.y + c}, {s.x - c, s.y - sn}, {s.x + sn, s.y - c}};
    tWeatherQuad* q = &nodes[used++];
    StartPoly(&q->node, kNodeQuad, kNodeBlend1, &gWeatherSplashTexture, q->v, 4);
    for (int i = 0; i < 4; ++i)
      SetVertex(&q->v[i], corners[i][0] * gProjScaleX + gProjCentreX, corners[i][1] * gProjScaleY + gProjCentreY,
                0.1f, 0.9f, g * 0x01010101u);
    Link(list, &q->node);
  }
  if (list.head) Render_ExecuteAndEmpty(view, &list);
}

void Weather_DrawView(const tRenderView* view) {
  if (view->kind != 0 || gWeather.kind == 0) return;
  tWeatherView& v = ViewOf(view);
  const bool cut = Camera_WasCut(view->index) != 0;
  if (cut) Weather_ReseedView(view);
  const Cars_tCar* car = Camera_GetTargetCar();
  const int32_t slice = car ? car->roadSlice : Camera_GetSlice();
  const int32_t n = SpecialEffectsCount(Weather_CycleScale(Weather_RegionCount(slice)));
  Weather_MoveDrops(view, n);
  const int32_t d = DensityCount(n);
  Proj_SetWeatherView();
  if (gWeather.kind == 1) {
    if (cut)
      for (tWeatherDrop& r : v.records) r.seen = 0;
    if (d != 0) Weather_DrawRain(view, d);
  } else if (d != 0) {
    Weather_DrawSnow(view, d);
  }
  Proj_SetupView(view);
}

void Weather_DrawViewSplashes(const tRenderView* view) {
  if (view->kind != 0 || gWeather.kind == 0 || SpecialEffects() == 2) return;
  Proj_SetWeatherView();
  Weather_DrawSplashes(view);
  Proj_SetupView(view);
}
