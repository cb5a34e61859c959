// Brakes: the brake output and the handbrake become a braking torque on each wheel, limited to
// what stops the wheel within the tick. The discs heat up, cool in the air stream, fade above
// their fade temperature and wear; anti-lock brakes release a locking axle, and the rear balance
// keeps the rear wheels from locking first. Single precision; main thread, inside the car step.
#pragma once
#include <cstdint>

struct Cars_tCar;

void PSimBrake_Init(Cars_tCar* car);  // at car load
void PSimBrake_Step(Cars_tCar* car);  // one tick, after the engine step
float PSimBrake_DiscDiameter(int32_t index);  // metres: 8 to 18 inches by half inches; 8 outside 0..20
// Torque capacity of a brake: pad kind, kind (1 a drum), brake value 0..1, wet road.
float PSimBrake_TorqueCapacity(float discDiameter, int32_t pad, int32_t kind, float brakeValue, int wet);
// 1.0 up to the fade temperature, falling by 1 % a degree above it, never below 0.5.
float PSimBrake_FadeFactor(float temperature, float fadeTemp);
float PSimBrake_AmbientTemp();  // air temperature (degrees C) with the night and the weather
float PSimBrake_Wear(const Cars_tCar* car, int32_t wheel);  // damage of the wheel's brakes
void PSimBrake_Overheat(Cars_tCar* car, int32_t wheel, float amount);
