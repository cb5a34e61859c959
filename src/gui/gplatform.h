// The few platform services the toolkit's base types need: tagged pools, critical sections,
// the timer's tick rate, the mouse range, file existence and archive lookups. They carry the
// platform's names inside namespace gplat so that each call can move to the platform library
// once it provides the service; until then these stand-ins keep the same contracts.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gplat {

// --- Memory: 16 pools chosen by the low four bits of the flags; 0 (and 1) is the main pool. ---
constexpr uint32_t MEM_POOLMASK = 0x0F;
constexpr uint32_t MEM_HIGH = 0x10;  // from the pool's high end (a placement hint only here)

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
// Checks the block headers of every live block; 1 when all are sound.
int32_t MEM_validate();

// --- Critical sections: re-entrant for the holding thread. ---
struct CritSect;
CritSect* CRITSECT_create();
void CRITSECT_destroy(CritSect* cs);
void CRITSECT_enter(CritSect* cs);
void CRITSECT_leave(CritSect* cs);

// --- Timer: the tick rate the timer was started with (0 before it runs). ---
int32_t TIMER_getrate();
void TIMER_setrate(int32_t ticksPerSecond);
// Ticks since the timer started, at the timer's rate (128 when none was set).
int32_t TIMER_getticks();
// Replaces the tick source (null restores the clock); lets a caller drive time by hand.
void TIMER_setticksource(int32_t (*source)());
// Runs the scheduled callbacks that are due; the run loop calls it once a pass.
void TIMER_service(int32_t flags);
// --- Sound: steps the sound service once; the run loop calls it once a pass. ---
void SND_service();

// --- Mouse range (screen rectangle and wheel range). ---
void MOUSE_setrange(int32_t xMin, int32_t yMin, int32_t zMin, int32_t xMax, int32_t yMax, int32_t zMax);
struct MouseRange {
  int32_t xMin, yMin, zMin, xMax, yMax, zMax;
};
MouseRange MOUSE_getrange();

// --- Files ---
int32_t FILE_exists(const char* path);

// --- BIG archives held in memory (both the "BIGF" and the compact form). ---
// Finds an entry by name, case-insensitively; stores its offset and size (0 and 0 when absent)
// and returns its name inside the directory. archiveSize bounds every read of the directory;
// 0 means the caller does not know it and trusts the directory end.
const char* BIG_findentry(const void* archive, const char* name, int32_t index, uint32_t* offset,
                          uint32_t* size, size_t archiveSize = 0);

// --- Math ---
// The 16.16 fixed-point quotient a / b.
int32_t MATH_fixdiv(int32_t a, int32_t b);

}  // namespace gplat
