// Knock-over objects: the street furniture of world list B that cars can knock over. So far only
// their records are made when the track file loads (each with a copy of its description); the
// objects take no part in a race yet.
#pragma once
#include <cstdint>

#include "platform/math.h"
#include "track/frd.h"

struct tBoomObject {
  uint8_t description[kKnockOverDescriptionSize];
};

// One record per object of list B, in list order.
extern tBoomObject gBoomObjects[kFrdMaxKnockOver];
extern int32_t gBoomCount;

// Sets one record up from its description; does nothing yet.
void Boom_InitObject(tBoomObject* record);

// The knocked-over track objects as the replay keeps them: one entry per knock-over object of the
// track, in list order, at most 256. The replay writes their states into each chunk's key frame
// and, after a seek, writes the recorded states back. Nothing knocks an object over yet, so the
// table stays empty (count 0) and no replay carries a key frame until the objects' simulation
// fills it.
struct tBoomTableObject {
  uint32_t id;
  float moving;     // above 0 while the object moves
  float restValue;  // what `moving` takes when a replay puts a moving object back
  tVector3 position;
  tMatrix3 orientation;
  tMatrix3 inverseOrientation;
  tVector3 axis;  // unit
  tVector3 spin;
};
struct tBoomObjectTable {
  int32_t count;
  tBoomTableObject objects[kFrdMaxKnockOver];
};
extern tBoomObjectTable Boom_ObjectTable;
