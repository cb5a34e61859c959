/*
 * Links fixed-size items into a doubly linked list whose nodes come from a block allocator. The
 * add, remove, find and count calls take the re-entrant lock, so RemoveHead can call Remove while
 * holding it; NewNode and FreeNode take none and rely on their caller. An addition raises count_
 * after linking the node, and Remove unlinks before FreeNode lowers it.
 */
#include "commlib/klist.h"

#include "commlib/kassert.h"

KList::KList(size_t blockSize, size_t elementSize)
    : elementSize_(elementSize), blocks_(kDataOffset + elementSize, blockSize) {
  K_ASSERT(blockSize > 0 && elementSize > 0);
}

KList::~KList() { RemoveAll(); }

KList::Node* KList::NewNode(const void* element) {
  void* raw = blocks_.Take();
  if (!raw) return nullptr;
  auto* node = static_cast<Node*>(raw);
  node->next = node->prev = nullptr;
  std::memcpy(node->Data(), element, elementSize_);
  return node;
}

// The node must already be unlinked. Giving it back overwrites its first word, next, so a walk has
// to read next before removing a node.
void KList::FreeNode(Node* node) {
  blocks_.Give(node);
  K_ASSERT(count_ > 0);
  if (--count_ == 0) {
    head_ = tail_ = nullptr;
    blocks_.FreeAll();
  }
}

KList::Node* KList::AddHead(const void* element) {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  Node* node = NewNode(element);
  if (!node) return nullptr;
  node->next = head_;
  if (head_) head_->prev = node; else tail_ = node;
  head_ = node;
  ++count_;
  return node;
}

KList::Node* KList::AddTail(const void* element) {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  Node* node = NewNode(element);
  if (!node) return nullptr;
  node->prev = tail_;
  if (tail_) tail_->next = node; else head_ = node;
  tail_ = node;
  ++count_;
  return node;
}

bool KList::RemoveHead(void* out) {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  if (!head_) return false;
  Node* node = head_;
  // Copy before Remove, which may free the block holding the node.
  if (out) std::memcpy(out, node->Data(), elementSize_);
  Remove(node);
  return true;
}

void KList::Remove(Node* node) {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  if (node->prev) node->prev->next = node->next; else head_ = node->next;
  if (node->next) node->next->prev = node->prev; else tail_ = node->prev;
  FreeNode(node);
}

KList::Node* KList::Find(const void* element) {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  for (Node* n = head_; n; n = n->next)
    if (std::memcmp(n->Data(), element, elementSize_) == 0) return n;
  return nullptr;
}

void KList::RemoveAll() {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  // No walk is needed: items are plain bytes without destructors, and whatever they point to is
  // left alone.
  head_ = tail_ = nullptr;
  count_ = 0;
  blocks_.FreeAll();
}

size_t KList::Count() {
  std::lock_guard<std::recursive_timed_mutex> g(lock_);
  return count_;
}
