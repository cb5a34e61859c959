// The chat boxes' two lists that outlive pages: the history of the lines the player typed (shared
// by every box, newest first) and the rows a box leaves behind when its page goes, with the size
// its list had, so that the next page's box shows them again. Both are cLockedList: a doubly
// linked list of fixed-size records under one mutex, its nodes taken from blocks of ten that stay
// until the list is closed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "gui/ggeometry.h"

class cLockedList {
 public:
  // Where the blocks of nodes come from; tests put one in that fails. Null restores malloc.
  using BlockAlloc = void* (*)(size_t size);
  static void SetBlockAlloc(BlockAlloc alloc);
  static constexpr int kNodesPerBlock = 10;

  explicit cLockedList(uint32_t recordSize);
  ~cLockedList();
  cLockedList(const cLockedList&) = delete;
  cLockedList& operator=(const cLockedList&) = delete;

  // Copies the record (recordSize bytes) in; false, the list unchanged, when no node could be had.
  bool PushHead(const void* record);
  bool PushTail(const void* record);
  // Copies the record out (when out is not null) and unlinks it; false when the list is empty.
  bool PopHead(void* out);
  bool PopTail(void* out);
  // The record at index (0 the head) copied out; false outside 0 .. count-1.
  bool Get(int index, void* out) const;
  int Count() const;
  uint32_t RecordSize() const { return recordSize_; }
  // Every node back to the free list; the blocks stay.
  void Clear();
  // Clear, and the blocks freed.
  void Close();

 private:
  struct Node {
    Node* prev;
    Node* next;
    // the record follows
  };
  struct Block {
    Block* next;
    // kNodesPerBlock nodes follow
  };
  Node* TakeFreeNode();  // under the lock
  uint8_t* Record(Node* n) const { return reinterpret_cast<uint8_t*>(n) + sizeof(Node); }
  void Unlink(Node* n);

  mutable std::mutex lock_;
  uint32_t recordSize_;
  size_t nodeSize_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
  Node* free_ = nullptr;
  Block* blocks_ = nullptr;
};

// ---- The history of typed lines ----
constexpr size_t kChatHistoryRecord = 256;  // zero-terminated: at most 255 characters
constexpr int kChatHistoryLimit = 50;       // an add that reaches it drops the oldest, so 49 stay

// Copies up to 255 characters to the head; the oldest goes when the count reaches the limit.
void ChatHistory_Add(const char* text);
// Entry `index` (0 the newest) into out (at least kChatHistoryRecord bytes); 0 outside the entries.
int ChatHistory_Get(int index, char* out);
int ChatHistory_Count();
void ChatHistory_Clear();

// ---- The rows a chat list leaves behind ----
constexpr int kChatSavedText = 120;
struct ChatSavedRow {
  int32_t kind;
  char sender[kChatSavedText];
  char text[kChatSavedText];
};
static_assert(sizeof(ChatSavedRow) == 244 && offsetof(ChatSavedRow, text) == 124);

// Made on first use, freed at exit.
cLockedList& ChatScrollback();
// The list's rectangle as last saved; height 0 until first saved.
GRect& ChatScrollbackRect();
// Empties the rows and forgets the rectangle (a new login, tests).
void ChatScrollback_Reset();
