/*
 * Loads files that may or may not be packed and hands back their unpacked contents, either in a
 * new block or in the caller's buffer. PACK_sizen decides the path: a result above 0 is the
 * unpacked size, anything else means the bytes are used as loaded. The quiet and body functions do
 * the work, and their partners add a report on failure.
 */
#include "platform/loadpack.h"

#include <cstring>

#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/packdata.h"
#include "platform/settings.h"

#define PACK_REPORT(...) PLATFORM_REPORT("cmn\\loadpack", __LINE__, __VA_ARGS__)

namespace {
// Bytes read from the start of a file to learn its unpacked size without loading the rest.
constexpr int64_t kSizeProbe = 128;
}

int FILE_unpacksizequiet(const char* name) {
  unsigned char head[kSizeProbe] = {};
  const int64_t got = FILE_loadatquiet(name, head, kSizeProbe);
  return got > 0 ? PACK_sizen(head, static_cast<size_t>(got)) : 0;
}

int FILE_unpacksize(const char* name) {
  unsigned char head[kSizeProbe] = {};
  const int64_t got = FILE_loadatquiet(name, head, kSizeProbe);
  if (got <= 0) {
    PACK_REPORT("FILE_unpacksize - unable to open file %s\n", name);
    return 0;
  }
  return PACK_sizen(head, static_cast<size_t>(got));
}

void* FILE_loadpackbody(const char* name, uint32_t flags) {
  int64_t size = 0;
  void* loaded = FILE_loadsizequiet(name, &size, flags);
  if (!loaded) return nullptr;
  const int unpacked = PACK_sizen(loaded, static_cast<size_t>(size));
  // A file that isn't packed is returned in the block it was loaded into.
  if (unpacked <= 0) return loaded;
  // The packed copy goes to the other end of the pool, out of the way of the result.
  void* packed = FILE_hookalloc(name, size, flags ^ kMemHigh);
  if (!packed) {
    FILE_hookfree(loaded);
    return nullptr;
  }
  std::memcpy(packed, loaded, static_cast<size_t>(size));
  // Freed before the result is allocated, so the loaded block, the packed copy and the result are
  // never all held at once.
  FILE_hookfree(loaded);
  void* result = FILE_hookalloc(name, unpacked, flags);
  if (result && PACK_unpackn(packed, static_cast<size_t>(size), result, static_cast<size_t>(unpacked)) <= 0) {
    FILE_hookfree(result);
    result = nullptr;
  }
  FILE_hookfree(packed);
  return result;
}

void* FILE_loadpack(const char* name, uint32_t flags) {
  void* block = FILE_loadpackbody(name, flags);
  if (!block) PACK_REPORT("FILE_loadpack - unable to unpack file %s\n", name);
  return block;
}

// The file is unpacked in full into a temporary block even when the buffer is smaller: 1000
// unpacked bytes with a maximum of 600 copy 600 and return 600. A maximum of 0 or less sets no
// limit.
int64_t FILE_loadpackatquiet(const char* name, void* buffer, int64_t maximum) {
  int64_t size = 0;
  void* loaded = FILE_loadsizequiet(name, &size, kMemHigh);
  if (!loaded) return 0;
  const void* data = loaded;
  int64_t bytes = size;
  void* unpacked = nullptr;
  const int want = PACK_sizen(loaded, static_cast<size_t>(size));
  if (want > 0) {
    unpacked = FILE_hookalloc(name, want, kMemHigh);
    // A failed allocation gives 0 bytes, which keeps the copy below from reading the null data
    // pointer.
    bytes = unpacked ? PACK_unpackn(loaded, static_cast<size_t>(size), unpacked, static_cast<size_t>(want)) : 0;
    data = unpacked;
  }
  if (maximum > 0 && bytes > maximum) bytes = maximum;
  if (bytes > 0) std::memcpy(buffer, data, static_cast<size_t>(bytes));
  FILE_hookfree(unpacked);
  FILE_hookfree(loaded);
  return bytes > 0 ? bytes : 0;
}

int64_t FILE_loadpackat(const char* name, void* buffer, int64_t maximum) {
  const int64_t n = FILE_loadpackatquiet(name, buffer, maximum);
  if (!n) PACK_REPORT("FILE_loadpackat - unable to unpack file %s\n", name);
  return n;
}
