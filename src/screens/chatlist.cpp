/*
 * Keeps fixed-size records in a mutex-guarded doubly linked list and builds the typed-line history
 * and the saved chat rows on it. A push takes a node from the free list, which is refilled a block
 * at a time, and copies the record in behind the node's links; a pop copies it out and returns the
 * node. The public operations that touch the links take the lock themselves, while TakeFreeNode
 * and Unlink expect it to be held, since the mutex is not recursive.
 */
#include "screens/chatlist.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
void* MallocBlock(size_t size) { return std::malloc(size); }
cLockedList::BlockAlloc gBlockAlloc = MallocBlock;
}  // namespace

void cLockedList::SetBlockAlloc(BlockAlloc alloc) { gBlockAlloc = alloc ? alloc : MallocBlock; }

// With 8-byte pointers a 244-byte record needs 16 + 244 = 260 bytes, rounded up to 264.
cLockedList::cLockedList(uint32_t recordSize)
    : recordSize_(recordSize),
      // Nodes stay pointer-aligned whatever the record's size.
      nodeSize_((sizeof(Node) + recordSize + alignof(Node) - 1) / alignof(Node) * alignof(Node)) {}

cLockedList::~cLockedList() { Close(); }

cLockedList::Node* cLockedList::TakeFreeNode() {
  if (!free_) {
    void* raw = gBlockAlloc(sizeof(Block) + nodeSize_ * kNodesPerBlock);
    if (!raw) return nullptr;
    auto* block = static_cast<Block*>(raw);
    // Blocks are chained so that Close can free them; single nodes are not freed on their own.
    block->next = blocks_;
    blocks_ = block;
    uint8_t* first = reinterpret_cast<uint8_t*>(block) + sizeof(Block);
    // Runs backwards so that the block's first node ends up at the head of the free list and is
    // handed out first.
    for (int i = kNodesPerBlock - 1; i >= 0; --i) {
      auto* n = reinterpret_cast<Node*>(first + nodeSize_ * static_cast<size_t>(i));
      n->prev = nullptr;
      n->next = free_;
      free_ = n;
    }
  }
  Node* n = free_;
  free_ = n->next;
  n->prev = n->next = nullptr;
  return n;
}

// The node must be in the list. Its next link is reused for the free list, so neighbours are
// joined first, and callers copy the record out before this because the node may be reused.
void cLockedList::Unlink(Node* n) {
  if (n->prev) n->prev->next = n->next;
  else head_ = n->next;
  if (n->next) n->next->prev = n->prev;
  else tail_ = n->prev;
  --count_;
  n->prev = nullptr;
  n->next = free_;
  free_ = n;
}

bool cLockedList::PushHead(const void* record) {
  std::lock_guard<std::mutex> g(lock_);
  Node* n = TakeFreeNode();
  if (!n) return false;
  std::memcpy(Record(n), record, recordSize_);
  n->next = head_;
  if (head_) head_->prev = n;
  else tail_ = n;
  head_ = n;
  ++count_;
  return true;
}

bool cLockedList::PushTail(const void* record) {
  std::lock_guard<std::mutex> g(lock_);
  Node* n = TakeFreeNode();
  if (!n) return false;
  std::memcpy(Record(n), record, recordSize_);
  n->prev = tail_;
  if (tail_) tail_->next = n;
  else head_ = n;
  tail_ = n;
  ++count_;
  return true;
}

bool cLockedList::PopHead(void* out) {
  std::lock_guard<std::mutex> g(lock_);
  if (!head_) return false;
  if (out) std::memcpy(out, Record(head_), recordSize_);
  Unlink(head_);
  return true;
}

bool cLockedList::PopTail(void* out) {
  std::lock_guard<std::mutex> g(lock_);
  if (!tail_) return false;
  if (out) std::memcpy(out, Record(tail_), recordSize_);
  Unlink(tail_);
  return true;
}

bool cLockedList::Get(int index, void* out) const {
  std::lock_guard<std::mutex> g(lock_);
  // The range check under the lock guarantees that the walk below does not run off the tail.
  if (index < 0 || index >= count_) return false;
  Node* n = head_;
  for (int i = 0; i < index; ++i) n = n->next;
  if (out) std::memcpy(out, Record(n), recordSize_);
  return true;
}

int cLockedList::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return count_;
}

void cLockedList::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  while (head_) Unlink(head_);
}

void cLockedList::Close() {
  std::lock_guard<std::mutex> g(lock_);
  // The free list points into the blocks too, so it is dropped with them; a later push allocates a
  // new block.
  head_ = tail_ = free_ = nullptr;
  count_ = 0;
  while (blocks_) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

// ---- History ----

namespace {
cLockedList gHistory(kChatHistoryRecord);
}  // namespace

void ChatHistory_Add(const char* text) {
  if (!text) return;
  char record[kChatHistoryRecord] = {};
  // At most 255 characters are copied into a zeroed record, so the last byte stays the terminator.
  std::memcpy(record, text, strnlen(text, kChatHistoryRecord - 1));
  if (!gHistory.PushHead(record)) return;
  // With 49 entries the push makes 50, which reaches the limit, and the oldest at the tail goes.
  if (gHistory.Count() >= kChatHistoryLimit) gHistory.PopTail(nullptr);
}

int ChatHistory_Get(int index, char* out) {
  if (!out) return 0;
  return gHistory.Get(index, out) ? 1 : 0;
}

int ChatHistory_Count() { return gHistory.Count(); }
void ChatHistory_Clear() { gHistory.Clear(); }

// ---- Saved rows ----

namespace {
std::unique_ptr<cLockedList> gScrollback;
GRect gScrollbackRect;
}  // namespace

cLockedList& ChatScrollback() {
  if (!gScrollback) gScrollback = std::make_unique<cLockedList>(static_cast<uint32_t>(sizeof(ChatSavedRow)));
  return *gScrollback;
}

GRect& ChatScrollbackRect() { return gScrollbackRect; }

void ChatScrollback_Reset() {
  // Rows that were never asked for need no clearing, so the list is not created here.
  if (gScrollback) gScrollback->Clear();
  gScrollbackRect = GRect();
}
