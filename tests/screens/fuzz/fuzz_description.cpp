/*
 * Feeds fuzz inputs to the room-description check once the scratch installation stands.
 */
#include "fuzz_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pitfuzz::StartProgram();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pitfuzz::Check(pitfuzz::RunDescription(data, size));
}
