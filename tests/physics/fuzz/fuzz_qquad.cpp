// libFuzzer target: arbitrary bytes as the stored form of a track's quad tree.
#include "fuzz_harness.h"

// The loader's debug text goes nowhere here.
void (*gPhysicsDebugText)(const char* text) = +[](const char*) {};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qquadfuzz::LoadAndProbe(data, size);
  return 0;
}
