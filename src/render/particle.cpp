/*
 * Carries a fixed pool of sprites from emission to screen quads, and turns those that come close
 * to the camera into splatters kept in the view's own plane. Particle_Add fills a slot from its
 * kind; the update pass counts life down and changes velocity, spin and colour, while only the
 * integration pass moves anything, by the half ticks the race clock has gained. Drawing projects
 * the live particles, chains the visible ones as nodes in arena space and hands the list over at
 * once. In both arrays a life of 0 marks a free slot, so killing an entry is just clearing that
 * number.
 */
#include "render/particle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audioamb.h"
#include "platform/math.h"
#include "cars/cars.h"
#include "graphics/clip.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/sort.h"
#include "render/texture.h"
#include "render/trsproj.h"
#include "shell/cockpit.h"
#include "shell/gmesetup.h"
#include "shell/sim.h"

tParticle gParticles[kParticlePool];
tSplatter gSplatters[kSplatterViews][kSplattersPerView];
int32_t gSplatterCounts[kSplatterViews][kParticleKindCounts];
int32_t gParticleLastStep = 0;

// A list node together with the four vertices it points at, so one block of arena space holds
// everything a sprite needs until its list is executed.
struct tParticleQuad {
  tPolyNode node;
  tDriverVertex v[4];
};

int32_t Particle_QuadBytes() { return static_cast<int32_t>(sizeof(tParticleQuad)); }

namespace {

int32_t SpecialEffects() { return gGameOptions.graphics.specialFXlevel; }

// Half ticks: the race clock halved, 32 a second. The race clock, not the count of ticks done: it
// stands while the pause menu halts the race or a replay, and follows a replay's speed; so do the
// particles (on the ticks done, a paused replay's sparks flew on behind the pause menu).
int32_t HalfTick() { return gRaceTicks / 2; }

// The life a kind starts its particles with: the low 16 bits, at least 1 (a kind filled with 0
// would divide by it).
int16_t StartLife(const tParticleType* type) {
  // The cut to 16 bits can give 0 or a negative number: 65536 becomes 0 and 40000 becomes -25536.
  // Both are raised to 1, which keeps the reciprocal in Particle_Add finite.
  const auto life = static_cast<int16_t>(static_cast<uint32_t>(type->life) & 0xFFFFu);
  return life < 1 ? int16_t{1} : life;
}

// The emission divisor tickDelay + 1, at least 1, in 64 bits so that no value overflows.
int64_t TickPeriod(const tParticleType* type) { return std::max<int64_t>(0, type->tickDelay) + 1; }

tVector3 Zero() { return tVector3{0.0f, 0.0f, 0.0f}; }

uint8_t Channel(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

// The view slot of the streak history and the splatters: the mirror's own, else the view index.
int ViewSlot(const tRenderView* view) { return view->kind == 1 ? 1 : (view->index == 1 ? 1 : 0); }

bool HasTexture(const Texture_tTexture* texture) { return texture && texture->texture; }

tParticleQuad* FreeSpace(int count) {
  return static_cast<tParticleQuad*>(Render_FreeSpace(static_cast<size_t>(count) * sizeof(tParticleQuad)));
}

// The outcode is worked out from the position just written and kept in colour2, so the assignment
// has to come first; it would otherwise overwrite the code.
void SetVertex(tDriverVertex* v, float x, float y, float z, float w, uint32_t colour) {
  *v = tDriverVertex{x, y, z, w, colour, 0, 0.0f, 0.0f};
  uint8_t code = 0;
  CLIP_outcode(v, &code);
  v->colour2 = code;
}

void StartQuad(tParticleQuad* q, float key, uint32_t flags, Texture_tTexture* texture) {
  q->node = tPolyNode{};
  q->node.head.type = kNodeQuad;
  q->node.head.key = key;
  q->node.flags = static_cast<uint16_t>(flags);
  // The node receives the address of the texture's handle, not the handle itself, so the
  // Texture_tTexture must stay in place until the list has been executed.
  q->node.texture = reinterpret_cast<void* const*>(&texture->texture);
  for (int i = 0; i < 4; ++i) q->node.v[i] = &q->v[i];
}

// In the cockpit: the view's camera is in the car, a cockpit is loaded and `car` is the local
// player's.
int InCockpit(const Cars_tCar* car, int32_t carIndex) {
  const Camera_tCamera* camera = Camera_GetCurrent();
  if (!camera || !(camera->flags & kCamInCar) || !Cockpit_IsEnabled()) return 0;
  const int32_t local = static_cast<int32_t>(GmeSetup_Get32(kRsOwnCar));
  if (car) return car->carIndex == local ? 1 : 0;
  return carIndex == local ? 1 : 0;
}

// Scales a kind's renderDist by the view distance option: at step 3 a kind drawn to 100 units
// stops at 70.
constexpr float kDistanceFactor[4] = {1.0f, 1.0f, 0.85f, 0.7f};

}  // namespace

// --- Lifecycle ---

void Particle_ClearPool() {
  // All zero is a valid empty pool: life 0 means free, and a null type is skipped by every pass.
  std::memset(gParticles, 0, sizeof gParticles);
  gParticleLastStep = 0;
}

void Particle_Reset() {
  Particle_ClearPool();
  std::memset(gSplatters, 0, sizeof gSplatters);
  std::memset(gSplatterCounts, 0, sizeof gSplatterCounts);
}

// --- Emission ---

tParticle* Particle_Add(tParticleType* type, const tVector3* position, float intensity, const tVector3* directionZ,
                        const tVector3* directionX, const tVector3* inherited, int rateLimited) {
  if (!type || SpecialEffects() == 2) return nullptr;
  // With tickDelay 3 the period is 4: a rate-limited emission passes at half ticks 0, 4, 8, 12,
  // and those at 0 and 8 count as thinned. Reduced detail therefore loses every second one. The
  // thinned flag is also stored, so that particles already in flight disappear if the detail is
  // lowered later.
  const int64_t h = HalfTick();
  const int64_t period = TickPeriod(type);
  const uint8_t thinned = h % (2 * period) == 0 ? 1 : 0;
  if (SpecialEffects() == 1 && thinned) return nullptr;
  if (rateLimited && h % period != 0) return nullptr;

  // The first free slot; else the live one with the least life left, the last of equals.
  tParticle* p = nullptr;
  tParticle* oldest = nullptr;
  for (tParticle& slot : gParticles) {
    if (slot.life == 0) {
      p = &slot;
      break;
    }
    if (!oldest || slot.life <= oldest->life) oldest = &slot;
  }
  if (!p) p = oldest;

  const tVector3 zero = Zero();
  const tVector3& dz = directionZ ? *directionZ : zero;
  const tVector3& dx = directionX ? *directionX : zero;
  const tVector3& in = inherited ? *inherited : zero;

  *p = tParticle{};
  p->type = type;
  p->life = p->startLife = StartLife(type);
  p->inverseLife = 1.0f / static_cast<float>(p->startLife);
  p->thinned = thinned;
  p->position = position ? *position : zero;

  // Each axis gets its own draw, centred on the kind's speed: for draws from 0 to 1, a
  // speedVariance of 0.4 gives factors from 0.8 to 1.2.
  const float r1 = MATH_randfloat(), r2 = MATH_randfloat(), r3 = MATH_randfloat();
  const float kY = ((r1 - 0.5f) * type->speedVariance + 1.0f) * type->speedY;
  const float kZ = ((r2 - 0.5f) * type->speedVariance + 1.0f) * type->speedZ;
  const float kX = ((r3 - 0.5f) * type->speedVariance + 1.0f) * type->speedX;
  // Intensity scales the kind's own speeds but not the inherited part, which depends on vortex
  // alone. speedY is added only to the world's y, whatever the two directions are.
  p->velocity.x = intensity * (kX * dx.x + kZ * dz.x) + type->vortex * in.x;
  p->velocity.y = intensity * (kX * dx.y + kZ * dz.y) + intensity * kY + type->vortex * in.y;
  p->velocity.z = intensity * (kX * dx.z + kZ * dz.z) + type->vortex * in.z;

  p->size = p->startSize = type->size * (1.0f + MATH_randfloat() * type->variance);
  // The growth is spread over the life as an amount per half tick: growth 2 over a life of 40 at
  // intensity 1 adds 0.05 each step.
  p->growth = type->growth * p->inverseLife * intensity;
  p->angle = MATH_randfloat();
  p->spin = intensity * type->rotation;
  p->swirlPhase = MATH_randfloat();
  p->swirlRate = type->spinV;
  p->swirlRadius = type->spinR;
  p->swirlGrowth = type->spinRV;

  uint32_t colour = type->argb;
  // Each byte is lowered by its own random amount, so the hue can shift as well as the brightness:
  // a channel of 200 with a variance of 40 ends between 160 and 200.
  if (type->argbVariance != 0) {
    for (int shift : {24, 16, 8, 0}) {
      const auto lower = static_cast<uint8_t>(std::lrint(MATH_randfloat() * Channel(type->argbVariance, shift)));
      const auto channel = static_cast<uint8_t>(Channel(colour, shift) - lower);
      colour = (colour & ~(0xFFu << shift)) | (static_cast<uint32_t>(channel) << shift);
    }
  }
  p->colour = p->startColour = colour;
  // Capping the fade at the start colour, channel by channel, means the subtraction in
  // Particle_Update can reach 0 but cannot wrap round to a bright value.
  uint32_t fade = 0;
  for (int shift : {24, 16, 8, 0})
    fade |= static_cast<uint32_t>(std::min(Channel(colour, shift), Channel(type->fade, shift))) << shift;
  p->fadeAmount = fade;
  p->streak = static_cast<uint8_t>(type->streak);
  return p;
}

// --- Update ---

void Splatter_Age(int view) {
  if (view < 0 || view >= kSplatterViews) return;
  for (tSplatter& s : gSplatters[view]) {
    if (s.life == 0) continue;
    const tParticleType* t = s.type;
    // The id is checked because it indexes the count array; kinds outside 1 to 24 still age, but
    // no limit applies to them.
    if (t && t->id >= 1 && t->id <= 24) ++gSplatterCounts[view][t->id];
    const int64_t full = t ? std::max(1, t->splatterLife) : 1;
    const int64_t alpha = t ? static_cast<int64_t>(s.life) * (t->splatterArgb >> 24) / full : 0;
    s.colour = (s.colour & 0x00FFFFFFu) | (static_cast<uint32_t>(std::clamp<int64_t>(alpha, 0, 255)) << 24);
    --s.life;
    // A splatter that has faded to nothing frees its slot early instead of blocking it, and its
    // area of the lens, until the life runs out. One without a type goes the same way.
    if (alpha == 0) s.life = 0;
  }
}

void Particle_Update() {
  // Cleared before both ageing calls, because each call adds to the counts from zero.
  std::memset(gSplatterCounts, 0, sizeof gSplatterCounts);
  // Both views' splatters age: the mirror's would otherwise stay on screen for ever.
  Splatter_Age(0);
  Splatter_Age(1);
  // Successive updates are two race ticks apart at normal speed, so this bit is set on every other
  // one: swirl and fading run at half the update rate.
  const bool slowStep = (gRaceTicks & 2) != 0;
  // One pass in slot order. Particles emitted on the way into later slots are reached by this same
  // pass and lose their first unit of life in it.
  for (tParticle& p : gParticles) {
    if (p.life == 0 || !p.type) continue;
    tParticleType* type = p.type;
    if (type->trail) {
      tVector3 d;
      VEC3_normalize(&p.velocity, &d);
      const tVector3 zero = Zero();
      // Every reason for a null answer here (detail level, thinning, rate) holds for the whole
      // half tick, so the first refusal ends the loop.
      for (int i = 0; i < type->trail->number; ++i)
        if (!Particle_Add(type->trail, &p.position, 1.0f, &d, &zero, &p.velocity, 1)) break;
    }
    if (type->bottomHeavy) {
      const float s = std::fabs(p.spin);
      // Only the sign of the spin changes at the limits, so the sprite swings back; drag then
      // makes the rocking slower with time.
      if (p.angle > 0.25f) p.spin = -s;
      else if (p.angle < -0.25f) p.spin = s;
    }
    if (slowStep) {
      if (p.swirlRate != 0.0f) {
        p.velocity.x += std::sin(6.2831855f * p.swirlPhase) * p.swirlRadius;
        p.velocity.z += std::cos(6.2831855f * p.swirlPhase) * p.swirlRadius;
        p.swirlGrowth *= type->drag;
        p.swirlRate *= type->drag;
        p.swirlRadius += p.swirlGrowth;
        p.swirlPhase += p.swirlRate;
      }
      if (type->fade != 0) {
        // Worked from the start colour and not from the last one, so rounding does not build up.
        // With startLife 40 and life 10, f is 0.75; a fade amount of 128 then takes 96 off the
        // channel.
        const float f = static_cast<float>(p.startLife - p.life) * p.inverseLife;
        uint32_t colour = 0;
        for (int shift : {24, 16, 8, 0}) {
          const long lost = std::lrint(f * static_cast<float>(Channel(p.fadeAmount, shift)));
          colour |= static_cast<uint32_t>(static_cast<uint8_t>(Channel(p.startColour, shift) - lost)) << shift;
        }
        p.colour = colour;
      }
    }
    p.spin *= type->drag;
    p.velocity.x *= type->drag;
    p.velocity.y *= type->drag;
    p.velocity.z *= type->drag;
    --p.life;
    // Particle_Add leaves burst at 0, so this runs only for particles whose caller set it
    // afterwards. One that dies at rest has no direction to pass on and does not burst.
    if (p.burst != 0 && p.life == 0 &&
        (p.velocity.x != 0.0f || p.velocity.y != 0.0f || p.velocity.z != 0.0f)) {
      tVector3 d;
      VEC3_normalize(&p.velocity, &d);
      // Copied because the dying particle's slot is already free: the first child may take it, and
      // Particle_Add clears a slot before it reads its inputs.
      const tVector3 at = p.position, velocity = p.velocity, zero = Zero();
      const int count = p.burst;
      for (int i = 0; i < count; ++i) {
        tParticle* child = Particle_Add(type, &at, 0.25f + 0.75f * MATH_randfloat(), &d, &zero, &velocity, 1);
        if (!child) continue;
        // Halving life but not startLife makes a child begin halfway through its fade. With burst
        // at 0 it cannot burst in turn, so the chain ends after one generation.
        child->life = static_cast<int16_t>(child->life >> 1);
        child->burst = 0;
      }
    }
  }
}

void Particle_Integrate() {
  const int32_t h = HalfTick();
  // A second view drawn on the same half tick finds 0 here and moves nothing, so the number of
  // views does not change the speed.
  const int32_t n = h - gParticleLastStep;
  // The race clock goes back when a replay steps back or seeks: the particles go on from where it
  // now stands rather than standing still until it has caught up.
  if (n < 0) gParticleLastStep = h;
  if (n <= 0) return;
  gParticleLastStep = h;
  const auto steps = static_cast<float>(n);
  for (tParticle& p : gParticles) {
    if (p.life == 0 || !p.type) continue;
    p.size += steps * p.growth;
    p.angle += steps * p.spin;
    // Gravity is applied before the move, so the new velocity carries the particle. Three half
    // ticks at 16 units a second shift it by 1.5 units.
    p.velocity.y += steps * p.type->gravity;
    p.position.x += steps * p.velocity.x / 32.0f;
    p.position.y += steps * p.velocity.y / 32.0f;
    p.position.z += steps * p.velocity.z / 32.0f;
  }
}

// --- Drawing ---

void Particle_DrawView(const tRenderView* view) {
  // Runs before the detail test, so the last step keeps up with the clock even while the effects
  // are off, and no jump follows when they return.
  Particle_Integrate();
  if (SpecialEffects() == 2) return;
  // After a cut the old screen positions belong to another viewpoint, and a streak drawn from them
  // would cross the screen.
  if (Camera_WasCut(view->index))
    for (tParticle& p : gParticles) p.hasLast[0] = p.hasLast[1] = 0;
  Particle_Draw(view);
}

void Particle_Draw(const tRenderView* view) {
  // Shortens streaks at low frame rates, where a particle covers more screen between draws: at 15
  // frames a second s is 0.5 and the tail starts halfway; from 30 upwards it starts at the
  // remembered point.
  const float s = std::clamp(Render_GetFps() / 30.0f, 0.1f, 1.0f);
  const bool splattersAllowed = view->kind == 0 && !Camera_IsLookingBack();
  const bool reduced = SpecialEffects() == 1;
  const int slot = ViewSlot(view);
  // Room for the whole pool is claimed at once, so the index into it needs no check inside the
  // loop.
  tParticleQuad* quads = FreeSpace(kParticlePool);
  if (!quads) return;
  const int step = std::clamp<int>(gGameOptions.graphics.viewDistance, 0, 3);
  const float factor = kDistanceFactor[step];

  tRenderNode* head = nullptr;
  tRenderNode* tail = nullptr;
  int used = 0;
  for (tParticle& p : gParticles) {
    tParticleType* type = p.type;
    if (!type || !HasTexture(type->texture)) continue;
    if (p.life == 0 || (reduced && p.thinned)) {
      // Each path that leaves the particle undrawn drops its streak history, or the next streak
      // would start from an outdated place.
      p.hasLast[slot] = 0;
      continue;
    }
    tVector3 c;
    VEC3_mulmatrix(&p.position, &view->transposed, &c);
    VEC3_add(&c, &view->translation, &c);
    if (c.z < 1.0f || c.z > type->renderDist * factor) {
      p.hasLast[slot] = 0;
      continue;
    }
    float x = 0, y = 0, z = 0, w = 0;
    uint8_t offScreen = 0;
    TRANSFORM_projectpoint(&c, &x, &y, &z, &w, &offScreen);
    // The near test above has already removed depths under 1, so a hit lies between depths 1 and 2
    // and inside the screen. If Splatter_Add answers 0 the particle is drawn as usual.
    if (splattersAllowed && type->numSplatters != 0 && offScreen == 0 && c.z < 2.0f &&
        Splatter_Add(type, view->index, &c, type->numSplatters)) {
      p.hasLast[slot] = 0;
      p.life = 0;
      continue;
    }
    float hx = p.size * gProjScaleX / c.z;
    float hy = p.size * gProjScaleY / c.z;
    tParticleQuad* q = &quads[used++];
    StartQuad(q, c.z, type->renderFlags, type->texture);
    float cx[4], cy[4];
    if (p.streak) {
      hx = std::clamp(hx, 0.5f, 1.0f);
      hy = std::clamp(hy, 0.5f, 1.0f);
      if (p.hasLast[slot]) {
        const float lx = p.last[slot][0], ly = p.last[slot][1];
        const float tx = s * lx + (1.0f - s) * x, ty = s * ly + (1.0f - s) * y;
        // Two corners meet at the tail, so the streak is a wedge widening towards the particle.
        // The stored point moves only halfway to the new one, which smooths the direction.
        cx[0] = cx[1] = tx;
        cy[0] = cy[1] = ty;
        cx[2] = x + hx, cy[2] = y + hy;
        cx[3] = x - hx, cy[3] = y - hy;
        p.last[slot][0] = (x + lx) / 2.0f;
        p.last[slot][1] = (y + ly) / 2.0f;
      } else {
        cx[0] = x, cy[0] = y;
        cx[1] = x + hx, cy[1] = y - hy;
        cx[2] = x + hx, cy[2] = y + hy;
        cx[3] = x, cy[3] = y + hy;
        p.last[slot][0] = x;
        p.last[slot][1] = y;
      }
      p.hasLast[slot] = 1;
    } else {
      // The corners lie a quarter turn apart around the centre: at angle 0 they are (x, y+hx),
      // (x+hx, y), (x, y-hx) and (x-hx, y), a diamond.
      const float cs = MATH_cos(p.angle) * hx, sn = MATH_sin(p.angle) * hy;
      cx[0] = x - sn, cy[0] = y + cs;
      cx[1] = x + cs, cy[1] = y + sn;
      cx[2] = x + sn, cy[2] = y - cs;
      cx[3] = x - cs, cy[3] = y - sn;
    }
    for (int i = 0; i < 4; ++i) SetVertex(&q->v[i], cx[i], cy[i], z, w, p.colour);
    q->node.head.next = nullptr;
    if (tail) tail->next = &q->node.head;
    else head = &q->node.head;
    tail = &q->node.head;
  }
  if (!head) return;
  tRenderList list = Sort_DepthSortList(head, tail, 1);
  Render_ExecuteAndEmpty(view, &list);
}

// --- Lens splatters ---

int Splatter_Add(tParticleType* type, int view, const tVector3* c, int count) {
  if (!type || view < 0 || view >= kSplatterViews) return 0;
  const int32_t watched = static_cast<int32_t>(GmeSetup_Get32(kRsWatchedCar));
  const int inCockpit = InCockpit(nullptr, watched);
  if (SpecialEffects() != 0) return 0;
  if (type->id >= 1 && type->id <= 24 && gSplatterCounts[view][type->id] > type->splatterMaxPerPlayer) return 0;
  if (Sim_IsFrozen()) return 0;
  if (type->splatterRandom != 0.0f && MATH_randfloat() > type->splatterRandom) return 1;

  tSplatter* lens = gSplatters[view];
  for (int k = 0; k < count; ++k) {
    tSplatter* free = nullptr;
    for (tSplatter& s : gSplatters[view]) {
      if (s.life == 0) {
        free = &s;
        break;
      }
    }
    if (!free) return 0;
    // Dividing by depth puts the point on the plane at depth 1, where splatters are stored free of
    // the projection scale; a depth of 0 is replaced to avoid dividing by it.
    const float z = c->z == 0.0f ? 1.0f / 65535.0f : c->z;
    float x = c->x / z, y = c->y / z;
    const float v = type->splatterVariance;
    if (v != 0.0f) {
      x += v * (2.0f * MATH_randfloat() - 1.0f);
      y += v * (2.0f * MATH_randfloat() - 1.0f);
    }
    // A new centre inside the middle box of a live splatter is dropped, not tried elsewhere. Kind
    // 9 landing on kind 10 is the exception: it halves the other's life, which also dims it, and
    // is laid on top.
    bool blocked = false;
    for (int i = 0; i < kSplattersPerView && !blocked; ++i) {
      tSplatter& other = lens[i];
      if (other.life == 0) continue;
      const float half = other.size / 2.0f;
      if (std::fabs(x - other.centre[0]) < half && std::fabs(y - other.centre[1]) < half) {
        if (type->id == 9 && other.type && other.type->id == 10) other.life /= 2;
        else blocked = true;
      }
    }
    if (blocked) continue;
    // The minimum of 2 keeps the modulus below from being 0. A splatterLife of 60 gives lives from
    // 31 to 60, so drops laid together do not vanish together.
    const int32_t life = std::max(2, type->splatterLife);
    free->type = type;
    free->life = life - static_cast<int32_t>(MATH_rand() % static_cast<uint32_t>(life / 2));
    const float m = type->splatterMaxSize;
    free->size = m - MATH_randfloat() * m / 2.0f;
    const float a = MATH_randfloat();
    const float sn = MATH_sin(a) * free->size, cs = MATH_cos(a) * free->size;
    const float corners[4][2] = {{x - sn, y + cs}, {x + cs, y + sn}, {x + sn, y - cs}, {x - cs, y - sn}};
    std::memcpy(free->corner, corners, sizeof corners);
    free->centre[0] = x;
    free->centre[1] = y;
    free->colour = type->splatterArgb;
    free->inCockpit = inCockpit;
    if (type->id == 3) AudioAmb_PlayParticleSound(view);
  }
  return 1;
}

void Splatter_DrawView(const tRenderView* view) {
  if (SpecialEffects() != 0 || view->kind != 0) return;
  const Camera_tCamera* camera = Camera_GetCurrent();
  const Cars_tCar* target = Camera_GetTargetCar();
  const int inCockpit = target ? InCockpit(target, 0) : 0;
  if (!camera || !(camera->flags & kCamParticles)) return;
  tMatrix3 m{};
  // Splatters laid in the cockpit stay with the car: the matrix turns them from the car's axes to
  // the camera's, so they shift on screen as the view turns against the car. Outside it they stay
  // fixed to the screen.
  if (inCockpit) {
    if (Camera_IsLookingBack() || Camera_IsLookingSideN() || Camera_IsLookingSideP()) return;
    MATRIX_mult(&target->body.orientation, &view->transposed, &m);
  }
  tParticleQuad* quads = FreeSpace(kSplattersPerView);
  if (!quads) return;
  const int slot = view->index == 1 ? 1 : 0;
  tRenderNode* head = nullptr;
  tRenderNode* tail = nullptr;
  int used = 0;
  for (tSplatter& s : gSplatters[slot]) {
    // A splatter shows only in the kind of view it was laid in; after a switch it goes on ageing
    // unseen.
    if (s.life == 0 || s.inCockpit != inCockpit || !s.type || !HasTexture(s.type->splatterTexture)) continue;
    tParticleQuad* q = &quads[used++];
    StartQuad(q, 0.0f, s.type->splatterFlags, s.type->splatterTexture);
    for (int i = 0; i < 4; ++i) {
      float x = s.corner[i][0], y = s.corner[i][1];
      if (inCockpit) {
        const tVector3 corner = {0.75f * x + 0.25f, 0.75f * y + 0.25f, 1.0f};
        tVector3 turned;
        VEC3_mulmatrix(&corner, &m, &turned);
        x = turned.x;
        y = turned.y;
      }
      SetVertex(&q->v[i], x * gProjScaleX + gProjCentreX, y * gProjScaleY + gProjCentreY, 0.0f, 0.99998474f,
                s.colour);
    }
    q->node.head.next = nullptr;
    if (tail) tail->next = &q->node.head;
    else head = &q->node.head;
    tail = &q->node.head;
  }
  if (!head) return;
  // Handed over in slot order without sorting, since every splatter has the same key.
  tRenderList list{head, tail};
  Render_ExecuteAndEmpty(view, &list);
}
