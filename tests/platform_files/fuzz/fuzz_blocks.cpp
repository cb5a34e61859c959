/*
 * Runs each libFuzzer input through fuzz::Blocks, dropping the result because failed checks abort.
 */
#include "fuzz_harness.h"
#include "platform/uturn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Blocks(data, size);
  return 0;
}
