#include "fuzz_harness.h"
#include "platform/mem.h"
#include "platform/nfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (MEM_initdefault(), FILESYS_init(0, 0), true);
  (void)ready;
  fuzz::Stream(data, size);
  return 0;
}
