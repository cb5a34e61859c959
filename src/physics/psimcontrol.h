// The driver's controls become the car's inputs. Whoever drives a car (the player's controls, a
// driver controller, the replay, the network) writes only requests into the car's control block;
// once per physics tick the update moves the actual throttle, brake and steering toward them at
// limited rates, lets the automatic gearbox and the computer's shifting act, engages the gear,
// applies the race's start and finish overrides and writes the three outputs the physics reads.
//
// Main thread, inside the race schedule, after the drivers have written their requests.
#pragma once
#include <cstdint>

struct Cars_tCar;

// The player's four control settings, in the options' order (the local player's car only).
enum : int { kTuneSteering, kTuneThrottle, kTuneBrake, kTuneBrakeLimit };

// One update of the control block: throttle and brake 0..1 (the brake shaped b/2 + b^2/2),
// steering -1..1; the throttle falling sets the engine's kEngineThrottleFell.
void PSimControl_Update(Cars_tCar* car);
// The steering's speed factor -1..1: the full request at a standstill, its square from 44.7 m/s.
float PSimControl_SteerFactor(const Cars_tCar* car);
// A rate for the car: `base` for every car but the local player's, whose setting (0..255, 128
// neutral) scales it by 0.5..1.5, rounded half to even and never below 1.
int PSimControl_ScaleRate(const Cars_tCar* car, int base, int32_t setting);
// The player's setting of that index (kTune*).
int32_t PSimControl_Setting(int which);
