#include "shell/cockpit.h"

#include "platform/math.h"

namespace {

const tCockpitHooks* gHooks = nullptr;

}  // namespace

void Cockpit_Sway(const Cars_tCar* car) {
  if (gHooks && gHooks->sway) gHooks->sway(car);
}

void Cockpit_GetEyePoint(tVector3* out) {
  if (gHooks && gHooks->getEyePoint) {
    gHooks->getEyePoint(out);
  } else {
    *out = tVector3{0.0f, 0.0f, 0.0f};
  }
}

int Cockpit_IsEnabled() { return gHooks && gHooks->isEnabled ? gHooks->isEnabled() : 0; }

void Cockpit_SetHooks(const tCockpitHooks* hooks) { gHooks = hooks; }
