#include "render/interim.h"

void TexFont_Init() {}
void TexFont_Free() {}
void TexFont_ReleaseTextures() {}
void Weather_LoadArt() {}
void Smack_Reset() {}
void Lightning_Reset() {}
void RaceMarkers_Create() {}
void RaceMarkers_Reset() {}
void RaceMarkers_Free() {}
void SkyHorizon_Free() {}
void RoadSurfaceTables_Setup() {}

Newton_tObject* gSmackObjects[kSmackMaxObjects];
int32_t gSmackObjectCount = 0;
void Smack_SettleObject(Newton_tObject*) {}
