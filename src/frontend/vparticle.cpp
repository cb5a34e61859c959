/*
 * Runs a particle emitter through two entry points: OnTick turns the elapsed ticks into seconds
 * for Step, and Paint draws whatever Step left alive. Step first spawns what the rate calls for,
 * then ages, turns, moves and recolours each particle and drops the expired ones. The particle
 * list is shared state under mLock; Spawn takes that lock itself, so it must be called with the
 * lock free. Particles hold screen positions fixed at birth, while size and colour are worked out
 * again from the emitter's fields on each step.
 */
#include "frontend/vparticle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/gproperty.h"
#include "gui/gview.h"
#include "platform/math.h"

const GValueName kVParticleStyleNames[] = {{"VPS_CLIP", 0, VPS_CLIP}, {nullptr, 0, 0}};
const GValueName kVParticleBlendNames[] = {{"GDC_BLEND_NORMAL", 0, 0},
                                           {"GDC_BLEND_ADDITIVE", 0, 1},
                                           {"GDC_BLEND_ATTENUATE", 0, 2},
                                           {"GDC_BLEND_MODULATE", 0, 3},
                                           {nullptr, 0, 0}};

namespace {
constexpr int32_t kDecimals = 2;

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
inline int32_t Round(float v) { return v >= 0.0f ? static_cast<int32_t>(v + 0.5f) : -static_cast<int32_t>(0.5f - v); }

// Blends the four bytes separately, so no channel carries into its neighbour. A byte going from 0
// to 255 at t = 0.5 comes to 127.5 and is stored as 128.
uint32_t Mix(uint32_t from, uint32_t to, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFF), b = static_cast<float>((to >> shift) & 0xFF);
    const long v = std::lround(a + (b - a) * t);
    out |= static_cast<uint32_t>(std::clamp(v, 0L, 255L)) << shift;
  }
  return out;
}
}  // namespace

VParticle::VParticle(GUI* parent) : GUI(parent) { mStyle |= GS_DISABLE; }

int VParticle::IsA(const char* name) const {
  if (name && std::strcmp(name, "VParticle") == 0) return 1;
  return GUI::IsA(name);
}

int VParticle::Load(GPropertyFile& file) {
  // Keys and defaults here must stay in step with those in Save.
  file.ReadShape("VParticle.mShape", mShape);
  file.ReadFloat("VParticle.mSpawnRate", mSpawnRate, 0.0f);
  file.ReadPoint("VParticle.mPos", mPos, GPoint(0, 0));
  file.ReadFloat("VParticle.mVelocity", mVelocity, 0.0f);
  file.ReadFloat("VParticle.mVelocityRandom", mVelocityRandom, 0.0f);
  file.ReadFloat("VParticle.mDirection", mDirection, 0.0f);
  file.ReadFloat("VParticle.mDirectionRandom", mDirectionRandom, 0.0f);
  file.ReadFloat("VParticle.mGravity", mGravity, 0.0f);
  file.ReadFloat("VParticle.mRotation", mRotation, 0.0f);
  file.ReadColor("VParticle.mDestColor", mDestColor, 0);
  file.ReadFloat("VParticle.mLifeSpan", mLifeSpan, 0.0f);
  file.ReadFloat("VParticle.mSize", mSize, 0.0f);
  file.ReadFloat("VParticle.mGrowTo", mGrowTo, 0.0f);
  file.ReadEnum("VParticle.mBlendMode", mBlendMode, kVParticleBlendNames, 0);
  file.ReadFlags("VParticle.mParticleStyle", mParticleStyle, kVParticleStyleNames, 0);
  const int result = GUI::Load(file);
  mStyle |= GS_DISABLE;  // whatever the file's styles say, the emitter never takes input
  return result;
}

int VParticle::Save(GPropertyFile& file) {
  file.WriteShape("VParticle.mShape", mShape);
  file.WriteFloat("VParticle.mSpawnRate", mSpawnRate, kDecimals, 0.0f);
  file.WritePoint("VParticle.mPos", mPos, GPoint(0, 0));
  file.WriteFloat("VParticle.mVelocity", mVelocity, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mVelocityRandom", mVelocityRandom, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mDirection", mDirection, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mDirectionRandom", mDirectionRandom, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mGravity", mGravity, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mRotation", mRotation, kDecimals, 0.0f);
  file.WriteColor("VParticle.mDestColor", mDestColor, 0);
  file.WriteFloat("VParticle.mLifeSpan", mLifeSpan, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mSize", mSize, kDecimals, 0.0f);
  file.WriteFloat("VParticle.mGrowTo", mGrowTo, kDecimals, 0.0f);
  file.WriteEnum("VParticle.mBlendMode", mBlendMode, kVParticleBlendNames, 0);
  file.WriteFlags("VParticle.mParticleStyle", mParticleStyle, kVParticleStyleNames, 0);
  return GUI::Save(file);
}

void VParticle::Spawn() {
  // Written as a negated test so that a NaN life span is refused along with zero and negative
  // ones.
  if (!(mLifeSpan > 0.0f)) return;
  const float r1 = MATH_randfloat(), r2 = MATH_randfloat();
  Particle p;
  // The random part is centred on the base value: with mVelocity 100 and mVelocityRandom 20, r1 =
  // 0 gives 80 and r1 = 0.75 gives 110.
  const float speed = (r1 - 0.5f) * mVelocityRandom * 2.0f + mVelocity;
  // Degrees become turns, the unit the trigonometry calls take here: 90 degrees is 0.25.
  const float angle = ((r2 - 0.5f) * mDirectionRandom * 2.0f + mDirection) / 360.0f;
  p.vx = MATH_cos(angle) * speed;
  p.vy = -MATH_sin(angle) * speed;  // +y runs down the screen, 90 degrees up it
  // The origin is read once, at birth, so moving the widget later does not drag along particles
  // already in flight.
  const GPoint origin = ClientToScreen(GPoint(0, 0));
  p.x = static_cast<float>(origin.x + mPos.x);
  p.y = static_cast<float>(origin.y + mPos.y);
  p.size = mSize;
  p.color = mColor;
  std::lock_guard<std::mutex> lock(mLock);
  if (mParticles.size() >= kMaxLive) return;
  // Capacity grows ten records at a time: a full list of 20 gets room for 30.
  if (mParticles.capacity() == mParticles.size()) mParticles.reserve(mParticles.size() + 10);
  mParticles.push_back(p);
}

void VParticle::Clear() {
  std::lock_guard<std::mutex> lock(mLock);
  mParticles.clear();
  mParticles.shrink_to_fit();
}

uint32_t VParticle::GetCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return static_cast<uint32_t>(mParticles.size());
}

std::vector<VParticle::Particle> VParticle::GetParticles() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mParticles;
}

void VParticle::OnTick(int32_t elapsed) {
  GUI::OnTick(elapsed);
  Step(GTicksToSeconds(elapsed));
}

void VParticle::Step(float dt) {
  if (mSpawnRate != 0.0f) {
    mSpawnTime += dt;
    // At a rate of 10 with 0.25 s gathered, n is 2. The timer then restarts from zero even if
    // Spawn refuses, and with n at 0 the time keeps gathering.
    const int n = static_cast<int>(mSpawnRate * mSpawnTime);
    for (int i = 0; i < n; ++i) {
      Spawn();
      mSpawnTime = 0.0f;
    }
  }
  // Taken only after the spawning loop: Spawn locks the same non-recursive mutex, so holding it
  // earlier would deadlock. Newborn particles get this step's motion too.
  std::lock_guard<std::mutex> lock(mLock);
  for (Particle& p : mParticles) {
    p.age += dt;
    if (mRotation != 0.0f) {
      // mRotation is in degrees per second: 90 over half a second adds 0.125 turns.
      p.rotation += dt * mRotation / 360.0f;
      p.cosine = MATH_cos(p.rotation);
      p.sine = MATH_sin(p.rotation);
    }
    // Speed changes before position, so gravity already acts on this step's move; a positive value
    // pulls down the screen.
    p.vy += dt * mGravity;
    // The share of life used up, held at 1 so size and colour never overshoot. At age 1 of 4, t is
    // 0.25, and a size going from 1 to 3 stands at 1.5.
    const float t = mLifeSpan > 0.0f ? std::min(p.age / mLifeSpan, 1.0f) : 1.0f;
    p.size = mSize * (1.0f - t) + mGrowTo * t;
    p.x += dt * p.vx;
    p.y += dt * p.vy;
    p.color = Mix(mColor, mDestColor, t);
  }
  // The test is strict, so a particle exactly at its life span survives this step with its final
  // size and colour.
  std::erase_if(mParticles, [this](const Particle& p) { return p.age > mLifeSpan; });
  // The records go back as soon as none is alive.
  if (mParticles.empty()) mParticles.shrink_to_fit();
}

void VParticle::Paint(GSystem* system) {
  // Read once, so the push and the pop stay paired even if the style changes while painting.
  const bool clip = (mParticleStyle & VPS_CLIP) != 0;
  if (clip) system->PushClip(system->GetOrigin());
  if (mShape.GetHandle()) {
    const float w = static_cast<float>(mShape.GetRect().width), h = static_cast<float>(mShape.GetRect().height);
    std::lock_guard<std::mutex> lock(mLock);
    for (const Particle& p : mParticles) {
      const float hw = w * p.size * 0.5f, hh = h * p.size * 0.5f;
      const float cs = p.cosine, sn = p.sine;
      // Top-left, top-right, bottom-right, bottom-left, turned about the particle.
      const float cx[4] = {-hw, hw, hw, -hw}, cy[4] = {-hh, -hh, hh, hh};
      GPoint corners[4];
      for (int i = 0; i < 4; ++i) {
        // A quarter turn (cosine 0, sine 1) takes the top-left corner (-hw, -hh) to (hh, -hw),
        // which is clockwise on screen because y runs down.
        corners[i].x = Round(p.x + cx[i] * cs - cy[i] * sn);
        corners[i].y = Round(p.y + cx[i] * sn + cy[i] * cs);
      }
      const GColor color(p.color);
      system->DrawShapeEx(mShape.GetHandle(), corners, &color, static_cast<int32_t>(mBlendMode));
    }
  }
  if (clip) system->PopClip();
}
