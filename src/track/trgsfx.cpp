/*
 * Turns a wheel's successive positions into a strip of joined quads for the skid-mark pool. Each
 * slot keeps the edge, position and alpha where its last segment ended, and TrgSfx_Update builds
 * the next segment from there. The first update only records a start, and later ones emit a
 * segment once the wheel is far enough from it.
 */
#include "track/trgsfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/sim.h"
#include "render/skidmark.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

tTrgSfxSlot gTrgSfxSlots[kTrgSfxSlots];

namespace {

void ClearSlots() { std::memset(gTrgSfxSlots, 0, sizeof gTrgSfxSlots); }

// Strength 0..1 as alpha: 16.16, times 128, plus the faint floor of 15.
uint8_t AlphaOf(float strength) {
  const double clamped = std::clamp(static_cast<double>(strength), -16.0, 16.0);
  const int64_t fixed = std::llrint(clamped * 65536.0);
  // Strength 0.5 gives 32768 * 128 / 65536 + 15 = 79.
  const int64_t a = fixed * 128 / 65536 + 15;
  return static_cast<uint8_t>(std::clamp<int64_t>(a, 15, 143));
}

}  // namespace

int16_t TrgSfx_Load() {
  ClearSlots();
  return Krv_CheckLoadAbort();
}

void TrgSfx_Reset() { ClearSlots(); }

void TrgSfx_EndRace() {}

int32_t TrgSfx_RestartSlot(int32_t car, int32_t wheel) {
  // Car 17, wheel 2 shares slot 6 with car 1. lastTick stays, so a strip can't restart in a tick
  // that already updated it.
  const int32_t slot = (car & 15) * 4 + (wheel & 3);
  gTrgSfxSlots[slot].active = 0;
  gTrgSfxSlots[slot].needsFirstEdge = 0;
  return slot;
}

void TrgSfx_EdgePoints(const tVector3* point, const tVector3* from, const tVector3* to, const tVector3* up,
                       float out[6], float halfWidth) {
  tVector3 d{to->x - from->x, to->y - from->y, to->z - from->z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // With no movement the direction stays zero and both edges collapse onto the point.
  if (length > 0.0f) d = {d.x / length, d.y / length, d.z / length};
  tVector3 s;
  VEC3_cross(&d, up, &s);
  // The cross product isn't renormalised, so the full width needs a unit up vector perpendicular
  // to the direction.
  out[0] = point->x - s.x * halfWidth;
  out[1] = point->y - s.y * halfWidth;
  out[2] = point->z - s.z * halfWidth;
  out[3] = point->x + s.x * halfWidth;
  out[4] = point->y + s.y * halfWidth;
  out[5] = point->z + s.z * halfWidth;
}

void TrgSfx_Update(int32_t car, int32_t wheel, const tVector3* position, const tVector3* up, int32_t end,
                   float strength, float halfWidth, int32_t kind, int32_t section) {
  // Fewer, longer segments when the player turned the effects down.
  const float minimum = gGameOptions.graphics.specialFXlevel != 0 ? 0.7f : 0.33f;
  const uint8_t alpha = AlphaOf(strength);
  tTrgSfxSlot& slot = gTrgSfxSlots[(car & 15) * 4 + (wheel & 3)];
  // Once a race tick: a fast replay runs several of them in one tick done.
  if (!end && slot.lastTick == gRaceTicks) return;
  slot.lastTick = gRaceTicks;
  if (!slot.active) {
    if (end) return;
    slot.active = 1;
    slot.needsFirstEdge = 1;
    slot.lastAlpha = 0;
    slot.lastPosition = *position;
    // No direction is known yet, so these edges are placeholders.
    for (int i = 0; i < 6; i += 3) {
      slot.edges[i] = position->x;
      slot.edges[i + 1] = position->y;
      slot.edges[i + 2] = position->z;
    }
    return;
  }
  const float distance = VEC3_distance(&slot.lastPosition, position);
  if (distance > minimum && distance <= kTrgSfxMaxStep) {
    float edges[6];
    TrgSfx_EdgePoints(position, &slot.lastPosition, position, up, edges, halfWidth);
    if (slot.needsFirstEdge) {
      // The second position supplies the direction the starting edge lacked.
      TrgSfx_EdgePoints(&slot.lastPosition, &slot.lastPosition, position, up, slot.edges, halfWidth);
      slot.needsFirstEdge = 0;
    }
    // Distances from 0.33 to 8 round to 1..16 here, never 0.
    SkidMark_Add(slot.edges, edges, slot.lastAlpha, alpha, 1, kind, section,
                 static_cast<int>(std::lrint(distance * 2.0f)));
    std::memcpy(slot.edges, edges, sizeof edges);
    // Moved only after a segment, so short steps add up until they pass the minimum.
    slot.lastPosition = *position;
    slot.lastAlpha = alpha;
  }
  if (end || distance > kTrgSfxMaxStep) slot.active = 0;
}
