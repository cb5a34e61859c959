// The race's fast 16-bit random numbers: seeded at every race set-up and run so that the race
// rules draw the same numbers on every machine of an online race.
#pragma once
#include <cstdint>

void FastRand_Seed(uint32_t seed);
// 0..0xFFFF; the race rules scale it by 1/65536 into [0, 1).
uint32_t FastRand_Next();
