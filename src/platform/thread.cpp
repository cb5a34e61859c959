#include "platform/thread.h"

#include "host/system.h"
#include "platform/lock.h"
#include "platform/mem.h"
#include "platform/sysabort.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

// Every wait goes through one lock and one condition, so a wait on several objects at once
// needs nothing more than a predicate over them.
// Both live until the process is gone: a worker still waiting when the program exits must
// not meet a destroyed condition (destroying one with waiters blocks for ever).
namespace {
std::mutex& WaitLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::condition_variable& WaitCv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
}  // namespace

struct SysObject {
  bool isThread = false;
  bool manual = false;
  bool signalled = false;
  int waiters = 0;
  // Holders of the object: its handle until HANDLE_close, and a thread while it runs. The last
  // to let go (waiters included) frees it.
  int refs = 1;
  bool closed = false;
  // Threads only.
  bool running = false;
  bool terminate = false;  // THREAD_terminate asked it to end
};

namespace {
// Under WaitLock(): takes the signal of a waited-for object; auto-reset events reset on release.
void Consume(SysObject* o) {
  if (!o->isThread && !o->manual) o->signalled = false;
}
// Under WaitLock().
void FreeIfUnheld(SysObject* o) {
  if (o->refs == 0 && o->waiters == 0) delete o;
}
void ReleaseWaiter(SysObject* o) {
  --o->waiters;
  FreeIfUnheld(o);
}

// The platform thread running on this thread (null on threads the platform did not start).
thread_local SysObject* tSelf = nullptr;

// Thrown by a wait of a thread that was told to end, once the wait has let go of its lock; the
// thread's start routine catches it, so the stack unwinds as for any exception and the thread
// then ends normally. Not a std::exception: a handler for those must not take it.
struct ThreadEnd {};

// Under WaitLock(): whether this thread was told to end.
bool Terminating() { return tSelf && tSelf->terminate; }
void EndIfTerminating(std::unique_lock<std::mutex>& held) {
  if (!Terminating()) return;
  held.unlock();
  throw ThreadEnd{};
}
}  // namespace

// ---------------------------------------------------------------- thread table

namespace {
struct TableEntry {
  uint32_t serial;
  PlatformHandle handle;
  unsigned long id;
};
TableEntry* gTable = nullptr;
size_t gTableSize = 0;
size_t gTableCount = 0;
CRITSECT* gTableLock = nullptr;
std::atomic<uint32_t> gSerial{0};
unsigned long gMainId = 0;
PlatformHandle gMainHandle = nullptr;
std::once_flag gAtForkOnce;

// Held while the table's pointers change at shutdown: a thread that ends while the process exits
// leaves the table then, and must not take a lock being destroyed or clear a freed slot. Never
// destroyed (a thread may still end after the exit handlers have run).
std::mutex& TableLife() {
  static std::mutex* life = new std::mutex;
  return *life;
}

void Register(tThread* record, PlatformHandle handle, unsigned long id) {
  std::lock_guard<std::mutex> life(TableLife());
  record->handle = handle;
  if (!gTableLock) return;
  CRITSECT_enter(gTableLock);
  for (size_t i = 0; i < gTableCount; ++i)
    if (gTable[i].serial == 0) {
      record->serial = ++gSerial;
      record->slot = static_cast<int32_t>(i);
      record->id = id;
      gTable[i] = {record->serial, handle, id};
      break;
    }
  CRITSECT_leave(gTableLock);
}

void Unregister(int32_t slot, uint32_t serial) {
  std::lock_guard<std::mutex> life(TableLife());
  if (!gTableLock || slot < 0 || static_cast<size_t>(slot) >= gTableCount) return;
  CRITSECT_enter(gTableLock);
  if (gTable[slot].serial == serial) gTable[slot] = {};
  CRITSECT_leave(gTableLock);
}

struct StartBlock {
  std::atomic<uintptr_t> handshake{0};
  std::atomic<unsigned long> id{0};
  tThread* record;
  void (*plain)();
  void (*witharg)(void*);
  void* argument;
  PlatformHandle handle;
};

// Marks the thread ended however it leaves: waiters on its handle wake, and the thread lets go of
// its handle object.
struct EndGuard {
  PlatformHandle handle;
  int32_t slot;
  uint32_t serial;
  ~EndGuard() {
    Unregister(slot, serial);
    std::lock_guard<std::mutex> g(WaitLock());
    handle->running = false;
    handle->signalled = true;
    WaitCv().notify_all();
    tSelf = nullptr;
    --handle->refs;
    FreeIfUnheld(handle);
  }
};

void* Trampoline(void* p) {
  auto* block = static_cast<StartBlock*>(p);
  block->id.store(THREAD_currentid());
  block->id.notify_all();
  // Held until the creator has registered the thread and set its priority.
  block->handshake.wait(0);
  void (*plain)() = block->plain;
  void (*witharg)(void*) = block->witharg;
  void* argument = block->argument;
  PlatformHandle handle = block->handle;
  tThread* record = block->record;
  EndGuard guard{handle, record->slot, record->serial};
  tSelf = handle;
  block->handshake.store(0);
  block->handshake.notify_all();
  try {
    if (witharg) witharg(argument);
    else plain();
  } catch (const ThreadEnd&) {
    // THREAD_terminate: the stack has unwound to here.
  }
  return nullptr;
}

PlatformHandle Create(void (*plain)(), void (*witharg)(void*), void* argument, uint32_t stackSize, int priority,
                      tThread* record) {
  THREAD_init(0);
  tThread local;
  if (!record) record = &local;
  SYS_lockhook(1);
  StartBlock block;
  block.record = record;
  block.plain = plain;
  block.witharg = witharg;
  block.argument = argument;
  block.handle = new SysObject;
  block.handle->isThread = true;
  block.handle->running = true;
  block.handle->refs = 2;  // the handle, and the thread until it ends
  // Unregistered until the creator has filled the record.
  record->slot = -1;
  record->serial = 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attr, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, Trampoline, &block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete block.handle;
    SYS_lockhook(0);
    return nullptr;
  }
  block.id.wait(0);
  record->stackSize = stackSize;
  record->priority = priority;
  record->zero = 0;
  Register(record, block.handle, block.id.load());
  if (record->slot < 0) record->id = block.id.load();
  THREAD_setpriority(record, priority);
  block.handshake.store(reinterpret_cast<uintptr_t>(block.handle));
  block.handshake.notify_all();
  while (block.handshake.load() != 0) block.handshake.wait(reinterpret_cast<uintptr_t>(block.handle));
  SYS_lockhook(0);
  return record->handle;
}

// A forked child (death tests) has only the forking thread: it becomes the main thread there.
void AfterFork() {
  gMainId = host::CurrentThreadId();
}
}  // namespace

void THREAD_init(int count) {
  std::lock_guard<std::mutex> life(TableLife());
  if (gTable) return;
  size_t bytes = static_cast<size_t>(count > 0 ? count : 100) * sizeof(TableEntry);
  gTable = static_cast<TableEntry*>(MEM_pagealloc(&bytes));
  if (!gTable) return;
  gTableSize = bytes;
  gTableCount = bytes / sizeof(TableEntry);
  std::memset(gTable, 0, bytes);
  gTableLock = CRITSECT_create();
  gMainId = host::CurrentThreadId();
  gMainHandle = new SysObject;
  gMainHandle->isThread = true;
  gMainHandle->running = true;
  std::call_once(gAtForkOnce, [] { pthread_atfork(nullptr, nullptr, AfterFork); });
  SYS_atexit(THREAD_shutdown);
}

PlatformHandle THREAD_create(void (*function)(), uint32_t stackSize, int priority, int, tThread* record) {
  return Create(function, nullptr, nullptr, stackSize, priority, record);
}

PlatformHandle THREAD_createarg(void (*function)(void*), void* argument, uint32_t stackSize, int priority, int,
                                tThread* record) {
  return Create(nullptr, function, argument, stackSize, priority, record);
}

PlatformHandle THREAD_start(void (*function)(), uint32_t stackSize, int priority, int reserved, tThread* record) {
  return THREAD_create(function, stackSize, priority, reserved, record);
}

void THREAD_stop(tThread* record) { THREAD_terminate(record); }

void THREAD_terminate(tThread* record) {
  THREAD_init(0);
  if (record == THREAD_SELF) {
    // The calling thread: its end guard unregisters it as the stack unwinds.
    if (tSelf) throw ThreadEnd{};
    pthread_exit(nullptr);
  }
  if (!record || !record->handle) return;
  Unregister(record->slot, record->serial);
  // Stopping a thread wherever it is could leave a lock held or a structure half changed, so the
  // thread ends at its next wait or sleep of the platform (at once when it is in one), which
  // unwinds its stack. A thread that never waits there runs on.
  std::lock_guard<std::mutex> g(WaitLock());
  if (record->handle->running) {
    record->handle->terminate = true;
    WaitCv().notify_all();
  }
}

int THREAD_iscurrent(const tThread* record) {
  if (record == THREAD_SELF) return 1;
  THREAD_init(0);
  const unsigned long self = THREAD_currentid();
  if (!record) return self == gMainId;
  return record->id == self;
}

void THREAD_setpriority(tThread* record, int priority) {
  THREAD_init(0);
  unsigned long id = record == nullptr ? gMainId : record == THREAD_SELF ? THREAD_currentid() : record->id;
  if (priority < -3 || priority > 3) priority = 0;
  // Linux lets an unprivileged thread lower its priority but not raise it: above-normal levels
  // are tried and fall back to normal.
  static const int kNice[7] = {19, 10, 5, 0, -5, -10, -15};
  int nice = kNice[priority + 3];
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0 && nice < 0)
    setpriority(PRIO_PROCESS, static_cast<id_t>(id), 0);
}

int THREAD_isfinished(const tThread* record) {
  THREAD_init(0);
  std::lock_guard<std::mutex> life(TableLife());
  if (!gTableLock || !record || record->slot < 0 || static_cast<size_t>(record->slot) >= gTableCount) return 1;
  CRITSECT_enter(gTableLock);
  int finished = gTable[record->slot].serial != record->serial;
  CRITSECT_leave(gTableLock);
  return finished;
}

void THREAD_shutdown() {
  std::lock_guard<std::mutex> life(TableLife());
  if (!gTable) return;
  CRITSECT_enter(gTableLock);
  // Thread objects belong to their handles and threads, not to the table.
  std::memset(gTable, 0, gTableSize);
  CRITSECT_leave(gTableLock);
  MEM_pagefree(gTable);
  gTable = nullptr;
  gTableCount = 0;
  CRITSECT_destroy(gTableLock);
  gTableLock = nullptr;
  delete gMainHandle;
  gMainHandle = nullptr;
}

unsigned long THREAD_currentid() { return host::CurrentThreadId(); }

void SYS_sleep(uint32_t milliseconds) {
  if (tSelf) {
    // A platform thread's sleep is a wait that THREAD_terminate can end.
    std::unique_lock<std::mutex> g(WaitLock());
    EndIfTerminating(g);
    if (milliseconds == 0) {
      g.unlock();
      sched_yield();
      return;
    }
    WaitCv().wait_for(g, std::chrono::milliseconds(milliseconds), [] { return Terminating(); });
    EndIfTerminating(g);
    return;
  }
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------- events

namespace {
PlatformHandle NewEvent(bool manual) {
  auto* e = new SysObject;
  e->manual = manual;
  return e;
}
}  // namespace

PlatformHandle EVENT_create() { return NewEvent(false); }
PlatformHandle EVENT_createmanual() { return NewEvent(true); }

void EVENT_set(PlatformHandle event) {
  if (!event) return;
  std::lock_guard<std::mutex> g(WaitLock());
  event->signalled = true;
  WaitCv().notify_all();
}

void EVENT_setalt(PlatformHandle event) { EVENT_set(event); }

void EVENT_reset(PlatformHandle event) {
  if (!event) return;
  std::lock_guard<std::mutex> g(WaitLock());
  event->signalled = false;
}

void EVENT_setclose(PlatformHandle event) {
  EVENT_set(event);
  HANDLE_close(event);
}

void EVENT_wait(PlatformHandle handle) {
  if (!handle) return;
  std::unique_lock<std::mutex> g(WaitLock());
  ++handle->waiters;
  WaitCv().wait(g, [&] { return handle->signalled || Terminating(); });
  // A thread on its way out leaves the signal to the next waiter.
  if (!Terminating()) Consume(handle);
  ReleaseWaiter(handle);
  EndIfTerminating(g);
}

PlatformHandle EVENT_waitany(int count, const PlatformHandle* handles, uint32_t milliseconds) {
  if (count <= 0 || !handles) return nullptr;
  std::unique_lock<std::mutex> g(WaitLock());
  for (int i = 0; i < count; ++i)
    if (handles[i]) ++handles[i]->waiters;
  PlatformHandle got = nullptr;
  auto ready = [&] {
    for (int i = 0; i < count; ++i)
      if (handles[i] && handles[i]->signalled) return got = handles[i], true;
    return Terminating();
  };
  if (milliseconds == 0xFFFFFFFFu) WaitCv().wait(g, ready);
  else WaitCv().wait_for(g, std::chrono::milliseconds(milliseconds), ready);
  if (Terminating()) got = nullptr;
  if (got) Consume(got);
  for (int i = 0; i < count; ++i)
    if (handles[i]) ReleaseWaiter(handles[i]);
  EndIfTerminating(g);
  return got;
}

void HANDLE_close(PlatformHandle handle) {
  if (!handle) return;
  std::lock_guard<std::mutex> g(WaitLock());
  if (handle->closed) return;
  handle->closed = true;
  --handle->refs;
  FreeIfUnheld(handle);
}

// ---------------------------------------------------------------- critical sections

namespace {
CRITSECT* gFreeCs = nullptr;
size_t gNextBlockCount = 32;
// The pool is shared by every thread that makes a lock at its start-up, so it has a lock.
std::mutex gCsPoolLock;
std::atomic<uint32_t> gNextOwner{0};

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}
}  // namespace

namespace critsect {
__attribute__((tls_model("initial-exec"))) thread_local uint32_t tOwner = 0;

uint32_t NumberThread() {
  do tOwner = ++gNextOwner;
  while (tOwner == 0);
  return tOwner;
}

void Wait(CRITSECT* cs) {
  // A short spin first: sections are held for a few hundred instructions.
  for (int i = 0; i < 100; ++i) {
    uint32_t expected = 0;
    if (cs->state.load(std::memory_order_relaxed) == 0 &&
        cs->state.compare_exchange_weak(expected, 1, std::memory_order_acquire))
      return;
    __builtin_ia32_pause();
  }
  while (cs->state.exchange(2, std::memory_order_acquire) != 0) Futex(&cs->state, FUTEX_WAIT, 2);
}

void Wake(CRITSECT* cs) { Futex(&cs->state, FUTEX_WAKE, 1); }
}  // namespace critsect

namespace {
bool GrowPool() {
  size_t bytes = gNextBlockCount * sizeof(CRITSECT);
  auto* block = static_cast<CRITSECT*>(MEM_pagealloc(&bytes));
  if (!block) return false;
  size_t count = bytes / sizeof(CRITSECT);
  for (size_t i = count; i-- > 0;) {
    block[i].next = gFreeCs;
    block[i].marker = kCritsectFreeMarker;
    gFreeCs = &block[i];
  }
  gNextBlockCount = count;
  return true;
}
}  // namespace

CRITSECT* CRITSECT_create() {
  CRITSECT* cs;
  {
    std::lock_guard<std::mutex> g(gCsPoolLock);
    if (!gFreeCs && !GrowPool()) return nullptr;
    cs = gFreeCs;
    gFreeCs = cs->next;
  }
  cs->state.store(0, std::memory_order_relaxed);
  cs->owner.store(0, std::memory_order_relaxed);
  cs->depth = 0;
  cs->next = nullptr;
  cs->marker = 0;
  return cs;
}

void CRITSECT_destroy(CRITSECT* cs) {
  if (!cs) return;
  cs->marker = kCritsectFreeMarker;
  std::lock_guard<std::mutex> g(gCsPoolLock);
  cs->next = gFreeCs;
  gFreeCs = cs;
}

uint32_t CRITSECT_marker(const CRITSECT* cs) { return cs ? cs->marker : 0; }

namespace {
std::atomic<int> gDriverLocked{0};
}
int SYS_isdriverlocked() { return gDriverLocked.load(); }
void SYS_setdriverlocked(int locked) { gDriverLocked.store(locked ? 1 : 0); }
