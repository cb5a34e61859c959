/*
 * Passes each libFuzzer input to the BMP reader's functions through fuzz::Image.
 */
#include "imagelib/image_fuzz.h"
#include "imagelib/imageread.h"
#include "platform/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so MEM_initdefault runs once per process, before the first input.
  static const bool ready = MEM_initdefault() > 0;
  (void)ready;
  static const IMAGEHANDLER handler{BMP_about, BMP_identify, BMP_open, BMP_info, BMP_read, BMP_close};
  fuzz::Image(handler, data, size);
  return 0;
}
