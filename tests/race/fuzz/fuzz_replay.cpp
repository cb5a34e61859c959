// libFuzzer target: arbitrary bytes as a replay file, checked and played.
#include "replay_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  replayfuzz::PlayBytes(data, size);
  return 0;
}
