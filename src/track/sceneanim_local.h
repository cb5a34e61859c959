// What the figures' files share inside the track world: the pool, the clock and the car and
// camera look-ups. Not for other modules.
#pragma once
#include <cstdint>

#include "graphics/peltro.h"
#include "track/sceneanim.h"

struct Cars_tCar;

namespace sceneanim {

extern AnimFigure gPool[kSceneAnimPoolSize];
extern int32_t gCount;
extern AnimFigure gTuning;
extern float gClock;
extern bool gPoolFullLogged;
// Tests: every driven car goes to the exact threat and dive tests, as without the sieve that
// leaves most of them out (the reference the sieve must match).
extern bool gSieveOff;

uint32_t PlatformRand();
int GeneralRand();
int32_t DrivenCount();
Cars_tCar* Driven(int32_t i);
Cars_tCar* PlayerCar();
tVector3 CameraPosition();
bool WorldDetailOn();
// A car still in its race, and its laps (the finish-line figure waits for the last lap).
bool CarRacing(const Cars_tCar* car);
int32_t CarLaps(const Cars_tCar* car);

// Whether every point within `radius` of the model's origin lands, through this transform, inside
// the screen and the depth limits with room to spare for rounding, so that each one's clip code
// is 0 (false when not sure, or the radius is not a number).
bool WhollyInside(const tMatrix3& matrix, const tVector3& translation, float radius);
// The drawing's vertex transform: rotate by `matrix`, translate, project onto the current view
// and put each vertex's clip code in its second colour's low byte, in one pass; bit for bit what
// TRANSFORM_vertices and CLIP_outcode give. Returns the union of the codes. `inside`: the caller
// has found the points WhollyInside, and the codes are 0 without working them out.
uint8_t TransformCoded(const tMatrix3& matrix, const tVector3& translation, int32_t count, const tVector3* src,
                       tDriverVertex* out, bool inside = false);
// Two matrices over the same points, into two vertex arrays: one pass when they differ in their
// second row alone (a model and its flattened shadow), else two. The unions of each array's codes
// go to *any and *secondAny; `inside` and `secondInside` as TransformCoded's `inside`.
void TransformCodedPair(const tMatrix3& matrix, const tMatrix3& second, const tVector3& translation, int32_t count,
                        const tVector3* src, tDriverVertex* out, tDriverVertex* secondOut, uint8_t* any,
                        uint8_t* secondAny, bool inside = false, bool secondInside = false);

}  // namespace sceneanim
