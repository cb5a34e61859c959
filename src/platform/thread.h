// Threads, events and critical sections of the platform library.
#pragma once
#include <cstddef>
#include <cstdint>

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
void THREAD_init(int count);
PlatformHandle THREAD_create(void (*function)(), uint32_t stackSize, int priority, int reserved, tThread* record);
PlatformHandle THREAD_createarg(void (*function)(void*), void* argument, uint32_t stackSize, int priority,
                                int reserved, tThread* record);
// Second entry points that the game's set-up uses for the clock's input thread.
PlatformHandle THREAD_start(void (*function)(), uint32_t stackSize, int priority, int reserved, tThread* record);
void THREAD_stop(tThread* record);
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
void HANDLE_close(PlatformHandle handle);

struct CRITSECT;
CRITSECT* CRITSECT_create();
void CRITSECT_enter(CRITSECT* cs);
void CRITSECT_leave(CRITSECT* cs);
void CRITSECT_destroy(CRITSECT* cs);
constexpr uint32_t kCritsectFreeMarker = 0x46524545;  // "FREE"
uint32_t CRITSECT_marker(const CRITSECT* cs);

int SYS_isdriverlocked();
void SYS_setdriverlocked(int locked);
