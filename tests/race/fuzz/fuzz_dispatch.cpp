// libFuzzer target: arbitrary bytes as the game messages of an online race.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  packetfuzz::DispatchAll(data, size);
  return 0;
}
