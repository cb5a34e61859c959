// libFuzzer target: arbitrary bytes as a track file.
#include "fuzz_harness.h"

// The quad tree's debug text goes nowhere here.
void (*gPhysicsDebugText)(const char* text) = +[](const char*) {};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  frdfuzz::LoadAndProbe(data, size);
  return 0;
}
