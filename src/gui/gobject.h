// The toolkit's root class, its memory pool, the lock guard and the owned byte buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/gplatform.h"

// Pool sizes the two starters give the toolkit.
constexpr uint32_t kGFrontEndPoolSize = 8u * 1024u * 1024u;
constexpr uint32_t kGRaceInterfacePoolSize = 4u * 1024u * 1024u;

// The pool index every toolkit allocation ors into its flags; 0 (the main pool) while the
// toolkit's pool does not exist.
uint32_t GGetPoolHandle();
// The steps of the toolkit's start-up (GStartup) in order, for GInjectStartupFault.
enum : int {
  GSTEP_POOLINDEX = 1,
  GSTEP_POOLBLOCK,
  GSTEP_POOL,
  GSTEP_LINEBUFFER,
  GSTEP_SCRIPT,
  GSTEP_MANAGER,
  GSTEP_INPUT,
  GSTEP_FRAMEHANDLERS,
  GSTEP_DESCRIPTIONS,
  GSTEP_COUNT = GSTEP_DESCRIPTIONS,
};
// Test seam: the next GStartup fails at that step as though its resource could not be had.
// 0 clears it.
void GInjectStartupFault(int step);
// Whether the start-up step is to fail now; the injected fault fires once.
bool GStartupFaultAt(int step);

// Makes the "GUI" pool of the given size and points the toolkit's allocations at it.
// 0 success, 4 a pool exists already or no index is free, 1 the memory cannot be had (in the
// platform's main pool, which MEM_init must have made).
int32_t GPoolStartup(uint32_t size);
// Closes the pool when every block has come back: 0; 12 while blocks are still out (the pool
// stays); 2 when there is no pool.
int32_t GPoolShutdown();
// Usable size of the pool and its largest free block as a share of it (0 without a pool).
int32_t GGetPoolSize();
float GGetPoolFreeRatio();

class GObject {
 public:
  virtual ~GObject() = default;

  // Null when the pool is exhausted; a new-expression then yields null without constructing.
  static void* operator new(size_t bytes) noexcept;
  static void* operator new[](size_t bytes) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* block) noexcept;
  static void operator delete[](void* block) noexcept;
  static void operator delete(void*, void*) noexcept {}
  // A block from the toolkit pool with extra flags (0x10: the pool's high end).
  static void* AllocWithFlags(size_t bytes, uint32_t extraFlags) noexcept;
  // Same, with a tag for the block (diagnostics only).
  static void* AllocNamed(const char* tag, size_t bytes, uint32_t extraFlags) noexcept;
  static void Free(void* block) noexcept;
};

// Holds a critical section for its own scope; a null section is a no-op guard.
class GLock {
 public:
  explicit GLock(CRITSECT* cs) : mCritSect(cs) {
    if (mCritSect) CRITSECT_enter(mCritSect);
  }
  ~GLock() {
    if (mCritSect) CRITSECT_leave(mCritSect);
  }
  GLock(const GLock&) = delete;
  GLock& operator=(const GLock&) = delete;

 private:
  CRITSECT* mCritSect;
};

// An owned block of bytes in the toolkit pool. Size is non-zero only while data is set.
class GBuffer : public GObject {
 public:
  GBuffer() = default;
  GBuffer(uint32_t size, uint32_t extraFlags);
  GBuffer(const void* source, uint32_t length, uint32_t extraFlags);
  GBuffer(const GBuffer& other);
  GBuffer& operator=(const GBuffer&) = delete;
  ~GBuffer() override;

  void* Allocate(uint32_t size, uint32_t extraFlags);
  void Free();
  void Fill(uint8_t value);
  void CopyFrom(const void* source, uint32_t length);
  int Compare(const void* bytes, uint32_t length) const;

  void* GetData() const { return mData; }
  uint32_t GetSize() const { return mSize; }

 private:
  void* mData = nullptr;
  uint32_t mSize = 0;
};
