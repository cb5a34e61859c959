// The particle system and the spray effects: the pool's replacement, the detail and rate rules of
// emission, what is drawn and what not, streaks, lens splatters, the built-in kinds, "sfx.ini",
// the effect textures by day and night, the emitters, and input that must not bring the game down.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audiocmn.h"
#include "cars/cars.h"
#include "graphics/dtex.h"
#include "graphics/loadshp.h"
#include "host/profile.h"
#include "host/registry.h"
#include "physics/newton.h"
#include "platform/math.h"
#include "platform/transform.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/particle.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/spray.h"
#include "render/trsproj.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/sim.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "platform/mem.h"
#include "track/bworld.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;

class Particles : public rendertest::Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    Render_Init();
    Camera_Init();
    Camera_ClearCut();
    static const uint32_t kPixels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    texture_.texture = Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
    ASSERT_NE(texture_.texture, nullptr);
    Proj_Set(0, 0, 800, 600, 85.0f, 0);
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
    gGameOptions.graphics.viewDistance = static_cast<teViewDist>(0);
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsWatchedCar, 0);
    gRaceTicks = 0;
    gSimTicksDone = 0;
    Particle_Reset();
    Spray_RestoreBuiltIns();
    kind_ = tParticleType{};
    kind_.id = 1;
    kind_.number = 1;
    kind_.life = 100;
    kind_.drag = 1.0f;
    kind_.size = 0.5f;
    kind_.argb = 0xFFFFFFFFu;
    kind_.renderDist = 100.0f;
    kind_.texture = &texture_;
    Draw_BeginScene();
    driver_.Clear();
  }
  void TearDown() override {
    Particle_Reset();
    Spray_RestoreBuiltIns();
    gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
    gRaceTicks = 0;
    gSimTicksDone = 0;
    Render_Shutdown();
    Test::TearDown();
  }

  // A particle of kind_ at camera point (x, y, z) of the view below: the camera at the origin
  // looking along +z.
  tParticle* At(float x, float y, float z, tParticleType* kind = nullptr) {
    const tVector3 p = {x, y, z};
    return Particle_Add(kind ? kind : &kind_, &p, 1.0f, nullptr, nullptr, nullptr, 0);
  }
  static tRenderView View(int kind = 0) {
    tRenderView v{};
    v.kind = kind;
    v.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    v.transposed = v.orientation;
    return v;
  }
  // Quads drawn by one view's particles.
  int Drawn(int viewKind = 0) {
    driver_.Clear();
    Render_ResetArena();
    const tRenderView v = View(viewKind);
    Particle_Draw(&v);
    return Quads();
  }
  // Quads drawn since the last Clear, however the executor batched them.
  int Quads() const {
    int n = 0;
    for (const auto& d : driver_.drawn) n += d.entry == "drawquadmesh" ? static_cast<int>(d.v.size() / 4) : 1;
    return n;
  }
  int Live() const {
    int n = 0;
    for (const tParticle& p : gParticles) n += p.life != 0;
    return n;
  }

  Texture_tTexture texture_{};
  tParticleType kind_{};
};

// ---------------------------------------------------------------- the pool and emission

TEST_F(Particles, The601stParticleReplacesTheOneWithLeastLife) {
  for (int i = 0; i < kParticlePool; ++i) ASSERT_NE(At(0, 0, 10), nullptr);
  gParticles[17].life = 3;
  gParticles[400].life = 5;
  gParticles[599].life = 3;  // of equals, the last in pool order goes
  tParticle* p = At(0, 0, 10);
  EXPECT_EQ(p, &gParticles[599]);
  EXPECT_EQ(p->life, 100);
  EXPECT_EQ(gParticles[17].life, 3);
  // A freed slot is taken before anything is replaced.
  gParticles[250].life = 0;
  EXPECT_EQ(At(0, 0, 10), &gParticles[250]);
}

TEST_F(Particles, DetailAndRateDecideWhichHalfTicksEmit) {
  kind_.tickDelay = 3;
  std::string rateLimited, reduced;
  for (int h = 0; h < 9; ++h) {
    gRaceTicks = 2 * h;
    const tVector3 p = {0, 0, 10};
    rateLimited += Particle_Add(&kind_, &p, 1.0f, nullptr, nullptr, nullptr, 1) ? '1' : '0';
  }
  EXPECT_EQ(rateLimited, "100010001");  // only half ticks divisible by 4
  // Reduced detail refuses the thinned half ticks (divisible by 2 x (tickDelay + 1)).
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(1);
  for (int h = 0; h < 9; ++h) {
    gRaceTicks = 2 * h;
    reduced += At(0, 0, 10) ? '1' : '0';
  }
  EXPECT_EQ(reduced, "011111110");
  // Effects off: nothing starts.
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(2);
  gRaceTicks = 2;
  EXPECT_EQ(At(0, 0, 10), nullptr);
}

TEST_F(Particles, ThinnedParticlesAreNotDrawnAtReducedDetail) {
  gRaceTicks = 0;  // half tick 0 is thinned for every tickDelay
  ASSERT_NE(At(0, 0, 10), nullptr);
  gRaceTicks = 2;
  ASSERT_NE(At(1, 0, 10), nullptr);
  EXPECT_EQ(Drawn(), 2);
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(1);
  EXPECT_EQ(Drawn(), 1);
}

TEST_F(Particles, StartValuesFollowTheKind) {
  kind_.speedX = 2.0f;
  kind_.speedY = 1.0f;
  kind_.vortex = 0.5f;
  kind_.growth = 1.0f;
  kind_.rotation = 0.25f;
  kind_.fade = 0x40102030u;
  kind_.argb = 0x80FF0810u;
  const tVector3 at = {1, 2, 3}, side = {1, 0, 0}, inherit = {0, 0, 4};
  tParticle* p = Particle_Add(&kind_, &at, 2.0f, nullptr, &side, &inherit, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->velocity.x, 4.0f);  // intensity x speedX along the first direction
  EXPECT_FLOAT_EQ(p->velocity.y, 2.0f);
  EXPECT_FLOAT_EQ(p->velocity.z, 2.0f);  // vortex x inherited
  EXPECT_FLOAT_EQ(p->growth, 2.0f / 100.0f);
  EXPECT_FLOAT_EQ(p->spin, 0.5f);
  EXPECT_EQ(p->fadeAmount, 0x40100810u);  // per channel the smaller of colour and fade
}

TEST_F(Particles, UpdateFadesDragsAndBursts) {
  kind_.fade = 0xFF000000u;
  kind_.drag = 0.5f;
  tParticle* p = At(0, 0, 10);
  p->velocity = {0, 8, 0};
  gRaceTicks = 2;  // bit 1 set: the swirl and fading step
  for (int i = 0; i < 50; ++i) Particle_Update();
  EXPECT_EQ(p->life, 50);
  // The last fade ran at 51 updates left: 49 / 100 of 255 is 124.95, so 125 is lost.
  EXPECT_EQ(p->colour >> 24, 130u);
  EXPECT_LT(p->velocity.y, 1e-6f);
  // A dying particle with a burst starts its children with half their life.
  Particle_Reset();
  kind_.drag = 1.0f;
  p = At(0, 0, 10);
  p->life = 1;
  p->burst = 2;
  p->velocity = {0, 1, 0};
  gRaceTicks = 0;
  Particle_Update();
  // The first child takes the slot the parent just freed.
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(gParticles[0].life, 50);
  EXPECT_EQ(gParticles[0].burst, 0);
  EXPECT_EQ(gParticles[0].type, &kind_);
}

TEST_F(Particles, IntegrationRunsInWholeHalfTicks) {
  kind_.gravity = -1.0f;
  tParticle* p = At(0, 0, 10);
  p->velocity = {32, 0, 0};
  gRaceTicks = 7;  // half tick 3
  Particle_Integrate();
  EXPECT_FLOAT_EQ(p->position.x, 3.0f * 32.0f / 32.0f + 0.0f);
  EXPECT_FLOAT_EQ(p->velocity.y, -3.0f);
  Particle_Integrate();  // the same half tick: nothing more
  EXPECT_FLOAT_EQ(p->position.x, 3.0f);
}

// The race clock drives the particles: while it stands (the pause menu over a halted race or
// replay, a replay stopped) the ticks done run on and a particle stays where it is; when the
// clock goes back (a replay's step back) the particles go on from there at once.
TEST_F(Particles, ParticlesStandWithTheRaceClockAndGoOnWhenItGoesBack) {
  tParticle* p = At(0, 0, 10);
  p->velocity = {32, 0, 0};
  gRaceTicks = 4;  // half tick 2
  Particle_Integrate();
  ASSERT_FLOAT_EQ(p->position.x, 2.0f);
  gSimTicksDone += 640;  // ten seconds of a pause: frames and ticks go on, the race clock stands
  for (int frame = 0; frame < 10; ++frame) Particle_Integrate();
  EXPECT_FLOAT_EQ(p->position.x, 2.0f);
  gRaceTicks = 0;  // the replay steps back to its start
  Particle_Integrate();
  EXPECT_FLOAT_EQ(p->position.x, 2.0f);
  gRaceTicks = 2;  // and its first half tick moves the particle
  Particle_Integrate();
  EXPECT_FLOAT_EQ(p->position.x, 3.0f);
}

// ---------------------------------------------------------------- drawing

TEST_F(Particles, DepthLimitsDropTheParticleAndItsStreak) {
  kind_.streak = 1;
  tParticle* nearP = At(0, 0, 0.9f);
  tParticle* farP = At(0, 0, 90.0f);
  tParticle* shown = At(0, 0, 50.0f);
  for (tParticle* p : {nearP, farP, shown}) p->hasLast[0] = 1;
  // Distance detail 3: 100 x 0.7 = 70 is the farthest drawn.
  gGameOptions.graphics.viewDistance = static_cast<teViewDist>(3);
  EXPECT_EQ(Drawn(), 1);
  EXPECT_EQ(nearP->hasLast[0], 0);
  EXPECT_EQ(farP->hasLast[0], 0);
  EXPECT_EQ(shown->hasLast[0], 1);
  gGameOptions.graphics.viewDistance = static_cast<teViewDist>(1);
  EXPECT_EQ(Drawn(), 2);  // 90 within 100 x 1.0
}

TEST_F(Particles, ACameraCutRestartsStreaksFromAPoint) {
  kind_.streak = 1;
  tParticle* p = At(0, 0, 10);
  p->last[0][0] = 10;
  p->last[0][1] = 20;
  p->hasLast[0] = 1;
  Render_ResetArena();
  Camera_Init();  // a cut for view 0
  const tRenderView v = View();
  driver_.Clear();
  Particle_DrawView(&v);
  ASSERT_EQ(Quads(), 1);
  const auto& q = driver_.drawn[0].v;
  ASSERT_GE(q.size(), 4u);
  // Without a last position the first corner is the particle's own point, not the old tail.
  float x = 0, y = 0, z = 0, w = 0;
  uint8_t off = 0;
  const tVector3 c = {0, 0, 10};
  TRANSFORM_projectpoint(&c, &x, &y, &z, &w, &off);
  EXPECT_FLOAT_EQ(q[0].x, x);
  EXPECT_FLOAT_EQ(q[0].y, y);
  EXPECT_FLOAT_EQ(p->last[0][0], x);
  EXPECT_FLOAT_EQ(p->last[0][1], y);
  EXPECT_EQ(p->hasLast[0], 1);
  // Without the cut the next frame draws from the kept position.
  Render_ResetArena();
  driver_.Clear();
  Camera_ClearCut();
  p->last[0][0] = x - 100.0f;
  Particle_DrawView(&v);
  ASSERT_EQ(Quads(), 1);
  EXPECT_LT(driver_.drawn[0].v[0].x, x);
}

TEST_F(Particles, ACrowdedArenaSkipsTheViewsParticles) {
  At(0, 0, 10);
  Render_ResetArena();
  void* block = nullptr;
  // Leave less room than 600 quads need.
  const int32_t keep = kRenderArenaCapacity - kParticlePool * Particle_QuadBytes() + 64;
  ASSERT_TRUE(Render_GetTm(&block, keep));
  driver_.Clear();
  const tRenderView v = View();
  Particle_Draw(&v);
  EXPECT_EQ(Quads(), 0);
  Render_ResetArena();
  ASSERT_TRUE(Render_GetTm(&block, keep - 128));
  Particle_Draw(&v);
  EXPECT_EQ(Quads(), 1);
}

TEST_F(Particles, QuadsAreSortedFarToNear) {
  At(0, 0, 20)->colour = 0xFF000001u;
  At(0, 0, 40)->colour = 0xFF000002u;
  At(0, 0, 30)->colour = 0xFF000003u;
  ASSERT_EQ(Drawn(), 3);
  std::vector<uint32_t> order;
  for (const auto& d : driver_.drawn)
    for (size_t i = 0; i < d.v.size(); i += 4) order.push_back(d.v[i].colour);
  EXPECT_EQ(order, (std::vector<uint32_t>{0xFF000002u, 0xFF000003u, 0xFF000001u}));
}

// ---------------------------------------------------------------- lens splatters

class Splatters : public Particles {
 protected:
  void SetUp() override {
    Particles::SetUp();
    water_ = *Spray_Kind(kSprayWater);
    mud_ = *Spray_Kind(kSprayMud);
    gravel_ = *Spray_Kind(kSprayGravel);
  }
  tParticleType water_{}, mud_{}, gravel_{};
};

TEST_F(Splatters, WaterOnMudHalvesTheMudAndIsLaid) {
  mud_.splatterVariance = 0;
  water_.splatterVariance = 0;
  const tVector3 c = {0.0f, 0.0f, 1.5f};
  ASSERT_EQ(Splatter_Add(&mud_, 0, &c, 1), 1);
  const int32_t mudLife = gSplatters[0][0].life;
  ASSERT_EQ(Splatter_Add(&water_, 0, &c, 1), 1);
  EXPECT_EQ(gSplatters[0][0].life, mudLife / 2);
  EXPECT_NE(gSplatters[0][1].life, 0);
  // Mud on mud: not laid.
  ASSERT_EQ(Splatter_Add(&mud_, 0, &c, 1), 1);
  EXPECT_EQ(gSplatters[0][2].life, 0);
}

TEST_F(Splatters, AChanceOfOneInAHundredStillUsesUpEveryHit) {
  gravel_.splatterMaxPerPlayer = 1000;
  MATH_srand(5);
  int consumed = 0;
  for (int i = 0; i < 400; ++i) {
    const tVector3 c = {static_cast<float>(i % 20) * 0.3f - 3.0f, static_cast<float>(i / 20) * 0.3f - 3.0f, 1.0f};
    consumed += Splatter_Add(&gravel_, 0, &c, 1);
  }
  EXPECT_EQ(consumed, 400);
  int laid = 0;
  for (const tSplatter& s : gSplatters[0]) laid += s.life != 0;
  EXPECT_GT(laid, 0);
  EXPECT_LT(laid, 20);
  EXPECT_GT(gAudioParticleSounds, 0);  // gravel rattles on the lens
}

TEST_F(Splatters, AlphaFollowsLifeAndBothViewsAge) {
  water_.splatterVariance = 0;
  const tVector3 c = {0.0f, 0.0f, 1.0f};
  for (int view : {0, 1}) ASSERT_EQ(Splatter_Add(&water_, view, &c, 1), 1);
  for (int view : {0, 1}) gSplatters[view][0].life = 64;
  Particle_Update();
  for (int view : {0, 1}) {
    EXPECT_EQ(gSplatters[view][0].colour >> 24, 64u * 255u / 128u);
    EXPECT_EQ(gSplatters[view][0].life, 63);
    EXPECT_EQ(gSplatterCounts[view][kSprayWater], 1);
  }
  gSplatters[0][0].life = 1;  // its last step
  Particle_Update();
  EXPECT_EQ(gSplatters[0][0].life, 0);
}

TEST_F(Splatters, OnlyFullDetailAndARunningSimLaySplatters) {
  const tVector3 c = {0.0f, 0.0f, 1.0f};
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(1);
  EXPECT_EQ(Splatter_Add(&water_, 0, &c, 1), 0);
  gGameOptions.graphics.specialFXlevel = static_cast<teSFXLevel>(0);
  gSplatterCounts[0][kSprayWater] = 61;
  EXPECT_EQ(Splatter_Add(&water_, 0, &c, 1), 0);
}

TEST_F(Splatters, AParticleReachingTheLensIsConsumedAndTheSplatterDrawn) {
  water_.texture = &texture_;
  water_.splatterTexture = &texture_;
  water_.renderDist = 100.0f;
  Camera_GetCurrent()->flags = kCamParticles;
  tParticle* p = At(0, 0, 1.5f, &water_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Drawn(), 0);
  EXPECT_EQ(p->life, 0);
  int laid = 0;
  for (const tSplatter& s : gSplatters[0]) laid += s.life != 0;
  EXPECT_GT(laid, 0);
  driver_.Clear();
  Render_ResetArena();
  const tRenderView v = View();
  Splatter_DrawView(&v);
  EXPECT_EQ(Quads(), laid);
  // The mirror lays none and draws none.
  Particle_Reset();
  At(0, 0, 1.5f, &water_);
  EXPECT_EQ(Drawn(1), 1);
}

// ---------------------------------------------------------------- the kinds and sfx.ini

TEST_F(Particles, BuiltInKindsHoldTheirTables) {
  struct Row {
    const char* name;
    int number, life, tickDelay;
    float renderDist;
    uint32_t flags, streak;
    int slot;
    uint32_t argb, fade, variance;
  };
  const Row rows[kSprayKinds] = {
      {"Dust", 1, 128, 1, 150, 0x80, 0, 0, 0x7FDFDFDF, 0x7F000000, 0},
      {"Sparks", 30, 16, 0, 50, 0x1, 1, 1, 0xFFFFFFFF, 0xFF00C6FF, 0},
      {"Gravel", 6, 24, 2, 40, 0, 0, 2, 0xFFFFFFFF, 0, 0},
      {"Grass", 1, 64, 0, 90, 0, 0, 3, 0xE4FFFFE4, 0, 0},
      {"Smoke", 1, 256, 3, 150, 0x80, 0, 4, 0x7FFFFFFF, 0x7F404040, 0},
      {"Fire", 1, 8, 0, 150, 0x1, 0, 5, 0xFFFFFFFF, 0xFF007FFF, 0},
      {"FireSmoke", 1, 56, 2, 120, 0x1, 0, 6, 0xFFFFFFFF, 0xFF007F7F, 0},
      {"BlackSmoke", 1, 64, 2, 200, 0, 0, 7, 0xFFFFFFFF, 0xFF000000, 0},
      {"Water", 1, 32, 0, 120, 0x80, 0, 8, 0x7FFFFFFF, 0x7F000000, 0},
      {"Mud", 1, 64, 0, 100, 0, 0, 9, 0xFFFFFFFF, 0xFF000000, 0},
      {"Leaves", 2, 128, 2, 90, 0, 0, 10, 0xFFFFFFFF, 0, 0x00007FFF},
      {"BlowOut", 3, 128, 0, 90, 0, 0, 11, 0xFFFFFFFF, 0, 0},
      {"Glass", 15, 128, 0, 90, 0, 0, 12, 0xFFFFFFFF, 0, 0x3F3F3F3F},
      {"EngineSmokeOil", 1, 128, 3, 150, 0x80, 0, 13, 0xFFFFFFFF, 0xFF000000, 0},
      {"EngineSmokeSteam", 1, 64, 3, 150, 0x81, 0, 4, 0xD46F6F7F, 0xD46F6F7F, 0},
      {"EngineSmokeBlack", 1, 64, 2, 200, 0, 0, 7, 0xFFFFFFFF, 0xFF000000, 0},
      {"PipeSmokeBlack", 1, 32, 0, 75, 0, 0, 20, 0x7F000000, 0x7F000000, 0},
      {"PipeSmokeBlue", 1, 32, 0, 75, 0x80, 0, 20, 0x7F7BAAC4, 0x7F000000, 0},
      {"PipeSmokeWhite", 1, 32, 0, 75, 0x81, 0, 20, 0x7F7F7F7F, 0x7F000000, 0},
      {"PipeSmokeFlames", 3, 12, 0, 75, 0x1, 0, 5, 0x7FFFFFFF, 0x7F00FFFF, 0x0000FFFF},
      {"PipeSmokeNitro", 3, 12, 0, 75, 0x1, 0, 4, 0x7F7F7F7F, 0x7F7F7F00, 0},
      {"GarbageSm", 8, 128, 6, 75, 0, 0, 14, 0xFFFFFFFF, 0, 0x000F0F0F},
      {"GarbageLg", 1, 128, 8, 75, 0, 0, 15, 0xFFFFFFFF, 0, 0x000F0F0F},
      {"TireFire", 4, 32, 1, 60, 0x1, 0, 5, 0xFFFF7F7F, 0xFFFF7F7F, 0},
  };
  for (int id = 1; id <= kSprayKinds; ++id) {
    const Row& r = rows[id - 1];
    const tParticleType* k = Spray_Kind(id);
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(Spray_KindName(id), r.name);
    EXPECT_EQ(k->id, id);
    EXPECT_EQ(k->number, r.number);
    EXPECT_EQ(k->life, r.life);
    EXPECT_EQ(k->tickDelay, r.tickDelay);
    EXPECT_FLOAT_EQ(k->renderDist, r.renderDist);
    EXPECT_EQ(k->renderFlags, r.flags);
    EXPECT_EQ(k->streak, r.streak);
    EXPECT_EQ(k->texture, &gSprayTextures[r.slot]);
    EXPECT_EQ(k->argb, r.argb);
    EXPECT_EQ(k->fade, r.fade);
    EXPECT_EQ(k->argbVariance, r.variance);
    EXPECT_EQ(k->trail, nullptr);
  }
  EXPECT_EQ(Spray_Kind(0), nullptr);
  EXPECT_EQ(Spray_Kind(25), nullptr);
  // A whole row of the motion values, and the splatter table.
  const tParticleType* steam = Spray_Kind(kSprayEngineSmokeSteam);
  const float motion[] = {steam->speedY, steam->speedZ, steam->speedX, steam->speedVariance, steam->spinV,
                          steam->spinR,  steam->spinRV, steam->gravity, steam->rotation,     steam->vortex,
                          steam->drag,   steam->size,   steam->growth,  steam->variance};
  const float wanted[] = {2, -3.5f, 0.5f, 0.5f, 0.05f, 0, 0.024375f, 0, 0.1f, 0.5f, 0.98f, 0.5f, 3, 0.5f};
  for (size_t i = 0; i < std::size(wanted); ++i) EXPECT_FLOAT_EQ(motion[i], wanted[i]) << i;
  EXPECT_EQ(Spray_Kind(kSprayLeaves)->bottomHeavy, 1);
  struct Splat {
    int id, number, life;
    float maxSize, variance, random;
    uint32_t argb;
    int maxPer;
    uint32_t flags;
    int slot;
  };
  const Splat splats[] = {
      {kSpraySparks, 1, 12, 0.02f, 0, 0, 0x6FFFFF00, 0, 0x1, 16},
      {kSprayGravel, 1, 76800, 0.115f, 0, 0.01f, 0x8FFFFFFF, 3, 0x1, 21},
      {kSprayWater, 5, 128, 0.2f, 0.25f, 0, 0xFFECECFF, 60, 0x1, 22},
      {kSprayMud, 2, 1024, 0.2f, 0.15f, 0, 0x7FFFFFFF, 60, 0x0, 23},
      {kSprayEngineSmokeOil, 5, 1024, 0.2f, 0.25f, 0, 0xFF000000, 60, 0x0, 22},
      {kSprayEngineSmokeSteam, 5, 128, 0.2f, 0.25f, 0, 0x7FECECFF, 60, 0x1, 22},
  };
  int withSplatters = 0;
  for (int id = 1; id <= kSprayKinds; ++id) withSplatters += Spray_Kind(id)->numSplatters != 0;
  EXPECT_EQ(withSplatters, 6);
  for (const Splat& s : splats) {
    const tParticleType* k = Spray_Kind(s.id);
    SCOPED_TRACE(Spray_KindName(s.id));
    EXPECT_EQ(k->numSplatters, s.number);
    EXPECT_EQ(k->splatterLife, s.life);
    EXPECT_FLOAT_EQ(k->splatterMaxSize, s.maxSize);
    EXPECT_FLOAT_EQ(k->splatterVariance, s.variance);
    EXPECT_FLOAT_EQ(k->splatterRandom, s.random);
    EXPECT_EQ(k->splatterArgb, s.argb);
    EXPECT_EQ(k->splatterMaxPerPlayer, s.maxPer);
    EXPECT_EQ(k->splatterFlags, s.flags);
    EXPECT_EQ(k->splatterTexture, &gSprayTextures[s.slot]);
  }
}

class SfxIni : public Particles {
 protected:
  void SetUp() override {
    Particles::SetUp();
    dir_ = fs::temp_directory_path() / ("sfxini-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "sfx.ini").string();
    profile::ClearCache();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    profile::ClearCache();
    Particles::TearDown();
  }
  void Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    profile::ClearCache();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(SfxIni, KeysOverrideTheirFieldsAndNothingElse) {
  Write("[Dust]\nargb=[200,10,20]\nlife=\nsize=1.25\nnumber=abc\n[Smoke]\nlife=99\nfade=[1,2,3,4]\n");
  Spray_ReadSettingsFrom(path_);
  const tParticleType* dust = Spray_Kind(kSprayDust);
  EXPECT_EQ(dust->argb, 0xC80A14DFu);  // blue kept
  EXPECT_EQ(dust->life, 128);         // an empty value keeps the built-in
  EXPECT_EQ(dust->number, 1);         // so does one that does not parse
  EXPECT_FLOAT_EQ(dust->size, 1.25f);
  EXPECT_EQ(Spray_Kind(kSpraySmoke)->life, 99);
  EXPECT_EQ(Spray_Kind(kSpraySmoke)->fade, 0x01020304u);
  // A key removed before the next race keeps what the last one read.
  Write("[Dust]\n");
  Spray_ReadSettingsFrom(path_);
  EXPECT_FLOAT_EQ(Spray_Kind(kSprayDust)->size, 1.25f);
  // A missing file changes nothing.
  Spray_ReadSettingsFrom((dir_ / "none.ini").string());
  EXPECT_EQ(Spray_Kind(kSpraySmoke)->life, 99);
}

TEST_F(SfxIni, ValuesThatWouldDivideByZeroAreClamped) {
  Write("[Dust]\nlife=0\ntickDelay=-1\n[Sparks]\nlife=1\n[Water]\nsplatterLife=1\n[Smoke]\nlife=65536\n");
  Spray_ReadSettingsFrom(path_);
  EXPECT_EQ(Spray_Kind(kSprayDust)->life, 1);
  EXPECT_EQ(Spray_Kind(kSprayDust)->tickDelay, 0);
  EXPECT_EQ(Spray_Kind(kSpraySparks)->life, 2);
  EXPECT_EQ(Spray_Kind(kSprayWater)->splatterLife, 2);
  EXPECT_EQ(Spray_Kind(kSpraySmoke)->life, 1);  // its low 16 bits are 0
  // And the paths that divide by them run through.
  gRaceTicks = 6;
  const tVector3 at = {0, 0, 10};
  tParticle* p = Spray_EmitAtPoint(kSprayDust, &at, nullptr, 1.0f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->life, 1);
  tParticleType water = *Spray_Kind(kSprayWater);
  const tVector3 c = {0, 0, 1};
  EXPECT_EQ(Splatter_Add(&water, 0, &c, 1), 1);
  Particle_Update();
  // A kind filled by hand with the same values is guarded where it is used.
  tParticleType bad = kind_;
  bad.life = 0;
  bad.tickDelay = -1;
  bad.numSplatters = 1;
  bad.splatterLife = 0;
  bad.splatterArgb = 0xFF000000u;
  ASSERT_NE(Particle_Add(&bad, &at, 1.0f, nullptr, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(Splatter_Add(&bad, 0, &c, 1), 1);
  Particle_Update();
}

TEST_F(SfxIni, AFileWrittenByConfigparserSetsTheSameFields) {
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser()\n"
      "c.optionxform=str\n"
      "c['DUST']={'argb':'[200,10,20]','life':'77','speedY':'4.5'}\n"
      "c['watER']={'splatterARGB':'[1,2,3,4]','splatterMaxPerPlayer':'9'}\n"
      "c.write(open(sys.argv[1],'w'))\n";
  const std::string py = (dir_ / "write.py").string();
  std::ofstream(py) << script;
  const std::string command = "python3 -I -S " + py + " " + path_;
  ASSERT_EQ(std::system(command.c_str()), 0);
  profile::ClearCache();
  Spray_ReadSettingsFrom(path_);
  EXPECT_EQ(Spray_Kind(kSprayDust)->argb, 0xC80A14DFu);
  EXPECT_EQ(Spray_Kind(kSprayDust)->life, 77);
  EXPECT_FLOAT_EQ(Spray_Kind(kSprayDust)->speedY, 4.5f);
  EXPECT_EQ(Spray_Kind(kSprayWater)->splatterArgb, 0x01020304u);
  EXPECT_EQ(Spray_Kind(kSprayWater)->splatterMaxPerPlayer, 9);
}

// The race load reads the installation's own file through the game-art path.
TEST_F(SfxIni, TheDemoInstallationsFileIsReadAtTheRaceLoad) {
  const std::string demo = testsupport::BuildDir() + "/demo";
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo.c_str());
  ASSERT_EQ(Paths_Init(), 0);
  Spray_ReadSettings();
  EXPECT_EQ(Spray_Kind(kSprayDust)->argb, 0x7FC4AA78u);
  EXPECT_EQ(Spray_Kind(kSprayPipeSmokeWhite)->life, 48);
  EXPECT_EQ(Spray_Kind(kSprayPipeSmokeBlue)->life, 32);
  Paths_Init();
}

// ---------------------------------------------------------------- textures

TEST_F(Particles, NightTakesTheNightShapesButForFourSlots) {
  for (int slot = 0; slot < kSpraySlots; ++slot) {
    const std::string day = Spray_SlotShape(slot, 0), night = Spray_SlotShape(slot, 1);
    SCOPED_TRACE(slot);
    if (slot == 19 || slot >= 21) {
      EXPECT_EQ(day, night);
    } else {
      EXPECT_EQ(day.substr(0, 2), "SP");
      EXPECT_EQ(night, "SN" + day.substr(2));
    }
  }
  EXPECT_STREQ(Spray_SlotShape(0, 0), "SP02");
  EXPECT_STREQ(Spray_SlotShape(21, 1), "SL04");
  EXPECT_EQ(Spray_SlotShape(24, 0), nullptr);
}

// The demo oval's own "TrSfx.fsh" holds a night smoke of 16 x 16 before the game's 32 x 32 shapes;
// the other demo track has none, and takes every slot from the game's file.
TEST_F(Particles, TheTracksOwnShapesStandBeforeTheGamesByNight) {
  driver_.info.minTextureWidth = driver_.info.minTextureHeight = 2;
  driver_.info.maxTextureWidth = driver_.info.maxTextureHeight = 256;
  for (int f : {3, 4, 6, 7}) driver_.formats[f] = 1;
  const std::string demo = testsupport::BuildDir() + "/demo";
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo.c_str());
  ASSERT_EQ(Paths_Init(), 0);
  ASSERT_GE(Track_BuildList(), 2);
  uint8_t* effects = SHAPE_loadfilequiet((demo + "/Data/GameArt/sfx.fsh").c_str(), 0);
  ASSERT_NE(effects, nullptr);
  int withOwn = 0, without = 0;
  for (int i = 0; Track_IdAt(i) != 0; ++i) {
    GmeSetup_Set32(kRsTrackId, static_cast<uint32_t>(Track_IdAt(i)));
    uint8_t* trackShapes = SHAPE_loadfilequiet(BWorld_TrackFilePath("TrSfx.fsh").c_str(), 0);
    const bool own = trackShapes != nullptr;
    MEM_free(trackShapes);
    (own ? withOwn : without)++;
    for (int night : {0, 1}) {
      GmeSetup_Set32(kRsNight, static_cast<uint32_t>(night));
      Spray_LoadTextures(effects);
      for (int slot = 0; slot < kSpraySlots; ++slot) {
        SCOPED_TRACE(std::to_string(i) + " " + std::to_string(night) + " " + std::to_string(slot));
        ASSERT_NE(gSprayTextures[slot].texture, nullptr);
        EXPECT_EQ(gSprayTextures[slot].width, own && night && slot == 4 ? 16 : 32);
      }
      for (Texture_tTexture& t : gSprayTextures) DTEX_free(t.texture);
    }
  }
  EXPECT_GT(withOwn, 0);
  EXPECT_GT(without, 0);
  MEM_free(effects);
  GmeSetup_Set32(kRsNight, 0);
  Paths_Init();
}

TEST_F(Particles, NoShapeFilesLeaveEmptySlotsAndNothingDrawn) {
  Spray_LoadTextures(nullptr);
  for (const Texture_tTexture& t : gSprayTextures) EXPECT_EQ(t.texture, nullptr);
  const tVector3 at = {0, 0, 10};
  ASSERT_NE(Spray_EmitAtPoint(kSprayDust, &at, nullptr, 1.0f), nullptr);
  EXPECT_EQ(Drawn(), 0);
}

// ---------------------------------------------------------------- emitters

class Emitters : public Particles {
 protected:
  void SetUp() override {
    Particles::SetUp();
    car_ = std::make_unique<Cars_tCar>();
    car_->body.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    car_->body.position = {0, 0, 20};
    car_->body.velocity = {0, 0, 10};
    car_->exhaustCount = 2;
    car_->exhaustOffset[0] = {-0.4f, 0.3f, -2.0f};
    car_->exhaustOffset[1] = {0.4f, 0.3f, -2.0f};
    gRaceTicks = 2;
  }
  std::unique_ptr<Cars_tCar> car_;
};

TEST_F(Emitters, SparksScaleWithTheImpactUpToTheFullNumber) {
  const tVector3 at = {1, 0, 20};
  for (auto [strength, sparks] : {std::pair{10.0f, 15}, {40.0f, 30}, {20.0f, 30}, {1.0f, 2}}) {
    Particle_Reset();
    Spray_EmitFromEffect(car_.get(), &at, strength);
    EXPECT_EQ(Live(), sparks) << strength;
    for (const tParticle& p : gParticles) {
      if (p.life == 0) continue;
      EXPECT_GE(p.life, 9);  // 16 less something below 8
      EXPECT_LT(p.burst, 3);
    }
  }
}

TEST_F(Emitters, ExhaustSmokeStopsWithSpeedButFlamesDoNot) {
  // 0.8 / 0.031956948 m/s leaves exactly 0.2; a little faster leaves less and nothing is emitted.
  for (auto [speed, smoke] : {std::pair{24.0f, true}, {25.5f, false}, {40.0f, false}}) {
    car_->speed = speed;
    Particle_Reset();
    Spray_EmitPipeSmoke(car_.get(), kSprayPipeSmokeWhite, 1.0f);
    EXPECT_EQ(Live() > 0, smoke) << speed;
    Particle_Reset();
    Spray_EmitPipeSmoke(car_.get(), kSprayPipeSmokeFlames, 1.0f);
    EXPECT_EQ(Live(), 2 * 3) << speed;  // two pipes, "number" 3
  }
  Particle_Reset();
  Spray_EmitPipeSmoke(car_.get(), kSprayNone, 1.0f);
  EXPECT_EQ(Live(), 0);
}

// A burning car's flare-ups come in the first 8 of every 48 race ticks: on the race clock, so the
// same race tick starts the same particles whatever the count of ticks done (a pause, a replay's
// speed, the loading's ticks).
TEST_F(Emitters, CarFireFollowsTheRaceClock) {
  const tVector3 at = {0, 1, 22};
  auto burn = [&](int32_t clock, int32_t done) {
    Particle_Reset();
    MATH_srand(77);
    gRaceTicks = clock;
    gSimTicksDone = done;
    for (int i = 0; i < 16; ++i) Spray_EmitCarFire(car_.get(), &at);
    return Live();
  };
  for (const int32_t clock : {2, 24}) {
    const int same = burn(clock, clock);
    EXPECT_EQ(burn(clock, clock + 24), same) << clock;
    EXPECT_EQ(burn(clock, 0), same) << clock;
  }
  EXPECT_GT(burn(2, 2), burn(24, 24));  // the flare-ups
  gSimTicksDone = 0;
}

TEST_F(Emitters, EveryEmitterStartsItsKindsAtItsPoints) {
  const tVector3 at = {0, 1, 22};
  gRaceTicks = 0;  // every kind's tick
  Spray_EmitCarFire(car_.get(), &at);
  EXPECT_GE(Live(), 2);
  Particle_Reset();
  car_->engineOffset = {0, 0.5f, 1.5f};
  Spray_EmitEngineSmoke(car_.get(), kSprayEngineSmokeSteam, 1.0f);
  ASSERT_EQ(Live(), 1);
  EXPECT_FLOAT_EQ(gParticles[0].position.z, 21.5f);
  Particle_Reset();
  gRaceTicks = 6;
  for (int wheel = 0; wheel < 4; ++wheel) Spray_EmitFromWheel(car_.get(), wheel, kSprayGarbageSm, 1.0f);
  EXPECT_EQ(Live(), 0);  // GarbageSm's tickDelay 6: half tick 3 is not its tick
  gRaceTicks = 0;
  for (int wheel = 0; wheel < 4; ++wheel) Spray_EmitFromWheel(car_.get(), wheel, kSprayGarbageSm, 1.0f);
  EXPECT_EQ(Live(), 4 * 8 + 4);  // with one GarbageLg each
  Particle_Reset();
  Newton_tObject box{};
  box.velocity = {2, 0, 0};
  const tVector3 up = {0, 1, 0};
  Spray_EmitFromBox(&box, &at, kSprayGlass, 1.0f, &up);
  EXPECT_EQ(Live(), 15);
  EXPECT_FLOAT_EQ(up.y, 1.0f);
  EXPECT_EQ(Spray_EmitAtPoint(kSprayNone, &at, nullptr, 1.0f), nullptr);
}

}  // namespace
