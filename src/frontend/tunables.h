// The game's tunables record as the catalogue reads it. There is no tunables record yet (the
// front end's data caches do not load one), so each value is its no-record default.
#pragma once

double Quelm_TunablesFactor();        // the repair factor: 0.1 without a record
double Quelm_TunablesResaleFactor();  // the resale factor: 0.75 without a record
