// Keys of the demo's key tracks, in world units before any scaling: circles and straight runs.
// The .can writer (cangen) and the track generator's key-animated objects (frdgen) share them.
#pragma once
#include <vector>

#include "platform/math.h"
#include "track/keytrack.h"

namespace cankeys {

// `keys` keys once round a circle about `centre` (in x/z), turning once about y on the way; each
// position multiplied by `scale`.
std::vector<tAnimKey> Circle(int keys, tVector3 centre, float radius, float scale = 1.0f);
// `keys` keys evenly from `from` to `to`, tipping forward about x by `tiltTurns` turns on the way.
std::vector<tAnimKey> Straight(int keys, tVector3 from, tVector3 to, float tiltTurns, float scale = 1.0f);

}  // namespace cankeys
