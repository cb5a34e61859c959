/*
 * Passes each libFuzzer input to fuzz::RunMailBuddyReplies and returns 0 whatever the result.
 */
#include "fuzz_mailbuddy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunMailBuddyReplies(data, size) * 0;
}
