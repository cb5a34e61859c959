/*
 * Gives the skid mark, light glow and race marker calls empty bodies, so each one returns at once,
 * reads no argument and changes no state.
 */
#include "render/effects.h"

void SkidMark_Init() {}
void SkidMark_Reset() {}
void SkidMark_Free() {}
void SkidMark_Fade() {}
void SkidMark_DrawView(const tRenderView*) {}
void SkidMark_Add(const float*, const float*, int, int, int, int, int32_t, int) {}
void LightFx_DrawSectionLights(const tRenderView*, int32_t) {}
void LightFx_DrawObjectLights(const tRenderView*, int32_t) {}
void LightFx_DrawEffectLights(const tRenderView*, float, float, float, int32_t) {}
void RaceMarkers_DrawView(const tRenderView*) {}
