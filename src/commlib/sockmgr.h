// SockMgr: the connection manager that is instantiated. It adds to TcpMgr the outgoing queue
// with its thread, each connection's receive thread, and the blocking socket reads and writes.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <sys/uio.h>
#include <thread>
#include <vector>

#include "commlib/frame.h"
#include "commlib/tcpmgr.h"

// The most frames written with one call (by the outgoing thread, or by a caller writing a batch).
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
  // follows close on another, goes out with the outgoing thread's batches, except that a caller
  // that finds a whole batch queued, and nobody writing, writes that batch itself (again only as
  // far as the socket takes it; the outgoing thread writes the rest, first).
  int SendMsg(KMessage*& msg, bool urgent) override;
  // Waits until at most `most` messages wait to be written, or the time passes; true when there
  // is room. A writer of a long stream bounds what it has queued with it: it first writes a batch
  // itself when nobody else writes, then sleeps while the outgoing thread writes, as a blocking
  // socket write would.
  bool WaitForRoom(uint32_t most, std::chrono::milliseconds timeout);
  void ReadMessages(const ConnectionPtr& con) override;
  // How the writes went (for tests and tuning): batches written on a caller's thread, and writes
  // on a caller's thread that left frames to the outgoing thread.
  uint32_t CallerBatches() const { return callerBatches_.load(); }
  uint32_t LeftToThread() const { return leftToThread_.load(); }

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
  // Under the reader's lock: a non-blocking recv() after what the buffer holds of a frame still
  // arriving. The count read, 0 when nothing has arrived, -1 when reading must end (the close or
  // the error handled).
  int FillBuffer(const ConnectionPtr& con, Reader& reader);
  // Under the reader's lock: reads the next frame and hands it out (into the batch, which the
  // caller delivers); false when reading must end.
  bool TakeFrame(const ConnectionPtr& con, FrameSource& source, Delivery& batch);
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
  // On the outgoing thread, with messages queued, before it takes its next batch and holding no
  // lock: a test can hold the thread there, to see what the callers write themselves.
  virtual void BeforeOutgoingBatch() {}

 private:
  void OutgoingLoop();
  bool SendDirect(KMessage*& msg);
  // The caller writes what is queued itself, as far as the socket takes it now, when no other
  // thread is writing and the outgoing thread holds no batch: a stream then goes out without a
  // hand-off to the outgoing thread. What the socket does not take is left to that thread.
  void WriteQueued();
  // Under the write lock: the frames a write that could not wait left behind, then a batch.
  void FinishUnwritten();
  void WriteBatch(KMessage** batch, size_t count, bool wait);
  // Writes frames to a connection (all of them, waiting as needed, unless `wait` is false: then
  // what the socket takes now). The bytes written; an error is handled and ends the write.
  size_t WriteFrames(const ConnectionPtr& con, iovec* iov, int count, bool wait, bool* failed);
  // A frame made ready for the wire and not yet wholly written.
  struct Unwritten {
    KMessage* msg = nullptr;
    ConnectionPtr con;
    const uint8_t* rest = nullptr;
    size_t left = 0;
    bool counted = false;  // in the sent count already (a direct send's)
  };
  // Counts a frame as written (or dropped) and returns it to its pool.
  void Written(Unwritten& u);

  KList outgoing_{10};
  std::mutex outgoingMutex_;
  KEvent sendEvent_{true};
  std::thread outgoingThread_;
  std::atomic<bool> outgoingDone_{false};
  bool stopped_ = false;
  // Under the queue's lock: the outgoing thread has taken a batch it has not yet written. A caller
  // takes nothing from the queue then, so batches reach the wire in the order they were taken.
  bool outgoingHolds_ = false;
  // Frames a write on a caller's thread left behind, the first perhaps in part, in order: the
  // outgoing thread writes them before anything else. Under the write lock; each is still counted
  // as queued, so nothing sent later goes out directly ahead of them.
  std::vector<Unwritten> unwritten_;
  std::atomic<uint32_t> callerBatches_{0}, leftToThread_{0};
  bool direct_ = false;  // under the write lock: SendOnSocket writes for a caller that cannot wait
  // When the last write ended (steady clock, nanoseconds), and the count of frames received then.
  std::atomic<int64_t> lastWrite_{0};
  std::atomic<uint32_t> receivedAtWrite_{0};
  void NoteWrite();
  void NotifyRoom();
  // Writers asleep in WaitForRoom, woken after each batch written.
  std::mutex roomLock_;
  std::condition_variable room_;
  std::atomic<int> roomWaiters_{0};
};
