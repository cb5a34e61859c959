// SockMgr: the connection manager that is instantiated. It adds to TcpMgr the outgoing queue
// with its thread, each connection's receive thread, and the blocking socket reads and writes.
#pragma once
#include <atomic>
#include <mutex>
#include <sys/types.h>
#include <sys/uio.h>
#include <thread>

#include "commlib/frame.h"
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

  // Takes the message. 0 when queued (or sent); 3 unknown id, 4 toFrom 0, 5 empty, 7 connection
  // inactive, 8 shutting down, 20 group with no live member. Urgent messages go ahead of the queue.
  // Never waits for the network: a message to a quiet connection with nothing queued goes to the
  // socket at once on the caller's thread, as far as the socket takes it without waiting, and so
  // does an answer to a message received since the last write; the rest, and every message that
  // follows close on another, goes out with the outgoing thread's batches.
  int SendMsg(KMessage*& msg, bool urgent) override;
  void ReadMessages(const ConnectionPtr& con) override;

  // What one receive thread keeps of the bytes its last recv() brought in.
  struct ReceiveBuffer;
  // A connection's reading side, shared by its receive thread and the application threads that
  // wait on its event.
  struct Reader;

 protected:
  bool StartConnection(const ConnectionPtr& con) override;
  bool SendOnSocket(const ConnectionPtr& con, KMessage*& msg) override;
  bool QueueOutgoing(KMessage*& msg, bool urgent) override;
  bool ReceiveExact(const ConnectionPtr& con, ReceiveBuffer& in, void* buffer, size_t n);
  int ReceiveAvailable(const ConnectionPtr& con, ReceiveBuffer& in, void* buffer, size_t n);
  // One recv: bytes read, 0 when the peer closed, -1 after a socket error (handled).
  ssize_t RecvSome(const ConnectionPtr& con, uint8_t* p, size_t n);
  // Under the reader's lock: a non-blocking recv() into the empty buffer. The count read, 0 when
  // nothing has arrived, -1 when reading must end (the close or the error handled).
  int FillBuffer(const ConnectionPtr& con, Reader& reader);
  // Under the reader's lock: reads the next frame and hands it out; false when reading must end.
  bool TakeFrame(const ConnectionPtr& con, FrameSource& source);
  // Under the reader's lock, without waiting: takes in what has arrived and hands out every whole
  // frame; false when reading must end.
  bool TakeArrived(const ConnectionPtr& con, Reader& reader);
  // After the last frame: the application hears of the end (once), and the record is closed.
  void EndReading(const ConnectionPtr& con);
  // Messages waiting in the outgoing queue.
  size_t OutgoingCount() { return outgoing_.Count(); }
  // Ends every thread. A derived class calls it from its own destructor: the threads call back into
  // the object, which must still be whole.
  void Stop();

 private:
  void OutgoingLoop();
  bool SendDirect(KMessage*& msg);
  // Under the write lock: the rest of a message the socket did not take at once, then a batch.
  void FinishPartial();
  void WriteBatch(KMessage** batch, size_t count);
  // Writes frames to a connection (all of them, waiting as needed, unless `wait` is false: then
  // what the socket takes now). The bytes written; an error is handled and ends the write.
  size_t WriteFrames(const ConnectionPtr& con, iovec* iov, int count, bool wait, bool* failed);

  KList outgoing_{10};
  std::mutex outgoingMutex_;
  KEvent sendEvent_{true};
  std::thread outgoingThread_;
  std::atomic<bool> outgoingDone_{false};
  bool stopped_ = false;
  // A message written on the caller's thread that the socket did not take whole: the outgoing
  // thread writes the rest before anything else. Under the write lock.
  KMessage* partial_ = nullptr;
  ConnectionPtr partialCon_;
  const uint8_t* partialRest_ = nullptr;
  size_t partialLeft_ = 0;
  bool direct_ = false;  // under the write lock: SendOnSocket writes for a caller that cannot wait
  // When the last write ended (steady clock, nanoseconds), and the count of frames received then.
  std::atomic<int64_t> lastWrite_{0};
  std::atomic<uint32_t> receivedAtWrite_{0};
  void NoteWrite();
};
