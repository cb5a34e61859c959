// libFuzzer target: arbitrary bytes as a stream of value file forms.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tablefuzz::ReadValues(data, size);
  return 0;
}
