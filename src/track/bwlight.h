// Car lights on the world: a light projector (cars/lights.h) thrown onto a set of world vertices.
// Each vertex gets light-texture coordinates, clip bits against the light's volume and a light
// colour, front and back; the world drawing (bwdraw.h) brightens vertices with it or lays light
// pools from it. Main thread only; the projection's state is the current light's.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"
#include "track/lights.h"

// Light clip bits.
enum : uint8_t {
  kLightNear = 0x01,
  kLightBeyond = 0x02,
  kLightAbove = 0x04,
  kLightBelow = 0x08,
  kLightLeft = 0x10,
  kLightRight = 0x20,
};

struct tBWLightVertex {
  float u, v;
  uint8_t front, back;  // clip bits
  uint32_t frontColour, backColour;
  float depth;  // distance along the beam times the screen vertex's w
};

// Makes the projector current at an intensity (1 full, less for the later of several cars on a
// section): its fade and range scaled, its texture and its horizontal direction.
void BWLight_SetLight(const tLightProjector* projector, float intensity);
// Projects `count` world points with the current light; `screen` (may be null) gives each
// vertex's w for the depth term.
void BWLight_ProjectVertices(const tLightProjector* projector, int32_t count, const tVector3* world,
                             tBWLightVertex* out, const tDriverVertex* screen);
// The current light's texture (the pools').
tDtexTexture* BWLight_Texture();
// Each of red, green and blue the larger of the two colours; the first's alpha stays.
uint32_t BWLight_Brighten(uint32_t colour, uint32_t light);
