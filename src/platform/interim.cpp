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

void ASYNCFILE_shutdown() {}
