// Files read out of .viv archives (BIG archives) through a cache of open archives whose
// directories stay in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

constexpr int kVivCacheEntries = 20;
constexpr size_t kVivFirstRead = 2704;
constexpr size_t kVivNameMax = 255;

struct ViVArchive {
  FILE* file;
  void* directory;  // at least the first 2704 bytes, the whole directory when longer
  size_t held;      // bytes of `directory` that came from the file (the rest reads as zeros)
  char name[kVivNameMax + 1];
  time_t lastUse;
};

void ReadyViv_Init();
void ReadyViv_Shutdown();
void ReadyViv_CloseAll();
// The cache entry of an archive, opened when not cached; null when it cannot be opened, is not
// an archive or its name is longer than 255 characters. The entry stays valid until the cache
// evicts it, so callers that keep it hold ReadyViv_Lock.
ViVArchive* ReadyViv_OpenArchive(const char* archiveName);
void ReadyViv_Lock();
void ReadyViv_Unlock();
void* ReadyViv_LoadFile(const char* archiveName, const char* fileName, uint32_t flags);
int ReadyViv_LoadFiles(const char* archiveName, int count, const char* const* fileNames, void** blocksOut,
                       uint32_t flags);
int ReadyViv_FindFile(const char* archiveName, const char* fileName, uint32_t* offsetOut, uint32_t* sizeOut);
int ReadyViv_ReadAt(FILE* file, int64_t position, void* buffer, size_t size);
// Archives in the cache (tests).
int ReadyViv_CachedCount();
