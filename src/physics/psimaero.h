// Aerodynamics of a race car: air density from the track's altitude and temperature, drag with the
// slipstream of the cars ahead, downforce of the chassis and the spoilers, the rake's lift, the
// load they put on the wheels, and the crude air drag of a car off the ground.
// Single precision; main thread, inside the car step.
#pragma once

struct Cars_tCar;

float PSimAero_AirDensity(const Cars_tCar* car);    // kg/m^3
float PSimAero_DensityFactor(const Cars_tCar* car); // 0.95..1.05, for the engine
// Drag factor from the cars around: 1.0 when none matters, down to 0.25 right in a wake, up to
// 1.25 in the disturbed air beside a car. Writes the wake of the car it finds ahead.
float PSimAero_Slipstream(Cars_tCar* car);
void PSimAero_Drag(Cars_tCar* car);       // dragForce, dragPitch, their load shift and the rake lift
void PSimAero_Downforce(Cars_tCar* car);  // downforce into the wheel loads
float PSimAero_RearCoefficient(const Cars_tCar* car);  // rear downforce coefficient of this tick
float PSimAero_RakeLift(float rake);      // lift coefficient of a rake angle (turns)
void PSimAero_AirStep(Cars_tCar* car);    // a car off the ground
