// The game's tunables record as the catalogue reads it: the repair and resale factors of its
// prices. The record is the front end's (frontend/quelmlists.h), which installs its reader when the
// game starts; without it, or an entry of it, each factor is its no-record default.
#pragma once

double Quelm_TunablesFactor();        // the repair factor: 0.1 without a record
double Quelm_ResaleFactor();  // the resale factor: 0.75 without a record

struct tTunablesHooks {
  double (*repairFactor)();
  double (*resaleFactor)();
};
// Null takes the reader away again.
void Tunables_SetHooks(const tTunablesHooks* hooks);
