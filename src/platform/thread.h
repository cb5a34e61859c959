// Threads, events and critical sections of the platform library.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/single_threaded.h>

// A waitable object: an event or a thread.
struct SysObject;
using PlatformHandle = SysObject*;

// Filled by THREAD_create; owned by the caller.
struct tThread {
  PlatformHandle handle = nullptr;
  uint32_t stackSize = 0;
  int32_t priority = 0;
  uint32_t zero = 0;
  unsigned long id = 0;
  uint32_t serial = 0;
  int32_t slot = -1;
};

// Stands for the calling thread where a record is asked for.
inline tThread* const THREAD_SELF = reinterpret_cast<tThread*>(intptr_t{-1});

// Priority scale: -3 idle .. 0 normal .. 3 time critical.
// The handle a thread is created with can be waited on until HANDLE_close, also after the
// thread ended (it is then signalled); close it once nobody waits on it any more.
void THREAD_init(int count);
PlatformHandle THREAD_create(void (*function)(), uint32_t stackSize, int priority, int reserved, tThread* record);
PlatformHandle THREAD_createarg(void (*function)(void*), void* argument, uint32_t stackSize, int priority,
                                int reserved, tThread* record);
// Second entry points that the game's set-up uses for the clock's input thread.
PlatformHandle THREAD_start(void (*function)(), uint32_t stackSize, int priority, int reserved, tThread* record);
void THREAD_stop(tThread* record);
// Ends the record's thread (THREAD_SELF: the calling thread) and removes it from the table. The
// thread ends at its next wait or sleep of the platform (EVENT_wait, EVENT_waitany, SYS_sleep),
// at once when it is in one: the wait unwinds the thread's stack as an exception would, so
// destructors run and no lock of the platform's waits stays held. A thread that never reaches
// such a wait runs on; a noexcept function on the way ends the process.
void THREAD_terminate(tThread* record);
int THREAD_iscurrent(const tThread* record);
void THREAD_setpriority(tThread* record, int priority);
int THREAD_isfinished(const tThread* record);
void THREAD_shutdown();
unsigned long THREAD_currentid();
void SYS_sleep(uint32_t milliseconds);

PlatformHandle EVENT_create();
PlatformHandle EVENT_createmanual();
void EVENT_set(PlatformHandle event);
void EVENT_setalt(PlatformHandle event);
void EVENT_reset(PlatformHandle event);
void EVENT_setclose(PlatformHandle event);
void EVENT_wait(PlatformHandle handle);
PlatformHandle EVENT_waitany(int count, const PlatformHandle* handles, uint32_t milliseconds);
// Closes an event or a thread's handle; the object goes once no wait and no running thread
// holds it.
void HANDLE_close(PlatformHandle handle);

// A critical section is entered on every allocation and free, so it is a futex word of its own rather
// than a pthread recursive mutex: the uncontended enter and leave are one atomic operation each, inline,
// and re-entry by the owner touches no atomic at all.
struct CRITSECT {
  std::atomic<uint32_t> state;  // 0 free, 1 held, 2 held with sleepers
  std::atomic<uint32_t> owner;  // the holder's thread number, 0 when free
  uint32_t depth;
  uint32_t marker;
  CRITSECT* next;
};
CRITSECT* CRITSECT_create();
void CRITSECT_destroy(CRITSECT* cs);

namespace critsect {
extern __attribute__((tls_model("initial-exec"))) thread_local uint32_t tOwner;
uint32_t NumberThread();
void Wait(CRITSECT* cs);
void Wake(CRITSECT* cs);
}  // namespace critsect

inline void CRITSECT_enter(CRITSECT* cs) {
  if (!cs) return;
  uint32_t me = critsect::tOwner;
  if (__builtin_expect(me == 0, 0)) me = critsect::NumberThread();
  // Only this thread ever stores its own number, so seeing it means this thread holds the section.
  if (cs->owner.load(std::memory_order_relaxed) == me) {
    ++cs->depth;
    return;
  }
  uint32_t expected = 0;
  // While the process has one thread nobody can contend, and the C library says so (as its own
  // allocator does, it then skips the atomic operation).
  if (__libc_single_threaded && cs->state.load(std::memory_order_relaxed) == 0) {
    cs->state.store(1, std::memory_order_relaxed);
  } else if (!cs->state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    critsect::Wait(cs);
  }
  cs->owner.store(me, std::memory_order_relaxed);
  cs->depth = 1;
}

inline void CRITSECT_leave(CRITSECT* cs) {
  if (!cs || --cs->depth) return;
  cs->owner.store(0, std::memory_order_relaxed);
  if (__libc_single_threaded) cs->state.store(0, std::memory_order_relaxed);
  else if (cs->state.exchange(0, std::memory_order_release) == 2) critsect::Wake(cs);
}
constexpr uint32_t kCritsectFreeMarker = 0x46524545;  // "FREE"
uint32_t CRITSECT_marker(const CRITSECT* cs);

int SYS_isdriverlocked();
void SYS_setdriverlocked(int locked);
