// MessagePool: one size class of message nodes. A node is the 20-byte message header, the
// pool's payload size and a 32-bit END_SIGNATURE; free nodes hold 0xDB in every byte, so an
// overrun or a write after release shows up the next time the node is taken or returned.
// MessagePools: the three classes and the shared sequence counter behind TcpMgr's AllocMsg.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "commlib/klist.h"
#include "commlib/kmessage.h"

class MessagePool {
 public:
  MessagePool() = default;
  ~MessagePool();
  MessagePool(const MessagePool&) = delete;
  MessagePool& operator=(const MessagePool&) = delete;

  // Makes count nodes of payloadSize bytes; false when memory runs out.
  bool Init(uint32_t payloadSize, uint32_t count, std::atomic<uint32_t>* sequence);
  // A zeroed message of size payload bytes with Seq given: a pooled node (allocType 0) when it
  // fits, else a block of its own (ALLOCATED). Null above 65535 bytes or when memory runs out.
  KMessage* Get(uint32_t size);
  // Returns a node to the free list or frees an ALLOCATED block.
  void Release(KMessage* msg);
  // Returns n nodes of this pool with one lock of the free list.
  void ReleaseNodes(KMessage* const* msgs, size_t n);

  uint32_t NodeSize() const { return nodeSize_; }
  // total nodes, free nodes, nodes in use, items on the free list
  void Stats(uint32_t out[4]);

 private:
  size_t NodeBytes() const { return nodeSize_ + sizeof(KMessage) + 4; }
  bool Grow(uint32_t count);
  // A released node's checks and free fill.
  void Scrub(KMessage* msg);
  KMessage* Prepare(KMessage* node, uint32_t size);

  uint32_t nodeSize_ = 0;
  KList free_{10};
  std::atomic<uint32_t> total_{0};
  std::atomic<uint32_t> freeCount_{0};
  std::atomic<uint32_t> inUse_{0};
  std::atomic<uint32_t>* sequence_ = nullptr;
};

class MessagePools {
 public:
  struct Sizes {
    uint32_t smallSize = 64, smallCount = 100;
    uint32_t mediumSize = 512, mediumCount = 10;
    uint32_t largeSize = 2048, largeCount = 10;
  };
  MessagePools() = default;
  MessagePools(const MessagePools&) = delete;
  MessagePools& operator=(const MessagePools&) = delete;

  // False when a size is 0 or memory runs out.
  bool Init(const Sizes& sizes, uint32_t firstSequence);

  // A zeroed message with len = size and the next sequence number; null above 65535 bytes.
  KMessage* AllocMsg(uint32_t size);
  // Takes the message (the pointer becomes null) and returns it where it came from.
  void ReleaseMsg(KMessage*& msg);
  // Releases n messages (each pointer becomes null), each pool's with one lock: a writer that
  // sends a batch returns it at once instead of meeting the allocating thread at every message.
  void ReleaseMsgs(KMessage** msgs, size_t n);
  // Same payload size, toFrom, appID, Seq, flags and payload.
  KMessage* CopyMsg(const KMessage* msg);
  // Class 1 small, 2 medium, anything else large.
  void GetPoolStats(int poolClass, uint32_t out[4]);
  uint32_t NextSequence() const { return sequence_.load(); }

 private:
  MessagePool small_, medium_, large_;
  std::atomic<uint32_t> sequence_{0};
};
