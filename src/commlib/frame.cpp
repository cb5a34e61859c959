#include "commlib/frame.h"

#include <cstring>

#include "commlib/trace.h"

namespace {

constexpr size_t kHeadBytes = 6;  // length, tag

bool RawTextHead(uint32_t length, const uint8_t* head) {
  return std::memcmp(head + 2, kFrameTag, 4) != 0 || length > kMaxFrameLength;
}

}  // namespace

bool WholeFrameAt(const uint8_t* p, size_t n) {
  if (n < kHeadBytes) return false;
  const uint32_t length = commlib::LoadLE16(p);
  if (RawTextHead(length, p)) return false;
  return length < kFrameLengthBias + 2 || n >= kHeadBytes + length - 4;
}

FrameResult ReadFrame(FrameSource& source, MessagePools& pools, KMessage*& out) {
  out = nullptr;
  uint8_t head[kHeadBytes];
  if (!source.ReceiveExact(head, sizeof head)) return FrameResult::kEnd;
  const uint32_t length = commlib::LoadLE16(head);

  if (RawTextHead(length, head)) {
    // Not a frame: collect text until the peer closes. The six bytes already read are lost.
    KMessage* msg = pools.AllocMsg(kRawTextBlockSize);
    if (!msg) return FrameResult::kEnd;  // no buffer: read nothing more
    msg->SetMsgId(KMSG_RAW_TEXT);
    if (source.ReceiveAvailable(msg->Payload() + 2, kRawTextBlockSize - 2) != 1) {
      commlib::Trace("Raw text block not closed by the peer; dropping the connection");
      pools.ReleaseMsg(msg);
      return FrameResult::kEnd;
    }
    out = msg;
    return FrameResult::kRawText;
  }

  if (length < kFrameLengthBias + 2) {
    commlib::Trace("Frame length %u too short for a message id", length);
    return FrameResult::kMalformed;
  }

  KMessage* msg = pools.AllocMsg(length - kFrameLengthBias);
  if (!msg) return FrameResult::kEnd;
  msg->StampTag();
  // Sequence number, flags and payload: length - 4 bytes, exactly what the message holds.
  if (!source.ReceiveExact(msg->header + 6, length - 4)) {
    pools.ReleaseMsg(msg);
    return FrameResult::kEnd;
  }
  out = msg;
  return FrameResult::kMessage;
}
