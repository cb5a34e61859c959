// The cockpit view as the layers below the race ask it: the car simulation feeds the view's sway
// from each car it steps, and the cameras place the in-car eye at the cockpit model's eye point.
// The cockpit is the race's (race/interim.h); it installs itself here when the game main starts
// (Cockpit_Install). Before that, or with an entry empty, nothing sways, the eye point is
// (0, 0, 0) and no cockpit is enabled, as with no cockpit loaded. Main thread only.
#pragma once

struct Cars_tCar;
struct tVector3;

// The sway from the car's body-axis accelerations, when the view follows that car.
void Cockpit_Sway(const Cars_tCar* car);
// The eye point in car space.
void Cockpit_GetEyePoint(tVector3* out);
// 1 once the race's cockpit (the dashboard model with its needles) is set up.
int Cockpit_IsEnabled();

struct tCockpitHooks {
  void (*sway)(const Cars_tCar* car);
  void (*getEyePoint)(tVector3* out);
  int (*isEnabled)();
};
// Null takes the cockpit away again.
void Cockpit_SetHooks(const tCockpitHooks* hooks);
