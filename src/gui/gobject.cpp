/*
 * Gives the toolkit a memory pool of its own and sends its allocations there, then builds the
 * owned byte buffer on top. GPoolStartup takes one block, makes the pool inside it and publishes
 * the pool's index, which AllocNamed adds to its flags from then on. Frees need no index, so a
 * block may be returned after the index has changed. GPoolShutdown undoes the steps in reverse and
 * refuses while the pool is not back to its starting size.
 */
#include "gui/gobject.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<uint32_t> gPoolHandle{0};
void* gPoolBlock = nullptr;
int32_t gPoolUsable = 0;
int gFaultStep = 0;
}  // namespace

uint32_t GGetPoolHandle() { return gPoolHandle.load(std::memory_order_relaxed); }

void GInjectStartupFault(int step) { gFaultStep = step; }

bool GStartupFaultAt(int step) {
  if (gFaultStep != step) return false;
  gFaultStep = 0;
  return true;
}

int32_t GPoolStartup(uint32_t size) {
  if (gPoolBlock) return 4;
  // All pools in use (16) counts as "already present", as a missing index would.
  const int32_t index = GStartupFaultAt(GSTEP_POOLINDEX) ? 16 : MEM_findfreepool();
  // The index shares a flag word with the extra flags, the lowest of which is 0x10, so it must fit
  // in four bits. The injected 16 falls outside the range and ends here.
  if (index < 3 || index > 15) return 4;
  // The platform takes signed 32-bit sizes; anything larger would turn negative in the casts
  // below.
  if (size > 0x7FFFFFFFu) return 1;
  void* block = GStartupFaultAt(GSTEP_POOLBLOCK) ? nullptr : MEM_alloc("GUI", static_cast<int32_t>(size), kMemBigAlign);
  if (!block) return 1;
  // No guard words or names in the blocks; the pool has its own lock, since other threads post events.
  const auto usable = GStartupFaultAt(GSTEP_POOL)
                          ? 0
                          : static_cast<int32_t>(MEM_initpool(index, "GUI", block, size, 32, 32, 16, 0, 0, 1));
  // Nothing has been recorded yet, so returning the block leaves the state as before the call and
  // GPoolStartup can be tried again.
  if (usable <= 0) {
    MEM_free(block);
    return 1;
  }
  gPoolBlock = block;
  gPoolUsable = usable;
  gPoolHandle.store(static_cast<uint32_t>(index));
  return 0;
}

int32_t GPoolShutdown() {
  if (!gPoolBlock) return 2;
  const auto index = static_cast<int32_t>(gPoolHandle.load());
  MEM_validate();
  // The usable size noted at start-up is the mark of an empty pool: one block still out makes the
  // largest free block smaller, and the pool is kept.
  if (static_cast<int32_t>(MEM_largestfree(index)) != gPoolUsable) return 12;
  // The index goes back to 0 first, so that new allocations no longer aim at the pool being
  // closed. The pool lives inside gPoolBlock, so it is closed before that memory is freed.
  gPoolHandle.store(0);
  MEM_closepool(index);
  MEM_free(gPoolBlock);
  gPoolBlock = nullptr;
  gPoolUsable = 0;
  return 0;
}

int32_t GGetPoolSize() { return gPoolUsable; }

float GGetPoolFreeRatio() {
  if (!gPoolBlock || gPoolUsable == 0) return 0.0f;
  return static_cast<float>(MEM_largestfree(static_cast<int32_t>(gPoolHandle.load()))) /
         static_cast<float>(gPoolUsable);
}

void* GObject::operator new(size_t bytes) noexcept { return AllocWithFlags(bytes, 0); }
void* GObject::operator new[](size_t bytes) noexcept { return AllocWithFlags(bytes, 0); }
void GObject::operator delete(void* block) noexcept { MEM_free(block); }
void GObject::operator delete[](void* block) noexcept { MEM_free(block); }

void* GObject::AllocWithFlags(size_t bytes, uint32_t extraFlags) noexcept {
  return AllocNamed(nullptr, bytes, extraFlags);
}

void* GObject::AllocNamed(const char* tag, size_t bytes, uint32_t extraFlags) noexcept {
  // Null here makes a new-expression yield null too, as the operators are noexcept.
  if (bytes > 0x7FFFFFFFu) return nullptr;
  return MEM_alloc(tag, static_cast<int32_t>(bytes), extraFlags | GGetPoolHandle());
}

void GObject::Free(void* block) noexcept { MEM_free(block); }

GBuffer::GBuffer(uint32_t size, uint32_t extraFlags) { Allocate(size, extraFlags); }

GBuffer::GBuffer(const void* source, uint32_t length, uint32_t extraFlags) {
  Allocate(length, extraFlags);
  // A refused request is repeated without the extra flags when there are bytes to copy. For length
  // 0 both calls return null and nothing is copied.
  if (source && !mData) Allocate(length, 0);
  if (source && mData && source != mData) std::memcpy(mData, source, std::min(mSize, length));
}

GBuffer::GBuffer(const GBuffer& other) : GObject() {
  if (!other.mData) return;
  const uint32_t flags = MEM_getflags(other.mData) | GGetPoolHandle();
  mData = MEM_alloc(nullptr, static_cast<int32_t>(other.mSize), flags);
  if (mData) {
    mSize = other.mSize;
    std::memcpy(mData, other.mData, std::min(mSize, other.mSize));
  }
}

GBuffer::~GBuffer() { Free(); }

void* GBuffer::Allocate(uint32_t size, uint32_t extraFlags) {
  // The old block goes before the new one is requested, so its contents are lost even when the
  // request fails; size 0 is simply a release.
  Free();
  if (size == 0) return nullptr;
  mData = AllocWithFlags(size, extraFlags);
  mSize = mData ? size : 0;
  return mData;
}

void GBuffer::Free() {
  GObject::Free(mData);
  mData = nullptr;
  mSize = 0;
}

void GBuffer::Fill(uint8_t value) {
  if (mData) std::memset(mData, value, mSize);
}

void GBuffer::CopyFrom(const void* source, uint32_t length) {
  if (!source) return;
  if (!mData) Allocate(length, 0);
  // An existing block is never grown: 10 bytes copied into a 4-byte buffer store the first 4, and
  // a shorter source leaves the tail as it was.
  if (mData && source != mData) std::memcpy(mData, source, std::min(mSize, length));
}

int GBuffer::Compare(const void* bytes, uint32_t length) const {
  // A missing side counts as equal, and below only the common length is compared, so 8 bytes match
  // their own first 4.
  if (!mData || !bytes || bytes == mData) return 0;
  const int c = std::memcmp(mData, bytes, std::min(mSize, length));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
