// What the frame renderer asks of the track world for each view and face of the environment map:
// the set-up, the three lists the world fills in the render arena (plain, depth-sorted, far),
// the draw distances, which sections were drawn, and the scene animations. The world's drawing
// is not written yet: its lists stay empty and nothing is drawn; the effects' and triggers'
// tables it will own have nothing to clear.
#pragma once
#include <cstdint>

#include "render/renderlist.h"

struct tRenderView;

// Filled by BWorld_DrawView and the environment views, ended by BWorld_CloseLists; the frame
// renderer executes them and sets them back to empty.
extern tRenderList gBWorldPlainList;
extern tRenderList gBWorldSortedList;
extern tRenderList gBWorldFarList;

void BWorld_SetupView(const tRenderView* view);
void BWorld_DrawView(const tRenderView* view);
void BWorld_DrawEnvView(const tRenderView* view);
void BWorld_DrawEnvView2(const tRenderView* view);
void BWorld_CloseLists();
void BWorld_SetEnvMapDistances();
void BWorld_SetViewDistances();
// 1 when the section was drawn in the current frame; 0 for -1.
int BWorld_IsSectionDrawn(int section);
int BWorld_IsSectionVisible(int viewKind, int section);
void Anim_DrawView(const tRenderView* view);
void Anim_SetMirror(int32_t flag);

// The track effects' and triggers' tables (race load, start and reset), and the trigger objects
// near the camera (the effects task).
void TrackFx_ClearTables();
// The track effects' sections ("sfx%03d") of the environment file, and their textures ("CST0" to
// "CST3") from the open sky shape file: nothing is read until the track effects are written.
void TrackFx_LoadFile();
void TrackFx_LoadTextures(unsigned char* skyShapeFile);
void Trigger_ClearTables();
void Trigger_TickNearCamera();
