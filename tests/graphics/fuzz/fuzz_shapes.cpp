/*
 * Runs the shape-file checks on each libFuzzer input, over one memory pool.
 */
#include "graphics/shape_fuzz.h"
#include "platform/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MEM_initdefault() > 0;
  (void)ready;
  fuzz::Shapes(data, size);
  return 0;
}
