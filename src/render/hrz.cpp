#include "render/hrz.h"

tHrzAmbient gHrzAmbient;
void* const* gHrzReflectionTexture = nullptr;
uint8_t gHrzSkyColour[3] = {};

void Hrz_LoadTrackEnvironment() { gHrzAmbient = tHrzAmbient{}; }

// Weak: the scene tests' stand-in builds a sky quad until the sky is written.
[[gnu::weak]] tRenderList Hrz_Draw(const tRenderView*) { return {}; }
void Hrz_SetSunScale(float) {}
void Hrz_ResetSky() {}
void Hrz_Tick() {}
