// The database memory pool: fixed 2048-byte blocks for events, result blocks and the modules'
// temporary buffers, safe from any thread; larger requests come from the heap.
//
// Result blocks: the maker allocates a block, lays its record out in the data with the block's
// handle in the record's first word, and writes the data's address into the status word. The
// receiver frees it with the maker's free function, which ignores a status code.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kDbMemBlockSize = 2048;
constexpr uint32_t kDbMemInitialBlocks = 40;

struct DbMemHandle {
  void* data;
  uint32_t size;      // the size asked for
  uint8_t heapFlag;   // bit 0: data and handle come from the heap
};

int DbMemInit();      // 1, or 3 when a block could not be made (the ones made stay)
int DbMemShutdown();  // warns about blocks still handed out; 1
DbMemHandle* DbMemAlloc(uint32_t size);  // null when memory runs out
int DbMemFree(DbMemHandle* handle);      // null accepted; 1

// Doubles an array that lives in a pool block (growing at least to `needed` entries), keeping
// its entries and clearing the rest. Nothing changes when the block cannot be had.
void DbMemGrow(DbMemHandle** handle, void** entries, uint32_t* capacity, uint32_t entrySize,
               uint32_t needed = 1);

// Frees a result block by the handle in its first word; a status code (0..92) is ignored.
void DbMemFreeResult(intptr_t value);

// Pool figures, for diagnostics and tests.
uint32_t DbMemTotalBlocks();
uint32_t DbMemFreeBlocks();
int32_t DbMemOutstanding();
