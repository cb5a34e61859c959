/*
 * Finds the first free slot, marked by a zero first word, and fills it on ticks divisible by 4.
 */
#include "shell/fepartcl.h"

#include "platform/timer.h"

tFeParticle gFeParticles[kFeParticles];
uint32_t (*gFePartclTicks)() = TIMER_getticks;

int FePartcl_Add(const tFeParticle& particle) {
  int slot = 0;
  while (slot < kFeParticles && gFeParticles[slot].words[0] != 0) ++slot;
  if (slot == kFeParticles) return slot;
  const uint32_t tick = gFePartclTicks();
  if (particle.words[0] != 0 && tick % 4 == 0) {
    tFeParticle& p = gFeParticles[slot];
    p = particle;
    p.startLifetime = particle.words[0];
    p.emitTick = tick;
  }
  // A particle turned down still returns the free slot's number, so the result does not tell
  // whether it was stored.
  return slot;
}

void FePartcl_Clear() {
  for (tFeParticle& p : gFeParticles) p = {};
}
