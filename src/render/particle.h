// The particle system: every small effect sprite of a race (dust, smoke, sparks, gravel, water,
// leaves, glass, exhaust smoke...) from one fixed pool of 600 shared by all emitters, and the lens
// splatters, drops that land on the camera and stay on the screen a while, 200 per view.
//
// Three rhythms: Particle_Update at the race's 32 Hz effects task (ageing, drag, swirl, fading,
// trails, bursts), the integration before each view is drawn (motion, gravity, growth, spin in
// whole 1/32-second steps), and the drawing of each view as camera-facing quads sorted by depth.
// Nothing is allocated after start-up: the quads are written into the render arena's free space.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Texture_tTexture;
struct tRenderView;

// One kind of particle. The spray effects fill 24 of them (spray.h); the track's effects fill
// their own. A kind without a texture (or whose texture could not be made) is never drawn.
struct tParticleType {
  int32_t id;              // 1..24 counts its splatters per view; other ids are not counted
  int32_t number;          // particles per emission
  int32_t life;            // in 32 Hz updates; its low 16 bits are used
  int32_t tickDelay;       // a rate-limited emission only on every (tickDelay + 1)-th half tick
  float speedY;            // along the world's vertical
  float speedZ;            // along the emitter's second direction
  float speedX;            // along the emitter's first direction
  float speedVariance;     // relative random spread of each speed
  float spinV;             // swirl rate: turns per swirl step
  float spinR;             // swirl radius: horizontal push per swirl step
  float spinRV;            // swirl radius growth per swirl step
  float gravity;           // vertical velocity change per 1/32 s
  float rotation;          // sprite spin in turns per 1/32 s, times the intensity
  float vortex;            // share of the emitter's velocity inherited
  float drag;              // on velocity, spin and swirl per update
  int32_t bottomHeavy;     // non-zero: the sprite rocks within +-0.25 turns
  float size;              // base half-size (world units)
  float growth;            // size gained over the life, times the intensity
  float variance;          // relative random enlargement of the size
  uint32_t argb;           // start colour 0xAARRGGBB
  uint32_t fade;           // per channel, lost over the life; 0: no fading
  uint32_t argbVariance;   // per channel, the most a start colour is lowered at random
  uint32_t renderFlags;    // node flags of the quads (renderlist.h), low 16 bits
  uint32_t streak;         // low byte non-zero: drawn as a screen motion streak
  float renderDist;        // farthest camera depth drawn
  Texture_tTexture* texture;
  tParticleType* trail;    // null, or a kind each live particle emits every update
  int32_t numSplatters;    // lens splatters laid when a particle reaches the camera
  int32_t splatterLife;    // in updates
  uint32_t splatterFlags;  // node flags of the splatter quads
  float splatterMaxSize;   // half-diagonal, screen plane at depth 1
  float splatterVariance;  // random shift of a splatter's centre, same units
  uint32_t splatterArgb;   // its alpha fades out over the splatter's life
  float splatterRandom;    // 0: every hit lays splatters; else the chance that one does
  Texture_tTexture* splatterTexture;
  int32_t splatterMaxPerPlayer;
};

struct tParticle {
  tParticleType* type;  // null: never used
  int16_t life;         // updates left; 0: free
  int16_t startLife;
  float inverseLife;
  tVector3 position;
  tVector3 velocity;    // per second
  float size;
  float startSize;
  float growth;         // per 1/32 s
  float angle;          // turns
  float spin;           // turns per 1/32 s
  float swirlPhase;
  float swirlRate;
  float swirlRadius;
  float swirlGrowth;
  uint32_t colour;
  uint32_t startColour;
  uint32_t fadeAmount;  // per channel min(start channel, the kind's fade channel)
  float last[2][2];     // last screen position per view slot
  uint8_t hasLast[2];
  uint8_t streak;
  uint8_t thinned;      // started on a half tick the reduced detail skips
  uint8_t burst;        // particles of the same kind started where this one dies
};

struct tSplatter {
  tParticleType* type;
  int32_t life;          // 0: free
  float corner[4][2];    // screen plane at depth 1
  uint32_t colour;
  float centre[2];
  float size;            // half-diagonal
  int32_t inCockpit;
};

constexpr int kParticlePool = 600;
constexpr int kSplatterViews = 2;
constexpr int kSplattersPerView = 200;
constexpr int kParticleKindCounts = 25;  // counts indexed by kind id 1..24

extern tParticle gParticles[kParticlePool];
extern tSplatter gSplatters[kSplatterViews][kSplattersPerView];
extern int32_t gSplatterCounts[kSplatterViews][kParticleKindCounts];
extern int32_t gParticleLastStep;  // half tick at which positions were last advanced

// A new particle of `type`, or null when the effects are off, the reduced detail skips this half
// tick, or a rate-limited emission falls between the kind's ticks. A full pool replaces the live
// particle with the least life left. position, directionZ, directionX and inherited may be null
// (the zero vector); intensity 1.0 is normal and scales speeds, growth and spin.
tParticle* Particle_Add(tParticleType* type, const tVector3* position, float intensity, const tVector3* directionZ,
                        const tVector3* directionX, const tVector3* inherited, int rateLimited);
void Particle_Update();  // the 32 Hz effects task
void Particle_Integrate();
void Particle_DrawView(const tRenderView* view);
void Particle_Draw(const tRenderView* view);
void Splatter_DrawView(const tRenderView* view);
// Race load and start: the pool, both views' splatters, the counts and the last step.
void Particle_Reset();
// Race end: the pool and the last step.
void Particle_ClearPool();

// Lays `count` splatters of the kind on the view's lens for a particle at camera point c: 1 when
// the particle is used up (splatters laid, or the kind's chance said no), 0 when it goes on.
int Splatter_Add(tParticleType* type, int view, const tVector3* c, int count);
void Splatter_Age(int view);

// The bytes a view's drawing needs free in the render arena: one quad node with its four
// vertices per particle, or per splatter.
struct tParticleQuad;
int32_t Particle_QuadBytes();
