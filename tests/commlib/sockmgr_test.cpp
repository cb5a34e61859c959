#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/sockmgr.h"
#include "commlib/loopback.h"
#include "support/waituntil.h"

using namespace loopback;

namespace {

TcpMgrParams ServerParams() {
  TcpMgrParams p;
  p.maxConnections = 10;
  p.appQueues = 4;
  return p;
}

// A listening manager and a client manager connected to it on loopback.
struct Pair : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(server.Initialize(ServerParams()), COMM_SUCCESS);
    port = FreePort();
    ASSERT_EQ(server.OpenPort(port, 0, &serverEvent), COMM_SUCCESS);
    ASSERT_EQ(client.Initialize(TcpMgrParams{}), COMM_SUCCESS);
    clientId = client.Connect("127.0.0.1", port, 0, nullptr);
    ASSERT_NE(clientId, 0u);
    KMessage* hello = WaitPop(server, 0);
    ASSERT_NE(hello, nullptr);
    ASSERT_EQ(hello->MsgId(), KMSG_CLIENT_CONNECTED);
    serverSideId = commlib::LoadLE32(hello->Payload() + 2);
    server.ReleaseMsg(hello);
  }
  KMessage* Make(TcpMgr& mgr, uint32_t to, uint16_t id, uint32_t size) {
    KMessage* m = mgr.AllocMsg(size);
    m->toFrom = to;
    for (uint32_t i = 2; i < size; ++i) m->Payload()[i] = static_cast<uint8_t>(i * 7 + size);
    m->SetMsgId(id);
    return m;
  }
  static bool PatternOk(const KMessage* m) {
    for (uint32_t i = 2; i < m->Len(); ++i)
      if (m->Payload()[i] != static_cast<uint8_t>(i * 7 + m->Len())) return false;
    return true;
  }

  KEvent serverEvent{false};
  SockMgr server;
  SockMgr client;
  uint16_t port = 0;
  uint32_t clientId = 0;
  uint32_t serverSideId = 0;
};

}  // namespace

TEST_F(Pair, MessagesOfEveryClassTravelBothWays) {
  const uint32_t sizes[] = {2, 64, 65, 512, 513, 2048, 2049, 30000};
  std::vector<uint32_t> seqs;
  for (uint32_t size : sizes) {
    KMessage* m = Make(client, clientId, static_cast<uint16_t>(size), size);
    seqs.push_back(m->Seq());
    ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
    EXPECT_EQ(m, nullptr);
  }
  for (size_t i = 0; i < std::size(sizes); ++i) {
    KMessage* got = WaitPop(server, 0);
    ASSERT_NE(got, nullptr) << sizes[i];
    EXPECT_EQ(got->Len(), sizes[i]);
    EXPECT_EQ(got->MsgId(), static_cast<uint16_t>(sizes[i]));
    EXPECT_EQ(got->Seq(), seqs[i]);
    EXPECT_EQ(got->toFrom, serverSideId);
    EXPECT_TRUE(PatternOk(got));
    // Answer with the request's sequence number, the way replies are paired with requests.
    KMessage* reply = server.CopyMsg(got);
    reply->toFrom = got->toFrom;
    server.ReleaseMsg(got);
    ASSERT_EQ(server.SendMsg(reply, false), COMM_SUCCESS);
  }
  for (size_t i = 0; i < std::size(sizes); ++i) {
    KMessage* back = WaitPop(client, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Len(), sizes[i]);
    EXPECT_EQ(back->Seq(), seqs[i]);
    EXPECT_TRUE(PatternOk(back));
    client.ReleaseMsg(back);
  }
  uint32_t stats[4];
  client.GetStats(false, stats);
  EXPECT_EQ(stats[0], std::size(sizes));
  EXPECT_EQ(stats[3], 0u);
}

TEST_F(Pair, SendMsgRejectsAndConsumes) {
  struct Case {
    uint32_t size, to;
    int result;
  };
  const Case cases[] = {{0, clientId, COMM_NO_DATA}, {4, 0, COMM_INVALID_ID},
                        {4, 999, COMM_ID_NOT_FOUND}, {4, kFirstGroupId + 50, COMM_ID_NOT_FOUND}};
  for (const Case& c : cases) {
    KMessage* m = client.AllocMsg(c.size);
    m->toFrom = c.to;
    EXPECT_EQ(client.SendMsg(m, false), c.result);
    EXPECT_EQ(m, nullptr);
  }
  client.Disconnect(clientId);
  KMessage* lost = WaitPop(client, 0);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
  client.ReleaseMsg(lost);
  KMessage* m = Make(client, clientId, 1, 8);
  EXPECT_EQ(client.SendMsg(m, false), COMM_CONNECTION_INACTIVE);
  uint32_t stats[4];
  client.GetPoolStats(1, stats);
  EXPECT_EQ(stats[2], 0u);  // every rejected message went back
}

namespace {
class PluggedMgr : public SockMgr {
 public:
  ~PluggedMgr() override { Stop(); }
  std::timed_mutex& WriteLock() { return writeMutex_; }
  using SockMgr::OutgoingCount;
};
}  // namespace

TEST(SockMgrOrder, UrgentMessagesOvertakeQueuedOnes) {
  SockMgr server;
  ASSERT_EQ(server.Initialize(ServerParams()), COMM_SUCCESS);
  uint16_t port = FreePort();
  ASSERT_EQ(server.OpenPort(port, 0, nullptr), COMM_SUCCESS);
  PluggedMgr client;
  ASSERT_EQ(client.Initialize(TcpMgrParams{}), COMM_SUCCESS);
  uint32_t id = client.Connect("127.0.0.1", port, 0, nullptr);
  ASSERT_NE(id, 0u);
  auto send = [&](uint16_t msgId, bool urgent) {
    KMessage* m = client.AllocMsg(2);
    m->toFrom = id;
    m->SetMsgId(msgId);
    ASSERT_EQ(client.SendMsg(m, urgent), COMM_SUCCESS);
  };
  {
    // Hold the writer: the outgoing thread takes the plug and waits, the rest stays queued.
    std::unique_lock<std::timed_mutex> hold(client.WriteLock());
    send(1, false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client.OutgoingCount() == 0; }));
    send(2, false);
    send(3, true);
    send(4, true);
  }
  std::vector<uint16_t> order;
  while (order.size() < 5) {
    KMessage* m = WaitPop(server, 0);
    ASSERT_NE(m, nullptr);
    if (m->MsgId() != KMSG_CLIENT_CONNECTED) order.push_back(m->MsgId());
    server.ReleaseMsg(m);
    if (order.size() == 4) break;
  }
  EXPECT_EQ(order, (std::vector<uint16_t>{1, 4, 3, 2}));
}

// Messages go out on the caller's thread when the wire is quiet and with the outgoing thread's
// batches otherwise; either way each sender's messages arrive in the order it sent them.
TEST_F(Pair, EachSendersMessagesKeepTheirOrder) {
  constexpr uint32_t kEach = 3000;
  std::atomic<int> refused{0};
  auto sender = [&](uint8_t tag) {
    for (uint32_t i = 0; i < kEach; ++i) {
      KMessage* m = client.AllocMsg(8);
      m->toFrom = clientId;
      m->SetMsgId(7);
      m->Payload()[2] = tag;
      commlib::StoreLE32(m->Payload() + 4, i);
      if (client.SendMsg(m, false) != COMM_SUCCESS) ++refused;
      // Now and then a pause, so that the wire goes quiet and the next one goes out directly.
      if (i % 97 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  };
  std::thread a(sender, 1), b(sender, 2);
  std::vector<std::pair<uint8_t, uint32_t>> got;
  while (got.size() < 2 * kEach) {
    KMessage* m = WaitPop(server, 0);
    if (!m) break;
    got.emplace_back(m->Payload()[2], commlib::LoadLE32(m->Payload() + 4));
    server.ReleaseMsg(m);
  }
  a.join();
  b.join();
  EXPECT_EQ(refused, 0);
  ASSERT_EQ(got.size(), 2 * kEach);
  uint32_t next[3] = {0, 0, 0};
  for (auto [tag, i] : got) {
    ASSERT_TRUE(tag == 1 || tag == 2);
    ASSERT_EQ(i, next[tag]++) << "sender " << int{tag};
  }
}

// An application thread waiting on its event takes messages in itself; while it is busy the
// receive thread does, and large frames arrive across several reads. Whoever reads, messages keep
// their order and their bytes, and a Set from elsewhere still wakes the waiter.
TEST_F(Pair, MessagesTakenInByTheWaitingThreadKeepTheirOrder) {
  constexpr int kCount = 1500;
  const uint32_t sizes[] = {2, 64, 700, 40000, 9, 3000, 30000};
  std::vector<uint32_t> seqs;
  bool allWhole = true;
  std::thread app([&] {
    for (int n = 0; n < kCount;) {
      KMessage* m = server.PopInbound(0);
      if (!m) {
        if (!serverEvent.Wait(std::chrono::seconds(30))) return;
        continue;
      }
      allWhole = allWhole && m->Len() == sizes[n % std::size(sizes)] && PatternOk(m);
      seqs.push_back(m->Seq());
      server.ReleaseMsg(m);
      // Busy now and then, so that the receive thread takes some in.
      if (++n % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<uint32_t> sent;
  for (int n = 0; n < kCount; ++n) {
    const uint32_t size = sizes[n % std::size(sizes)];
    KMessage* m = Make(client, clientId, 5, size);
    sent.push_back(m->Seq());
    ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
  }
  app.join();
  EXPECT_TRUE(allWhole);
  EXPECT_EQ(seqs, sent);

  // Asleep, the waiter still wakes for a Set, long before its time-out.
  serverEvent.Reset();  // a set left by the last message would end the wait at once
  std::atomic<bool> woke{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread waiter([&] { woke = serverEvent.Wait(std::chrono::seconds(60)); });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return serverEvent.Sleepers() > 0; })) << "never asleep";
  serverEvent.Set();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(Pair, KilledPeerProducesLostConnectionMessage) {
  uint32_t appId = 0;
  ASSERT_EQ(server.SetAppID(serverSideId, 77, &appId), COMM_SUCCESS);
  client.~SockMgr();
  new (&client) SockMgr();  // the fixture destroys it again
  KMessage* lost = WaitPop(server, 0);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
  EXPECT_EQ(lost->Len(), 10);
  EXPECT_EQ(commlib::LoadLE32(lost->Payload() + 2), serverSideId);
  EXPECT_EQ(commlib::LoadLE32(lost->Payload() + 6), 77u);
  EXPECT_EQ(lost->appID, 77u);
  server.ReleaseMsg(lost);
  EXPECT_EQ(server.FindConnection(serverSideId)->status.load(), INACTIVE);
}

namespace {
// Who takes in what a peer sends: the receive thread alone (the port has no event), the receive
// thread of a connection whose event nobody waits on, or an application thread waiting on the
// port's event (which reads the socket itself while it sleeps on it).
enum class Reading { kReceiveThread, kEventUnwatched, kWaitingThread };

struct Listening : ::testing::TestWithParam<Reading> {
  void SetUp() override {
    ASSERT_EQ(server.Initialize(ServerParams()), COMM_SUCCESS);
    port = FreePort();
    const bool withEvent = GetParam() != Reading::kReceiveThread;
    ASSERT_EQ(server.OpenPort(port, 0, withEvent ? &event : nullptr), COMM_SUCCESS);
    // The waiter only waits; the test takes the messages from the queue itself.
    if (GetParam() == Reading::kWaitingThread)
      waiter = std::thread([this] {
        while (!stop) event.Wait(std::chrono::seconds(60));
      });
  }
  void TearDown() override {
    if (!waiter.joinable()) return;
    stop = true;
    event.Set();
    waiter.join();
  }
  // After a raw text and the peer's close: the loss, then the text as a message (the six bytes
  // read as a frame's head are lost).
  void ExpectLossThenText(const std::string& text) {
    KMessage* lost = WaitPop(server, 0);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
    server.ReleaseMsg(lost);
    KMessage* raw = WaitPop(server, 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->MsgId(), KMSG_RAW_TEXT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->Payload() + 2)), text.substr(6));
    server.ReleaseMsg(raw);
  }
  // Connects a raw socket and takes the manager's 2050 for it.
  int Peer(uint32_t* id = nullptr) {
    int s = RawConnect(port);
    KMessage* hello = WaitPop(server, 0);
    EXPECT_NE(hello, nullptr);
    if (hello) {
      EXPECT_EQ(hello->MsgId(), KMSG_CLIENT_CONNECTED);
      if (id) *id = commlib::LoadLE32(hello->Payload() + 2);
      server.ReleaseMsg(hello);
    }
    return s;
  }
  KEvent event{false};
  std::atomic<bool> stop{false};
  std::thread waiter;
  SockMgr server;
  uint16_t port = 0;
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Readers, Listening,
                         ::testing::Values(Reading::kReceiveThread, Reading::kEventUnwatched,
                                           Reading::kWaitingThread),
                         [](const ::testing::TestParamInfo<Reading>& info) {
                           switch (info.param) {
                             case Reading::kReceiveThread: return "ReceiveThread";
                             case Reading::kEventUnwatched: return "EventUnwatched";
                             default: return "WaitingThread";
                           }
                         });

TEST_P(Listening, RawTextBecomesATextMessageAfterTheLoss) {
  int s = Peer();
  const char text[] = "HELLO there, server!";  // 20 bytes
  ASSERT_EQ(::send(s, text, 20, 0), 20);
  ::close(s);
  ExpectLossThenText(text);
}

// The receive thread reads ahead; frames cut anywhere, and text after them, still arrive whole.
TEST_P(Listening, FramesCutAnywhereAndTextAfterThemArriveWhole) {
  int s = Peer();
  const std::vector<uint32_t> sizes = {2, 11, 500, 40000, 3, 70, 9000, 2};
  std::vector<uint8_t> stream;
  for (size_t k = 0; k < sizes.size(); ++k) {
    std::vector<uint8_t> payload(sizes[k]);
    for (uint32_t i = 0; i < sizes[k]; ++i) payload[i] = static_cast<uint8_t>(i * 13 + k);
    payload[0] = static_cast<uint8_t>(k + 1);  // the message id
    payload[1] = 0;
    auto f = FrameBytes(static_cast<uint16_t>(sizes[k] + 9), static_cast<uint32_t>(k), 0, payload);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const std::string text = "GET /after/the/frames HTTP/1.0";
  stream.insert(stream.end(), text.begin(), text.end());
  // Cut in pieces of odd sizes: one byte, a few, then large runs.
  size_t at = 0;
  for (size_t cut : {size_t{1}, size_t{5}, size_t{7}, size_t{30000}, size_t{1}, size_t{20000}}) {
    cut = std::min(cut, stream.size() - at);
    ASSERT_EQ(::send(s, stream.data() + at, cut, 0), static_cast<ssize_t>(cut));
    at += cut;
    // Most likely read apart, and not only by the receive thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(::send(s, stream.data() + at, stream.size() - at, 0), static_cast<ssize_t>(stream.size() - at));
  ::close(s);
  for (size_t k = 0; k < sizes.size(); ++k) {
    KMessage* m = WaitPop(server, 0);
    ASSERT_NE(m, nullptr) << k;
    ASSERT_EQ(m->Len(), sizes[k]);
    EXPECT_EQ(m->MsgId(), k + 1);
    EXPECT_EQ(m->Seq(), k);
    for (uint32_t i = 2; i < sizes[k]; ++i) ASSERT_EQ(m->Payload()[i], static_cast<uint8_t>(i * 13 + k)) << k;
    server.ReleaseMsg(m);
  }
  ExpectLossThenText(text);
}

// Frames that arrive together are handed to the queue together; whatever ends the connection
// after them (the peer's close, a malformed frame) still reaches the application after the last of
// them, whoever reads.
TEST_P(Listening, AReadsFramesComeInOrderBeforeTheEndThatFollowsThem) {
  struct Case {
    uint32_t frames;
    bool malformedEnd;  // else the peer closes
  };
  for (const Case c : {Case{1, false}, Case{31, false}, Case{32, true}, Case{33, false}, Case{100, true}}) {
    SCOPED_TRACE(testing::Message() << c.frames << (c.malformedEnd ? " then a malformed frame" : " then close"));
    int s = Peer();
    std::vector<uint8_t> stream;
    for (uint32_t k = 0; k < c.frames; ++k) {
      auto f = FrameBytes(9 + 6, k, 0, {static_cast<uint8_t>(k), 0x01, 1, 2, 3, 4});
      stream.insert(stream.end(), f.begin(), f.end());
    }
    if (c.malformedEnd) {
      auto bad = FrameBytes(10, 0, 0, {0x01});
      stream.insert(stream.end(), bad.begin(), bad.end());
    }
    ASSERT_EQ(::send(s, stream.data(), stream.size(), 0), static_cast<ssize_t>(stream.size()));
    if (!c.malformedEnd) ::close(s);
    for (uint32_t k = 0; k < c.frames; ++k) {
      KMessage* m = WaitPop(server, 0);
      ASSERT_NE(m, nullptr) << k;
      EXPECT_EQ(m->MsgId(), 0x100 + (k & 0xFF)) << k;
      EXPECT_EQ(m->Seq(), k);
      server.ReleaseMsg(m);
    }
    KMessage* lost = WaitPop(server, 0);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
    server.ReleaseMsg(lost);
    if (c.malformedEnd) ::close(s);
  }
}

// A peer that stops reading never holds up the sender: what the socket does not take waits, in
// order, for the outgoing thread.
TEST(SockMgrFlow, SendsNeverWaitForAPeerThatDoesNotRead) {
  uint16_t port = 0;
  const int listener = RawListen(port);
  SockMgr client;
  ASSERT_EQ(client.Initialize(TcpMgrParams{}), COMM_SUCCESS);
  const uint32_t id = client.Connect("127.0.0.1", port, 0, nullptr);
  ASSERT_NE(id, 0u);
  const int peer = RawAccept(listener);
  ASSERT_GE(peer, 0);

  constexpr uint32_t kCount = 400, kSize = 30000;  // far more than the socket buffers hold
  std::atomic<bool> handedOver{false};
  bool readerWaited = false;
  std::vector<uint32_t> seqs;
  int nowFrames = 0;
  std::thread reader([&] {
    // Starts reading once every message is handed over; a sender held up by the socket would
    // never get there, so after a generous while the reader starts anyway and the test fails.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!handedOver && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    readerWaited = handedOver;
    std::vector<uint8_t> payload(kSize);
    for (uint32_t n = 0; n < kCount || nowFrames == 0;) {
      uint8_t h[11];
      if (!ReadAll(peer, h, sizeof h) || std::memcmp(h + 2, "TOQL", 4) != 0) return;
      const uint16_t length = commlib::LoadLE16(h);
      if (length == 4 + 9) {  // the message sent at once, whole, somewhere between the others
        if (!ReadAll(peer, payload.data(), 4) || std::memcmp(payload.data(), "\x09\x00ok", 4) != 0) return;
        ++nowFrames;
        continue;
      }
      if (n == kCount || length != kSize + 9 || !ReadAll(peer, payload.data(), kSize)) return;
      for (uint32_t i = 2; i < kSize; i += 997)
        if (payload[i] != static_cast<uint8_t>(i + n)) return;
      seqs.push_back(commlib::LoadLE32(h + 6));
      ++n;
    }
  });
  std::vector<uint32_t> sent;
  for (uint32_t n = 0; n < kCount; ++n) {
    KMessage* m = client.AllocMsg(kSize);
    m->toFrom = id;
    m->SetMsgId(3);
    for (uint32_t i = 2; i < kSize; ++i) m->Payload()[i] = static_cast<uint8_t>(i + n);
    sent.push_back(m->Seq());
    ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
  }
  handedOver = true;
  // A writer that waits for the socket goes between whole frames, never into one the socket
  // took only part of.
  std::thread now([&] { EXPECT_EQ(client.SendNow(id, "\x09\x00ok", 4), COMM_SUCCESS); });
  reader.join();
  now.join();
  EXPECT_TRUE(readerWaited);
  EXPECT_EQ(seqs, sent);
  EXPECT_EQ(nowFrames, 1);
  ::close(peer);
  ::close(listener);
}

// A writer of a long stream can sleep until the outgoing thread has written its backlog down:
// not while the peer reads nothing, at once when it reads again.
TEST(SockMgrFlow, AWriterWaitsForRoomUntilThePeerReads) {
  uint16_t port = 0;
  const int listener = RawListen(port);
  SockMgr client;
  ASSERT_EQ(client.Initialize(TcpMgrParams{}), COMM_SUCCESS);
  const uint32_t id = client.Connect("127.0.0.1", port, 0, nullptr);
  ASSERT_NE(id, 0u);
  const int peer = RawAccept(listener);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(client.WaitForRoom(0, std::chrono::milliseconds(0)));  // nothing queued

  constexpr uint32_t kCount = 200, kSize = 30000;  // far more than the socket buffers hold
  for (uint32_t n = 0; n < kCount; ++n) {
    KMessage* m = client.AllocMsg(kSize);
    m->toFrom = id;
    m->SetMsgId(3);
    ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
  }
  EXPECT_FALSE(client.WaitForRoom(16, std::chrono::milliseconds(100)));
  uint32_t stats[4];
  client.GetStats(false, stats);
  EXPECT_GT(stats[3], 16u);

  std::atomic<size_t> drained{0};
  std::thread reader([&] {
    std::vector<uint8_t> buffer(1 << 16);
    const size_t total = size_t{kCount} * (kSize + 11);
    while (drained < total) {
      const ssize_t r = ::recv(peer, buffer.data(), buffer.size(), 0);
      if (r <= 0) return;
      drained += size_t(r);
    }
  });
  EXPECT_TRUE(client.WaitForRoom(16, std::chrono::seconds(20)));
  client.GetStats(false, stats);
  EXPECT_LE(stats[3], 16u);
  EXPECT_TRUE(client.WaitForRoom(0, std::chrono::seconds(20)));
  reader.join();
  EXPECT_EQ(drained.load(), size_t{kCount} * (kSize + 11));
  ::close(peer);
  ::close(listener);
}

TEST_P(Listening, ShortFrameClosesTheConnection) {
  uint32_t id = 0;
  int s = Peer(&id);
  auto bad = FrameBytes(10, 1, 0, {0x01});
  ASSERT_EQ(::send(s, bad.data(), bad.size(), 0), static_cast<ssize_t>(bad.size()));
  KMessage* lost = WaitPop(server, 0);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
  server.ReleaseMsg(lost);
  char c;
  EXPECT_EQ(::recv(s, &c, 1, 0), 0);  // closed on us
  EXPECT_EQ(server.PopInbound(0), nullptr);
  ::close(s);
}

TEST_P(Listening, HeartbeatRequestIsAnsweredAtOnce) {
  uint32_t id = 0;
  int s = Peer(&id);
  ASSERT_TRUE(server.SetEncryption(id, true));  // heartbeats bypass the cipher
  auto req = FrameBytes(13, 0x55, 0x80, {0x16, 0xF2, 0, 0});
  ASSERT_EQ(::send(s, req.data(), req.size(), 0), 13 + 2);
  uint8_t answer[15];
  ASSERT_TRUE(ReadAll(s, answer, sizeof answer));
  const auto expect = FrameBytes(13, 0x55, 0x80, {0x07, 0xF2, 0, 0});
  EXPECT_EQ(std::vector<uint8_t>(answer, answer + 15), expect);

  // Non-zero bytes after the id: not a heartbeat. With encryption on and no key, the
  // connection cannot decipher it and closes.
  auto notBeat = FrameBytes(13, 0x56, 0, {0x16, 0xF2, 1, 0});
  ::send(s, notBeat.data(), notBeat.size(), 0);
  KMessage* lost = WaitPop(server, 0);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
  server.ReleaseMsg(lost);
  ::close(s);
}

TEST_P(Listening, PortsGroupsAndReports) {
  EXPECT_EQ(server.OpenPort(port, 0, nullptr), COMM_DUPLICATE_PORT_OPEN);
  EXPECT_EQ(server.OpenPort(static_cast<uint16_t>(port + 1), 2, nullptr), COMM_OUT_OF_PORT_DEFAULTS);
  EXPECT_EQ(server.GetListenerCount(), 1u);

  uint32_t ids[3];
  int peers[3];
  for (int i = 0; i < 3; ++i) peers[i] = Peer(&ids[i]);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(server.CountActiveConnections(), 2u);  // connection 1 is not counted

  server.PostConnectionList(1, nullptr);
  std::set<uint32_t> listed;
  while (KMessage* m = server.PopInbound(1)) {
    EXPECT_EQ(m->MsgId(), KMSG_CONNECTION_LIST);
    EXPECT_EQ(m->Len(), 2 + kConnectionRecordSize);
    listed.insert(commlib::LoadLE32(m->Payload() + 2));
    EXPECT_EQ(commlib::LoadLE32(m->Payload() + 2 + 8), static_cast<uint32_t>(ACTIVE));
    EXPECT_EQ(commlib::LoadLE16(m->Payload() + 2 + 16), port);
    server.ReleaseMsg(m);
  }
  EXPECT_EQ(listed, (std::set<uint32_t>{ids[1], ids[2]}));

  EXPECT_EQ(server.CreateGroup(), 0xC0000001u);
  uint32_t g = server.CreateGroup();
  EXPECT_EQ(g, 0xC0000002u);
  EXPECT_TRUE(server.AddToGroup(g, ids[1]));
  EXPECT_TRUE(server.AddToGroup(g, ids[2]));
  EXPECT_FALSE(server.AddToGroup(0xC0000009u, ids[1]));
  KMessage* m = server.AllocMsg(4);
  m->toFrom = g;
  m->SetMsgId(300);
  ASSERT_EQ(server.SendMsg(m, false), COMM_SUCCESS);
  for (int i : {1, 2}) {
    uint8_t frame[15];
    ASSERT_TRUE(ReadAll(peers[i], frame, sizeof frame));
    EXPECT_EQ(commlib::LoadLE16(frame + 11), 300);
  }

  // A group whose only member has gone: nothing sent, and the member leaves the group.
  EXPECT_TRUE(server.RemoveFromGroup(g, ids[1]));
  ::close(peers[2]);
  KMessage* lost = WaitPop(server, 0);
  ASSERT_NE(lost, nullptr);
  server.ReleaseMsg(lost);
  m = server.AllocMsg(4);
  m->toFrom = g;
  EXPECT_EQ(server.SendMsg(m, false), COMM_GROUP_EMPTY);
  EXPECT_FALSE(server.RemoveFromGroup(g, ids[2]));

  EXPECT_EQ(server.SendNow(ids[1], "\x05\x00zz", 4), COMM_SUCCESS);
  uint8_t frame[15];
  ASSERT_TRUE(ReadAll(peers[1], frame, sizeof frame));
  EXPECT_EQ(frame[0], 13);
  EXPECT_EQ(server.SendNow(ids[2], "ab", 2), COMM_CONNECTION_INACTIVE);
  EXPECT_EQ(server.ClosePort(port), COMM_SUCCESS);
  EXPECT_EQ(server.ClosePort(port), COMM_PORT_NOT_FOUND);
  ::close(peers[0]);
  ::close(peers[1]);
}

TEST(SockMgrSettings, ListenerBindsToLoopbackByDefault) {
  SockMgr server;
  ASSERT_EQ(server.Initialize(ServerParams()), COMM_SUCCESS);
  uint16_t port = FreePort();
  ASSERT_EQ(server.OpenPort(port, 0, nullptr), COMM_SUCCESS);
  // Bound to 127.0.0.1 only, the port stays free on the other loopback addresses.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2: not covered by a loopback-only bind
  int one = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(probe);

  TcpMgrParams bad = ServerParams();
  bad.listenAddress = "not an address";
  SockMgr other;
  ASSERT_EQ(other.Initialize(bad), COMM_SUCCESS);
  EXPECT_EQ(other.OpenPort(FreePort(), 0, nullptr), COMM_INTERNAL_ERROR);
  EXPECT_EQ(other.GetListenerCount(), 0u);
}

// A client with heartbeats on a test clock, connected to a raw peer; keep-alive passes are run by hand.
class SockMgrHeartbeat : public ::testing::Test {
 protected:
  void Connect(uint32_t start) {
    uint16_t port = 0;
    listener = RawListen(port);
    TcpMgrParams p;
    p.heartbeat = 1;
    p.heartbeatTimeout = 30;
    p.runKeepAliveThread = false;
    ASSERT_EQ(client.Initialize(p), COMM_SUCCESS);
    now = start;
    client.SetClock([this] { return now.load(); });
    id = client.Connect("127.0.0.1", port, 0, nullptr);
    ASSERT_NE(id, 0u);
    peer = RawAccept(listener);
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
    if (listener >= 0) ::close(listener);
  }
  SockMgr client;
  std::atomic<uint32_t> now{0};
  uint32_t id = 0;
  int listener = -1;
  int peer = -1;
};

TEST_F(SockMgrHeartbeat, RunsOnTheTestClock) {
  Connect(1000);

  auto passAt = [&](uint32_t t) {
    now = t;
    client.KeepAlivePass();
  };
  auto expectBeat = [&] {
    uint8_t frame[15];
    ASSERT_TRUE(ReadAll(peer, frame, sizeof frame));
    EXPECT_EQ(commlib::LoadLE16(frame), 13);
    EXPECT_EQ(frame[10], 0x80);
    EXPECT_EQ(commlib::LoadLE32(frame + 11), KMSG_HEARTBEAT_REQUEST);
  };
  passAt(1015);
  EXPECT_TRUE(Quiet(peer, 100));
  passAt(1016);
  expectBeat();
  passAt(1038);
  EXPECT_TRUE(Quiet(peer, 100));
  passAt(1039);
  expectBeat();
  passAt(1046);
  EXPECT_EQ(client.FindConnection(id)->status.load(), ACTIVE);
  passAt(1047);
  EXPECT_EQ(client.FindConnection(id)->status.load(), INACTIVE);
  KMessage* lost = WaitPop(client, 0);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
  client.ReleaseMsg(lost);
  char c;
  EXPECT_EQ(::recv(peer, &c, 1, 0), 0);

  // The lost record stays for 15 s, then goes.
  passAt(1062);
  EXPECT_NE(client.FindConnection(id), nullptr);
  passAt(1063);
  EXPECT_EQ(client.FindConnection(id), nullptr);
}

TEST_F(SockMgrHeartbeat, AnswerResetsTheCount) {
  Connect(500);
  now = 520;
  client.KeepAlivePass();
  uint8_t frame[15];
  ASSERT_TRUE(ReadAll(peer, frame, sizeof frame));
  EXPECT_EQ(client.FindConnection(id)->heartbeats.load(), 1);
  auto answer = FrameBytes(13, 0, 0x80, {0x07, 0xF2, 0, 0});
  ::send(peer, answer.data(), answer.size(), 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return client.FindConnection(id)->heartbeats.load() == 0; }));
  EXPECT_EQ(client.PopInbound(0), nullptr);  // answers are not delivered
  EXPECT_EQ(client.PopInbound(4), nullptr);
  EXPECT_EQ(client.PopInbound(10), nullptr);
  EXPECT_EQ(client.InboundCount(10), -1);
}

namespace {
// A message whose payload after the id is a pattern of its sequence number, so a reader can tell
// it whole and in its place.
KMessage* Patterned(SockMgr& mgr, uint32_t to, uint16_t id, uint32_t size) {
  KMessage* m = mgr.AllocMsg(size);
  m->toFrom = to;
  m->SetMsgId(id);
  for (uint32_t i = 2; i < size; ++i) m->Payload()[i] = static_cast<uint8_t>(i * 7 + m->Seq());
  return m;
}

// A raw peer reading frames on its own thread, while it is let: each frame's sequence number in
// the order they came, and whether every payload was whole. It stops at a frame with id 99, at the
// connection's end, or at anything that is not a whole frame.
struct FrameReader {
  explicit FrameReader(int socket) : fd(socket) {
    thread = std::thread([this] { Run(); });
  }
  ~FrameReader() { Join(); }
  void Join() {
    Let(true);
    if (thread.joinable()) thread.join();
  }
  void Let(bool on) {
    reading = on;
    reading.notify_all();
  }
  void Run() {
    std::vector<uint8_t> payload(65536);
    for (;;) {
      reading.wait(false);
      uint8_t h[11];
      if (!ReadAll(fd, h, sizeof h)) return;
      const uint16_t length = commlib::LoadLE16(h);
      if (std::memcmp(h + 2, "TOQL", 4) != 0 || length < 11) {
        intact = false;
        return;
      }
      const uint32_t size = length - 9u, seq = commlib::LoadLE32(h + 6);
      if (!ReadAll(fd, payload.data(), size)) return;
      for (uint32_t i = 2; i < size; ++i)
        if (payload[i] != static_cast<uint8_t>(i * 7 + seq)) intact = false;
      const uint16_t id = commlib::LoadLE16(payload.data());
      if (id == 99) return;
      seqs.push_back(seq);
      bytes += 11 + size;
      bytes.notify_all();
    }
  }
  int fd;
  std::atomic<bool> reading{true};
  std::atomic<size_t> bytes{0};
  std::vector<uint32_t> seqs;
  bool intact = true;
  std::thread thread;
};

// A manager whose outgoing thread a test can hold before it takes a batch, so that the callers
// write for themselves.
class HeldMgr : public SockMgr {
 public:
  ~HeldMgr() override {
    Hold(false);
    Stop();
  }
  void Hold(bool on) {
    {
      std::lock_guard<std::mutex> g(lock_);
      held_ = on;
    }
    free_.notify_all();
  }
  std::timed_mutex& WriteLock() { return writeMutex_; }

 protected:
  void BeforeOutgoingBatch() override {
    std::unique_lock<std::mutex> g(lock_);
    free_.wait(g, [this] { return !held_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable free_;
  bool held_ = false;
};

// A client manager connected to a raw peer.
struct StreamToRawPeer : RawPeerTest<HeldMgr> {
  // Moves to a connection with small socket buffers at both ends (the peer's from before the
  // handshake, which sets its window): a batch of 64 frames of 2000 bytes is more than a write
  // that may not wait can put through while the peer reads nothing.
  void Narrow() {
    ::close(peer);
    ::close(listener);
    const int small = 16 * 1024;
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    id = client.Connect("127.0.0.1", port, 1, nullptr);
    ASSERT_NE(id, 0u);
    peer = RawAccept(listener);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(setsockopt(client.FindConnection(id)->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  }
};
}  // namespace

// A stream's writer sends whole batches itself; what the socket does not take then goes on with
// the outgoing thread, and quiet messages go out directly. Whichever thread writes, the frames
// reach the peer whole and in the order they were sent.
TEST_F(StreamToRawPeer, BatchesWrittenByTheCallerAndByTheOutgoingThreadKeepTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(Narrow());
  FrameReader reader(peer);
  std::vector<uint32_t> sent;
  auto send = [&](uint32_t size) {
    KMessage* m = Patterned(client, id, 5, size);
    sent.push_back(m->Seq());
    ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
  };
  for (int round = 0; round < 3; ++round) {
    // With the outgoing thread held, the caller that finds a whole batch queued writes it
    // itself; it is more than the socket takes, and what it leaves waits, with everything after
    // it, for the outgoing thread. (The write lock is held while the batch gathers, so that no
    // message goes out directly, however slowly this thread sends.)
    const uint32_t batches = client.CallerBatches(), left = client.LeftToThread();
    client.Hold(true);
    reader.Let(false);
    {
      std::unique_lock<std::timed_mutex> gather(client.WriteLock());
      for (int i = 0; i < kSendBatchFrames - 1; ++i) send(2000);
    }
    for (int i = 0; i < 400; ++i) send(2000);
    EXPECT_EQ(client.CallerBatches(), batches + 1);
    EXPECT_EQ(client.LeftToThread(), left + 1);
    reader.Let(true);
    client.Hold(false);
    ASSERT_TRUE(client.WaitForRoom(0, std::chrono::seconds(30)));
    // A burst far beyond the socket's buffers while the peer reads nothing.
    reader.Let(false);
    for (int i = 0; i < 200; ++i) send(20000);
    reader.Let(true);
    ASSERT_TRUE(client.WaitForRoom(0, std::chrono::seconds(30)));
    // A few alone, each once the last is written: the wire is quiet for them.
    for (int i = 0; i < 3; ++i) {
      send(40);
      ASSERT_TRUE(client.WaitForRoom(0, std::chrono::seconds(30)));
    }
    // A burst of small ones, batch after batch, all written before the next round.
    for (int i = 0; i < 300; ++i) send(static_cast<uint32_t>(2 + i % 600));
    ASSERT_TRUE(client.WaitForRoom(0, std::chrono::seconds(30)));
  }
  KMessage* end = client.AllocMsg(2);
  end->toFrom = id;
  end->SetMsgId(99);
  ASSERT_EQ(client.SendMsg(end, false), COMM_SUCCESS);
  reader.Join();
  EXPECT_TRUE(reader.intact);
  EXPECT_EQ(reader.seqs, sent);
  uint32_t stats[4];
  client.GetStats(false, stats);
  EXPECT_EQ(stats[0], sent.size() + 1);  // every message counted as sent once
  EXPECT_EQ(stats[3], 0u);
}

// The connection goes while a caller streams to it (the peer closes on unread data, or the
// application disconnects from another thread): sends are refused from then on, what was queued
// or left behind is dropped, every message goes back to its pool and the loss is told once.
TEST_F(StreamToRawPeer, AConnectionLostWhileTheCallerWritesDropsItsFramesAndTellsOnce) {
  for (const bool peerCloses : {true, false}) {
    SCOPED_TRACE(peerCloses ? "the peer closes" : "the application disconnects");
    if (!peerCloses) {
      // A second connection for the second case.
      id = client.Connect("127.0.0.1", port, 0, nullptr);
      ASSERT_NE(id, 0u);
      peer = RawAccept(listener);
      ASSERT_GE(peer, 0);
    }
    constexpr size_t kBefore = 1 << 20;  // bytes the peer reads before the end
    FrameReader reader(peer);
    std::thread ender([&] {
      size_t now = reader.bytes.load();
      while (now < kBefore) {
        reader.bytes.wait(now);
        now = reader.bytes.load();
      }
      if (peerCloses) {
        reader.Let(false);
        linger hard{1, 0};  // reset at once, unread data and all
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::shutdown(peer, SHUT_RDWR);
      } else {
        client.Disconnect(id);
      }
    });
    int refused = 0, other = 0;
    for (int i = 0; i < 6000 && refused < 50; ++i) {
      KMessage* m = Patterned(client, id, 5, 2000);
      const int r = client.SendMsg(m, false);
      EXPECT_EQ(m, nullptr);
      if (r == COMM_CONNECTION_INACTIVE) {
        ++refused;
      } else if (r != COMM_SUCCESS) {
        ++other;
      }
    }
    ender.join();
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(client.WaitForRoom(0, std::chrono::seconds(30)));
    KMessage* lost = WaitPop(client, 0);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->MsgId(), KMSG_CONNECTION_LOST);
    EXPECT_EQ(commlib::LoadLE32(lost->Payload() + 2), id);
    client.ReleaseMsg(lost);
    EXPECT_EQ(client.PopInbound(0), nullptr);  // told once
    uint32_t stats[4];
    client.GetPoolStats(3, stats);
    EXPECT_EQ(stats[2], 0u);  // none of the large class in use
    client.GetStats(false, stats);
    EXPECT_EQ(stats[3], 0u);
    EXPECT_TRUE(reader.intact);
    reader.Join();
    if (peerCloses) {
      ::close(peer);
      peer = -1;
    }
  }
  peer = -1;
}

// Two application threads stream to one connection at once, each in bursts that its own thread
// or the other's may write: each one's messages arrive in its order, all of them, read by the
// thread that waits for them.
TEST_F(Pair, TwoCallersStreamingAtOnceEachKeepTheirOrder) {
  constexpr uint32_t kBursts = 40, kBurst = 150;
  auto sender = [&](uint8_t tag) {
    for (uint32_t b = 0; b < kBursts; ++b)
      for (uint32_t i = 0; i < kBurst; ++i) {
        KMessage* m = client.AllocMsg(512);
        m->toFrom = clientId;
        m->SetMsgId(7);
        m->Payload()[2] = tag;
        commlib::StoreLE32(m->Payload() + 4, b * kBurst + i);
        ASSERT_EQ(client.SendMsg(m, false), COMM_SUCCESS);
        if (i % 64 == 63) {
          ASSERT_TRUE(client.WaitForRoom(256, std::chrono::seconds(30)));
        }
      }
  };
  std::thread a(sender, 1), b(sender, 2);
  uint32_t next[3] = {0, 0, 0};
  bool inOrder = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (next[1] + next[2] < 2 * kBursts * kBurst && std::chrono::steady_clock::now() < deadline) {
    KMessage* m = server.PopInbound(0);
    if (!m) {
      serverEvent.Wait(std::chrono::seconds(5));
      continue;
    }
    const uint8_t tag = m->Payload()[2];
    if ((tag != 1 && tag != 2) || commlib::LoadLE32(m->Payload() + 4) != next[tag]++) inOrder = false;
    server.ReleaseMsg(m);
  }
  a.join();
  b.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next[1], kBursts * kBurst);
  EXPECT_EQ(next[2], kBursts * kBurst);
  EXPECT_GT(client.CallerBatches(), 0u);
}
