#include "platform/interim.h"

#include <cstdio>
#include <cstdlib>

void SYS_exit() {
  std::fflush(nullptr);
  std::exit(0);
}

uint32_t TIMER_service(uint32_t) { return 0; }

int KEY_isdown(int) { return 0; }
void KEY_flush() {}

static uint32_t gMathSeed;
void MATH_srand(uint32_t seed) { gMathSeed = seed; }

void ASYNCFILE_shutdown() {}
