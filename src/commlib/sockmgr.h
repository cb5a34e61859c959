// SockMgr: the connection manager that is instantiated. It adds to TcpMgr the outgoing queue
// with its thread, each connection's receive thread, and the blocking socket reads and writes.
#pragma once
#include <atomic>
#include <mutex>
#include <sys/types.h>
#include <thread>

#include "commlib/tcpmgr.h"

// The most frames the outgoing thread writes with one call.
constexpr int kSendBatchFrames = 64;

class SockMgr : public TcpMgr {
 public:
  SockMgr();
  // Stops every thread, closes every socket and frees the pools.
  ~SockMgr() override;

  int GetKind() const override { return 2; }
  int Initialize(const TcpMgrParams& params) override;

  // Takes the message. 0 when queued; 3 unknown id, 4 toFrom 0, 5 empty, 7 connection inactive,
  // 8 shutting down, 20 group with no live member. Urgent messages go ahead of the queue.
  int SendMsg(KMessage*& msg, bool urgent) override;
  void ReadMessages(const ConnectionPtr& con) override;

 protected:
  bool StartConnection(const ConnectionPtr& con) override;
  bool SendOnSocket(const ConnectionPtr& con, KMessage*& msg) override;
  bool QueueOutgoing(KMessage*& msg, bool urgent) override;
  bool ReceiveExact(const ConnectionPtr& con, void* buffer, size_t n);
  int ReceiveAvailable(const ConnectionPtr& con, void* buffer, size_t n);
  // One recv: bytes read, 0 when the peer closed, -1 after a socket error (handled).
  ssize_t RecvSome(const ConnectionPtr& con, uint8_t* p, size_t n);
  // Messages waiting in the outgoing queue.
  size_t OutgoingCount() { return outgoing_.Count(); }
  // Ends every thread. A derived class calls it from its own destructor: the threads call back into
  // the object, which must still be whole.
  void Stop();

 private:
  void OutgoingLoop();

  KList outgoing_{10};
  std::mutex outgoingMutex_;
  KEvent sendEvent_{true};
  std::thread outgoingThread_;
  std::atomic<bool> outgoingDone_{false};
  bool stopped_ = false;
};
