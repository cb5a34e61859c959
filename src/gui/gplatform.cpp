#include "gui/gplatform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/path.h"
#include "platform/settings.h"

namespace gplat {
namespace {

constexpr uint32_t kBlockMagic = 0x4B4C4247;  // "GBLK"
constexpr uint32_t kFreedMagic = 0x44455246;  // "FRED"
constexpr char kGuard[4] = {'G', 'E', 'N', 'D'};  // behind the data's asked-for size
constexpr uint32_t kNoPool = 16;                // a block whose pool was closed under it

// Every block starts with this header; the data follows at a 16-byte boundary.
struct BlockHeader {
  uint32_t magic;
  uint32_t pool;
  uint32_t size;      // asked-for size
  uint32_t capacity;  // bytes reserved behind the header (the guard comes after them)
  uint16_t flags;
  uint16_t pad[3];
  BlockHeader* next;  // the pool's live blocks, walked by MEM_validate
  BlockHeader* previous;
  uint64_t pad2;
};
static_assert(sizeof(BlockHeader) == 48, "block header keeps data 16-byte aligned");

struct Pool {
  bool used = false;
  bool unlimited = false;
  int64_t usable = 0;
  int64_t inUse = 0;  // header + capacity of each live block
  BlockHeader* live = nullptr;
};

std::mutex gMemLock;
Pool gPools[16];
bool gMainReady = false;

void EnsureMainPool() {
  if (!gMainReady) {
    gPools[0].used = gPools[1].used = true;
    gPools[0].unlimited = gPools[1].unlimited = true;
    gMainReady = true;
  }
}

uint32_t RoundUp16(uint32_t n) { return (n + 15u) & ~15u; }

int64_t Cost(const BlockHeader* h) { return int64_t(h->capacity) + int64_t(sizeof(BlockHeader)); }

char* Data(BlockHeader* h) { return reinterpret_cast<char*>(h + 1); }

BlockHeader* HeaderOf(const void* block) {
  if (!block) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(const_cast<void*>(block)) - sizeof(BlockHeader));
  return h->magic == kBlockMagic ? h : nullptr;
}

// Under gMemLock.
void Unlink(BlockHeader* h) {
  if (h->pool == kNoPool) return;
  Pool& p = gPools[h->pool];
  (h->previous ? h->previous->next : p.live) = h->next;
  if (h->next) h->next->previous = h->previous;
  p.inUse -= Cost(h);
}

}  // namespace

void* MEM_alloc(const char* /*tag*/, uint32_t size, uint32_t flags) {
  const uint32_t index = flags & MEM_POOLMASK;
  if (size > 0x7FFFFFF0u) return nullptr;
  const uint32_t capacity = RoundUp16(size ? size : 1);
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + capacity + sizeof kGuard));
  if (!h) return nullptr;
  std::memset(h, 0, sizeof *h);
  h->magic = kBlockMagic;
  h->pool = index;
  h->size = size;
  h->capacity = capacity;
  h->flags = static_cast<uint16_t>(flags);
  std::memcpy(Data(h) + size, kGuard, sizeof kGuard);
  std::lock_guard<std::mutex> g(gMemLock);
  EnsureMainPool();
  Pool& p = gPools[index];
  if (!p.used || (!p.unlimited && p.usable - p.inUse < Cost(h))) {
    std::free(h);
    return nullptr;
  }
  p.inUse += Cost(h);
  h->next = p.live;
  if (p.live) p.live->previous = h;
  p.live = h;
  return h + 1;
}

int32_t MEM_free(void* block) {
  if (!block) return 1;
  BlockHeader* h = HeaderOf(block);
  if (!h) return 0;
  {
    std::lock_guard<std::mutex> g(gMemLock);
    Unlink(h);
  }
  h->magic = kFreedMagic;
  std::free(h);
  return 1;
}

void* MEM_resize(void* block, uint32_t size) {
  BlockHeader* h = HeaderOf(block);
  if (h && size <= h->capacity) {
    std::lock_guard<std::mutex> g(gMemLock);
    h->size = size;
    std::memcpy(Data(h) + size, kGuard, sizeof kGuard);
  }
  return block;
}

uint32_t MEM_size(const void* block) {
  const BlockHeader* h = HeaderOf(block);
  return h ? h->size : 0;
}

uint16_t MEM_getflags(const void* block) {
  const BlockHeader* h = HeaderOf(block);
  return h ? h->flags : 0;
}

int32_t MEM_findfreepool() {
  std::lock_guard<std::mutex> g(gMemLock);
  EnsureMainPool();
  for (int32_t i = 3; i < 16; ++i)
    if (!gPools[i].used) return i;
  return 16;
}

int32_t MEM_initpool(int32_t index, const char* /*name*/, void* block, uint32_t size, uint32_t /*alignment*/,
                     uint32_t bigAlignment, uint32_t extraBytes, uint32_t, uint32_t, int32_t, int32_t, void*) {
  // The platform keeps its sentinels and descriptor inside the area; reserve the same order of bytes.
  const uint32_t overhead = 256 + bigAlignment + extraBytes;
  if (index < 2 || index > 15 || !block || size <= overhead) return 0;
  std::lock_guard<std::mutex> g(gMemLock);
  EnsureMainPool();
  Pool& p = gPools[index];
  if (p.used) return 0;
  p.used = true;
  p.unlimited = false;
  p.usable = int64_t(size - overhead) & ~int64_t(15);
  p.inUse = 0;
  return static_cast<int32_t>(p.usable);
}

int32_t MEM_closepool(int32_t index) {
  if (index < 2 || index > 15) return 0;
  std::lock_guard<std::mutex> g(gMemLock);
  Pool& p = gPools[index];
  if (!p.used) return 0;
  // Blocks still out stay valid; they belong to no pool from now on.
  for (BlockHeader* h = p.live; h; h = h->next) h->pool = kNoPool;
  p = Pool{};
  return 1;
}

int32_t MEM_largestfree(int32_t index) {
  if (index < 0 || index > 15) return 0;
  std::lock_guard<std::mutex> g(gMemLock);
  const Pool& p = gPools[index];
  if (!p.used || p.unlimited) return 0;
  const int64_t free = p.usable - p.inUse;
  return free > 0 ? static_cast<int32_t>(free) : 0;
}

int32_t MEM_validate() {
  std::lock_guard<std::mutex> g(gMemLock);
  for (uint32_t index = 0; index < 16; ++index) {
    const Pool& p = gPools[index];
    int64_t inUse = 0;
    const BlockHeader* previous = nullptr;
    for (BlockHeader* h = p.live; h; previous = h, h = h->next) {
      if (h->magic != kBlockMagic || h->pool != index || h->previous != previous || h->size > h->capacity ||
          std::memcmp(Data(h) + h->size, kGuard, sizeof kGuard) != 0)
        return 0;
      inUse += Cost(h);
    }
    if (inUse != p.inUse) return 0;
  }
  return 1;
}

namespace {
std::atomic<int32_t (*)()> gTickSource{nullptr};
std::mutex gMouseLock;
MouseRange gMouseRange{0, 0, 0, 0, 0, 0};
}  // namespace

int32_t TIMER_getrate() { return static_cast<int32_t>(gPlatform.timerFrequency); }
void TIMER_setrate(int32_t ticksPerSecond) { gPlatform.timerFrequency = static_cast<uint32_t>(ticksPerSecond); }

int32_t TIMER_getticks() {
  if (int32_t (*source)() = gTickSource.load()) return source();
  return static_cast<int32_t>(::TIMER_getticks());
}
void TIMER_setticksource(int32_t (*source)()) { gTickSource.store(source); }
void SND_service() {}

void MOUSE_setrange(int32_t xMin, int32_t yMin, int32_t zMin, int32_t xMax, int32_t yMax, int32_t zMax) {
  std::lock_guard<std::mutex> g(gMouseLock);
  gMouseRange = {xMin, yMin, zMin, xMax, yMax, zMax};
}

MouseRange MOUSE_getrange() {
  std::lock_guard<std::mutex> g(gMouseLock);
  return gMouseRange;
}

int32_t FILE_exists(const char* path) {
  if (!path || !*path) return 0;
  return host::FileExists(host::ResolvePath(path)) ? 1 : 0;
}

}  // namespace gplat
