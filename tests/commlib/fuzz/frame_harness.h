// Feeds one input to the frame reader as if it arrived on a connection, frame after frame until
// the input ends. Shared by the libFuzzer target and the unit test that replays a corpus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commlib/frame.h"

namespace commlib_fuzz {

class BufferSource : public FrameSource {
 public:
  BufferSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReceiveExact(void* buffer, size_t n) override {
    if (size_ - pos_ < n) return false;
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  int ReceiveAvailable(void* buffer, size_t n) override {
    size_t take = size_ - pos_ < n ? size_ - pos_ : n;
    std::memcpy(buffer, data_ + pos_, take);
    pos_ += take;
    return take < n ? 1 : 0;  // the end of the input is the peer's close
  }
  size_t Position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Returns the number of messages read.
inline int RunFrameInput(MessagePools& pools, const uint8_t* data, size_t size) {
  BufferSource source(data, size);
  int messages = 0;
  for (;;) {
    KMessage* msg = nullptr;
    FrameResult r = ReadFrame(source, pools, msg);
    if (r == FrameResult::kEnd || r == FrameResult::kMalformed) break;
    if (r == FrameResult::kMessage) {
      // Touch the whole payload so a short buffer would show under the sanitizers.
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < msg->Len(); ++i) sum = static_cast<uint8_t>(sum + msg->Payload()[i]);
      (void)msg->MsgId();
      (void)msg->FirstWord();
    }
    ++messages;
    pools.ReleaseMsg(msg);
    if (r == FrameResult::kRawText) break;
  }
  return messages;
}

}  // namespace commlib_fuzz
