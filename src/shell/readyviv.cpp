/*
 * Serves files out of archives that stay open between calls. A load finds the archive in the cache
 * or opens it, looks the bare file name up in the directory held in memory, then seeks and reads
 * through the open handle. When the cache is full, the least recently used archive makes room. One
 * lock guards the cache array, its count and the handles' file positions.
 */
#include "shell/readyviv.h"

#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/file.h"
#include "platform/locatbig.h"
#include "platform/mem.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

// Recursive because LoadFile and FindFile hold it while calling OpenArchive, which takes it again;
// a plain mutex would deadlock there.
std::recursive_mutex gLock;
ViVArchive gCache[kVivCacheEntries];
// Slots below this number are in use, without holes: eviction refills the slot it empties.
int gUsed = 0;

// Leaves the slot zeroed, so CloseAll can run it over unused slots too.
void Drop(ViVArchive& a) {
  if (a.directory) MEM_free(a.directory);
  if (a.file) std::fclose(a.file);
  a = ViVArchive{};
}

// The last component of a name: archives hold bare names.
const char* BareName(const char* name) {
  const char* cut = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') cut = p + 1;
  return cut;
}

// Reads an archive's directory; null when the file is not an archive.
void* ReadDirectory(FILE* f, const char* name, size_t* held) {
  auto* first = static_cast<unsigned char*>(MEM_alloc(name, kVivFirstRead, 0));
  if (!first) return nullptr;
  size_t got = std::fread(first, 1, kVivFirstRead, f);
  std::memset(first + got, 0, kVivFirstRead - got);
  if (got < 16 || !BIG_archivetype(first)) {
    MEM_free(first);
    return nullptr;
  }
  const uint32_t end = BIG_headersize(first);
  if (end <= kVivFirstRead) {
    *held = got;
    return first;
  }
  auto* whole = static_cast<unsigned char*>(MEM_alloc(name, static_cast<int32_t>(end), kMemHigh));
  if (!whole) {
    MEM_free(first);
    return nullptr;
  }
  std::memcpy(whole, first, kVivFirstRead);
  MEM_free(first);
  // Reads on from where the first read stopped, and only if that one was full, since a short read
  // means the file has ended. A directory of 5000 bytes needs 2296 more.
  if (got == kVivFirstRead) got += std::fread(whole + kVivFirstRead, 1, end - kVivFirstRead, f);
  std::memset(whole + got, 0, end - got);
  *held = got;
  return whole;
}

}  // namespace

void ReadyViv_Lock() { gLock.lock(); }
void ReadyViv_Unlock() { gLock.unlock(); }

// Forgets the entries without closing files or freeing directories, so it belongs before the first
// open; CloseAll is what releases them.
void ReadyViv_Init() {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (auto& a : gCache) a = ViVArchive{};
  gUsed = 0;
}

void ReadyViv_CloseAll() {
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (auto& a : gCache) Drop(a);
  gUsed = 0;
}

void ReadyViv_Shutdown() { ReadyViv_CloseAll(); }

int ReadyViv_CachedCount() {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return gUsed;
}

ViVArchive* ReadyViv_OpenArchive(const char* archiveName) {
  if (!archiveName || !*archiveName) return nullptr;
  const size_t len = std::strlen(archiveName);
  if (len > kVivNameMax) return nullptr;
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (int i = 0; i < gUsed; ++i)
    if (strcasecmp(gCache[i].name, archiveName) == 0) {
      gCache[i].lastUse = std::time(nullptr);
      return &gCache[i];
    }
  // The file is opened and its directory checked before a slot is chosen, so a failed open evicts
  // nothing.
  FILE* f = std::fopen(FILE_hostpath(archiveName).c_str(), "rb");
  if (!f) return nullptr;
  size_t held = 0;
  void* directory = ReadDirectory(f, archiveName, &held);
  if (!directory) {
    std::fclose(f);
    return nullptr;
  }
  ViVArchive* slot;
  if (gUsed < kVivCacheEntries) {
    slot = &gCache[gUsed++];
  } else {
    // Use times come from time(), so entries used within the same second can tie; the lower slot
    // then goes first.
    slot = &gCache[0];
    for (auto& a : gCache)
      if (a.lastUse < slot->lastUse) slot = &a;
    Drop(*slot);
  }
  slot->file = f;
  slot->directory = directory;
  slot->held = held;
  std::memcpy(slot->name, archiveName, len + 1);
  slot->lastUse = std::time(nullptr);
  return slot;
}

void* ReadyViv_LoadFile(const char* archiveName, const char* fileName, uint32_t flags) {
  if (!fileName) return nullptr;
  std::lock_guard<std::recursive_mutex> g(gLock);
  ViVArchive* a = ReadyViv_OpenArchive(archiveName);
  if (!a) return nullptr;
  const char* bare = BareName(fileName);
  uint32_t offset = 0, size = 0;
  // MEM_alloc takes a signed 32-bit size, hence the upper limit.
  if (!BIG_findentryn(a->directory, a->held, bare, 0, &offset, &size) || size > INT32_MAX) return nullptr;
  void* block = MEM_alloc(bare, static_cast<int32_t>(size), flags);
  if (!block) return nullptr;
  if (!ReadyViv_ReadAt(a->file, offset, block, size) || std::ferror(a->file)) {
    MEM_free(block);
    return nullptr;
  }
  return block;
}

// A failed file leaves null in its place and the loop goes on, so on a 0 result the caller still
// owns the blocks that did load.
int ReadyViv_LoadFiles(const char* archiveName, int count, const char* const* fileNames, void** blocksOut,
                       uint32_t flags) {
  int all = 1;
  for (int i = 0; i < count; ++i) {
    blocksOut[i] = ReadyViv_LoadFile(archiveName, fileNames[i], flags);
    if (!blocksOut[i]) all = 0;
  }
  return all;
}

int ReadyViv_FindFile(const char* archiveName, const char* fileName, uint32_t* offsetOut, uint32_t* sizeOut) {
  if (offsetOut) *offsetOut = 0;
  if (sizeOut) *sizeOut = 0;
  if (!fileName) return 0;
  // The lookup stays under the lock: another thread may evict the archive and free its directory.
  std::lock_guard<std::recursive_mutex> g(gLock);
  ViVArchive* a = ReadyViv_OpenArchive(archiveName);
  if (!a) return 0;
  uint32_t offset = 0, size = 0;
  BIG_findentryn(a->directory, a->held, BareName(fileName), 0, &offset, &size);
  if (offsetOut) *offsetOut = offset;
  if (sizeOut) *sizeOut = size;
  // An entry with a zero offset or size counts as not found.
  return offset && size ? 1 : 0;
}

// Moves the handle's position, so callers using a cached archive's file hold the lock across the
// call.
int ReadyViv_ReadAt(FILE* file, int64_t position, void* buffer, size_t size) {
  if (!file) return 0;
  // A short read is a failure: the caller would otherwise use bytes never read.
  if (fseeko(file, position, SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, size, file) == size ? 1 : 0;
}
