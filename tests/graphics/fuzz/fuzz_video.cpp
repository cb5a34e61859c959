// libFuzzer entry for the movie-frame decoder; the body is shared with the unit tests.
#include <cstddef>
#include <cstdint>

#include "video_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Video(data, size);
  return 0;
}
