// Seeds of the frame reader's fuzz program: streams of frames as a connection sends them, each
// message made with the message's own header writers (length, tag, sequence number, flags), the
// database stand-in's replies and heartbeats among them, and a raw text block that runs to the close.
#include <cstring>
#include <string>

#include "commlib/bytes.h"
#include "commlib/fuzz/frame_harness.h"
#include "support/fuzz_seeds.h"

namespace {

using fuzzseeds::Bytes;

// One message on the wire: its header as the sender stamps it, then the payload.
void Put(MessagePools& pools, Bytes& out, uint32_t seq, uint8_t flags, const Bytes& payload) {
  KMessage* msg = pools.AllocMsg(static_cast<uint32_t>(payload.size()));
  std::memcpy(msg->Payload(), payload.data(), payload.size());
  msg->SetLen(static_cast<uint16_t>(payload.size() + kFrameLengthBias));
  msg->StampTag();
  msg->SetSeq(seq);
  msg->SetFlags(flags);
  out.insert(out.end(), msg->Frame(), msg->Frame() + kFrameHeaderSize);
  out.insert(out.end(), msg->Payload(), msg->Payload() + payload.size());
  pools.ReleaseMsg(msg);
}

Bytes Words(uint16_t id, std::initializer_list<uint32_t> words) {
  Bytes p(2 + 4 * words.size());
  commlib::StoreLE16(p.data(), id);
  size_t at = 2;
  for (const uint32_t v : words) commlib::StoreLE32(p.data() + at, v), at += 4;
  return p;
}

Bytes Word(uint32_t v) {
  Bytes p(4);
  commlib::StoreLE32(p.data(), v);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  MessagePools pools;
  pools.Init(MessagePools::Sizes{}, 0);

  // A request's answers from the database stand-in: acknowledged, failed, a row of data; the
  // heartbeats both ways; a payload in each of the pools' classes.
  Bytes session;
  Put(pools, session, 1, 0, Words(103, {7, 0}));
  Put(pools, session, 2, 0, Words(104, {8, 301}));
  Put(pools, session, 3, 1, Words(103, {9, 0, 70001}));
  Put(pools, session, 4, 0, Word(KMSG_HEARTBEAT_REQUEST));
  Put(pools, session, 5, 0, Word(KMSG_HEARTBEAT_ANSWER));
  Bytes row = Words(411, {10, 1, 2, 3});
  row.resize(300, 0x20);
  Put(pools, session, 6, 0, row);
  w.Put("fuzz_commlib_frame", "session", session, commlib_fuzz::RunFrameInput(pools, session.data(), session.size()) == 6);

  Bytes large;
  Bytes big = Words(420, {11});
  big.resize(4000, 0x5A);
  Put(pools, large, 1, 0, big);
  Put(pools, large, 2, 0, Words(2, {}));  // the shortest message: its id alone
  w.Put("fuzz_commlib_frame", "large", large, commlib_fuzz::RunFrameInput(pools, large.data(), large.size()) == 2);

  // A frame, then text that is no frame: the reader takes it whole as a raw text block.
  Bytes text;
  Put(pools, text, 1, 0, Words(103, {1, 0}));
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  text.insert(text.end(), reply.begin(), reply.end());
  w.Put("fuzz_commlib_frame", "raw-text", text, commlib_fuzz::RunFrameInput(pools, text.data(), text.size()) == 2);
  return w.Finish();
}
