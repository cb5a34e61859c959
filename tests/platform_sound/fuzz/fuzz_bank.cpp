/*
 * Hands each libFuzzer input to the shared bank body, ignoring its result.
 */
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bank(data, size);
  return 0;
}
