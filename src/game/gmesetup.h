// The race set-up block's links to the game's subsystems: the reset's track list and plate designs,
// and what the race preparation asks of the race's packets and replays, the computer drivers, the
// front end's caches and the race room. The block, its reset and the preparation are
// shell/gmesetup.h.
#pragma once

#include "shell/gmesetup.h"

// Puts the game's services into the set-up block's table (tGmeSetupServices); the game main calls
// it before anything runs.
void GmeSetup_Install();
