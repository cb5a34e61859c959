// libFuzzer target: arbitrary bytes as a car's disk image.
#include "cars/image_fuzz.h"
#include "platform/mem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_init(16u << 20);
  Parts_InitPool();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (carsfuzz::ReadImage(data, size) < 0) __builtin_trap();
  return 0;
}
