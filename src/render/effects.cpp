#include "render/effects.h"

int32_t gLitningFlash = 0;

void SkidMark_Init() {}
void SkidMark_Reset() {}
void SkidMark_Free() {}
void SkidMark_Fade() {}
void SkidMark_DrawView(const tRenderView*) {}
void SkidMark_Add(const float*, const float*, int, int, int, int, int32_t, int) {}
void LightFx_DrawSectionLights(const tRenderView*, int32_t) {}
void LightFx_DrawObjectLights(const tRenderView*, int32_t) {}
void RaceMarkers_DrawView(const tRenderView*) {}
void Weather_Init() {}
void Weather_Restart() {}
void Weather_DrawView(const tRenderView*) {}
void Weather_DrawViewSplashes(const tRenderView*) {}
void Litning_DrawFlash() {}
void Litning_Tick() {}
void Litning_Draw(const tRenderView*) {}
int Litning_GetCurrent(tVector3*, uint8_t*) { return 0; }
