// How a force effect of the input device layer becomes one of SDL's: levels scaled by the
// effect's gain, times in milliseconds, triggers by button number, one axis as a Cartesian
// direction and two as a polar one. SDL has no square wave: a square is a custom effect of two
// samples, high for half a period and low for the other (a sine on a device that plays no custom
// effects). Kept apart from the SDL backend so that it can be checked without a device.
#pragma once
#include <SDL_haptic.h>

#include <vector>

#include "host/input.h"

namespace host {

// The description's pointers must be valid. `samples` receives the custom effect's data, which
// the result points at.
SDL_HapticEffect SdlHapticEffect(EffectType type, const EffectDesc& desc, bool playsCustom,
                                 std::vector<Uint16>* samples);

}  // namespace host
