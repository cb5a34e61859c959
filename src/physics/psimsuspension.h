// The sprung body: its own pitch, roll and heave over the rigid body, so that the car squats,
// dives and leans while the wheels keep the road, and the contact of the car's four wheel points
// with the road when the world collision finds the car touching it: springs and dampers become
// pitch and roll torques and the car is pushed out of the road. Main thread, inside the race tick.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct Cars_tCar;

// The attitude step of one tick (the car step calls it first).
void PSimSuspension_Step(Cars_tCar* car);
// The world collision's car-on-road test: 1 when the suspension took the contact, 0 when the car's
// centre lies outside its wheel footprint or no three wheels touch.
int32_t PSimSuspension_FootprintContact(Cars_tCar* car);
// The contact of the four world wheel points (front left first) within a travel of the road.
int32_t PSimSuspension_GroundContact(Cars_tCar* car, const tVector3 points[4], float travel);
// Damps the body after a collision with the world and turns the car's collision notice into a
// landing notice.
void PSimSuspension_DampBounce(Cars_tCar* car);
// At car load: the attitude cleared and the sprung orientation set to the body's.
void PSimSuspension_Reset(Cars_tCar* car);
// Gives the track world's collision task what it needs of the physics: the body's shape set-up,
// predicted pose, spin clamp and road keeping, and the car's rest test (the footprint contact
// above) and touch-down (the damping above); and the knock-over objects theirs: the body's set-up,
// placing, step and turn, and a car's blast damage. Set once at start-up.
void PSimSuspension_Install();
