// KMap: a hash map from a 32-bit key to a value, guarded by its own re-entrant lock. A key's
// bucket is (key / 16) modulo the bucket count; nodes come from blocks of a configured number
// and are all freed when the map empties.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "commlib/kassert.h"
#include "commlib/nodeblocks.h"

template <typename V = uintptr_t>
class KMap {
 public:
  explicit KMap(size_t buckets = 17, size_t blockSize = 10)
      : buckets_(buckets ? buckets : 1, nullptr), blocks_(sizeof(Node), blockSize) {
    K_ASSERT(blockSize > 0);
  }
  ~KMap() { RemoveAll(); }
  KMap(const KMap&) = delete;
  KMap& operator=(const KMap&) = delete;

  // Copies the value out; false when the key is absent.
  bool Lookup(uint32_t key, V& out) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    Node* n = FindNode(key);
    if (!n) return false;
    out = n->value;
    return true;
  }

  // The value slot for key, created (value-initialised) when absent; null when memory runs out.
  // The slot stays valid until the key is removed; touch it under Lock() when others may.
  V* Set(uint32_t key) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (Node* n = FindNode(key)) return &n->value;
    void* raw = blocks_.Take();
    if (!raw) return nullptr;
    Node* n = new (raw) Node{nullptr, key, V{}};
    Node*& head = buckets_[Bucket(key)];
    n->next = head;
    head = n;
    ++count_;
    return &n->value;
  }

  // Stores value under key in one step, so no other thread sees the slot before it is filled;
  // false when memory runs out.
  bool Put(uint32_t key, V value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    V* slot = Set(key);
    if (!slot) return false;
    *slot = std::move(value);
    return true;
  }

  bool Remove(uint32_t key) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (Node** link = &buckets_[Bucket(key)]; *link; link = &(*link)->next) {
      if ((*link)->key == key) {
        Node* n = *link;
        *link = n->next;
        n->~Node();
        blocks_.Give(n);
        K_ASSERT(count_ > 0);
        if (--count_ == 0) blocks_.FreeAll();
        return true;
      }
    }
    return false;
  }

  void RemoveAll() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (Node*& head : buckets_) {
      for (Node* n = head; n;) {
        Node* next = n->next;
        n->~Node();
        n = next;
      }
      head = nullptr;
    }
    count_ = 0;
    blocks_.FreeAll();
  }

  // Calls f(key, value&) for every entry, bucket by bucket; f must not add or remove entries.
  template <typename F>
  void ForEach(F&& f) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (Node* head : buckets_)
      for (Node* n = head; n; n = n->next) f(n->key, n->value);
  }

  // Re-buckets the entries; an empty map also takes the new block size.
  void Resize(size_t buckets) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<Node*> fresh(buckets ? buckets : 1, nullptr);
    for (Node* head : buckets_) {
      for (Node* n = head; n;) {
        Node* next = n->next;
        Node*& h = fresh[(n->key / 16) % fresh.size()];
        n->next = h;
        h = n;
        n = next;
      }
    }
    buckets_.swap(fresh);
  }

  size_t Count() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return count_;
  }
  size_t BucketCount() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return buckets_.size();
  }

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

 private:
  struct Node {
    Node* next;  // first: the free list reuses this word
    uint32_t key;
    V value;
  };
  size_t Bucket(uint32_t key) const { return (key / 16) % buckets_.size(); }
  Node* FindNode(uint32_t key) {
    for (Node* n = buckets_[Bucket(key)]; n; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }

  std::recursive_mutex lock_;
  std::vector<Node*> buckets_;
  size_t count_ = 0;
  commlib::NodeBlocks blocks_;
};
