// Track world services the game shell calls before their modules are written, and the flat
// tracks built in memory that the physics tests drive on.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/frd.h"
#include "track/frdwrite.h"

struct Newton_tObject;

// The helicopter list: room for one helicopter body and the count (0 or 1), and the block the
// helicopter module frees at teardown. The list stays empty until the helicopter flies; the
// race's sound, the world drawing and the car drawing loop over it.
struct Copter_tList {
  Newton_tObject* bodies[1];
  int32_t count;
  void* block;
};
extern Copter_tList gCopterList;

// Builds a flat track (frdwrite.h) and loads it as the current track, as a track file would be;
// false for a shape it cannot build. BWorld_FreeTrack frees it.
bool Track_MakeFlat(const tFlatTrack& spec);
