// The race rules' start times, which the car physics asks (engine start, launch, the start hold)
// and the cameras and the race read: each reads the current rules (shell/racerules.h), the car's
// race data and the race clock. The rest of the rules is race/racerules.h. Main thread only.
#pragma once
#include <cstdint>

struct Cars_tCar;

// The start times (race ticks). Without a car each answers 99999 less its offset; without rules
// a car's answers are those of a car with start time 99999.
int32_t Race_GetCarStartTime(const Cars_tCar* car);
int32_t Race_GetCarGreenTime(const Cars_tCar* car);
int32_t Race_GetCarReadyTime(const Cars_tCar* car);
int32_t Race_GetCarSetTime(const Cars_tCar* car);
int32_t Race_GetCarCountdownTime(const Cars_tCar* car);
int32_t Race_GetPreStartTime();  // of the first car; 1 when the race has no pre-start phase
int32_t Race_GetIntroTime();
int Race_CarHasStarted(const Cars_tCar* car);
