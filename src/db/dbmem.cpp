/*
 * Hands out memory blocks whose handle sits in front of their data. Requests of up to
 * kDbMemBlockSize bytes take a block from a shared free list, which grows when it runs empty;
 * larger ones, and those made while no pool exists, go to the heap. DbMemFree reads the handle to
 * send a block back the right way, so blocks may outlive the pool. gPool and gOutstanding are
 * shared by the threads, and DbMemInit must run first for the list to be used.
 */
#include "db/dbmem.h"

#include "commlib/klist.h"
#include "db/dbstatus.h"
#include "shell/amf.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

AMF_MODULE();

namespace {

struct Pool {
  KList freeList{10};
  std::atomic<uint32_t> total{0};
};

std::atomic<Pool*> gPool{nullptr};
std::atomic<int32_t> gOutstanding{0};

// A pool block is one allocation: the handle, then its data, so that a block freed after the pool
// is gone can still go back to the heap.
constexpr size_t kHandleSpace = (sizeof(DbMemHandle) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

// One malloc holds both parts, so freeing the handle frees the data too. A 12-byte handle under
// 8-byte alignment takes 16 bytes, and the data starts there.
DbMemHandle* NewBlock(uint32_t dataSize, uint8_t heapFlag) {
  auto* raw = static_cast<unsigned char*>(std::malloc(kHandleSpace + dataSize));
  if (!raw) return nullptr;
  auto* h = reinterpret_cast<DbMemHandle*>(raw);
  h->data = raw + kHandleSpace;
  h->size = dataSize;
  h->heapFlag = heapFlag;
  return h;
}

// Adds up to `count` blocks at the head of the free list; the number made.
uint32_t Grow(Pool* pool, uint32_t count) {
  uint32_t made = 0;
  for (; made < count; ++made) {
    DbMemHandle* h = NewBlock(kDbMemBlockSize, 0);
    if (!h) break;
    if (!pool->freeList.AddHeadPtr(h)) {
      std::free(h);
      break;
    }
  }
  pool->total += made;
  return made;
}

}  // namespace

int DbMemInit() {
  if (gPool.load()) return DB_SUCCESS;
  auto* pool = new Pool;
  uint32_t made = Grow(pool, kDbMemInitialBlocks);
  // The pool is published after it is filled, so a thread that sees it finds the first blocks in
  // place.
  gPool.store(pool);
  return made == kDbMemInitialBlocks ? DB_SUCCESS : DB_FAILURE;
}

int DbMemShutdown() {
  Pool* pool = gPool.exchange(nullptr);
  int32_t outstanding = gOutstanding.load();
  if (outstanding != 0) std::printf("Warning: %d Outstanding mallocs in DB MemoryPool manager\n", outstanding);
  std::fflush(stdout);
  if (pool) {
    while (void* h = pool->freeList.RemoveHeadPtr()) std::free(h);
    delete pool;
  }
  return DB_SUCCESS;
}

DbMemHandle* DbMemAlloc(uint32_t size) {
  DbMemHandle* h = nullptr;
  Pool* pool = gPool.load();
  if (size > kDbMemBlockSize || !pool) {
    h = NewBlock(size, 1);
  } else {
    h = static_cast<DbMemHandle*>(pool->freeList.RemoveHeadPtr());
    if (!h) {
      // Looks again under the lock, since another thread may have grown the list or returned a
      // block meanwhile.
      pool->freeList.Lock();
      h = static_cast<DbMemHandle*>(pool->freeList.RemoveHeadPtr());
      if (!h) {
        // Grows by a tenth: 40 blocks give 4 more, and 9 give 0, raised to 1.
        uint32_t step = pool->total.load() / 10;
        Grow(pool, step ? step : 1);
        h = static_cast<DbMemHandle*>(pool->freeList.RemoveHeadPtr());
      }
      pool->freeList.Unlock();
    }
  }
  if (!h) return nullptr;
  ++gOutstanding;
  // A reused block still carries the size of its last request.
  h->size = size;
  return h;
}

int DbMemFree(DbMemHandle* handle) {
  if (!handle) return DB_SUCCESS;
  --gOutstanding;
  Pool* pool = gPool.load();
  if ((handle->heapFlag & 1) || !pool || !pool->freeList.AddHeadPtr(handle)) std::free(handle);
  return DB_SUCCESS;
}

void DbMemGrow(DbMemHandle** handle, void** entries, uint32_t* capacity, uint32_t entrySize,
               uint32_t needed) {
  uint64_t oldBytes = uint64_t(*capacity) * entrySize;
  uint64_t newCapacity = uint64_t(*capacity) * 2;
  // An empty array doubles to nothing; start it at the room asked for.
  if (newCapacity < needed) newCapacity = needed;
  uint64_t newBytes = newCapacity * entrySize;
  // The capacity stays unchanged here, which is how callers learn of failure.
  if (newBytes == 0 || newBytes > UINT32_MAX) return;
  DbMemHandle* grown = DbMemAlloc(static_cast<uint32_t>(newBytes));
  if (!grown) return;
  auto* data = static_cast<unsigned char*>(grown->data);
  std::memset(data + oldBytes, 0, newBytes - oldBytes);
  if (oldBytes && *entries) std::memmove(data, *entries, oldBytes);
  DbMemFree(*handle);
  *capacity = static_cast<uint32_t>(newCapacity);
  *handle = grown;
  *entries = data;
}

void DbMemFreeResult(intptr_t value) {
  if (DbIsStatusCode(value)) return;
  DbMemHandle* h;
  // The handle is the record's first word, so record types freed here must keep it there.
  std::memcpy(&h, reinterpret_cast<const void*>(value), sizeof h);
  DbMemFree(h);
}

uint32_t DbMemTotalBlocks() {
  Pool* pool = gPool.load();
  return pool ? pool->total.load() : 0;
}

uint32_t DbMemFreeBlocks() {
  Pool* pool = gPool.load();
  return pool ? static_cast<uint32_t>(pool->freeList.Count()) : 0;
}

int32_t DbMemOutstanding() { return gOutstanding.load(); }
