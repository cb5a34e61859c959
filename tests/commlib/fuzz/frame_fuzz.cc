// libFuzzer target: arbitrary bytes as a connection's input stream.
#include "commlib/fuzz/frame_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MessagePools* pools = [] {
    auto* p = new MessagePools;
    p->Init(MessagePools::Sizes{}, 0);
    return p;
  }();
  commlib_fuzz::RunFrameInput(*pools, data, size);
  return 0;
}
