// KList: a doubly linked list guarded by its own re-entrant lock. Each item is a fixed number of
// bytes (by default one pointer); nodes come from blocks of a configured number and every block
// is freed when the list empties. The database layer's queues use it as well as the messaging
// library, so the header stands on its own.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "commlib/nodeblocks.h"

class KList {
 public:
  struct Node {
    Node* next;
    Node* prev;
    void* Data() { return reinterpret_cast<unsigned char*>(this) + kDataOffset; }
    const void* Data() const { return reinterpret_cast<const unsigned char*>(this) + kDataOffset; }
    // The stored pointer of a pointer list.
    void* Ptr() const {
      void* p;
      std::memcpy(&p, Data(), sizeof p);
      return p;
    }
  };

  // blockSize nodes per allocation (must be > 0); elementSize bytes per item (must be > 0).
  explicit KList(size_t blockSize = 10, size_t elementSize = sizeof(void*));
  ~KList();
  KList(const KList&) = delete;
  KList& operator=(const KList&) = delete;

  // Copy elementSize bytes from element into a new node. Null when memory runs out.
  Node* AddHead(const void* element);
  Node* AddTail(const void* element);
  // Copies the head's bytes into out (when not null) and removes it; false when empty.
  bool RemoveHead(void* out);
  // Removes a node of this list.
  void Remove(Node* node);
  // The first node whose bytes equal element's, or null.
  Node* Find(const void* element);
  void RemoveAll();

  // Pointer-list forms (elementSize must be sizeof(void*)).
  Node* AddHeadPtr(void* p) { return AddHead(&p); }
  Node* AddTailPtr(void* p) { return AddTail(&p); }
  // Null when empty.
  void* RemoveHeadPtr() {
    void* p = nullptr;
    return RemoveHead(&p) ? p : nullptr;
  }
  Node* FindPtr(void* p) { return Find(&p); }

  size_t Count();
  size_t ElementSize() const { return elementSize_; }

  // The list's lock, for walks over Head()/next and for compound operations; re-entrant.
  void Lock() { lock_.lock(); }
  bool TryLockFor(std::chrono::milliseconds timeout) { return lock_.try_lock_for(timeout); }
  void Unlock() { lock_.unlock(); }
  Node* Head() { return head_; }  // caller holds the lock

 private:
  static constexpr size_t kDataOffset = alignof(std::max_align_t) > 2 * sizeof(void*)
                                            ? alignof(std::max_align_t)
                                            : 2 * sizeof(void*);
  Node* NewNode(const void* element);
  void FreeNode(Node* node);

  std::recursive_timed_mutex lock_;
  size_t elementSize_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  size_t count_ = 0;
  commlib::NodeBlocks blocks_;
};
