/*
 * Passes each libFuzzer input to the GIF reader's functions through fuzz::Image.
 */
#include "imagelib/image_fuzz.h"
#include "imagelib/imageread.h"
#include "platform/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Initialised on the first call only; later inputs reuse that MEM_initdefault setup.
  static const bool ready = MEM_initdefault() > 0;
  (void)ready;
  static const IMAGEHANDLER handler{GIF_about, GIF_identify, GIF_open, GIF_info, GIF_read, GIF_close};
  fuzz::Image(handler, data, size);
  return 0;
}
