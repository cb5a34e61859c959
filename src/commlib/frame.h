// Reading one frame (or one raw text block) from a byte source. The connection's receive thread
// reads from its socket through it; the fuzz harness reads from a buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "commlib/messagepool.h"

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Exactly n bytes; false when the source ends, fails or is stopped first.
  virtual bool ReceiveExact(void* buffer, size_t n) = 0;
  // Up to n bytes until the source closes: 1 when it closed before n bytes (the bytes read so
  // far are in the buffer), 0 when n bytes were read, it was stopped or it failed.
  virtual int ReceiveAvailable(void* buffer, size_t n) = 0;
};

enum class FrameResult {
  kMessage,    // a framed message
  kRawText,    // a raw text block (message 2056) that ended with the peer's close
  kEnd,        // the source ended or failed; nothing to deliver
  kMalformed,  // a frame too short to hold a message id; the connection must close
};

// The payload size of the message that holds a raw text block.
constexpr uint32_t kRawTextBlockSize = 49152;

// Reads the next frame. A frame whose tag is not "TOQL" or whose length exceeds 40960 starts a
// raw text block: bytes up to the peer's close become message 2056 (text from payload offset 2).
// A frame whose length is below 11 is malformed. Never reads beyond the message it allocated.
FrameResult ReadFrame(FrameSource& source, MessagePools& pools, KMessage*& out);

// True when the n bytes at p start with a whole frame, or with a frame head that ReadFrame
// rejects without reading on: ReadFrame then reads nothing beyond them. A raw text block never
// counts (it lasts until the peer closes).
bool WholeFrameAt(const uint8_t* p, size_t n);
