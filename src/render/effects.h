// The scene effects as the frame renderer drives them: skid marks, race markers, weather and
// lightning, each through its view pass and its race lifecycle steps (the particles, lens
// splatters and spray have their own modules, particle.h and spray.h). None is written yet: the
// passes draw nothing and the steps have nothing to reset; the lightning's flash word is already
// the one the scene states read.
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

void RaceMarkers_DrawView(const tRenderView* view);

void Weather_Init();
void Weather_Restart();
void Weather_DrawView(const tRenderView* view);
void Weather_DrawViewSplashes(const tRenderView* view);

// 1 while the lightning's screen flash is drawn; the scene then keeps state 6 at 0.
extern int32_t gLitningFlash;
void Litning_DrawFlash();
void Litning_Tick();
// The lightning's draw in its sky slot, and its current bolt (1 with its position, relative to
// the camera, and brightness while one is lit); no bolt is ever lit yet.
void Litning_Draw(const tRenderView* view);
int Litning_GetCurrent(tVector3* position, uint8_t* brightness);
