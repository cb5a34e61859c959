// Car physics services the race calls before the car simulation (engine, drive train, tyres) is
// written. No car is simulated yet: the step does nothing and the engine turns at 0 rpm.
#pragma once
#include <cstdint>

struct Cars_tCar;

// The car's physics step, a task of the race's 32 Hz schedule.
void PSimCar_Step(Cars_tCar* car);
// The engine speed in revolutions per minute.
int32_t PSimEngine_GetRpm(const Cars_tCar* car);
