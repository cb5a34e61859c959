// The C runtime's random numbers, as the original platform's runtime made them: x = x * 214013 +
// 2531011 on 32 bits, each number (x >> 16) & 0x7FFF (0..32767), seed 1 until CrtSrand is called.
// The whole client draws from this one generator where the game asked its runtime, so the
// numbers are those of the original and the same on every machine. One state for the process;
// draws from several threads interleave but never tear it.
#pragma once
#include <cstdint>

namespace host {

constexpr int kCrtRandMax = 0x7FFF;

void CrtSrand(uint32_t seed);
int CrtRand();

}  // namespace host
