// The cockpit view as the layers below the race ask it: the car simulation swings the fuzzy dice
// from each car it steps, and the cameras, when they place the in-car eye, start the dice afresh
// and take the cockpit model's eye point. The cockpit is the race's (race/cockpit.h); it installs
// itself here when the game main starts (Cockpit_Install). Before that, or with an entry empty,
// nothing swings, the eye point is (0, 0, 0) and no cockpit is enabled, as with no cockpit
// loaded. Main thread only.
#pragma once

struct Cars_tCar;
struct tVector3;

// One step of the dice pendulum, when the view is the car's cockpit.
void Cockpit_UpdateDice(const Cars_tCar* car);
// Starts the dice afresh and gives the eye point in car space.
void Cockpit_ResetDice(tVector3* out);
// 1 once the race's cockpit (the dashboard model with its needles) is set up.
int Cockpit_IsEnabled();

struct tCockpitHooks {
  void (*updateDice)(const Cars_tCar* car);
  void (*resetDice)(tVector3* out);
  int (*isEnabled)();
};
// Null takes the cockpit away again.
void Cockpit_SetHooks(const tCockpitHooks* hooks);
