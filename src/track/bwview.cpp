/*
 * Empty bodies for the track-effect and trigger entry points, so calling them changes nothing.
 */
#include "track/bwview.h"

void TrackFx_ClearTables() {}
void TrackFx_LoadFile() {}
void TrackFx_LoadTextures(unsigned char*) {}
void TrackFx_DrawObjectLights(const tRenderView*, const tVector3*, const tMatrix3*, int32_t, const tAnimTrack*) {}
void Trigger_TickNearCamera() {}
