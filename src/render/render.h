// The frame renderer's door to the driver's device and its hardware path. The frame itself, the
// render arena and the hardware decision come with the frame renderer; until then there is no
// car environment map, so the hardware mode is 0 and nothing draws an environment-map face.
#pragma once
#include <cstdint>

struct tPeltroDevice;

// The driver's device when the driver reports render level 8 or more and the chosen driver's
// generation is not 7; else null. Asked of the driver each time (the driver keeps one device).
tPeltroDevice* Render_GetD3DDevice();
// 1 when there is no device, decided once per driver.
int Render_HasNoDirectDevice();
// Forgets the decision above (a driver was loaded anew; tests).
void Render_ForgetDevice();
// 0 no hardware reflections, 1 or 2 the car-chrome levels' paths.
int Render_GetHardwareMode();
// 1 while a face of the car environment map is drawn.
int Render_IsEnvMapDrawing();
