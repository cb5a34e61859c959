// What the frame renderer asks of the track world beyond its sections (bwdraw.h) and its
// figures (sceneanim.h): the track effects and the triggers. The effects' and triggers' tables have nothing
// to clear yet, and their lights draw nothing.
#pragma once
#include <cstdint>

#include "platform/math.h"

struct tRenderView;
struct tAnimTrack;

// The track effects' tables (race load and start), and the trigger objects near the camera (the
// effects task).
void TrackFx_ClearTables();
// The track effects' sections ("sfx%03d") of the environment file, and their textures ("CST0" to
// "CST3") from the open sky shape file: nothing is read until the track effects are written.
void TrackFx_LoadFile();
void TrackFx_LoadTextures(unsigned char* skyShapeFile);
// The light flares of effect map `map` carried by a moving world object; none drawn yet.
void TrackFx_DrawObjectLights(const tRenderView* view, const tVector3* position, const tMatrix3* rotation,
                              int32_t map, const tAnimTrack* track);
void Trigger_TickNearCamera();
