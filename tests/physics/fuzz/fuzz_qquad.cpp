// libFuzzer target: arbitrary bytes as the stored form of a track's quad tree.
#include "fuzz_harness.h"
#include "shell/debugtext.h"

// The loader's debug text goes nowhere here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPhysicsDebugText = +[](const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qquadfuzz::LoadAndProbe(data, size);
  return 0;
}
