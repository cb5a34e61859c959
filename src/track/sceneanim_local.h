// What the figures' files share inside the track world: the pool, the clock and the car and
// camera look-ups. Not for other modules.
#pragma once
#include <cstdint>

#include "track/sceneanim.h"

struct Cars_tCar;

namespace sceneanim {

extern AnimFigure gPool[kSceneAnimPoolSize];
extern int32_t gCount;
extern AnimFigure gTuning;
extern float gClock;
extern bool gPoolFullLogged;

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

}  // namespace sceneanim
