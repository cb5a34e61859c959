// Wheel trail marks: per car and wheel, where the last strip segment of its mark ended, and each
// new segment (its two edge points and strength) handed to the skid-mark pool once the wheel has
// moved far enough. The cars call it for every wheel that leaves a mark; main thread only.
#pragma once
#include <cstdint>

#include "platform/math.h"

constexpr int kTrgSfxCars = 16;  // cars share slots by the low four bits of their index
constexpr int kTrgSfxSlots = kTrgSfxCars * 4;
constexpr float kTrgSfxMaxStep = 8.0f;  // a longer jump ends the strip

struct tTrgSfxSlot {
  uint8_t lastAlpha;
  int32_t active;
  int32_t needsFirstEdge;
  int32_t lastTick;
  float edges[6];  // left x, y, z, right x, y, z where the last segment ended
  tVector3 lastPosition;
};
extern tTrgSfxSlot gTrgSfxSlots[kTrgSfxSlots];

// Clears every slot, then the loading-abort check's answer (race load).
int16_t TrgSfx_Load();
// Clears every slot (race start).
void TrgSfx_Reset();
// Race teardown: nothing to free.
void TrgSfx_EndRace();
// Ends the wheel's strip; the next update starts a new one.
int32_t TrgSfx_RestartSlot(int32_t car, int32_t wheel);
// One pass of a wheel that leaves a mark at `position`: a segment once it has moved more than the
// minimum step, the strip ended when `end` is set or after a jump. `strength` 0..1 gives the
// mark's alpha 15..143.
void TrgSfx_Update(int32_t car, int32_t wheel, const tVector3* position, const tVector3* up, int32_t end,
                   float strength, float halfWidth, int32_t kind, int32_t section);
// The edges of a strip at `point` going from `from` to `to`: half the width either side, across
// the direction and `up`.
void TrgSfx_EdgePoints(const tVector3* point, const tVector3* from, const tVector3* to, const tVector3* up,
                       float out[6], float halfWidth);
