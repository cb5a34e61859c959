// The view record: one per frame, reused by the main view, the rear-view mirror and each face of
// the car environment map. The frame renderer fills it from the camera; the draw module reads
// its kind to set the mirror flag, and the builders of render-list nodes read the rest.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tRenderView {
  int32_t kind = 0;   // 0 main view and environment-map faces, 1 the mirror view
  int32_t index = 0;  // 0 for the game's views
  tVector3 position{};
  tMatrix3 orientation{};
  tVector3 translation{};  // the negated position times the transposed orientation
  tMatrix3 transposed{};
  float zoom = 1.0f;       // 1.0 is no zoom
  int32_t mirror = 0;      // kind 1 XOR the mirrored-world setting
};
