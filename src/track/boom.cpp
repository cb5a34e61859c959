#include "track/boom.h"

tBoomObject gBoomObjects[kFrdMaxKnockOver];
int32_t gBoomCount = 0;
tBoomObjectTable Boom_ObjectTable{};

void Boom_InitObject(tBoomObject*) {}
