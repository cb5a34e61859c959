#include "track/boom.h"

tBoomObject gBoomObjects[kFrdMaxKnockOver];
int32_t gBoomCount = 0;

void Boom_InitObject(tBoomObject*) {}
