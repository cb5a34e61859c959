// The scene effects as the frame renderer drives them: skid marks and race markers, each through
// its view pass and its race lifecycle steps (the particles, lens splatters and spray, the weather
// and the lightning have their own modules). None of these is written yet: the passes draw nothing
// and the steps have nothing to reset.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tRenderView;

void SkidMark_Init();
void SkidMark_Reset();
void SkidMark_Free();
void SkidMark_Fade();
void SkidMark_DrawView(const tRenderView* view);
// One strip segment of a wheel's mark from the edge points where the last one ended to the new
// ones (left x, y, z, right x, y, z each), with their strengths 0..255, the mark's kind, the
// wheel's section and the texture repeat; the pool that lays them is not written yet.
void SkidMark_Add(const float previous[6], const float next[6], int previousAlpha, int alpha, int on, int kind,
                  int32_t section, int repeat);

// The glows of the lights of a track section, and of the objects standing in it; none yet.
void LightFx_DrawSectionLights(const tRenderView* view, int32_t section);
void LightFx_DrawObjectLights(const tRenderView* view, int32_t section);
// The light flare of a track effect (type 0..99) at a world point; none yet.
void LightFx_DrawEffectLights(const tRenderView* view, float x, float y, float z, int32_t type);

void RaceMarkers_DrawView(const tRenderView* view);
