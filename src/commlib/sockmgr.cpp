#include "commlib/sockmgr.h"

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "commlib/frame.h"
#include "commlib/kassert.h"
#include "commlib/trace.h"
#include "commlib/wsaerror.h"

using commlib::Trace;

namespace {

// The receive thread's view of its connection as a byte source.
class SocketSource : public FrameSource {
 public:
  SocketSource(SockMgr& mgr, const ConnectionPtr& con,
               bool (SockMgr::*exact)(const ConnectionPtr&, void*, size_t),
               int (SockMgr::*available)(const ConnectionPtr&, void*, size_t))
      : mgr_(mgr), con_(con), exact_(exact), available_(available) {}
  bool ReceiveExact(void* buffer, size_t n) override { return (mgr_.*exact_)(con_, buffer, n); }
  int ReceiveAvailable(void* buffer, size_t n) override {
    return (mgr_.*available_)(con_, buffer, n);
  }

 private:
  SockMgr& mgr_;
  const ConnectionPtr& con_;
  bool (SockMgr::*exact_)(const ConnectionPtr&, void*, size_t);
  int (SockMgr::*available_)(const ConnectionPtr&, void*, size_t);
};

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
  ConnectionPtr* slot = connections_.Set(con->id);
  if (!slot) return false;
  *slot = con;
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
  SocketSource source(*this, con, &SockMgr::ReceiveExact, &SockMgr::ReceiveAvailable);
  for (;;) {
    KMessage* msg = nullptr;
    FrameResult r = ReadFrame(source, pools_, msg);
    if (r == FrameResult::kMalformed) {
      Trace("Malformed frame on connection %d; closing it", con->id);
      break;
    }
    if (r == FrameResult::kEnd) break;
    msg->toFrom = con->id;
    received_.fetch_add(1);
    Decrypt(con, msg);
    if (r == FrameResult::kRawText) break;  // the peer has closed
  }
  // However the loop ended, the application hears of it once and the socket is shut.
  if (!terminateThreads_.IsSet()) ConnectionLost(con);
  con->lastReceive = Now();
  con->status = INACTIVE;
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

bool SockMgr::ReceiveExact(const ConnectionPtr& con, void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < n) {
    if (terminateThreads_.IsSet()) return false;
    ssize_t r = RecvSome(con, p + got, n - got);
    if (r == 0) {
      ConnectionLost(con);
      return false;
    }
    if (r < 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

int SockMgr::ReceiveAvailable(const ConnectionPtr& con, void* buffer, size_t n) {
  // Reads what arrives, up to n bytes, until the peer closes: the text block's end is the close.
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = 0;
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
  if (!QueueOutgoing(msg, urgent)) {
    ReleaseMsg(msg);
    return COMM_SHUTDOWN_IN_PROGRESS;
  }
  return COMM_SUCCESS;
}

bool SockMgr::QueueOutgoing(KMessage*& msg, bool urgent) {
  if (terminateThreads_.IsSet()) return false;
  std::lock_guard<std::mutex> g(outgoingMutex_);
  if (terminateThreads_.IsSet()) return false;
  KList::Node* node = urgent ? outgoing_.AddHeadPtr(msg) : outgoing_.AddTailPtr(msg);
  if (!node) return false;
  msg = nullptr;
  queued_.fetch_add(1);
  backlog_.fetch_add(1);
  sendEvent_.Set();
  return true;
}

void SockMgr::OutgoingLoop() {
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
    KMessage* msg = static_cast<KMessage*>(outgoing_.RemoveHeadPtr());
    if (!msg) continue;
    std::unique_lock<std::timed_mutex> w(writeMutex_);
    if (terminateThreads_.IsSet()) {
      ReleaseMsg(msg);
      break;
    }
    bytesTaken_.fetch_add(msg->Len());
    try {
      SocketSend(msg);
    } catch (...) {
    }
    queued_.fetch_sub(1);
    backlog_.fetch_sub(1);
    w.unlock();
    sent_.fetch_add(1);
  }
}

bool SockMgr::SendOnSocket(const ConnectionPtr& con, KMessage*& msg) {
  const int s = con->socket;
  const uint32_t status = con->status;
  if (s < 0 || (status != ACTIVE && status != SOFT_KILL)) {
    ReleaseMsg(msg);
    return false;
  }
  const uint8_t* bytes;
  size_t total;
  if (msg->MsgId() == KMSG_RAW_TEXT) {
    // A raw text goes out as its NUL-terminated text from payload offset 270, unframed.
    constexpr size_t kTextOffset = 270;
    const size_t len = msg->Len();
    bytes = msg->Payload() + kTextOffset;
    total = len > kTextOffset ? strnlen(reinterpret_cast<const char*>(bytes), len - kTextOffset) : 0;
  } else {
    msg->SetLen(static_cast<uint16_t>(msg->Len() + kFrameLengthBias));
    msg->StampTag();
    bytes = msg->Frame();
    total = 2 + static_cast<size_t>(msg->Len());
  }
  size_t sentBytes = 0;
  bool ok = true;
  while (sentBytes < total) {
    ssize_t r = ::send(s, bytes + sentBytes, total - sentBytes, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = commlib::WsaFromErrno(errno);
      if (e == WSAEWOULDBLOCK || e == WSAENOBUFS) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      HandleError(con->status == ACTIVE ? con->id : 0, e);
      ok = false;
      break;
    }
    sentBytes += static_cast<size_t>(r);
    bytesWritten_.fetch_add(static_cast<uint32_t>(r));
  }
  ReleaseMsg(msg);
  return ok;
}
