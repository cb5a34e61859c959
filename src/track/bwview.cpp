#include "track/bwview.h"

tRenderList gBWorldPlainList{};
tRenderList gBWorldSortedList{};
tRenderList gBWorldFarList{};

// Weak: the scene tests' stand-ins take their places until the world's drawing is written.
[[gnu::weak]] void BWorld_SetupView(const tRenderView*) {}
[[gnu::weak]] void BWorld_DrawView(const tRenderView*) {}
[[gnu::weak]] void BWorld_DrawEnvView(const tRenderView*) {}
[[gnu::weak]] void BWorld_DrawEnvView2(const tRenderView*) {}
[[gnu::weak]] void BWorld_CloseLists() {}
[[gnu::weak]] void BWorld_SetEnvMapDistances() {}
[[gnu::weak]] void BWorld_SetViewDistances() {}
[[gnu::weak]] int BWorld_IsSectionDrawn(int) { return 0; }
[[gnu::weak]] int BWorld_IsSectionVisible(int, int) { return 0; }
[[gnu::weak]] void Anim_DrawView(const tRenderView*) {}
[[gnu::weak]] void Anim_SetMirror(int32_t) {}

void TrackFx_ClearTables() {}
void TrackFx_LoadFile() {}
void TrackFx_LoadTextures(unsigned char*) {}
void Trigger_ClearTables() {}
void Trigger_TickNearCamera() {}
