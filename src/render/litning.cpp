// Lightning: the strike tries, the pool of legs with its growth and jitter, the ribbons in the
// sky's slot and the screen flash.
#include "render/litning.h"

#include <algorithm>
#include <cmath>

#include "audio/audioamb.h"
#include "platform/math.h"
#include "graphics/clip.h"
#include "graphics/dtex.h"
#include "graphics/set3d.h"
#include "platform/transform.h"
#include "render/draw.h"
#include "render/hrz.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/view.h"
#include "render/weather.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"

tLitningSettings gLitningSettings;
// A slot with life 0 is free. Legs point at their children inside this array, so slots must not be
// moved while a bolt lives.
tLightningSeg gLitningPool[kLitningSegments];
// The root of the newest bolt, or null once its life has run out.
tLightningSeg* gLitningCurrent = nullptr;
// A flag, not a count: it lets the tick and the drawing skip an empty pool.
int32_t gLitningAlive = 0;
int32_t gLitningFlash = 0;

namespace {

// The last free slot of the pool; null when every one is alive.
tLightningSeg* FreeSegment() {
  // The caller must set life before it asks again, or it would be handed the same slot twice.
  for (int i = kLitningSegments - 1; i >= 0; --i)
    if (gLitningPool[i].life == 0) return &gLitningPool[i];
  return nullptr;
}

// Ties go to the even number in the default rounding mode: 4.5 becomes 4, 5.5 becomes 6.
int32_t RoundHalfEven(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

// -1, 0 or +1 from a random number taken as unsigned.
float Step3() { return static_cast<float>(static_cast<int32_t>(MATH_rand() % 3u) - 1); }

int32_t Brightness(int32_t life) {
  const int32_t maxLife = std::max(gLitningSettings.maxLighningLife, 1);
  // Full brightness for the first half of the life, then a straight fade. With a maximum of 20,
  // life 20 and life 10 both give 255 and life 5 gives 127.
  return static_cast<int32_t>(std::min<int64_t>(255, static_cast<int64_t>(life) * 510 / maxLife));
}

// A camera-relative point turned by the view's rotation and projected at the sky's depth, its
// clip code without the far bit.
tDriverVertex Project(const tRenderView* view, const tVector3& p, uint32_t colour) {
  tVector3 c;
  // Only the rotation is applied. The view's translation is left out, so a bolt stays at the same
  // place in the sky however far the camera travels.
  VEC3_mulmatrix(&p, &view->transposed, &c);
  tDriverVertex v{};
  uint8_t code = 0;
  TRANSFORM_projectpoint(&c, &v.x, &v.y, &v.z, &v.w, &code);
  v.z = 1.0f;
  v.colour = colour;
  v.colour2 = code & ~2u;
  return v;
}

// Every leg's point projected as Project does, all in one call of the transform: a leg's point
// is the start of its own ribbons and the end of its parent's, and a full pool holds 240. The
// transform takes each point alone with the routine a single point takes, so the bits are the
// same; colours are laid on when the ribbons are.
tDriverVertex gProjected[kLitningSegments];

void ProjectPool(const tRenderView* view) {
  tVector3 turned[kLitningSegments];
  uint8_t codes[kLitningSegments];
  const auto& a = view->transposed.m;
  // Free slots are transformed too, so that a leg's index in the pool is also its index in
  // gProjected.
  for (int i = 0; i < kLitningSegments; ++i) {
    const tVector3 p = gLitningPool[i].position;  // as VEC3_mulmatrix turns it
    turned[i] = {p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0], p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1],
                 p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2]};
  }
  static_assert(sizeof(tVector3) == 12 && sizeof(tDriverVertex) == 32);
  // The strides and the code array are settings of the transform that outlast the call. The old
  // ones are kept and put back below, or later users would step through their data wrongly.
  const int32_t in = TRANSFORM_setinstride(static_cast<int32_t>(sizeof(tVector3)));
  const int32_t out = TRANSFORM_setoutstride(static_cast<int32_t>(sizeof(tDriverVertex)));
  uint8_t* previousCodes = TRANSFORM_setclipcodes(codes);
  TRANSFORM_vertices(kTransformProject | kTransformClipCodes, kLitningSegments, turned, gProjected);
  TRANSFORM_setclipcodes(previousCodes);
  TRANSFORM_setinstride(in);
  TRANSFORM_setoutstride(out);
  for (int i = 0; i < kLitningSegments; ++i) {
    tDriverVertex& v = gProjected[i];
    v.z = 1.0f;
    v.colour2 = codes[i] & ~2u;
    v.u = v.v = 0.0f;
  }
}

// Shifts a point one pixel right and down to give a ribbon its width. The clip code is worked out
// again because the shift can carry the point over an edge.
tDriverVertex Moved(const tDriverVertex& v) {
  tDriverVertex out = v;
  out.x += 1.0f;
  out.y += 1.0f;
  uint8_t code = 0;
  CLIP_outcode(&out, &code);
  out.colour2 = code;
  return out;
}

}  // namespace

void Litning_Reset() {
  for (tLightningSeg& s : gLitningPool) s = tLightningSeg{};
  gLitningCurrent = nullptr;
  gLitningAlive = 0;
  gLitningFlash = 0;
}

void Litning_Try() {
  const tTrackEnv& e = gTrackEnv;
  // The second test also keeps the remainder below from dividing by 0.
  if (e.lightningChance == 0 || e.lightningOffTicks == 0) return;
  // The race clock: a bolt is tried once a race tick (a fast replay runs several a frame) and none
  // behind the pause menu.
  if (static_cast<int64_t>(gRaceTicks) % e.lightningOffTicks != 0) return;
  // The chance is in percent: at 25, rolls 0 to 24 let the bolt through.
  if (MATH_rand() % 100u >= static_cast<uint32_t>(e.lightningChance)) return;
  const float inner = e.lightingInnerRadius * 3000.0f;
  const float span = e.lightingOuterRadius * 3000.0f - inner;
  // Drawn in separate statements so that the random numbers are used in a fixed order.
  const float f1 = MATH_randfloat();
  const float f2 = MATH_randfloat();
  const float f3 = MATH_randfloat();
  const float a = f1 * span + inner, b = f2 * span + inner;
  const float ct = MATH_cos(f3), st = MATH_sin(f3);
  // Turns the point (a, b) by f3 turns, which keeps its length. With a and b both at the inner
  // radius the bolt stands about 1.41 times that radius away.
  const float x = ct * a + st * b, z = ct * b - st * a;
  const float length = std::sqrt(x * x + z * z);
  const float heading = length > 0.0f ? MATH_atan2(z / length, x / length) : 0.0f;
  const tCloudLayer& c = e.clouds;
  // The cloud dome's height falls off with distance: cloudYOffset + cloudHeight at the centre, and
  // only cloudYOffset at 3000, where the cosine reaches a quarter turn.
  const float y = c.cloudYOffset + c.cloudHeight * MATH_cos(length * 0.25f * 0.00033333333f);
  Litning_Spawn(x, y, z, heading);
  AudioAmb_Lightning(x, z);
}

void Litning_Spawn(float x, float y, float z, float heading) {
  tLightningSeg* root = FreeSegment();
  if (!root) return;
  const tLitningSettings& s = gLitningSettings;
  *root = tLightningSeg{};
  // Set before Litning_Grow runs, since the legs copy this life and FreeSegment must see the slot
  // as taken.
  root->life = s.maxLighningLife;
  root->root = 1;
  root->position = {x, y, z};
  root->heading = heading;
  // n counts the legs still to grow and b is the value of n at which the bolt may fork. With 8
  // branches b starts at 6.
  root->childCount += Litning_Grow(root, 0, s.numBranches, RoundHalfEven(static_cast<float>(s.numBranches) * 0.75f),
                                   s.branchAngle);
  // The newest bolt takes over even if an earlier one is still alive; the earlier one keeps fading
  // in the pool.
  gLitningCurrent = root;
  gLitningAlive = 1;
}

int Litning_Grow(tLightningSeg* parent, int slot, int32_t n, int32_t b, float angle) {
  // Cleared before any return, so a leg that could not be made leaves a null and not a stale
  // pointer.
  parent->children[slot] = nullptr;
  if (n <= 0) return 0;
  tLightningSeg* seg = FreeSegment();
  if (!seg) return 0;
  const tLitningSettings& s = gLitningSettings;
  *seg = tLightningSeg{};
  parent->children[slot] = seg;
  // The life is the parent's, so a whole bolt dies in the same tick.
  seg->life = parent->life;
  const float steps = static_cast<float>(static_cast<int32_t>(MATH_rand() % 5u) - 2);
  // Bends by -2 to +2 steps of the angle, which is in degrees; the factor is 1/360 and gives
  // turns. Two steps of 30 degrees are about 0.167 turns.
  seg->heading = parent->heading + steps * angle * 0.0027777778f;
  seg->position.x = parent->position.x + MATH_cos(seg->heading) * s.legStep;
  seg->position.z = parent->position.z + MATH_sin(seg->heading) * s.legStep;
  Hrz_CloudDomeHeight(&seg->position);
  // The first leg gets 0 and later ones more: with 8 branches, the leg at n 2 gets 0.75 of
  // maxBranchShift, so the bolt shakes most toward its tips.
  seg->jitter = (1.0f - static_cast<float>(n) / static_cast<float>(s.numBranches)) * s.maxBranchShift;
  // The fork comes with chance (n - 1) / n. From 8 and 6, the legs at 8 and 7 are single; a fork
  // at 6 goes on with n 5, b 4 and starts a side branch with n 3, b 2. If the roll fails, n drops
  // below b and this branch does not fork again.
  if (n == b && MATH_rand() % static_cast<uint32_t>(n) != 0) {
    seg->childCount += Litning_Grow(seg, 0, n - 1, RoundHalfEven(static_cast<float>(b) * 0.75f), s.branchAngle);
    seg->childCount += Litning_Grow(seg, 1, n >> 1, RoundHalfEven(static_cast<float>(b) * 0.3f), 2.0f * s.branchAngle);
  } else {
    seg->childCount += Litning_Grow(seg, 0, n - 1, b, s.branchAngle);
  }
  return 1;
}

void Litning_Tick() {
  if (!gLitningAlive) return;
  // Raised again by any leg that still had life at the start of this tick, so the flag drops one
  // tick after the last leg dies.
  gLitningAlive = 0;
  for (tLightningSeg& s : gLitningPool) {
    if (s.life == 0) continue;
    // The steps add up from tick to tick, so a leg wanders from its place. Height is left alone,
    // and roots have jitter 0 and stay put.
    s.position.x += Step3() * s.jitter;
    s.position.z += Step3() * s.jitter;
    s.life -= 1;
    // Dropped in the same tick the slot becomes free, before a new bolt can reuse it.
    if (&s == gLitningCurrent && s.life == 0) gLitningCurrent = nullptr;
    gLitningAlive = 1;
  }
}

int Litning_GetCurrent(tVector3* position, uint8_t* brightness) {
  // On 0 neither output is written.
  if (!gLitningCurrent) return 0;
  *position = gLitningCurrent->position;
  *brightness = static_cast<uint8_t>(Brightness(gLitningCurrent->life));
  return 1;
}

int Litning_LiveSegments() {
  return static_cast<int>(std::count_if(std::begin(gLitningPool), std::end(gLitningPool),
                                        [](const tLightningSeg& s) { return s.life != 0; }));
}

void Litning_Draw(const tRenderView* view) {
  if (!gLitningAlive || gGameOptions.graphics.specialFXlevel == 2 || view->kind == 1) return;
  using tRibbon = tRenderPoly<4>;
  ProjectPool(view);
  for (const tLightningSeg& s : gLitningPool) {
    if (s.life == 0) continue;
    // A ribbon takes its parent leg's colour at both ends, with the brightness in alpha. Ribbons
    // that leave a root get colour 0.
    const uint32_t colour = s.root ? 0u : static_cast<uint32_t>(Brightness(s.life)) << 24 | 0xE2E2FFu;
    tDriverVertex from = gProjected[&s - gLitningPool];
    from.colour = colour;
    // A child pointer is set only when its leg was made; the count follows the pointers.
    for (const tLightningSeg* child : s.children) {
      if (!child) continue;
      // A child inside the pool is already projected and its index finds it; any other pointer is
      // projected on its own.
      tDriverVertex to = child >= gLitningPool && child < gLitningPool + kLitningSegments
                             ? gProjected[child - gLitningPool]
                             : Project(view, child->position, 0);
      to.colour = colour;
      // Both ends beyond the same edge means the ribbon cannot show.
      if (from.colour2 & to.colour2 & 0xFD) continue;
      void* block = nullptr;
      // A failed allocation loses this one ribbon, and the rest are still tried.
      if (!Render_AllocListNode(&block, static_cast<int32_t>(sizeof(tRibbon)))) continue;
      auto* q = static_cast<tRibbon*>(block);
      q->node = tPolyNode{};
      q->node.head.type = kNodeQuad;
      q->node.flags = kNodeBlend1 | kNodeNoFog;
      q->v[0] = from;
      q->v[1] = Moved(from);
      q->v[2] = Moved(to);
      q->v[3] = to;
      for (int i = 0; i < 4; ++i) q->node.v[i] = &q->v[i];
    }
  }
}

void Litning_DrawFlash(const tRenderView* view) {
  // Cleared on each call, so the flag tells only whether this call drew the flash.
  gLitningFlash = 0;
  const tLitningSettings& s = gLitningSettings;
  if (!s.screenFlash || Sim_IsFrozen() || !gLitningCurrent || view->kind != 0 || Weather_IsViewCovered(view)) return;
  const int64_t age = static_cast<int64_t>(s.maxLighningLife) - gLitningCurrent->life;
  const tVector3& p = gLitningCurrent->position;
  // The flash lasts for ages 0 to 5 and needs a bolt less than 150 away on the ground plane. The
  // negated comparison also refuses a NaN distance.
  if (age >= 6 || !(std::sqrt(p.x * p.x + p.z * p.z) < 150.0f)) return;
  // The alpha alternates between 0xC4 on even ages and 0xE0 on odd ones, which makes the screen
  // flicker.
  const uint32_t colour = (age & 1 ? 0xE0000000u : 0xC4000000u) | 0x7F7F7Fu;
  const Screen_tRect& r = gScreenMainView.view;
  const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
  const float x1 = x0 + static_cast<float>(r.width), y1 = y0 + static_cast<float>(r.height);
  const tDriverVertex v[4] = {{x0, y0, 0.0f, 1.0f, colour, 0, 0, 0},
                              {x1, y0, 0.0f, 1.0f, colour, 0, 0, 0},
                              {x1, y1, 0.0f, 1.0f, colour, 0, 0, 0},
                              {x0, y1, 0.0f, 1.0f, colour, 0, 0, 0}};
  // The quad is drawn at once and not through the arena, so the texture and blend state must be
  // set before the call.
  DTEX_settexture(nullptr);
  Draw_SetRenderState(kStateBlend, 1);
  PELTRO_drawquad(&v[0], &v[1], &v[2], &v[3]);
  Draw_SetRenderState(kStateModulate, 0);
  gLitningFlash = 1;
}
