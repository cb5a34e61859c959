// The track environment and the sky. At every track load the environment file of the race's
// night and wet variant ("TrNW.ini", "TrN.ini", "TrW.ini" or "Tr.ini" in the track folder) is read
// into the environment record and the light, car-light and weather groups; the sky's textures come
// from the track's "sky.fsh"; the horizon's tables and the two cloud layers are built from them.
// Each view then draws the sky behind everything else: the clear colour, the colour band, the
// sun, the lightning and the cloud layers in eleven ordered slots, the earth band and the horizon
// art, all placed around the camera so they keep their distance however it moves.
//
// Main thread only. Everything read here lives until the next track load; the run-time state
// (cloud scrolling and glow) is reset by Hrz_ResetSky at the race reset and start.
#pragma once
#include <cstdint>
#include <string>

#include "platform/math.h"
#include "render/renderlist.h"
#include "render/texture.h"

struct tRenderView;
namespace profile {
class Document;
}

// --- Records ---
constexpr int kHrzSegments = 16;       // a sixteenth of a turn each
constexpr int kHrzSlots = 11;          // draw slots 0 to 10
constexpr int kHrzMaxArts = 8;
constexpr int kFogMaxRegions = 31;     // read of the 32 the record has room for
constexpr int kCloudSide = 26;         // grid points per side
constexpr int kCloudPoints = kCloudSide * kCloudSide;
constexpr int kCloudStrips = 25;

struct tFogRegion {
  uint32_t s_color, c_color, e_color;
  int32_t s_dist, c_dist, e_dist;
  int32_t startSlice, centerSlice, endSlice;
};

struct tCloudTexCoord {
  float u, v;
  uint32_t colour;
};

// One cloud layer: a 26 x 26 dome over the camera; point k = z + 26 x is in column x, row z.
struct tCloudLayer {
  tVector3 positions[kCloudPoints];  // horizontal offsets from the camera, world heights
  tCloudTexCoord texCoords[kCloudPoints];
  tDriverVertex projected[kCloudPoints];
  uint32_t variance[kCloudPoints];   // sampled from the variance map shape
  uint32_t strips[kCloudStrips][2 * kCloudStrips];
  uint8_t clipCodes[kCloudPoints];
  int32_t cloudType, cloudBright;
  float cloudNimbus;
  int32_t cloudVariance, cloudFog, cloudVisualHeight;
  float inverseVisualHeight, windStepU, windStepV, scrollU, scrollV;
  Texture_tTexture texture;
  float cloudYOffset, cloudHeight;
  int32_t glowActive, glowColumn, glowRow;
  uint8_t glowBright;
  int32_t cloudNoIllum;
  float cloudUscale, cloudVscale, cloudDomeAngle;
  int32_t cloudInvertNimbus, cloudRenderOrder;
  int32_t varianceMapPresent;
  int32_t windSpeed, windDir;
};

// The environment record, cleared whole at every track load. Colours are 0xAARRGGBB words.
struct tTrackEnv {
  int32_t hrzShouldDrawBlack, hrzMirror, hrzHasPMX;
  float hrzBottomYOff, hrzGouraudHeight, hrzGouraudMiddle, hrzPmxTop, hrzPmxBottom;
  uint32_t hrzSunColor, hrzOppositeSunColor, hrzSkyTopColor;
  uint32_t ring[kHrzSegments + 1];  // the colour ring, derived
  uint32_t hrzEarthTopColor, hrzEarthBotColor;
  float hrzfRadius;
  Texture_tTexture arts[kHrzMaxArts];
  int32_t hrzNumArts;
  float hrzAngle, hrzGouraudAngle;  // turns
  int32_t lightningChance, lightningOffTicks;
  float lightingInnerRadius, lightingOuterRadius;
  int32_t lightingRenderOrder;
  uint32_t fogColor;
  float fogHorizonDistMult;
  int32_t fogDistance, fogNumRegions;
  tFogRegion fogRegions[32];
  tCloudLayer clouds, subclouds;
  int32_t hasSun;
  tVector3 sunPointA, sunPointB;  // derived
  float radius;
  int32_t rotates, additive, inFront;
  float angleTheta, angleRho;  // turns
  float lightTheta, lightRho;  // turns
  int32_t fireworks;
  float fireworksAngle;
  int32_t meteor;
  uint32_t flare;
};
extern tTrackEnv gTrackEnv;

// The scene light. The ambient percentages scale the track's vertex colours per channel (100
// leaves a colour, below darkens towards black, above lightens towards white); they are not put
// back between tracks, so a file without them keeps the last track's.
struct tHrzAmbient {
  int32_t red = 100, green = 100, blue = 100;
};
extern tHrzAmbient gHrzAmbient;
// The direction of the scene light, for the track world, its animations and the car renderer.
extern tVector3 gHrzLightDirection;

// The car lights; carshadow is not put back between tracks either.
struct tHrzCarLights {
  uint8_t headLightHighBeamBright = 224, headLightLowBeamBright = 176;
  int32_t allowHeadLights = 0;
  uint32_t carshadow = 0x6FFFFFFFu;
  float carlightMinR = 0.25f, carlightMinG = 0.25f, carlightMinB = 0.33f;
  float carlightMaxR = 2.0f, carlightMaxG = 2.0f, carlightMaxB = 2.0f;
};
extern tHrzCarLights gHrzCarLights;

// The weather keys; after a load the last four hold the cycle's phase ends (times from its start).
struct tHrzWeather {
  int32_t type, denstiy, startSlice, endSlice, fade, stayTimeOn, fadeTimeOff, stayTimeOff, fadeTimeOn;
};
extern tHrzWeather gHrzWeather;

// The sky's tables besides the record: the horizon art per segment with its height ratio, the
// clear colour (0xAARRGGBB), the reflection and sun textures.
extern Texture_tTexture* gHrzArtTable[kHrzSegments];
extern float gHrzArtRatio[kHrzSegments];
extern uint32_t gHrzClearColour;
extern Texture_tTexture gHrzReflection;
extern Texture_tTexture gHrzSun;
// The sky's background colour (blue, green, red): the clear colour of a race, for
// Draw_SetClearColourFromSky.
extern uint8_t gHrzSkyColour[3];
// The sky's shared reflection texture: the address of its texture pointer, or null while no sky
// shape file gave one.
extern void* const* gHrzReflectionTexture;

// --- The environment file ---
// The path every reader of the environment file reads from (also the track effects and
// animations), set by Hrz_SetEnvFileName.
const std::string& Hrz_EnvFilePath();
void Hrz_SetEnvFileName();
// The whole load, called by the track loader once the track's slices are known.
void Hrz_LoadTrackEnvironment();
// Reads every section into the records and applies the limits (no textures, no tables).
void Hrz_ReadEnvironment();
// Reads the cloud keys of one section into a layer.
void Hrz_ReadCloudLayer(tCloudLayer* layer, const char* section);
// The fog for the current camera slice: colour 0xFFRRGGBB and distance.
void Hrz_GetSliceFog(uint32_t* colour, int32_t* distance);
// The same for a given slice.
void Hrz_SliceFog(int32_t slice, uint32_t* colour, int32_t* distance);

// The track environment file being read, parsed (null outside Hrz_ReadEnvironment and for a
// missing file): the modules that own some of its sections read them from it (the light
// flares' keys and track glows, lightfx.h). The lightning's bolt settings are read here (litning.h).
const profile::Document* Hrz_EnvDocument();

// --- The sky ---
void Hrz_LoadSkyShapes();
// Builds and draws the sky of one view, flushing as it goes; answers the last list (the depth
// mode back to the scene's), for the caller to draw.
tRenderList Hrz_Draw(const tRenderView* view);
void Hrz_SetSunScale(float scale);
// The sun's flare colour: each channel of the `flare` key scaled by 102 / 256.
uint32_t Hrz_FlareColour(uint32_t flare);
void Hrz_ResetSky();
void Hrz_Tick();
void Hrz_FogOff();
// The night's meteors and fireworks: drawn after the slots, moved by the sky's tick (the
// fireworks, then the meteors).
void Hrz_DrawSpecials(const tRenderView* view);
void Hrz_TickSpecials();
constexpr int kHrzMeteors = 30;
constexpr int kHrzBursts = 3;
constexpr int kHrzBurstRings = 12;  // at most
struct tHrzMeteor {
  int32_t life;   // ticks left; 0 a free record
  tVector3 head, tail;  // relative to the camera
  tVector3 velocity;    // per tick, y 0
  float fade;           // life / 128
};
struct tHrzBurst {
  int32_t life, fullLife;
  tVector3 centre;  // world
  float size, strength, fall;
  uint32_t colour1, colour2;
  int32_t rings, flicker;
};
extern tHrzMeteor gHrzMeteors[kHrzMeteors];
extern tHrzBurst gHrzBursts[kHrzBursts];
extern const uint32_t kHrzFireworkColours[10];
// The nodes of one burst drawn whole: one per point pair, laid this far apart in the arena.
int32_t Hrz_BurstNodeBytes();
// The sky's textures freed (those the texture manager still holds) and their records emptied.
void Hrz_FreeSkyTextures();
// Race teardown: the sky's textures freed, fog off.
void SkyHorizon_Free();

// The derived tables, rebuilt by the load (steps of Hrz_LoadTrackEnvironment).
void Hrz_SetSunPoints();
void Hrz_BuildColourRing();
void Hrz_BuildArtTable();

// The horizon rows of a view: the segment angle a in [0, 1), the first segment's ring index
// floor(16a) and the 17 points of each row before the view's rotation (camera-relative).
struct tHrzRows {
  float angle;
  int32_t first;
  tVector3 bottom[kHrzSegments + 1], top[kHrzSegments + 1];
  tVector3 step;
};
void Hrz_HorizonRows(const tRenderView* view, float base, float rise, float turn, tHrzRows* rows);

// --- Clouds ---
void Hrz_PrepareCloudLayer(tCloudLayer* layer);
void Hrz_BuildCloudLayer(tCloudLayer* layer);
void Hrz_DrawCloudLayer(const tRenderView* view, tCloudLayer* layer);
void Hrz_LightCloudLayer(tCloudLayer* layer);
// Scrolls both layers by the wind, and lights them from the current bolt.
void Hrz_TickClouds();
// The y of a point on the clouds layer's dome, from its horizontal distance to the camera.
void Hrz_CloudDomeHeight(tVector3* point);
// Lights a layer's cells around a bolt at `bolt` (relative to the camera) with its brightness.
void Hrz_SetCloudGlow(tCloudLayer* layer, const tVector3& bolt, uint8_t brightness);
