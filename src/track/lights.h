// What lights the world at night besides the sky: each car's headlight projector and the other
// light sources of the race (none so far). The track world projects them onto its sections, so
// they stand with it; the cars (their headlights) and the world's own objects only fill them in.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tDtexTexture;

// A light thrown onto the world along a cone (or a parallel beam): the world-to-light rotation
// and translation, the depths where it starts to fade and where it ends, its colours and the
// texture of the pool it lays.
struct tLightProjector {
  tMatrix3 matrix;  // world-to-light rows; light space: x across, y up across, z along the beam
  tVector3 origin;  // added after the rotation
  float nearClip;
  float fadeStart;  // scaled by the intensity
  float range;      // scaled by the intensity; at least fadeStart + 1
  uint32_t colour;      // ARGB of the front side
  uint32_t backColour;  // 0: no back side
  tDtexTexture* texture;
  int32_t flip;      // turns the horizontal texture direction round
  int32_t parallel;  // a parallel beam of halfSize instead of a cone
  float halfSize;
};

// A light that is not a car's: a street lamp switched by the race, a helicopter's searchlight.
struct tLightSource {
  uint8_t on;
  uint8_t switchedOn;
  int32_t section;  // of its owner's road position
  tLightProjector projector;
};

constexpr int kLightSourcesMax = 16;
struct tLightSourceList {
  int32_t count;
  tLightSource* sources[kLightSourcesMax];
};
// Empty until something owns a light of its own.
extern tLightSourceList gLightSources;
