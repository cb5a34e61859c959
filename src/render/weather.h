// Rain and snow around the camera: a fixed number of drops in a box that follows the camera,
// falling and drifting with the wind, wrapped round when they leave the box and drawn each frame as
// streaks (rain) or small squares (snow); drops that reach the near plane become splashes lying
// on the screen for a few ticks. How many are drawn follows the track's weather region and cycle,
// the density key and the special-effects setting. The module also answers whether a view's
// camera is under cover and whether the race is wet.
//
// Main thread only. The state is set by Weather_Init at the race reset and start and lives for
// the race; the textures are made at race set-up.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "render/texture.h"

struct tRenderView;

constexpr int kWeatherDrops = 1000;   // per view
constexpr int kWeatherSplashes = 20;  // per view
constexpr int kWeatherViews = 2;

// One kind's preset: rain (1) and snow (2); kind 0's is all zero.
struct tWeatherPreset {
  float fallSpeed, flakeSize;
  int32_t dropPercent;
  float boxHalfWidth, boxTop, boxDepth;
  int32_t windDirection;  // degrees
  float windSpeed;
  int32_t greyLevel, splashLife;
  float splashSize;
  int32_t splashBrightness, splashPercent;
};
extern const tWeatherPreset kWeatherPresets[3];

struct tWeatherState {
  int32_t kind;  // 0 none, 1 rain, 2 snow
  float flakeSize;
  int32_t dropCount, greyLevel;
  int16_t startSlice, endSlice, fade;
  int32_t cycleStart;
  float halfWidth, inverseHalfWidth, top, depth;
  float boxHalfWidth, bottom, boxTop, height;
  tVector3 velocity;  // per tick
  int32_t splashCount, splashLife;
  float splashSize;
  int32_t splashBrightness;
};

struct tWeatherDrop {
  float previousX, previousY;  // last screen point of the streak
  uint8_t stuck, seen;
};

struct tWeatherSplash {
  float x, y;  // projected units before the viewport mapping
  int32_t life;
  float size, spin;  // spin in turns
};

struct tWeatherView {
  tVector3 drops[kWeatherDrops];  // world positions; the first dropCount are used
  tWeatherDrop records[kWeatherDrops];
  tWeatherSplash splashes[kWeatherSplashes];
  int32_t lastMove;
};

extern tWeatherState gWeather;
extern tWeatherView gWeatherViews[kWeatherViews];
// The drop and splash textures ("DRP%d" and "SPL%d" of the weather kind); empty without them.
extern Texture_tTexture gWeatherDropTexture, gWeatherSplashTexture;

// Race set-up: the textures from the weather shape file of data path 3.
void Weather_LoadShapes();
// The race reset after a track load and the race start (the two are one).
void Weather_Init();
void Weather_Restart();
// The kind while the race is wet, else 0 (the brakes' air and the headlight pools read it).
int32_t Weather_GetWetKind();
// Non-zero when the view's camera stands under cover: no drops fall there and no flash shows.
int Weather_IsViewCovered(const tRenderView* view);
// The passes of a view of kind 0, after the scene: the drops, then the splashes. Each switches to
// the weather's wide projection and back, after the world of the pass is drawn.
void Weather_DrawView(const tRenderView* view);
void Weather_DrawViewSplashes(const tRenderView* view);
// Starts a splash of the view at a world point; 1 when one was free.
int Weather_SpawnSplash(const tRenderView* view, const tVector3* point);

// The steps of a frame, for the tests and the benchmark.
int32_t Weather_RegionCount(int32_t slice);
int32_t Weather_CycleScale(int32_t count);
void Weather_MoveDrops(const tRenderView* view, int32_t count);
void Weather_DrawRain(const tRenderView* view, int32_t count);
void Weather_DrawSnow(const tRenderView* view, int32_t count);
void Weather_DrawSplashes(const tRenderView* view);
void Weather_ReseedView(const tRenderView* view);
// The drops drawn this frame for `count` drops in the region and cycle: halved per
// special-effects step, then scaled by the density key, at most the drop count.
int32_t Weather_DrawnCount(int32_t count);
