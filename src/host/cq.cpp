/*
 * Implements a doubly linked queue that stores either its own copies of items or, with an item
 * size of 0, the caller's bare pointers. Public calls take a Guard, then find, link or unlink
 * nodes through helpers that expect the lock to be held already. Removed nodes go to a spare list
 * that Add draws from. The item count, flagged count and changed mark move together with the
 * links, so links should be altered only through the helpers that maintain them. Configure decides
 * whether there is a lock at all.
 */
#include "host/cq.h"

#include <cstdlib>
#include <cstring>

cQLock::cQLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The adaptive type spins briefly before it sleeps, but it is not recursive; owner_ and depth_
  // add that.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

cQLock::~cQLock() { pthread_mutex_destroy(&mutex_); }

void cQLock::lock() {
  const pthread_t self = pthread_self();
  // A relaxed read is enough: only this thread ever stores its own id here, and it clears it
  // before letting go, so a match means it holds the mutex.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  pthread_mutex_lock(&mutex_);
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void cQLock::unlock() {
  if (--depth_ > 0) return;
  // The owner is cleared while the mutex is still held; done afterwards, it could wipe out the id
  // of the next holder.
  owner_.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&mutex_);
}

// Holds the queue's lock for a scope and does nothing for a queue configured without one. Guards
// may nest on one thread, so a visitor can call back into the queue it is walking.
class cQ::Guard {
 public:
  explicit Guard(cQ& q) : lock_(q.lock_.get()) {
    if (lock_) lock_->lock();
  }
  ~Guard() {
    if (lock_) lock_->unlock();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  cQLock* lock_;
};

cQ::cQ(const cQConfig* config) {
  if (config) Configure(config);
}

cQ::~cQ() {
  {
    Guard g(*this);
    DestroyAll();
    changed_ = 1;
  }
  // The lock goes only after the Guard's scope has ended, since the Guard still unlocks through
  // it.
  lock_.reset();
}

// These base answers tie all items, match no key and end a walk after its first item, so a plain
// cQ depends on the comparer, matcher or visitor passed in.
int cQ::CompareItems(const void*, const void*, void*) { return 0; }
int cQ::MatchKey(const void*, void*) { return 0; }
int cQ::ItemHook(void*, int, int, void*) { return 0; }
uint32_t cQ::ItemSize(const void*) { return config_.itemSize; }
void cQ::OnChange(void*, void*) {}

void* cQ::CopyItem(const void* item, const char*) {
  if (config_.itemSize == 0) return const_cast<void*>(item);
  uint32_t size = ItemSize(item);
  // malloc(0) may return null, which would look like a failed copy, so an empty item gets one
  // byte.
  void* copy = std::malloc(size ? size : 1);
  if (!copy) return nullptr;
  AssignItem(copy, item, size);
  return copy;
}

void cQ::DestroyItem(void* item) {
  if (config_.itemSize == 0 || !item) return;
  std::free(item);
}

uint32_t cQ::AssignItem(void* dest, const void* src, uint32_t length) {
  if (length) std::memcpy(dest, src, length);
  return length;
}

// Replaces or drops the lock without holding it, so no other thread may be using the queue at the
// time.
void cQ::Configure(const cQConfig* config) {
  if (!config) return;
  config_ = *config;
  if (config_.locked) {
    if (!lock_) lock_ = std::make_unique<cQLock>();
  } else {
    lock_.reset();
  }
}

// Frees items, nodes and spares alike; the caller holds the lock and sets changed_.
void cQ::DestroyAll() {
  for (cQNode* n = head_; n;) {
    cQNode* next = n->next;
    DestroyItem(n->item);
    std::free(n);
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  flagged_ = 0;
  while (cQNode* n = spare_) {
    spare_ = n->next;
    std::free(n);
  }
  spareCount_.store(0, std::memory_order_relaxed);
}

void cQ::Clear() {
  Guard g(*this);
  DestroyAll();
  changed_ = 1;
}

int cQ::Lock() {
  if (!lock_) return 0;
  lock_->lock();
  return 1;
}

int cQ::Unlock() {
  if (!lock_) return 0;
  lock_->unlock();
  return 1;
}

int cQ::Count() {
  Guard g(*this);
  return count_;
}

int cQ::FlaggedCount() {
  Guard g(*this);
  return flagged_;
}

// Reading and clearing under one lock means a change made by another thread in between is not
// lost.
int cQ::TakeChanged() {
  Guard g(*this);
  int was = changed_;
  changed_ = 0;
  return was;
}

int cQ::SetChanged() {
  Guard g(*this);
  changed_ = 1;
  return 1;
}

cQNode* cQ::NewNode() {
  if (cQNode* node = spare_) {
    spare_ = node->next;
    // A plain load and store will do because the count is written only under the lock; Add's read
    // outside it is just a hint.
    spareCount_.store(spareCount_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    *node = cQNode{};
    return node;
  }
  return static_cast<cQNode*>(std::calloc(1, sizeof(cQNode)));
}

// A queue whose producers and consumer are different threads would otherwise free every node on
// a thread other than the one that allocated it, which costs the allocator far more than its
// ordinary work; kept nodes go round within the list instead.
void cQ::KeepNode(cQNode* node) {
  if (spareCount_.load(std::memory_order_relaxed) >= kSpareNodes) {
    std::free(node);
    return;
  }
  node->next = spare_;
  spare_ = node;
  spareCount_.store(spareCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

int cQ::Add(const void* item, const char* tag) {
  // The copy is made before the lock so that other threads wait only for the relinking.
  void* copy = CopyItem(item, tag);
  // In a list of pointers null is a valid item, so only a failed copy counts as an error.
  if (!copy && config_.itemSize != 0) return 0;
  // Without spares the node is allocated before the lock too.
  cQNode* fresh =
      spareCount_.load(std::memory_order_relaxed) == 0 ? static_cast<cQNode*>(std::calloc(1, sizeof(cQNode))) : nullptr;
  Guard g(*this);
  // If the spares seen before locking are gone by now, NewNode allocates under the lock instead.
  cQNode* node = fresh ? fresh : NewNode();
  if (!node) {
    DestroyItem(copy);
    return 0;
  }
  node->item = copy;
  // A full queue drops its oldest item: with maxCount 3 and A, B, C stored, adding D leaves B, C,
  // D.
  if (config_.maxCount != 0 && count_ >= config_.maxCount && head_) {
    cQNode* old = head_;
    Unlink(old);
    DestroyItem(old->item);
    KeepNode(old);
  }
  node->prev = tail_;
  node->next = nullptr;
  if (tail_) tail_->next = node;
  else head_ = node;
  tail_ = node;
  ++count_;
  changed_ = 1;
  return 1;
}

void cQ::CopyOut(void* item, void* buffer) {
  // A list of pointers copies nothing out, so the buffer stays untouched. Otherwise it must have
  // room for ItemSize bytes, as no length is checked.
  if (!buffer || config_.itemSize == 0) return;
  AssignItem(buffer, item, ItemSize(item));
}

cQNode* cQ::FindNode(const void* key, cQMatcher* matcher) {
  for (cQNode* n = head_; n; n = n->next) {
    int hit = matcher ? matcher->Match(key, n->item) : MatchKey(key, n->item);
    // Only exactly 1 is a hit; other nonzero results are passed over.
    if (hit == 1) return n;
  }
  return nullptr;
}

int cQ::Find(const void* key, void* buffer, cQMatcher* matcher) {
  if (!key) return 0;
  Guard g(*this);
  cQNode* n = FindNode(key, matcher);
  if (!n) return 0;
  CopyOut(n->item, buffer);
  return 1;
}

int cQ::FindAndFlag(const void* key, int how, cQMatcher* matcher) {
  if (config_.flagMode == -1) return 0;
  Guard g(*this);
  cQNode* n = FindNode(key, matcher);
  if (!n) return 0;
  SetNodeFlag(n, how);
  return 1;
}

int cQ::GetFirstFlagged(void* buffer) {
  Guard g(*this);
  if (!head_ || config_.flagMode != 1) return 0;
  for (cQNode* n = head_; n; n = n->next) {
    if (n->flag) {
      CopyOut(n->item, buffer);
      return 1;
    }
  }
  return 0;
}

int cQ::Update(const void* key, const void* item, cQMatcher* updater) {
  Guard g(*this);
  cQNode* n = FindNode(key, nullptr);
  if (!n) return 0;
  if (updater) {
    // Here the matcher serves as a writer: it gets the new item and the stored one and changes the
    // latter in place, and its result is ignored.
    updater->Match(item, n->item);
  } else if (config_.itemSize == 0) {
    // A list of pointers holds no copy to overwrite: the stored pointer itself is replaced.
    DestroyItem(n->item);
    n->item = const_cast<void*>(item);
  } else if (ItemSize(n->item) < ItemSize(item)) {
    void* copy = CopyItem(item, "listnode");
    if (!copy) return 0;  // the old copy stays rather than leaving a hole
    DestroyItem(n->item);
    n->item = copy;
  } else {
    AssignItem(n->item, item, ItemSize(item));
  }
  changed_ = 1;
  return 1;
}

// Takes the node out of the list but leaves its item and memory to the caller, who must still
// destroy the one and keep or free the other.
void cQ::Unlink(cQNode* node) {
  if (node->prev) node->prev->next = node->next;
  else head_ = node->next;
  if (node->next) node->next->prev = node->prev;
  else tail_ = node->prev;
  node->prev = node->next = nullptr;
  if (node->flag) --flagged_;
  --count_;
  changed_ = 1;
}

void cQ::FreeNodes(cQNode* first) {
  while (cQNode* n = first) {
    first = n->next;
    std::free(n);
  }
}

int cQ::Remove(const void* key, cQMatcher* matcher) {
  void* item;
  {
    Guard g(*this);
    cQNode* n = FindNode(key, matcher);
    if (!n) return 0;
    Unlink(n);
    item = n->item;
    KeepNode(n);
  }
  // Destroyed after the lock is released, so other threads do not wait for it.
  DestroyItem(item);
  return 1;
}

int cQ::Take(const void* key, void* buffer) {
  void* item;
  {
    Guard g(*this);
    if (!head_) return 0;
    // Without a key the head is taken, which together with Add at the tail gives first in, first
    // out.
    cQNode* n = key ? FindNode(key, nullptr) : head_;
    if (!n) return 0;
    CopyOut(n->item, buffer);
    Unlink(n);
    item = n->item;
    KeepNode(n);
  }
  DestroyItem(item);
  return 1;
}

void cQ::SetNodeFlag(cQNode* node, int how) {
  if (config_.flagMode == -1 || !node) return;
  bool clear = how == kQFlagClear || (how == kQFlagToggle && node->flag);
  bool set = (how == kQFlagSet || how == kQFlagToggle) && !node->flag;
  if (clear) {
    if (node->flag) {
      node->flag = 0;
      --flagged_;
      changed_ = 1;
    }
  } else if (set) {
    // A flagMode above 0 is a limit, and reaching it clears every flag before the new one is set.
    // With flagMode 2 and A, B flagged, flagging C leaves only C; with 1 the flag simply moves. A
    // flagMode of 0 sets no limit.
    if (config_.flagMode != 0 && flagged_ >= config_.flagMode) {
      for (cQNode* n = head_; n; n = n->next) n->flag = 0;
      flagged_ = 0;
    }
    node->flag = 1;
    ++flagged_;
    changed_ = 1;
  }
}

// Insertion sort over separate sortNext links, leaving the queue's own order alone. A node goes in
// front of the first one it compares to as 1 (ascending) or -1 (descending); ties are passed, so
// equal items keep queue order both ways. If 1 means "smaller", 3, 1, 2 grows as 3, then 1 3, then
// 1 2 3. The list must not be empty, since head_ is read unchecked.
cQNode* cQ::SortedChain(int mode, void* compareValue, cQComparer* comparer) {
  const int before = mode == kQWalkAscending ? 1 : -1;
  cQNode* first = head_;
  first->sortNext = nullptr;
  for (cQNode* n = head_->next; n; n = n->next) {
    n->sortNext = nullptr;
    cQNode** link = &first;
    while (*link) {
      int r = comparer ? comparer->Compare(n->item, (*link)->item, compareValue)
                       : CompareItems(n->item, (*link)->item, compareValue);
      if (r == before) break;
      link = &(*link)->sortNext;
    }
    n->sortNext = *link;
    *link = n;
  }
  return first;
}

cQNode* cQ::WalkStart(int mode, void* compareValue, cQComparer* comparer) {
  if (mode == kQWalkForward) return head_;
  if (mode == kQWalkBackward) return tail_;
  return SortedChain(mode, compareValue, comparer);
}

namespace {

// Steps through the nodes in a walk mode's order.
struct Walk {
  int mode;
  cQNode* at;
  cQNode* Next() {
    cQNode* n = at;
    // Steps on before the node is handed out, so a visitor may remove the very item it is given.
    if (n) at = mode == kQWalkForward ? n->next : mode == kQWalkBackward ? n->prev : n->sortNext;
    return n;
  }
};

}  // namespace

int cQ::Iterate(int mode, void* value, cQVisitor* visitor, void* compareValue, cQComparer* comparer) {
  Guard g(*this);
  if (count_ == 0 || mode < 0 || mode > 3) return 0;
  Walk w{mode, WalkStart(mode, compareValue, comparer)};
  // Fixed before the first visit, so a visitor that keeps adding items cannot make the walk
  // endless.
  const int total = count_;
  for (int i = 0; i < total; ++i) {
    cQNode* n = w.Next();
    if (!n) break;
    int go = visitor ? visitor->Visit(n->item, i, n->flag, value) : ItemHook(n->item, i, n->flag, value);
    if (!go) break;
  }
  return 1;
}

int cQ::GetNth(void* compareValue, int n, int mode, void* buffer, cQComparer* comparer, const void* filterValue,
               cQMatcher* filter) {
  Guard g(*this);
  if (n < 0 || count_ == 0 || mode < 0 || mode > 3) return 0;
  Walk w{mode, WalkStart(mode, compareValue, comparer)};
  const int total = count_;
  for (int i = 0; i < total; ++i) {
    cQNode* node = w.Next();
    if (!node) break;
    if (i != n) continue;
    // The filter judges only the item at position n; it does not count matching items, so a
    // mismatch returns 0 without looking further.
    if (filter && !filter->Match(filterValue, node->item)) return 0;
    CopyOut(node->item, buffer);
    return 1;
  }
  return 0;
}
