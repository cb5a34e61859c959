// Car physics services the race and the car loading call before their modules are written: the
// speed-cap estimate.
#pragma once
#include <cstdint>

struct Cars_tCar;

// The top speed a computer racer's lap speeds are capped at comes from its physics record's first
// speed value and its engine block's first value; 0 when the car has no record yet (no cap).
int PSim_SpeedCapValues(const Cars_tCar* car, float* topSpeed, float* engineValue);
