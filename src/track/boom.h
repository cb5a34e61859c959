// Knock-over objects: the street furniture of world list B that cars can knock over. So far only
// their records are made when the track file loads (each with a copy of its description); the
// objects take no part in a race yet.
#pragma once
#include <cstdint>

#include "track/frd.h"

struct tBoomObject {
  uint8_t description[kKnockOverDescriptionSize];
};

// One record per object of list B, in list order.
extern tBoomObject gBoomObjects[kFrdMaxKnockOver];
extern int32_t gBoomCount;

// Sets one record up from its description; does nothing yet.
void Boom_InitObject(tBoomObject* record);
