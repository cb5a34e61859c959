#include <cstdlib>

#include "fuzz_harness.h"
#include "platform/mem.h"
#include "platform/nfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file system is shut down at the end, as the game does, so that its devices are not leaks.
  static const bool ready = (MEM_initdefault(), FILESYS_init(0, 0), std::atexit(FILESYS_shutdown), true);
  (void)ready;
  fuzz::Stream(data, size);
  return 0;
}
