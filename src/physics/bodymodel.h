// The car's body model as the car loading and the constants read it: the body's half extents, its
// named parts with their positions (the two wheel parts ":PPLFwheel" and ":PPLRwheel" give the
// axles) and the body's check value. Until the 3D car is loaded from the car's archive, the loader
// makes this record from the car's chassis (Carload_MakeBodyModel); tests build their own. It
// stands with the physics, whose constants read it, below the car loading that makes it.
#pragma once
#include <cstdint>

#include "platform/math.h"

constexpr int kBodyModelParts = 8;
constexpr int kBodyModelNameSize = 64;

struct Cars_tBodyModel {
  tVector3 halfExtents;
  int32_t partCount;
  char partNames[kBodyModelParts][kBodyModelNameSize];
  tVector3 partPositions[kBodyModelParts];
  uint32_t check;  // the body's check value, reported with the car's integrity
};

// Index of the part with exactly that name, or -1 (also for a null model).
int32_t BodyModel_FindPart(const Cars_tBodyModel* model, const char* name);
// Adds a named part; -1 when the model is full.
int32_t BodyModel_AddPart(Cars_tBodyModel* model, const char* name, tVector3 position);
