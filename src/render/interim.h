// Scene rendering services called before their modules are written: each does the least its
// callers need (most nothing; the comments say where more), and the view is 800 x 600.
#pragma once
#include <cstdint>

void Smack_Reset();
void RoadSurfaceTables_Setup();

// The knock-about objects that cars can push around (at most 256), with their 32 Hz task. No
// track places any yet.
struct Newton_tObject;
constexpr int kSmackMaxObjects = 256;
extern Newton_tObject* gSmackObjects[kSmackMaxObjects];
extern int32_t gSmackObjectCount;
void Smack_SettleObject(Newton_tObject* object);
