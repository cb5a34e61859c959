// The game's tunables record as the catalogue reads it (catalog/tunables.h): its repair and resale
// factors. There is no tunables record yet (the front end's data caches do not load one), so each
// value is its no-record default.
#pragma once

// Gives the catalogue the factors; called by the game main at start-up.
void Tunables_Install();
