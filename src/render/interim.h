// Scene rendering services called before their modules are written: each does the least its
// callers need (most nothing; the comments say where more), and the view is 800 x 600.
#pragma once
#include <cstdint>

void Weather_LoadArt();
void Smack_Reset();
void Lightning_Reset();
void RaceMarkers_Create();
void RaceMarkers_Reset();
void RaceMarkers_Free();
void RoadSurfaceTables_Setup();
// The weather's level: 0 dry, 1 and 2 ever colder rain. No race has weather yet: 0.
int32_t Weather_GetLevel();

// The knock-about objects that cars can push around (at most 256), with their 32 Hz task. No
// track places any yet.
struct Newton_tObject;
constexpr int kSmackMaxObjects = 256;
extern Newton_tObject* gSmackObjects[kSmackMaxObjects];
extern int32_t gSmackObjectCount;
void Smack_SettleObject(Newton_tObject* object);
