// The race timing's finish test, which the car physics asks (a finished car is steered and braked
// as parked). The rest of the timing, the times, measurements and standings, is race/timing.h.
#pragma once

struct Cars_tCar;

// Finish state 1 or 3 and above.
int Race_CarHasFinished(const Cars_tCar* car);
