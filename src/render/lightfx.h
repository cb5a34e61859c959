// The light effects: every light that is more than a lamp texture. The glows and halos of the
// track's lamps, signs and start lights (100 glow definitions a track, from its environment
// file), the glow sprites of car and effect lights, headlight beams (light cones), the pools a
// light throws on a wet road, and the sun's glare with its chain of lens-flare ghosts. All of it
// is camera-facing quads built in the frame's render arena and put into the far buckets (sort.h),
// except the road pools, which the caller links into its own list.
//
// Main thread only: the settings at race load, the drawing in the frame.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tRenderView;
struct tRenderNode;
struct tRoadPos;
namespace profile {
class Document;
}

constexpr int kLightFxGlows = 100;
constexpr int kLightFxFlares = 20;

// One track glow definition (glow numbers 0..99); one not set by the track stays unused (dark).
struct tGlowDef {
  int32_t used;
  uint32_t colour;      // 0xAARRGGBB
  int16_t blink;        // non-zero: on 2^shift ticks, off 2^shift ticks
  uint8_t blinkShift;
  uint8_t blinkPhase;   // added to the tick count before the blink test
  float intensity;      // the glow sprite's size factor
  int32_t onTicks;      // of an on/off cycle, in 64 Hz ticks; 0 no cycle
  int32_t offTicks;
  int32_t trigger;      // 1..7 and 11..17 follow a start light; 0 always lit
  int32_t haloKind;     // 1, 2: "hlw1", "hlw2"; else "hlw0"
  float haloSize;       // 0: no halo
};
extern tGlowDef gLightFxGlows[kLightFxGlows];

// The sun's lens flare: the ghost count (0..20) and per ghost its place on the axis from the sun
// (0) to the sun's mirror point through the screen centre (1), its size factor and how far it
// dims as the sun nears the centre.
struct tLightFxFlare {
  int32_t count;
  float distance[kLightFxFlares];
  float size[kLightFxFlares];
  float fade[kLightFxFlares];
};
extern tLightFxFlare gLightFxFlare;
// The defaults the flare keys start from.
extern const tLightFxFlare kLightFxFlareDefaults;

// What the light effects ask of the race, installed by it at start-up. Without it no start light
// is lit (a track glow on a start-light trigger stays dark).
struct tLightFxHooks {
  // The drag tree's light (0..6) of the first car (firstCar non-zero) or of the second.
  int (*treeLightOn)(int firstCar, int light);
};
void LightFx_SetHooks(const tLightFxHooks* hooks);

// --- Settings ---
// Reads the glow and flare keys of the track environment file being read (Hrz_ReadEnvironment
// calls it with the file parsed); the tables are rewritten at every read.
void LightFx_ReadSettings();
// The same from a given parse (null: a missing file, every key missing).
void LightFx_ReadSettingsFrom(const profile::Document* doc);
// One "track glows" line; false (and `out` cleared) when the line leaves the glow unused.
bool LightFx_ParseGlowLine(const char* text, tGlowDef* out);
// A comma-separated list into the first `count` places of `table`; a value below 0 becomes 0, and
// the places the list does not reach keep what they held.
void LightFx_ParseFloatList(const char* text, float* table, int count);

// --- Glow state ---
// 1 when the glow blinks, has an on or off time or a trigger; 0 otherwise and outside 0..99.
int LightFx_GlowIsAnimated(int glow);
// The glow's colour while it is lit at the current race tick, 0 while it is dark.
uint32_t LightFx_GetGlowColour(int glow);

// --- Drawing ---
// The glow and halo of one light of a track effect.
void LightFx_DrawEffectLights(const tRenderView* view, float x, float y, float z, int glow);
// Every light of a track section (its light entries), from the world's section drawing; lights
// whose centre lies off screen are still drawn, and both sizes follow the section depth factor.
void LightFx_DrawSectionLights(const tRenderView* view, int32_t section);
// The same for the lights of the objects standing in a section, as one list.
void LightFx_DrawObjectLights(const tRenderView* view, int32_t section);
// The section form's size factor at camera depth z: 7 near, down to 0 at 250.
float LightFx_SectionDepthFactor(float z);
// One glow sprite (car lights, lamps). depth 0 takes the projected depth; bias is added to it.
void LightFx_DrawGlow(const tRenderView* view, float x, float y, float z, uint32_t colour, float size, float depth,
                      float bias);
// A beam of light from p along the orientation's third row: a cone of `length` from radius r0 to
// r1, its texture shifted by vo. Car headlights: 6.0, 0.1, 0.75, bias -0.4.
void LightFx_DrawLightCone(const tRenderView* view, float x, float y, float z, const tMatrix3* orientation,
                           uint32_t colour, float length, float r0, float r1, float vo, float bias);
// The reflection of a light on the road under `road`: a quad node the caller links into its own
// list, or null (mirror view, no road polygon, a dry surface, turned away, no arena).
tRenderNode* LightFx_DrawHeadlightPools(const tRenderView* view, float x, float y, float z, uint32_t colour,
                                        const tRoadPos* road, float width, const tMatrix3* orientation,
                                        int facing);
// The pool's four corners: from the light back toward the camera (or away, by `facing`) by 0.75
// of its reach along the light's axis, held to width / 2 .. 30, dropped onto the road's plane
// (origin and frame rows right, up, forward) and raised 0.075; false when the camera stands
// right above the light. `len` is the reach, the node's depth key.
bool LightFx_PoolCorners(const tVector3& camera, const tVector3& p, float width, const tMatrix3& orientation,
                         int facing, const tVector3& origin, const tMatrix3& frame, tVector3 corner[4], float* len);
// The sun's glare and lens-flare ghosts at a screen point, once per main view from the sky.
void LightFx_DrawSunFlare(uint32_t colour, float x, float y, float size);

// The segments a light cone at this distance is drawn with, 3..12.
int LightFx_ConeSegments(float distance);
