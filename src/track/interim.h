// Track world services the game shell calls before their modules are written, and the flat
// tracks built in memory that the physics tests drive on.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/frd.h"
#include "track/frdwrite.h"

// The race restart's resets of the track world's modules not written yet.
void Collide_Reset();
void KnockOver_Reset();

// Builds a flat track (frdwrite.h) and loads it as the current track, as a track file would be;
// false for a shape it cannot build. BWorld_FreeTrack frees it.
bool Track_MakeFlat(const tFlatTrack& spec);

// The track world's tasks of the race schedules (the knock-over objects, the key-animated world
// objects and the collision); no track world runs them yet.
struct Newton_tObject;
// The collision task's least form: no pair, object or wall tests yet, only the road under the
// body, so that nothing sinks through it: a car's contact with the road through its wheel
// footprint, then the road keeping that puts a body that left the road back and lifts one that
// sank below it. Both belong to the physics above the track world, which sets them at start-up;
// an empty entry does nothing.
struct tCollideHooks {
  int32_t (*carRoadContact)(Newton_tObject* body);  // 1: the contact was handled
  void (*keepOnRoad)(Newton_tObject* body);
};
void Collide_SetHooks(const tCollideHooks* hooks);
void Collide_ObjectTask(Newton_tObject* body);
void Collide_ClearPairList();
void Boom_StepObjects();
void Boom_TurnObjects();
void Boom_CollideObjects();
void Boom_Behave();
void Boom_WakeObjects();
