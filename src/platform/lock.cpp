/*
 * Provides the platform's locking and two users of shared state: a linked list guarded by a
 * critical section, and a saved copy of the drawing state. The list links items through a field
 * inside the caller's own memory, so it allocates and frees no items. Its public calls mostly take
 * the lock through Guard and leave the searching and unlinking to helpers that expect the lock to
 * be held. Insertions and removals set a changed bit, which is how LIST_foreach notices that the
 * list moved under it. The global lock is reached through a hook in gPlatform, which SYS_initlock
 * installs and SYS_removelock takes out.
 */
#include "platform/lock.h"

#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"

#include <cstring>

// ---------------------------------------------------------------- global lock

namespace {
CRITSECT* gGlobalLock = nullptr;

// Each call with a non-zero argument needs a later one with 0 from the same thread.
void GlobalLockHook(int take) {
  if (take) CRITSECT_enter(gGlobalLock);
  else CRITSECT_leave(gGlobalLock);
}
}  // namespace

// Does nothing until SYS_initlock has installed the hook, so code may call it before the lock
// exists.
void SYS_lockhook(int take) {
  if (gPlatform.lockHook) gPlatform.lockHook(take);
}

void SYS_initlock() {
  if (gGlobalLock) return;
  gGlobalLock = CRITSECT_create();
  if (!gGlobalLock) return;
  // Installed only once the lock exists, because the hook enters it without a check.
  gPlatform.lockHook = GlobalLockHook;
  SYS_atexit(SYS_removelock);
}

void SYS_removelock() {
  // The hook goes first, so that later calls through it don't reach a destroyed lock.
  gPlatform.lockHook = nullptr;
  CRITSECT_destroy(gGlobalLock);
  gGlobalLock = nullptr;
}

// ---------------------------------------------------------------- locked list

namespace {
// Holds the list's lock for a scope, so every early return in the functions below releases it.
struct Guard {
  tLockedList* list;
  explicit Guard(tLockedList* l) : list(l) { CRITSECT_enter(list->lock); }
  ~Guard() { CRITSECT_leave(list->lock); }
};

tListItem* Item(void* p) { return static_cast<tListItem*>(p); }

// Without a key routine the key is the low 32 bits of the item's address.
uint32_t KeyOf(const tLockedList* list, const tListItem* item) {
  return list->key ? list->key(item, list->user) : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item));
}

// Unlinks `item` whose predecessor is `prev` (null for the head). Under the lock.
void Unlink(tLockedList* list, tListItem* prev, tListItem* item) {
  if (prev) prev->next = item->next;
  else list->head = item->next;
  // Removing the last item moves the tail back to its predecessor, or to null when the list
  // becomes empty.
  if (list->tail == item) list->tail = prev;
  item->next = nullptr;
  --list->count;
  list->state |= kListChanged;
}

// Finds the item at position n and its predecessor. Under the lock.
tListItem* At(tLockedList* list, int n, tListItem** prevOut) {
  tListItem* prev = nullptr;
  tListItem* item = list->head;
  for (int i = 0; item && i < n; ++i) prev = item, item = item->next;
  // The loop doesn't run for a negative position and would leave the head as the answer. A
  // position past the end has already run to null.
  if (n < 0) item = nullptr;
  *prevOut = prev;
  return item;
}

// A null test accepts the first item. The predecessor is written only when an item is found.
tListItem* Find(tLockedList* list, ListTest test, intptr_t user, tListItem** prevOut) {
  tListItem* prev = nullptr;
  for (tListItem* item = list->head; item; prev = item, item = item->next)
    if (!test || test(item, user)) {
      *prevOut = prev;
      return item;
    }
  return nullptr;
}

// Depends on keys in ascending order, as LIST_addsorted keeps them, and stops at the first larger
// one: in 3, 7, 9 a search for 5 ends at 7 with null.
tListItem* FindKey(tLockedList* list, uint32_t key, tListItem** prevOut) {
  tListItem* prev = nullptr;
  for (tListItem* item = list->head; item; prev = item, item = item->next) {
    uint32_t k = KeyOf(list, item);
    if (k < key) continue;
    if (k != key) return nullptr;
    *prevOut = prev;
    return item;
  }
  return nullptr;
}
}  // namespace

void LIST_init(tLockedList* list, ListKeyRoutine key, intptr_t user) {
  *list = tLockedList{};
  list->key = key;
  list->user = user;
  list->lock = CRITSECT_create();
  list->state = kListOwnsLock;
}

// The lock stays the property of the other list, which must therefore be destroyed after this one
// is last used. Without kListOwnsLock, LIST_destroy leaves it alone.
void LIST_initshared(tLockedList* list, ListKeyRoutine key, intptr_t user, tLockedList* other) {
  *list = tLockedList{};
  list->key = key;
  list->user = user;
  list->lock = other->lock;
}

// Items still in the list are not touched; they remain the caller's.
void LIST_destroy(tLockedList* list) {
  if (list->state & kListOwnsLock) CRITSECT_destroy(list->lock);
  list->lock = nullptr;
  list->state &= ~kListOwnsLock;
}

// The item must begin with its tListItem and can be in only one list at a time through that link.
void LIST_pushhead(tLockedList* list, void* p) {
  if (!p) return;
  Guard g(list);
  Item(p)->next = list->head;
  list->head = Item(p);
  if (!list->tail) list->tail = Item(p);
  ++list->count;
  list->state |= kListChanged;
}

void LIST_pushtail(tLockedList* list, void* p) {
  if (!p) return;
  Guard g(list);
  Item(p)->next = nullptr;
  if (list->tail) list->tail->next = Item(p);
  else list->head = Item(p);
  list->tail = Item(p);
  ++list->count;
  list->state |= kListChanged;
}

void* LIST_pophead(tLockedList* list) {
  Guard g(list);
  list->state |= kListChanged;
  tListItem* item = list->head;
  if (item) Unlink(list, nullptr, item);
  return item;
}

void* LIST_poptail(tLockedList* list) {
  Guard g(list);
  list->state |= kListChanged;
  tListItem* item = list->tail;
  if (!item) return nullptr;
  tListItem* prev = nullptr;
  // The links run forward only, so the new tail has to be found by walking from the head.
  for (tListItem* i = list->head; i != item; i = i->next) prev = i;
  Unlink(list, prev, item);
  return item;
}

// Stops at the first key that isn't smaller, so a new item goes in front of those with an equal
// key: adding 5 to 2, 5, 5 puts it second.
void LIST_addsorted(tLockedList* list, void* p) {
  if (!p) return;
  Guard g(list);
  const uint32_t key = KeyOf(list, Item(p));
  tListItem* prev = nullptr;
  tListItem* at = list->head;
  while (at && KeyOf(list, at) < key) prev = at, at = at->next;
  Item(p)->next = at;
  if (prev) prev->next = Item(p);
  else list->head = Item(p);
  if (!at) list->tail = Item(p);
  ++list->count;
  list->state |= kListChanged;
}

int LIST_remove(tLockedList* list, void* p) {
  if (!p) return 0;
  Guard g(list);
  tListItem* prev = nullptr;
  for (tListItem* item = list->head; item; prev = item, item = item->next)
    if (item == p) {
      Unlink(list, prev, item);
      return 1;
    }
  return 0;
}

uint32_t LIST_count(const tLockedList* list) { return list->count; }

int LIST_indexof(tLockedList* list, const void* p) {
  if (!p) return -1;
  Guard g(list);
  int i = 0;
  for (tListItem* item = list->head; item; item = item->next, ++i)
    if (item == p) return i;
  return -1;
}

// The 64-bit result keeps the -1 of an empty list apart from the largest key, 4294967295.
int64_t LIST_headkey(tLockedList* list) {
  Guard g(list);
  return list->head ? static_cast<int64_t>(KeyOf(list, list->head)) : -1;
}
int64_t LIST_firstkey(tLockedList* list) { return LIST_headkey(list); }

void* LIST_find(tLockedList* list, ListTest test, intptr_t user) {
  Guard g(list);
  tListItem* prev;
  return Find(list, test, user, &prev);
}

void* LIST_at(tLockedList* list, int n) {
  Guard g(list);
  tListItem* prev;
  return At(list, n, &prev);
}

void* LIST_findkey(tLockedList* list, uint32_t key) {
  Guard g(list);
  tListItem* prev;
  return FindKey(list, key, &prev);
}

// Search and removal happen under one hold of the lock, so two threads can't take the same item.
// LIST_takeat and LIST_takekey work the same way.
void* LIST_takefind(tLockedList* list, ListTest test, intptr_t user) {
  Guard g(list);
  tListItem* prev = nullptr;
  tListItem* item = Find(list, test, user, &prev);
  if (item) Unlink(list, prev, item);
  return item;
}

void* LIST_takeat(tLockedList* list, int n) {
  Guard g(list);
  tListItem* prev = nullptr;
  tListItem* item = At(list, n, &prev);
  if (item) Unlink(list, prev, item);
  return item;
}

// Takes the item n + 1 places after p: with A, B, C, D, starting at A with n = 1 takes C. That p
// belongs to this list is not checked.
void* LIST_takeafter(tLockedList* list, void* p, int n) {
  if (!p) return nullptr;
  Guard g(list);
  tListItem* prev = Item(p);
  for (int i = 0; i < n && prev; ++i) prev = prev->next;
  tListItem* item = prev ? prev->next : nullptr;
  if (item) Unlink(list, prev, item);
  return item;
}

void* LIST_takekey(tLockedList* list, uint32_t key) {
  Guard g(list);
  tListItem* prev = nullptr;
  tListItem* item = FindKey(list, key, &prev);
  if (item) Unlink(list, prev, item);
  return item;
}

// Returns -1 when the walk reached the end, otherwise the number of items visited before it
// stopped. A visitor that returns 0 stops it: if that happens at the second of three items, the
// result is 2.
int LIST_foreach(tLockedList* list, ListTest visitor, intptr_t user) {
  uint32_t remembered;
  tListItem* item;
  {
    Guard g(list);
    // The earlier changed bit is put aside so that only changes made during this walk end it, and
    // is merged back at the end.
    remembered = list->state & kListChanged;
    list->state &= ~kListChanged;
    item = list->head;
  }
  int visited = 0;
  bool stopped = false;
  // The visitor runs without the lock; any insertion or removal meanwhile sets the changed bit
  // and ends the walk before the next item.
  for (;;) {
    if (list->state & kListChanged) {
      stopped = true;
      break;
    }
    if (!item) break;
    // Read before the visitor runs, because the visitor may remove the item and free its memory.
    tListItem* next = item->next;
    if (visitor(item, user) == 0) {
      Guard g(list);
      list->state |= kListChanged;
    }
    ++visited;
    item = next;
  }
  {
    Guard g(list);
    list->state |= remembered;
  }
  return stopped ? visited : -1;
}

// Keeps other threads from changing the list during the walk. LIST_foreach enters the same lock
// again, so the lock must allow repeated entry by one thread.
int LIST_foreachlocked(tLockedList* list, ListTest visitor, intptr_t user) {
  Guard g(list);
  return LIST_foreach(list, visitor, user);
}

int LIST_lock(tLockedList* list) {
  CRITSECT_enter(list->lock);
  return 0;
}
void LIST_unlock(tLockedList* list) { CRITSECT_leave(list->lock); }

// Selection sort in place. Each round moves the smallest of the first n items to the tail, so the
// sorted part grows behind the unsorted one: 3, 1, 2 becomes 3, 2, 1, then 3, 1, 2, then 1, 2, 3.
// The last round with n = 1 is needed to move the remaining item behind the others. An empty list
// skips the loop, which reads the head without a check.
void LIST_sort(tLockedList* list, ListCompare compare) {
  Guard g(list);
  for (uint32_t n = list->count; n >= 1; --n) {
    tListItem* choice = list->head;
    tListItem* choicePrev = nullptr;
    tListItem* prev = list->head;
    tListItem* item = list->head->next;
    for (uint32_t i = 1; i < n; ++i, prev = item, item = item->next)
      if (compare(item, choice) < 0) choice = item, choicePrev = prev;
    Unlink(list, choicePrev, choice);
    choice->next = nullptr;
    // Unlinking the only item leaves the list empty, and then the item becomes the head again.
    if (list->tail) list->tail->next = choice;
    else list->head = choice;
    list->tail = choice;
    // Makes up for the decrement in Unlink.
    ++list->count;
  }
}

// ---------------------------------------------------------------- critical-section wrappers

int CSECT_init(SysCriticalSection* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive, so a thread that already holds the section can enter it again; it must leave as
  // many times as it entered.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(cs, &attr);
  pthread_mutexattr_destroy(&attr);
  return 0;
}
int CSECT_delete(SysCriticalSection* cs) {
  pthread_mutex_destroy(cs);
  return 0;
}
int CSECT_enter(SysCriticalSection* cs) {
  pthread_mutex_lock(cs);
  return 0;
}
int CSECT_leave(SysCriticalSection* cs) {
  pthread_mutex_unlock(cs);
  return 0;
}

// ---------------------------------------------------------------- drawing-state save

namespace {
WindowState gWindowState;
// Called by WINDOW_restore to make the restored window current; null until one is set.
void (*gSelectWindow)(const unsigned char*) = nullptr;
}  // namespace

WindowState& WINDOW_state() { return gWindowState; }
void WINDOW_setrestorer(void (*select)(const unsigned char*)) { gSelectWindow = select; }

// The buffer must hold two window records: the current window first, the displayed page after it.
void* WINDOW_save(void* buffer) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::memcpy(out, gWindowState.currentWindow, kWindowRecordSize);
  std::memcpy(out + kWindowRecordSize, gWindowState.displayedPage, kWindowRecordSize);
  return buffer;
}

void WINDOW_restore(const void* buffer) {
  auto* in = static_cast<const unsigned char*>(buffer);
  std::memcpy(gWindowState.displayedPage, in + kWindowRecordSize, kWindowRecordSize);
  std::memcpy(gWindowState.currentWindow, in, kWindowRecordSize);
  // Called after both records are back, so a routine that reads WINDOW_state sees the restored
  // values.
  if (gSelectWindow) gSelectWindow(gWindowState.currentWindow);
}
