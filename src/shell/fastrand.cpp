/*
 * A multiplicative generator: each step multiplies the low 16 bits of the state by an odd
 * multiplier made from the seed and returns the product's bits 8..23.
 */
#include "shell/fastrand.h"

namespace {
uint32_t gMultiplier = 1;
uint32_t gState = 0xF874AF01u;  // only its low 16 bits count after the first step
uint32_t gLastProduct = 0;
}  // namespace

void FastRand_Seed(uint32_t seed) {
  // Odd factors keep the state odd, so it never becomes 0 and sticks there.
  const uint32_t m = seed | 1u;
  uint32_t m7 = 1;
  for (int i = 0; i < 7; ++i) m7 *= m;
  const uint32_t product = ((((3u * seed) | 1u) * m7) & 0xFFFFu) * m;
  gMultiplier = m;
  gState = product & 0xFFFFu;
  gLastProduct = product;
}

uint32_t FastRand_Next() {
  const uint32_t product = gMultiplier * gState;
  gState = product & 0xFFFFu;
  gLastProduct = product;
  return (product >> 8) & 0xFFFFu;
}
