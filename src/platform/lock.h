// The platform's global lock and its hook, locked lists, critical-section wrappers and the
// drawing-state save.
#pragma once
#include <cstdint>
#include <pthread.h>

struct CRITSECT;

// Calls the lock hook of the settings record: 1 takes the global lock, 0 releases it. Does
// nothing before SYS_initlock.
void SYS_lockhook(int take);
void SYS_initlock();
void SYS_removelock();

// ---- Locked list ----
// An item is any record whose first field is the link to the next item.
struct tListItem {
  tListItem* next;
};
using ListKeyRoutine = uint32_t (*)(const void* item, intptr_t user);
using ListTest = int (*)(void* item, intptr_t user);
using ListCompare = int (*)(const void* a, const void* b);

constexpr uint32_t kListChanged = 1;
constexpr uint32_t kListOwnsLock = 2;

struct tLockedList {
  uint32_t count = 0;
  uint32_t state = 0;
  tListItem* head = nullptr;
  tListItem* tail = nullptr;
  ListKeyRoutine key = nullptr;
  intptr_t user = 0;
  CRITSECT* lock = nullptr;
};

void LIST_init(tLockedList* list, ListKeyRoutine key, intptr_t user);
void LIST_initshared(tLockedList* list, ListKeyRoutine key, intptr_t user, tLockedList* other);
void LIST_destroy(tLockedList* list);
void LIST_pushhead(tLockedList* list, void* item);
void LIST_pushtail(tLockedList* list, void* item);
void* LIST_pophead(tLockedList* list);
void* LIST_poptail(tLockedList* list);
void LIST_addsorted(tLockedList* list, void* item);
int LIST_remove(tLockedList* list, void* item);
uint32_t LIST_count(const tLockedList* list);
int LIST_indexof(tLockedList* list, const void* item);
int64_t LIST_headkey(tLockedList* list);  // -1 when empty
int64_t LIST_firstkey(tLockedList* list);  // the same
void* LIST_find(tLockedList* list, ListTest test, intptr_t user);
void* LIST_at(tLockedList* list, int n);
void* LIST_findkey(tLockedList* list, uint32_t key);
void* LIST_takefind(tLockedList* list, ListTest test, intptr_t user);
void* LIST_takeat(tLockedList* list, int n);
void* LIST_takeafter(tLockedList* list, void* item, int n);
void* LIST_takekey(tLockedList* list, uint32_t key);
int LIST_foreach(tLockedList* list, ListTest visitor, intptr_t user);
int LIST_foreachlocked(tLockedList* list, ListTest visitor, intptr_t user);
int LIST_lock(tLockedList* list);
void LIST_unlock(tLockedList* list);
void LIST_sort(tLockedList* list, ListCompare compare);

// ---- Wrappers over a caller-owned critical section ----
using SysCriticalSection = pthread_mutex_t;
int CSECT_init(SysCriticalSection* cs);
int CSECT_delete(SysCriticalSection* cs);
int CSECT_enter(SysCriticalSection* cs);
int CSECT_leave(SysCriticalSection* cs);

// ---- Drawing-state save ----
// The 2D drawing layer's current-window and displayed-page records, 48 bytes each.
constexpr int kWindowRecordSize = 48;
constexpr int kWindowSaveSize = 2 * kWindowRecordSize;
struct WindowState {
  unsigned char currentWindow[kWindowRecordSize];
  unsigned char displayedPage[kWindowRecordSize];
};
// The records themselves, and how a restored window is made current again; the drawing layer
// installs its routine, until then the record is only copied back.
WindowState& WINDOW_state();
void WINDOW_setrestorer(void (*select)(const unsigned char* windowRecord));
void* WINDOW_save(void* buffer);
void WINDOW_restore(const void* buffer);
