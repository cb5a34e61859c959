// The part of the cars module that the car physics asks: whether the computer shifts a car's gears.
// It reads only the car's flags and the race set-up, and the engine, the drive train and the
// driver controls are its callers, so it stands here; the cars module itself is cars/cars.h.
#pragma once

struct Cars_tCar;

// Whether the computer shifts the car's gears: network-driven, computer-driven and traffic cars,
// and the local player's car when the player chose automatic shifting.
int Cars_IsAutoDriven(const Cars_tCar* car);
