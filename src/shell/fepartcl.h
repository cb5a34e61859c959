// The front end's particle table: 32 slots the 3D car widget emits into, at most on every fourth
// platform tick. Ageing, drawing and freeing (a zero first word) are the widget's.
#pragma once
#include <cstdint>

constexpr int kFeParticles = 32;

// 17 words: the emitter fills the first 15 (a non-zero lifetime first, then position, motion,
// size, growth and colour); the table sets the starting lifetime and the emission tick.
struct tFeParticle {
  uint32_t words[15];
  uint32_t startLifetime;
  uint32_t emitTick;
};
static_assert(sizeof(tFeParticle) == 68);

extern tFeParticle gFeParticles[kFeParticles];
// The tick count emission reads: the platform timer's (a test may give another).
extern uint32_t (*gFePartclTicks)();

// The first free slot's number (32 when the table is full); the record is copied there only when
// its lifetime is non-zero and the platform tick count is a multiple of 4.
int FePartcl_Add(const tFeParticle& particle);
void FePartcl_Clear();
