/*
 * Forwards cockpit calls through a replaceable table of functions.
 */
#include "shell/cockpit.h"

#include "platform/math.h"

namespace {

// Only the pointer is kept, so the installed table must stay alive until it is replaced or
// cleared.
const tCockpitHooks* gHooks = nullptr;

}  // namespace

void Cockpit_UpdateDice(const Cars_tCar* car) {
  if (gHooks && gHooks->updateDice) gHooks->updateDice(car);
}

void Cockpit_ResetDice(tVector3* out) {
  if (gHooks && gHooks->resetDice) {
    gHooks->resetDice(out);
  } else {
    *out = tVector3{0.0f, 0.0f, 0.0f};
  }
}

int Cockpit_IsEnabled() { return gHooks && gHooks->isEnabled ? gHooks->isEnabled() : 0; }

void Cockpit_SetHooks(const tCockpitHooks* hooks) { gHooks = hooks; }
