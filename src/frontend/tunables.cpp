/*
 * Hands the catalogue constant repair and resale factors through a static hook table.
 */
#include "frontend/tunables.h"

#include "catalog/tunables.h"

namespace {

double RepairFactor() { return 0.1; }
double ResaleFactor() { return 0.75; }

const tTunablesHooks kTunables = {RepairFactor, ResaleFactor};

}  // namespace

void Tunables_Install() { Tunables_SetHooks(&kTunables); }
