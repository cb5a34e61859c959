// Lightning: a bolt forking along the clouds dome, a tree of short legs grown at once from a root
// point, jittered every tick and fading over its life. It is drawn in its slot of the sky as
// one-pixel ribbons, lights the cloud cells under it, is announced by thunder and, when it strikes
// near the camera, flashes the screen. One bolt is the current one; the legs of earlier bolts live
// on until their life runs out.
//
// Main thread only: the tries and the tick in the 64 Hz sky task, the drawing in the frame.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tRenderView;

constexpr int kLitningSegments = 240;

// The bolt settings of the environment file's lightning section.
struct tLitningSettings {
  int32_t maxLighningLife = 24;  // ticks
  float legStep = 40.0f;
  int32_t numBranches = 40;
  float maxBranchShift = 3.0f;
  float branchAngle = 9.0f;  // degrees
  int32_t screenFlash = 1;
};
extern tLitningSettings gLitningSettings;

struct tLightningSeg {
  int32_t life;  // ticks left; 0 a free slot
  int32_t root;  // 1 for a bolt's first segment
  float jitter;  // largest sideways move per tick
  float heading;  // turns
  tVector3 position;  // relative to the camera, as all of the sky
  int32_t childCount;
  tLightningSeg* children[2];
};
extern tLightningSeg gLitningPool[kLitningSegments];
extern tLightningSeg* gLitningCurrent;
// 1 while a segment was alive at the last tick, or a bolt was just started.
extern int32_t gLitningAlive;
// 1 while the lightning's screen flash is drawn; the scene then keeps state 6 at 0.
extern int32_t gLitningFlash;

// Reads the bolt settings of a section of the environment file being read, with their defaults
// and limits (the file's reader, hrzenv.cpp, owns the lookup).
void Litning_ReadSettings(const char* section);
void Litning_Reset();
// The sky tick's first step: on every lightningOffTicks-th tick a bolt strikes by chance.
void Litning_Try();
void Litning_Spawn(float x, float y, float z, float heading);
// Grows a leg into the parent's child slot (0 or 1); 1 when one was made.
int Litning_Grow(tLightningSeg* parent, int slot, int32_t stepsLeft, int32_t forkBudget, float angle);
void Litning_Tick();
// 1 with the current bolt's root position and brightness, 0 without a current bolt.
int Litning_GetCurrent(tVector3* position, uint8_t* brightness);
void Litning_Draw(const tRenderView* view);
void Litning_DrawFlash(const tRenderView* view);
// The segments alive, for the tests and the race-start log.
int Litning_LiveSegments();
