#include "track/bwview.h"

// Weak: the scene tests' stand-ins take their places until the scene animations are written.
[[gnu::weak]] void Anim_DrawView(const tRenderView*) {}
[[gnu::weak]] void Anim_SetMirror(int32_t) {}

void TrackFx_ClearTables() {}
void TrackFx_LoadFile() {}
void TrackFx_LoadTextures(unsigned char*) {}
void TrackFx_DrawObjectLights(const tRenderView*, const tVector3*, const tMatrix3*, int32_t, const tAnimTrack*) {}
void Trigger_TickNearCamera() {}
