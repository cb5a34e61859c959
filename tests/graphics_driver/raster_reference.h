// The software driver's triangle routine in its first, plain form (every pixel of the bounding
// box tested), against which the driver's own is checked.
#pragma once
#include "drivers/soft/raster.h"

namespace softref {

void DrawTriangle(const soft::Target& t, const soft::RenderState& s, const tDriverVertex& a, const tDriverVertex& b,
                  const tDriverVertex& c);

}  // namespace softref
