// The platform services the toolkit's base types use, under the names the toolkit calls them
// by. Critical sections, the timer, archive lookups and fixed-point math are the platform's own;
// the pools, the sound and mouse-range hooks and the file check are kept here (see each below).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/math.h"
#include "platform/mem.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace gplat {

// --- Memory: 16 pools chosen by the low four bits of the flags; 0 (and 1) is the main pool. ---
// The toolkit keeps its own accounting over malloc rather than the platform's manager: that one
// serves nothing before MEM_init has carved its fixed main heap, rejects (and reports) a free of
// a block it did not make, and reads the header of a null block, while the toolkit (and each of
// its tests) allocates with no platform start-up and hands null blocks to MEM_size and
// MEM_getflags. The flag bits are the manager's, so a block's flags read the same under either.
constexpr uint32_t MEM_POOLMASK = kMemPoolMask;
constexpr uint32_t MEM_HIGH = kMemHigh;  // from the pool's high end (a placement hint only here)

// A block of size bytes from the pool that the flags select; null when the pool has no room or
// does not exist. The tag is kept for diagnostics only.
void* MEM_alloc(const char* tag, uint32_t size, uint32_t flags);
// Returns a block to its pool; null is accepted. 1, or 0 for a block this manager did not make.
int32_t MEM_free(void* block);
// Grows or shrinks a block in place when its reserve allows; the caller checks MEM_size.
void* MEM_resize(void* block, uint32_t size);
// The size asked for at allocation (or the last resize that fitted); 0 for null.
uint32_t MEM_size(const void* block);
// The flags the block was allocated with.
uint16_t MEM_getflags(const void* block);
// The first unused pool index from 3 to 15; 16 when all are used.
int32_t MEM_findfreepool();
// Makes a pool of the given size at index (the block is the area the caller set aside for it).
// Returns the usable size, 0 on failure (bad index, index in use, area too small).
int32_t MEM_initpool(int32_t index, const char* name, void* block, uint32_t size, uint32_t alignment,
                     uint32_t bigAlignment, uint32_t extraBytes, uint32_t flags1, uint32_t flags2,
                     int32_t createLock, int32_t lockFlag, void* outOfMemoryHook);
// Removes a pool from the table; 1, or 0 when the slot was empty.
int32_t MEM_closepool(int32_t index);
// The largest free block of a pool; equals the usable size exactly when every block came back.
int32_t MEM_largestfree(int32_t index);
// Walks every pool's live blocks: each header, its links, the guard word behind its data and the
// pool's count of bytes in use; 1 when all are sound, 0 at the first damage.
int32_t MEM_validate();

// --- Critical sections: the platform's, re-entrant for the holding thread; null is a no-op. ---
using CritSect = ::CRITSECT;
using ::CRITSECT_create;
using ::CRITSECT_destroy;
using ::CRITSECT_enter;
using ::CRITSECT_leave;

// --- Timer: the platform timer's frequency (0 while it is stopped). ---
int32_t TIMER_getrate();
// Records the frequency as the platform does before TIMER_init; does not start the timer.
void TIMER_setrate(int32_t ticksPerSecond);
// The platform timer's ticks, or the installed tick source's.
int32_t TIMER_getticks();
// Replaces the tick source (null restores the platform timer); lets a caller drive time by hand.
void TIMER_setticksource(int32_t (*source)());
// Runs the scheduled callbacks that are due; the run loop calls it once a pass.
using ::TIMER_service;
// --- Sound: the run loop's once-a-pass step. Nothing yet provides a sound service, so it does
// nothing. ---
void SND_service();

// --- Mouse range (screen rectangle and wheel range). The platform's window layer has no range
// of its own yet, so the toolkit keeps the last one it set. ---
void MOUSE_setrange(int32_t xMin, int32_t yMin, int32_t zMin, int32_t xMax, int32_t yMax, int32_t zMax);
struct MouseRange {
  int32_t xMin, yMin, zMin, xMax, yMax, zMax;
};
MouseRange MOUSE_getrange();

// --- Files ---
// Whether a file of that name lies on disk. The platform's FILE_exists goes through the file
// system's queue, which needs FILESYS_init, and also counts entries of mounted archives; the
// toolkit asks before a save, where only a file on disk can stand in the way.
int32_t FILE_exists(const char* path);

// --- Math ---
// The 16.16 fixed-point quotient a / b; 0 when b is 0.
using ::MATH_fixdiv;

}  // namespace gplat
