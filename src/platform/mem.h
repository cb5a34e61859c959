// The tagged memory manager: up to 16 pools carved into blocks with headers, sentinels, guards
// and validation, plus the program's copy and fill routines and page arenas.
#pragma once
#include <cstddef>
#include <cstdint>

// Allocation flags: the low four bits choose the pool.
enum : uint32_t {
  kMemPoolMask = 0x000F,
  kMemHigh = 0x0010,     // from the pool's high end
  kMemLargest = 0x0020,  // the largest free block
  kMemBigAlign = 0x0040, // the pool's big alignment
  kMemNamed = 0x0100,
  kMemGuarded = 0x0200,
  kMemClearSpare = 0x0800,
  kMemFree = 0x4000,
  kMemSentinel = 0x8000,
};

// Block magics.
enum : uint16_t { kMagicAlloc = 0x424D, kMagicFree = 0x4246, kMagicSwallowed = 0x424F, kMagicSentinel = 0x4253 };

// Validation error codes.
enum : int {
  kMemErrNone = 0,
  kMemErrFreeLink = 1,
  kMemErrSentinelFlag = 2,
  kMemErrGuard = 3,
  kMemErrMagic = 4,
  kMemErrLinks = 5,
  kMemErrFreeList = 6,
};

constexpr int kMemPools = 16;
constexpr uint32_t kMemDefaultPoolBytes = 67108864;  // 64 MB
constexpr uint32_t kMemGamePoolBytes = 44040192;     // 42 MB

struct MemBlock {
  uint16_t magic;
  uint16_t flags;
  uint32_t size;  // allocated: the size asked for; free: the extent to the next header
  MemBlock* next;
  MemBlock* prev;
  // Free blocks only; in an allocated block these lie in its data.
  MemBlock* nextFree;
  MemBlock* prevFree;
};
constexpr size_t kMemHeader = offsetof(MemBlock, nextFree);
constexpr size_t kMemFreeHeader = sizeof(MemBlock);

// The pool descriptor: the data of the pool's LOW block.
struct MemPool {
  char name[8];
  MemBlock* base;
  MemBlock* top;
  MemBlock sentinel;  // closes the address-ordered free list
  uint32_t defaultAlign;
  uint32_t bigAlign;
  uint32_t extra;
  uint32_t poolFlags;
  struct CRITSECT* lock;
  void* heapBlock;
};

extern uint32_t gMemDefaultFlags;

void* MEM_alloc(const char* name, int32_t size, uint32_t flags);
void* MEM_allocalt(const char* name, int32_t size, uint32_t flags);
void* MEM_allocalign(const char* name, int32_t size, uint32_t alignment, uint32_t offset, uint32_t flags);
int MEM_free(void* pointer);
void* MEM_resize(void* pointer, int32_t size);
int32_t MEM_size(const void* pointer);
uint16_t MEM_getflags(const void* pointer);
const char* MEM_getname(const void* pointer);
uint32_t MEM_poolextra(uint32_t flags);
uint32_t MEM_extrasize(const char* name, uint32_t flags);
void* MEM_liballoc(size_t size);
void MEM_libfree(void* pointer);

uint32_t MEM_init(uint32_t bytes);
uint32_t MEM_initdefault();
uint32_t MEM_initpool(int index, const char* name, void* base, uint32_t size, uint32_t defaultAlign, uint32_t bigAlign,
                      uint32_t extra, int guards, int names, int withLock);
int MEM_closepool(int index);
int MEM_findfreepool();
uint32_t MEM_largestfree(int index);
uint32_t MEM_largestdefault();
uint32_t MEM_totalfree();
void MEM_freeall(int index);
void MEM_touchpages(uint32_t step, int index);
int MEM_validate();
int MEM_checkpool(int index);
int MEM_geterror();
void MEM_reseterror();
void MEM_resetpools();
void MEM_shutdown();
MemPool* MEM_pool(int index);

void MEM_copy(void* destination, const void* source, size_t length);
void MEM_move(void* destination, const void* source, size_t length);
void MEM_movealt(const void* source, void* destination, size_t length);
void MEM_fill(void* destination, uint32_t value, size_t length);
void MEM_clear(void* destination, size_t length);
void MEM_copybasic(void* destination, const void* source, size_t length);

void* MEM_pagealloc(size_t* size);
void MEM_pagefree(void* address);
int MEM_isreadable(const void* address, size_t length, int writable);
