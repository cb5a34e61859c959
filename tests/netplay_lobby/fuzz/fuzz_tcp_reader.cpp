/*
 * Feeds each libFuzzer input to RunTcpReader; lobby state persists between inputs.
 */
#include "fuzz_lobby.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::RunTcpReader(data, size); }
