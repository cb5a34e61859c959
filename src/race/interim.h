// Race services that the game shell, the race loop and the in-race interface call before their own
// modules are written. Each says what it lacks.
#pragma once
#include <cstdint>

#include "race/simgui.h"
#include "race/replay.h"

struct Cars_tCar;
class GUI;

// Set by the game main when a race set-up was aborted and the saved set-up block put back.
extern int32_t gRaceSetupRestored;


