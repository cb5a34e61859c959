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

// A race camera's path: the positions of Circle or Straight (without the tilt), each key turned
// to look at `target` with the world's y up. The player turns a camera path's sampled rows a
// quarter about x (rows 0, 2, -1) before it uses them as the camera's right, up and forward, so
// each key holds the rotation whose rows are right, -forward, up. Positions and target are in the
// followed car's frame; a key straight above or below the target has no such rotation.
std::vector<tAnimKey> CircleLookingAt(int keys, tVector3 centre, float radius, tVector3 target, float scale = 1.0f);
std::vector<tAnimKey> StraightLookingAt(int keys, tVector3 from, tVector3 to, tVector3 target, float scale = 1.0f);

}  // namespace cankeys
