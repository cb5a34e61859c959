/*
 * Answers each price factor from the installed hooks, or from a constant without them.
 */
#include "catalog/tunables.h"

#include <atomic>

namespace {

std::atomic<const tTunablesHooks*> gHooks{nullptr};

}  // namespace

void Tunables_SetHooks(const tTunablesHooks* hooks) { gHooks = hooks; }

double Quelm_TunablesFactor() {
  // Loaded once, so the tests and the call use one table even during a swap.
  const tTunablesHooks* hooks = gHooks;
  return hooks && hooks->repairFactor ? hooks->repairFactor() : 0.1;
}

double Quelm_ResaleFactor() {
  const tTunablesHooks* hooks = gHooks;
  return hooks && hooks->resaleFactor ? hooks->resaleFactor() : 0.75;
}
