// Track world services the game shell calls before their modules are written, and the flat
// tracks built in memory that the physics tests drive on.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/frd.h"
#include "track/frdwrite.h"

// Builds a flat track (frdwrite.h) and loads it as the current track, as a track file would be;
// false for a shape it cannot build. BWorld_FreeTrack frees it.
bool Track_MakeFlat(const tFlatTrack& spec);
