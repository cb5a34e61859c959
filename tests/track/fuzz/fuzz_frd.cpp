// libFuzzer target: arbitrary bytes as a track file.
#include "fuzz_harness.h"
#include "shell/debugtext.h"

// The quad tree's debug text goes nowhere here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPhysicsDebugText = +[](const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  frdfuzz::LoadAndProbe(data, size);
  return 0;
}
