#include "commlib/sockmgr.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commlib/frame.h"
#include "commlib/kassert.h"
#include "commlib/trace.h"
#include "commlib/wsaerror.h"

using commlib::Trace;

namespace {

// What one recv() may bring in for the receive thread to hand out frame by frame: a stream of
// small frames then costs a call per buffer, not two per frame.
constexpr size_t kReceiveBufferBytes = 64 * 1024;

// A message to a connection whose wire has been quiet this long goes out on the caller's thread;
// one that follows closer on the last write, with nothing received in between, joins the outgoing
// thread's next batch.
constexpr int64_t kQuietNs = 5000;

// While application threads sleep on a connection's socket, and for this long after, its receive
// thread sleeps kParkMs at a time without the socket: a message that arrives while none of them
// waits is taken in that much later (the next wait takes it at once).
constexpr int64_t kParkNs = 2'000'000;
constexpr int kParkMs = 2;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct SockMgr::ReceiveBuffer {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kReceiveBufferBytes]};
  size_t begin = 0, end = 0;
  // Moves up to n buffered bytes to p; the count moved.
  size_t Take(uint8_t* p, size_t n) {
    const size_t k = std::min(n, end - begin);
    std::memcpy(p, bytes.get() + begin, k);
    begin += k;
    return k;
  }
};

// The receive thread reads the socket as frames arrive. With nothing buffered, or the start of a
// frame whose rest is still on its way, it waits for the socket without the lock; an application
// thread that waits on the connection's event sleeps on the socket too and takes in what arrives
// itself (Run), so a message wakes the thread that waits for it directly, with no hand-off, a
// stream included (on a busy machine every hand-off costs a turn of the scheduler). While
// application threads wait that way, the receive thread leaves the socket to them and looks at it
// only every kParkMs. A raw text block, read until the peer closes, is the receive thread's alone.
// Frames are handed out under the lock, so they keep their order whichever thread reads them.
struct SockMgr::Reader : KEventPump {
  Reader(SockMgr& m, const ConnectionPtr& c)
      : mgr(m), con(c), fd(c->fd), kick(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Reader() override {
    if (kick >= 0) ::close(kick);
  }
  void Run() override;
  int Watch() override;
  void Unwatch() override;
  // Wakes the receive thread to look at the socket and the buffer again.
  void Kick() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(kick, &one, sizeof one);
  }

  SockMgr& mgr;
  std::weak_ptr<Connection> con;
  const int fd;    // the connection's socket
  const int kick;  // an eventfd the receive thread sleeps on beside the socket
  std::mutex lock;
  ReceiveBuffer in;
  bool ended = false;  // under the lock: reading is over, and the manager may be gone
  std::atomic<int> watchers{0};          // application threads asleep on the socket
  std::atomic<int64_t> lastWatch{0};     // when the last of them woke (NowNs)
  std::atomic<bool> threadWatching{false};  // the receive thread is asleep on the socket
  std::atomic<bool> rawText{false};         // the receive thread reads a raw text block
  std::atomic<bool> handOver{false};        // set before a kick that asks the thread to read or end
};

namespace {

// True when the buffered bytes are nothing, or the start of a frame still arriving: more must be
// read before a frame can be taken. The start of a raw text block is not: it is read, waiting,
// until the peer closes.
bool AwaitingFrame(const uint8_t* p, size_t n) {
  if (n < 6) return true;
  if (std::memcmp(p + 2, kFrameTag, 4) != 0 || commlib::LoadLE16(p) > kMaxFrameLength) return false;
  return !WholeFrameAt(p, n);
}

// The receive thread's view of its connection as a byte source.
class SocketSource : public FrameSource {
 public:
  SocketSource(SockMgr& mgr, const ConnectionPtr& con, SockMgr::ReceiveBuffer& in,
               bool (SockMgr::*exact)(const ConnectionPtr&, SockMgr::ReceiveBuffer&, void*, size_t),
               int (SockMgr::*available)(const ConnectionPtr&, SockMgr::ReceiveBuffer&, void*, size_t))
      : mgr_(mgr), con_(con), in_(in), exact_(exact), available_(available) {}
  bool ReceiveExact(void* buffer, size_t n) override { return (mgr_.*exact_)(con_, in_, buffer, n); }
  int ReceiveAvailable(void* buffer, size_t n) override { return (mgr_.*available_)(con_, in_, buffer, n); }

 private:
  SockMgr& mgr_;
  const ConnectionPtr& con_;
  SockMgr::ReceiveBuffer& in_;
  bool (SockMgr::*exact_)(const ConnectionPtr&, SockMgr::ReceiveBuffer&, void*, size_t);
  int (SockMgr::*available_)(const ConnectionPtr&, SockMgr::ReceiveBuffer&, void*, size_t);
};

// Where a message's bytes on the wire start, and how many there are.
void WireBytes(KMessage* msg, const uint8_t** bytes, size_t* total) {
  if (msg->MsgId() == KMSG_RAW_TEXT) {
    // A raw text goes out as its NUL-terminated text from payload offset 270, unframed.
    constexpr size_t kTextOffset = 270;
    const size_t len = msg->Len();
    *bytes = msg->Payload() + kTextOffset;
    *total = len > kTextOffset ? strnlen(reinterpret_cast<const char*>(*bytes), len - kTextOffset) : 0;
  } else {
    msg->SetLen(static_cast<uint16_t>(msg->Len() + kFrameLengthBias));
    msg->StampTag();
    *bytes = msg->Frame();
    *total = 2 + static_cast<size_t>(msg->Len());
  }
}

bool Writable(const Connection& con) {
  const uint32_t status = con.status;
  return con.socket >= 0 && (status == ACTIVE || status == SOFT_KILL);
}

}  // namespace

SockMgr::SockMgr() = default;

SockMgr::~SockMgr() { Stop(); }

int SockMgr::Initialize(const TcpMgrParams& params) {
  int r = TcpMgr::Initialize(params);
  if (r != COMM_SUCCESS) return r;
  KEvent started;
  outgoingThread_ = std::thread([this, &started] {
    started.Set();
    OutgoingLoop();
    outgoingDone_ = true;
  });
  started.Wait(std::chrono::seconds(10));
  return COMM_SUCCESS;
}

void SockMgr::Stop() {
  if (stopped_) return;
  stopped_ = true;
  terminateThreads_.Set();
  sendEvent_.Set();
  if (outgoingThread_.joinable()) {
    // A write blocked on a peer that no longer reads is released by shutting the sockets down.
    for (int i = 0; i < 50 && !outgoingDone_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!outgoingDone_)
      connections_.ForEach([](uint32_t, ConnectionPtr& c) {
        int s = c->socket.load();
        if (s >= 0) ::shutdown(s, SHUT_RDWR);
      });
    outgoingThread_.join();
  }
  for (Unwritten& u : unwritten_) ReleaseMsg(u.msg);
  unwritten_.clear();
  // The receive threads call back into this object: end them while it still exists.
  StopTcpMgr();
  void* p;
  while ((p = outgoing_.RemoveHeadPtr()) != nullptr) {
    KMessage* m = static_cast<KMessage*>(p);
    ReleaseMsg(m);
  }
}

bool SockMgr::StartConnection(const ConnectionPtr& con) {
  int s = con->socket;
  if (params_.noDelay) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  con->status = ACTIVE;
  {
    std::lock_guard<std::mutex> g(con->cipherLock);
    con->cipher = std::make_unique<KEncrypt>();
  }
  con->encryption = 0;
  if (!connections_.Put(con->id, con)) return false;
  KEvent started;
  // The map holds the record; the thread borrows it and is joined before the record goes.
  Connection* raw = con.get();
  ConnectionPtr keep = con;
  raw->receiveThread = std::thread([this, keep, &started] {
    started.Set();
    ReadMessages(keep);
  });
  started.Wait(std::chrono::seconds(10));
  return true;
}

void SockMgr::ReadMessages(const ConnectionPtr& con) {
  auto reader = std::make_shared<Reader>(*this, con);
  ReceiveBuffer& in = reader->in;
  SocketSource source(*this, con, in, &SockMgr::ReceiveExact, &SockMgr::ReceiveAvailable);
  const bool shared = con->appEvent != nullptr && reader->kick >= 0;
  if (shared) con->appEvent->AddPump(reader);
  std::unique_lock<std::mutex> l(reader->lock);
  bool endHere = true;
  Delivery batch;
  for (;;) {
    // What was taken goes to the application before any read that may wait, and before a loss
    // that read may post.
    if (!WholeFrameAt(in.bytes.get() + in.begin, in.end - in.begin)) Deliver(batch);
    if (shared && AwaitingFrame(in.bytes.get() + in.begin, in.end - in.begin)) {
      const int got = FillBuffer(con, *reader);
      if (got < 0) break;
      if (got > 0) continue;  // a frame may still be incomplete
      {
        // Nothing there: sleep with the reading side free, on the socket unless application
        // threads sleep on it. Parked, it looks at the socket again only once they have left it
        // for kParkNs, or when one hands it something: a parked thread that read whenever its
        // sleep ran out took the lock from the application's thread in the middle of a stream.
        l.unlock();
        for (;;) {
          reader->threadWatching.store(true);
          const int64_t now = NowNs();
          const bool parked = reader->watchers.load() > 0 ||
                              now - reader->lastWatch.load(std::memory_order_relaxed) < kParkNs;
          if (parked) reader->threadWatching.store(false);
          pollfd p[2] = {{reader->kick, POLLIN, 0}, {con->fd, POLLIN, 0}};
          ::poll(p, parked ? 1 : 2, parked ? kParkMs : 500);
          reader->threadWatching.store(false);
          if (p[0].revents) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(reader->kick, &count, sizeof count);
          }
          if (!parked || reader->handOver.exchange(false) || terminateThreads_.IsSet()) break;
        }
        l.lock();
        if (reader->ended) {
          endHere = false;  // the application thread that ended it did the rest
          break;
        }
        if (terminateThreads_.IsSet()) break;
        continue;
      }
    }
    // A raw text block waits for the peer's close with the lock held: the waiters leave the
    // socket alone meanwhile.
    const bool text = !WholeFrameAt(in.bytes.get() + in.begin, in.end - in.begin);
    if (shared && text) reader->rawText.store(true);
    if (!TakeFrame(con, source, batch)) break;
  }
  Deliver(batch);
  reader->ended = true;
  l.unlock();
  if (endHere) EndReading(con);
}

void SockMgr::Reader::Run() {
  // The receive thread holds the lock while it hands out what it has read, never while it waits
  // for the socket (but in a raw text block): the waiter waits that out, a while at most, rather
  // than find the socket readable again at once and poll it in a tight loop. (Tried, not timed:
  // a timed lock on the steady clock is one the thread checker cannot see.)
  std::unique_lock<std::mutex> l(lock, std::try_to_lock);
  if (!l.owns_lock()) {
    const int64_t until = NowNs() + kParkNs;
    while (!rawText.load() && !l.try_lock() && NowNs() < until) std::this_thread::yield();
  }
  if (!l.owns_lock() || rawText.load() || ended) return;
  ConnectionPtr c = con.lock();
  if (!c) return;
  if (mgr.TakeArrived(c, *this)) {
    // A raw text block is the receive thread's to read to its end.
    if (!AwaitingFrame(in.bytes.get() + in.begin, in.end - in.begin)) {
      handOver.store(true);
      Kick();
    }
    return;
  }
  // Under the lock, so the receive thread, and with it the manager, cannot end first.
  ended = true;
  mgr.EndReading(c);
  handOver.store(true);
  Kick();
}

int SockMgr::Reader::Watch() {
  if (rawText.load()) return -1;
  {
    std::unique_lock<std::mutex> l(lock, std::try_to_lock);
    if (l.owns_lock() && ended) return -1;
  }
  watchers.fetch_add(1);
  if (threadWatching.load()) Kick();  // it moves off the socket
  return fd;
}

void SockMgr::Reader::Unwatch() {
  lastWatch.store(NowNs(), std::memory_order_relaxed);
  watchers.fetch_sub(1);
}

bool SockMgr::TakeArrived(const ConnectionPtr& con, Reader& reader) {
  ReceiveBuffer& in = reader.in;
  if (AwaitingFrame(in.bytes.get() + in.begin, in.end - in.begin)) {
    const int got = FillBuffer(con, reader);
    if (got <= 0) return got == 0;
  }
  SocketSource source(*this, con, in, &SockMgr::ReceiveExact, &SockMgr::ReceiveAvailable);
  Delivery batch;
  bool more = true;
  while (more && WholeFrameAt(in.bytes.get() + in.begin, in.end - in.begin)) more = TakeFrame(con, source, batch);
  Deliver(batch);
  return more;
}

int SockMgr::FillBuffer(const ConnectionPtr& con, Reader& reader) {
  ReceiveBuffer& in = reader.in;
  // What has arrived of a frame moves to the front, and its rest is read in after it: a frame
  // (at most 2 + kMaxFrameLength bytes) always fits.
  if (in.begin > 0) {
    std::memmove(in.bytes.get(), in.bytes.get() + in.begin, in.end - in.begin);
    in.end -= in.begin;
    in.begin = 0;
  }
  static_assert(2 + kMaxFrameLength < kReceiveBufferBytes, "a frame fits the buffer");
  for (;;) {
    const ssize_t r = ::recv(con->fd, in.bytes.get() + in.end, kReceiveBufferBytes - in.end, MSG_DONTWAIT);
    if (r > 0) {
      bytesRead_.fetch_add(static_cast<uint32_t>(r));
      in.end += static_cast<size_t>(r);
      return static_cast<int>(r);
    }
    if (r == 0) {
      ConnectionLost(con);
      return -1;
    }
    if (errno == EINTR) continue;
    const int e = commlib::WsaFromErrno(errno);
    if (e == WSAEWOULDBLOCK) return 0;
    HandleError(con->id, e);
    return -1;
  }
}

bool SockMgr::TakeFrame(const ConnectionPtr& con, FrameSource& source, Delivery& batch) {
  KMessage* msg = nullptr;
  FrameResult r = ReadFrame(source, pools_, msg);
  if (r == FrameResult::kMalformed) {
    Trace("Malformed frame on connection %d; closing it", con->id);
    return false;
  }
  if (r == FrameResult::kEnd) return false;
  msg->toFrom = con->id;
  received_.fetch_add(1);
  Decrypt(con, msg, &batch);
  return r != FrameResult::kRawText;  // a raw text block ends with the peer's close
}

void SockMgr::EndReading(const ConnectionPtr& con) {
  // However reading ended, the application hears of it once and the socket is shut. A loss
  // already recorded (a deliberate disconnect) keeps its time: the lost record's stay runs from
  // the loss, not from whenever this thread got to run after it.
  if (!terminateThreads_.IsSet()) {
    ConnectionLost(con);
  } else {
    con->lastReceive = Now();
    con->status = INACTIVE;
  }
}

ssize_t SockMgr::RecvSome(const ConnectionPtr& con, uint8_t* p, size_t n) {
  for (;;) {
    ssize_t r = ::recv(con->fd, p, n, 0);
    if (r > 0) bytesRead_.fetch_add(static_cast<uint32_t>(r));
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    int e = commlib::WsaFromErrno(errno);
    if (e == WSAEWOULDBLOCK && !terminateThreads_.IsSet()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    HandleError(con->id, e);
    return -1;
  }
}

bool SockMgr::ReceiveExact(const ConnectionPtr& con, ReceiveBuffer& in, void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = in.Take(p, n);
  while (got < n) {
    if (terminateThreads_.IsSet()) return false;
    // What is missing of a large frame goes straight to it; otherwise the buffer is filled.
    const bool direct = n - got >= kReceiveBufferBytes;
    ssize_t r = direct ? RecvSome(con, p + got, n - got) : RecvSome(con, in.bytes.get(), kReceiveBufferBytes);
    if (r == 0) {
      ConnectionLost(con);
      return false;
    }
    if (r < 0) return false;
    if (direct) {
      got += static_cast<size_t>(r);
    } else {
      in.begin = 0;
      in.end = static_cast<size_t>(r);
      got += in.Take(p + got, n - got);
    }
  }
  return true;
}

int SockMgr::ReceiveAvailable(const ConnectionPtr& con, ReceiveBuffer& in, void* buffer, size_t n) {
  // Reads what arrives, up to n bytes, until the peer closes: the text block's end is the close.
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = in.Take(p, n);
  while (got < n) {
    if (terminateThreads_.IsSet()) return 0;
    ssize_t r = RecvSome(con, p + got, n - got);
    if (r == 0) {
      ConnectionLost(con);
      return 1;
    }
    if (r < 0) return 0;
    got += static_cast<size_t>(r);
  }
  return 0;
}

int SockMgr::SendMsg(KMessage*& msg, bool urgent) {
  if (!msg) return COMM_NO_DATA;
  if (msg->Len() == 0) {
    ReleaseMsg(msg);
    return COMM_NO_DATA;
  }
  if (msg->toFrom == 0) {
    ReleaseMsg(msg);
    return COMM_INVALID_ID;
  }
  if (msg->toFrom >= kFirstGroupId) return GroupSend(msg, urgent);
  ConnectionPtr con = FindConnection(msg->toFrom);
  if (!con) {
    ReleaseMsg(msg);
    return COMM_ID_NOT_FOUND;
  }
  if (con->status == INACTIVE) {
    ReleaseMsg(msg);
    return COMM_CONNECTION_INACTIVE;
  }
  if (SendDirect(msg)) return COMM_SUCCESS;
  if (!QueueOutgoing(msg, urgent)) {
    ReleaseMsg(msg);
    return COMM_SHUTDOWN_IN_PROGRESS;
  }
  // A whole batch waiting: a stream. Its writer sends it on rather than wait for the outgoing
  // thread to be scheduled, and the batches stay whole.
  if (queued_.load(std::memory_order_relaxed) >= static_cast<uint32_t>(kSendBatchFrames)) WriteQueued();
  return COMM_SUCCESS;
}

// The order of messages holds because a message goes out here only when nothing is queued or in
// the outgoing thread's hands (queued_ counts both until they are written) and the write lock is
// free; the lock is only tried, so the caller never waits for another writer.
bool SockMgr::SendDirect(KMessage*& msg) {
  // Anything queued goes first (a stream's writer sees that before it reads the clock).
  if (queued_.load() != 0 || terminateThreads_.IsSet()) return false;
  // A message that answers one received since the last write is a turn of a conversation, not
  // part of a stream, however soon it follows: the peer can answer before the write that asked
  // has returned, and queueing the next question behind the outgoing thread's wake-up doubled a
  // round trip.
  const bool answer = received_.load(std::memory_order_relaxed) != receivedAtWrite_.load(std::memory_order_relaxed);
  if (!answer && NowNs() - lastWrite_.load(std::memory_order_relaxed) < kQuietNs) return false;
  std::unique_lock<std::timed_mutex> w(writeMutex_, std::try_to_lock);
  if (!w.owns_lock() || queued_.load() != 0 || terminateThreads_.IsSet()) return false;
  bytesTaken_.fetch_add(msg->Len());
  direct_ = true;
  try {
    SocketSend(msg);
  } catch (...) {
  }
  direct_ = false;
  sent_.fetch_add(1);
  NoteWrite();
  if (!unwritten_.empty()) {
    // The rest waits for the outgoing thread, and everything sent after it queues behind it.
    std::lock_guard<std::mutex> g(outgoingMutex_);
    queued_.fetch_add(1);
    sendEvent_.Set();
  }
  return true;
}

void SockMgr::WriteQueued() {
  if (terminateThreads_.IsSet()) return;
  std::unique_lock<std::timed_mutex> w(writeMutex_, std::try_to_lock);
  // Frames left behind are the outgoing thread's to finish, waiting for the socket as it may.
  if (!w.owns_lock() || !unwritten_.empty() || terminateThreads_.IsSet()) return;
  KMessage* batch[kSendBatchFrames];
  size_t count = 0;
  outgoing_.Lock();
  if (!outgoingHolds_)
    while (count < static_cast<size_t>(kSendBatchFrames)) {
      auto* m = static_cast<KMessage*>(outgoing_.RemoveHeadPtr());
      if (!m) break;
      batch[count++] = m;
    }
  outgoing_.Unlock();
  if (!count) return;
  WriteBatch(batch, count, false);
  NoteWrite();
  const bool left = !unwritten_.empty();
  w.unlock();
  callerBatches_.fetch_add(1, std::memory_order_relaxed);
  if (left) {
    leftToThread_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(outgoingMutex_);
    sendEvent_.Set();
  }
  NotifyRoom();
}

void SockMgr::NotifyRoom() {
  if (roomWaiters_.load() > 0) {
    std::lock_guard<std::mutex> r(roomLock_);
    room_.notify_all();
  }
}

void SockMgr::NoteWrite() {
  receivedAtWrite_.store(received_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  lastWrite_.store(NowNs(), std::memory_order_relaxed);
}

bool SockMgr::QueueOutgoing(KMessage*& msg, bool urgent) {
  if (terminateThreads_.IsSet()) return false;
  std::lock_guard<std::mutex> g(outgoingMutex_);
  if (terminateThreads_.IsSet()) return false;
  KList::Node* node = urgent ? outgoing_.AddHeadPtr(msg) : outgoing_.AddTailPtr(msg);
  if (!node) return false;
  msg = nullptr;
  backlog_.fetch_add(1);
  // Only the first message of an empty queue wakes the outgoing thread: with anything queued or
  // in its hands it is awake, and it looks at the count again, under this lock, before it sleeps.
  if (queued_.fetch_add(1) == 0) sendEvent_.Set();
  return true;
}

void SockMgr::OutgoingLoop() {
  KMessage* batch[kSendBatchFrames];
  while (!terminateThreads_.IsSet()) {
    {
      std::unique_lock<std::mutex> g(outgoingMutex_);
      if (queued_ == 0) {
        g.unlock();
        sendEvent_.Wait(std::chrono::milliseconds(500));
        sendEvent_.Reset();
        continue;
      }
      sendEvent_.Reset();
    }
    BeforeOutgoingBatch();
    // Everything queued, up to a batch, goes out in order with as few writes as it takes.
    size_t count = 0;
    outgoing_.Lock();
    while (count < static_cast<size_t>(kSendBatchFrames)) {
      auto* m = static_cast<KMessage*>(outgoing_.RemoveHeadPtr());
      if (!m) break;
      batch[count++] = m;
    }
    outgoingHolds_ = count > 0;
    outgoing_.Unlock();
    std::unique_lock<std::timed_mutex> w(writeMutex_);
    if (terminateThreads_.IsSet()) {
      for (size_t i = 0; i < count; ++i) ReleaseMsg(batch[i]);
      break;
    }
    FinishUnwritten();
    WriteBatch(batch, count, true);
    NoteWrite();
    outgoing_.Lock();
    outgoingHolds_ = false;
    outgoing_.Unlock();
    w.unlock();
    NotifyRoom();
  }
  // A writer waiting for room hears of the end.
  std::lock_guard<std::mutex> r(roomLock_);
  room_.notify_all();
}

bool SockMgr::WaitForRoom(uint32_t most, std::chrono::milliseconds timeout) {
  auto roomy = [&] { return backlog_.load() <= most; };
  if (roomy()) return true;
  // What the socket takes now needs no sleep.
  WriteQueued();
  if (roomy()) return true;
  std::unique_lock<std::mutex> r(roomLock_);
  roomWaiters_.fetch_add(1);
  const bool ok =
      room_.wait_for(r, timeout, [&] { return roomy() || outgoingDone_.load() || terminateThreads_.IsSet(); });
  roomWaiters_.fetch_sub(1);
  return ok && roomy();
}

void SockMgr::Written(Unwritten& u) {
  ReleaseMsg(u.msg);
  u.con.reset();
  if (!u.counted) {
    sent_.fetch_add(1);
    backlog_.fetch_sub(1);
  }
  queued_.fetch_sub(1);
}

void SockMgr::FinishUnwritten() {
  for (size_t i = 0; i < unwritten_.size();) {
    // A run of frames to one connection goes in as few writes as it takes.
    size_t end = i + 1;
    while (end < unwritten_.size() && unwritten_[end].con == unwritten_[i].con) ++end;
    if (Writable(*unwritten_[i].con)) {
      for (size_t k = i; k < end;) {
        iovec iov[kSendBatchFrames];
        int n = 0;
        for (; k < end && n < kSendBatchFrames; ++k)
          if (unwritten_[k].left) iov[n++] = {const_cast<uint8_t*>(unwritten_[k].rest), unwritten_[k].left};
        bool failed = false;  // handled where it happened
        WriteFrames(unwritten_[i].con, iov, n, true, &failed);
        if (failed) break;
      }
    }
    for (size_t k = i; k < end; ++k) Written(unwritten_[k]);
    i = end;
  }
  unwritten_.clear();
}

void SockMgr::WriteBatch(KMessage** batch, size_t count, bool wait) {
  ConnectionPtr cons[kSendBatchFrames];
  uint32_t taken = 0;
  for (size_t i = 0; i < count; ++i) {
    taken += batch[i]->Len();
    // A run of messages to one connection looks it up once.
    const uint32_t to = batch[i]->toFrom;
    ConnectionPtr known = i > 0 && cons[i - 1] && cons[i - 1]->id == to ? cons[i - 1] : nullptr;
    try {
      cons[i] = PrepareSend(batch[i], std::move(known));  // null: dropped, and released
    } catch (...) {
      cons[i].reset();
    }
  }
  bytesTaken_.fetch_add(taken);
  iovec iov[kSendBatchFrames];
  const uint8_t* bytes[kSendBatchFrames];
  size_t sizes[kSendBatchFrames];
  bool prepared[kSendBatchFrames] = {};  // WireBytes done
  size_t stop = count;  // from here on the frames wait for the outgoing thread
  for (size_t i = 0; i < count;) {
    // A run of frames to one connection goes in one write.
    size_t end = i + 1;
    while (end < count && cons[end] == cons[i]) ++end;
    size_t done = end;  // frames of the run that are written or dropped
    if (cons[i] && Writable(*cons[i])) {
      int n = 0;
      size_t total = 0;
      for (size_t k = i; k < end; ++k) {
        WireBytes(batch[k], &bytes[k], &sizes[k]);
        prepared[k] = true;
        total += sizes[k];
        if (sizes[k]) iov[n++] = {const_cast<uint8_t*>(bytes[k]), sizes[k]};
      }
      bool failed = false;
      const size_t wrote = WriteFrames(cons[i], iov, n, wait, &failed);
      if (!failed && wrote < total) {
        // The socket is full (a write that may not wait): the first frame not wholly written,
        // and everything after it, waits in order for the outgoing thread.
        size_t k = i, into = wrote;
        while (k < end && into >= sizes[k]) into -= sizes[k++];
        done = k;
        stop = k;
        if (k < end) {
          bytes[k] += into;
          sizes[k] -= into;
        }
      }
    }
    // Back to the pools together, then counted as written.
    pools_.ReleaseMsgs(batch + i, done - i);
    const uint32_t run = static_cast<uint32_t>(done - i);
    sent_.fetch_add(run);
    backlog_.fetch_sub(run);
    queued_.fetch_sub(run);
    if (stop < count) break;
    i = end;
  }
  for (size_t k = stop; k < count; ++k) {
    if (!batch[k]) {
      // Dropped when it was made ready.
      sent_.fetch_add(1);
      backlog_.fetch_sub(1);
      queued_.fetch_sub(1);
      continue;
    }
    if (!prepared[k]) WireBytes(batch[k], &bytes[k], &sizes[k]);
    unwritten_.push_back(Unwritten{batch[k], cons[k], bytes[k], sizes[k], false});
  }
}

size_t SockMgr::WriteFrames(const ConnectionPtr& con, iovec* iov, int count, bool wait, bool* failed) {
  const int s = con->socket;
  size_t written = 0;
  while (count > 0) {
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<size_t>(count);
    ssize_t r = ::sendmsg(s, &m, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = commlib::WsaFromErrno(errno);
      if (e == WSAEWOULDBLOCK || e == WSAENOBUFS) {
        if (!wait) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      HandleError(con->status == ACTIVE ? con->id : 0, e);
      *failed = true;
      break;
    }
    written += static_cast<size_t>(r);
    bytesWritten_.fetch_add(static_cast<uint32_t>(r));
    // Step over what went out.
    for (size_t k = static_cast<size_t>(r); k && count > 0;) {
      const size_t step = std::min(k, iov->iov_len);
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + step;
      iov->iov_len -= step;
      k -= step;
      if (iov->iov_len == 0) ++iov, --count;
    }
    while (count > 0 && iov->iov_len == 0) ++iov, --count;
  }
  return written;
}

bool SockMgr::SendOnSocket(const ConnectionPtr& con, KMessage*& msg) {
  // A writer that may wait (SendNow) first ends what a caller's write left unwritten.
  if (!direct_) FinishUnwritten();
  if (!Writable(*con)) {
    ReleaseMsg(msg);
    return false;
  }
  const uint8_t* bytes;
  size_t total;
  WireBytes(msg, &bytes, &total);
  iovec v{const_cast<uint8_t*>(bytes), total};
  bool failed = false;
  const size_t done = total ? WriteFrames(con, &v, 1, !direct_, &failed) : 0;
  if (!failed && done < total) {
    // The socket is full: the outgoing thread writes the rest, before anything else.
    unwritten_.push_back(Unwritten{msg, con, bytes + done, total - done, true});
    msg = nullptr;
    return true;
  }
  ReleaseMsg(msg);
  return !failed;
}
