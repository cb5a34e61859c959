// libFuzzer target: arbitrary bytes as the lane data's binary and text forms.
#include "cars/slice_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (carsfuzz::ReadSliceFiles(data, size) < 0) __builtin_trap();
  return 0;
}
