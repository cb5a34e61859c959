// The general-purpose list of the game: a doubly linked list configured at run time by an item
// size, a maximum count, a flag mode and whether it locks itself. Screens poll its changed mark;
// derived lists override the item operations to hold objects of their own. It lives in the
// bottom layer because the network-play library keeps its queues and user lists in it too.
#pragma once
#include <cstdint>
#include <pthread.h>

#include <atomic>
#include <memory>

struct cQConfig {
  uint32_t itemSize;  // 0: the list keeps the callers' pointers and copies nothing
  int32_t maxCount;   // 0: unlimited; a full list drops its oldest item on add
  int32_t flagMode;   // -1 off, 0 any number flagged, n > 0 at most n flagged at once
  int32_t locked;     // non-zero: every operation runs under the list's own re-entrant lock
};

// Walks call Visit for each item; returning 0 stops the walk.
class cQVisitor {
 public:
  virtual int Visit(void* item, int index, int flag, void* value) = 0;
  virtual ~cQVisitor() = default;
};

// Searches: 1 when the item matches the key. Also the filter of GetNth (key = the caller's filter
// value, non-zero accepts) and the updater of Update (key = the new item, item = the stored one).
class cQMatcher {
 public:
  virtual int Match(const void* key, void* item) = 0;
  virtual ~cQMatcher() = default;
};

// Sorted walks: 1 when a sorts before b, -1 after, 0 equal.
class cQComparer {
 public:
  virtual int Compare(const void* a, const void* b, void* value) = 0;
  virtual ~cQComparer() = default;
};

struct cQNode {
  cQNode* prev;      // towards the head
  cQNode* next;      // towards the tail
  cQNode* sortNext;  // chain of the most recent sorted walk
  int32_t flag;
  void* item;
};

enum : int { kQWalkForward = 0, kQWalkBackward = 1, kQWalkAscending = 2, kQWalkDescending = 3 };
enum : int { kQFlagToggle = 0, kQFlagSet = 1, kQFlagClear = 2 };

// The lists' own re-entrant lock. Its holds are a few pointer moves, far shorter than putting a
// thread to sleep and waking it, so a waiter spins a little before it sleeps; several threads
// handing items through one list then rarely enter the kernel.
class cQLock {
 public:
  cQLock();
  ~cQLock();
  cQLock(const cQLock&) = delete;
  cQLock& operator=(const cQLock&) = delete;
  void lock();
  void unlock();

 private:
  pthread_mutex_t mutex_;
  std::atomic<pthread_t> owner_{0};  // the holder; only the holder writes its own id
  int32_t depth_ = 0;                // the holder's holds
};

class cQ {
 public:
  explicit cQ(const cQConfig* config = nullptr);
  virtual ~cQ();
  cQ(const cQ&) = delete;
  cQ& operator=(const cQ&) = delete;

  // Item operations that derived lists override.
  virtual int CompareItems(const void* a, const void* b, void* value);
  virtual int MatchKey(const void* key, void* item);
  virtual int ItemHook(void* item, int index, int flag, void* value);  // the visit of a walk without visitor
  virtual uint32_t ItemSize(const void* item);
  virtual void OnChange(void* a, void* b);
  virtual void* CopyItem(const void* item, const char* tag);
  virtual void DestroyItem(void* item);
  virtual uint32_t AssignItem(void* dest, const void* src, uint32_t length);

  void Configure(const cQConfig* config);
  const cQConfig& Config() const { return config_; }
  void Clear();
  int Lock();
  int Unlock();
  int Count();
  int FlaggedCount();
  int TakeChanged();
  int SetChanged();

  int Add(const void* item, const char* tag);
  int Find(const void* key, void* buffer, cQMatcher* matcher = nullptr);
  int FindAndFlag(const void* key, int how, cQMatcher* matcher = nullptr);
  int GetFirstFlagged(void* buffer);
  int Update(const void* key, const void* item, cQMatcher* updater = nullptr);
  int Remove(const void* key, cQMatcher* matcher = nullptr);
  int Take(const void* key, void* buffer);
  int Iterate(int mode, void* value, cQVisitor* visitor = nullptr, void* compareValue = nullptr,
              cQComparer* comparer = nullptr);
  int GetNth(void* compareValue, int n, int mode, void* buffer, cQComparer* comparer = nullptr,
             const void* filterValue = nullptr, cQMatcher* filter = nullptr);

  // Node operations for a caller that holds the lock (Lock/Unlock); they take no lock themselves.
  void Unlink(cQNode* node);
  cQNode* FindNode(const void* key, cQMatcher* matcher = nullptr);
  void SetNodeFlag(cQNode* node, int how);
  // Frees a chain of nodes linked through next (their items are the caller's).
  static void FreeNodes(cQNode* first);
  cQNode* Head() const { return head_; }
  cQNode* Tail() const { return tail_; }

 private:
  class Guard;
  void CopyOut(void* item, void* buffer);
  void DestroyAll();
  // Nodes come from the list's spares before the heap; taken nodes become spares, up to a bound.
  cQNode* NewNode();
  void KeepNode(cQNode* node);
  static constexpr int32_t kSpareNodes = 256;
  cQNode* SortedChain(int mode, void* compareValue, cQComparer* comparer);
  cQNode* WalkStart(int mode, void* compareValue, cQComparer* comparer);

  cQConfig config_{};
  cQNode* head_ = nullptr;
  cQNode* tail_ = nullptr;
  int32_t count_ = 0;
  int32_t flagged_ = 0;
  cQNode* spare_ = nullptr;  // chained through next
  // Written under the lock; read without it only as a hint whether Add should allocate first.
  std::atomic<int32_t> spareCount_{0};
  std::unique_ptr<cQLock> lock_;
  int32_t changed_ = 1;
};
