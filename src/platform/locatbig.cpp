/*
 * Finds entries in the directory of an archive held in memory by walking it from the first entry.
 * BIG_findentryn does the walk for both archive forms, and the other lookups go through it by name
 * or by index. An entry is an offset, a size and a name ended by a zero byte, so entries vary in
 * length and can't be reached by multiplication. Offsets count from the start of the directory,
 * which is how the address functions turn them into pointers.
 */
#include "platform/locatbig.h"

#include <cstring>
#include <strings.h>

namespace {

const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }

// The first byte is the highest: 00 01 02 gives 258. Up to 4 bytes fit the result.
uint32_t Big(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The directory end and the walk's limit: the smaller of the header's end and what is held.
size_t WalkLimit(const void* directory, size_t held) {
  const size_t end = BIG_headersize(directory);
  return end < held ? end : held;
}

}  // namespace

// Reads up to 4 bytes, so the caller must hold at least that many.
int BIG_archivetype(const void* directory) {
  if (!directory) return 0;
  const unsigned char* d = Bytes(directory);
  if (d[0] == 0xC0 && d[1] == 0xFB) return kBigCompact;
  if (std::memcmp(d, "BIGF", 4) == 0) return kBigF;
  return 0;
}

uint32_t BIG_headersize(const void* directory) {
  switch (BIG_archivetype(directory)) {
    // The compact form's stored length leaves out the 4 bytes up to and including itself: a field
    // of 0x0010 puts the directory end at 20.
    case kBigCompact: return Big(Bytes(directory) + 2, 2) + 4;
    case kBigF: return Big(Bytes(directory) + 12, 4);
    default: return 0;
  }
}

uint32_t BIG_entrycount(const void* directory) {
  switch (BIG_archivetype(directory)) {
    case kBigCompact: return Big(Bytes(directory) + 4, 2);
    case kBigF: return Big(Bytes(directory) + 8, 4);
    default: return 0;
  }
}

// With a name the index is ignored, and the comparison ignores case; with a null name the entry at
// the index, counted from 0, is returned. A negative index matches nothing. The result points into
// the directory, so it lives only as long as that memory.
const char* BIG_findentryn(const void* directory, size_t held, const char* name, int index, uint32_t* offsetOut,
                           uint32_t* sizeOut) {
  if (offsetOut) *offsetOut = 0;
  if (sizeOut) *sizeOut = 0;
  if (!directory || held < 4) return nullptr;
  const int kind = BIG_archivetype(directory);
  // The whole header must be held before WalkLimit reads the directory end from it.
  if (!kind || held < (kind == kBigF ? kBigFHeader : kBigCompactHeader)) return nullptr;
  const size_t limit = WalkLimit(directory, held);
  const size_t fixed = kind == kBigF ? kBigFEntryFixed : kBigCompactEntryFixed;
  const int field = kind == kBigF ? 4 : 3;
  const unsigned char* d = Bytes(directory);
  size_t at = kind == kBigF ? kBigFHeader : kBigCompactHeader;
  for (int n = 0; at < limit; ++n) {
    // At least one byte must remain for the name. Subtracting from the limit avoids the overflow
    // that adding to the position could cause.
    if (fixed >= limit - at) break;
    const char* entryName = reinterpret_cast<const char*>(d + at + fixed);
    // The name must end inside the limit before strcasecmp may read it.
    const void* nul = std::memchr(entryName, 0, limit - at - fixed);
    if (!nul) break;
    const bool hit = name ? strcasecmp(entryName, name) == 0 : n == index;
    if (hit) {
      if (offsetOut) *offsetOut = Big(d + at, field);
      if (sizeOut) *sizeOut = Big(d + at + field, field);
      return entryName;
    }
    // The next entry starts right after the name's zero byte: in a BIGF archive the first entry is
    // at 16, its name "a.b" at 24, the zero at 27 and the next entry at 28.
    at = static_cast<size_t>(static_cast<const char*>(nul) - reinterpret_cast<const char*>(d)) + 1;
  }
  return nullptr;
}

const char* BIG_findentry(const void* directory, const char* name, int index, uint32_t* offsetOut,
                          uint32_t* sizeOut) {
  // The largest possible count makes WalkLimit choose the header's end.
  return BIG_findentryn(directory, static_cast<size_t>(-1), name, index, offsetOut, sizeOut);
}

const char* BIG_locateentry(const void* directory, const char* name, int index, uint32_t* offsetOut,
                            uint32_t* sizeOut) {
  return BIG_findentry(directory, name, index, offsetOut, sizeOut);
}

// 0 stands for an entry that isn't found.
uint32_t BIG_entryoffset(const void* directory, const char* name) {
  if (!name) return 0;
  uint32_t offset = 0;
  BIG_findentry(directory, name, 0, &offset, nullptr);
  return offset;
}

void* BIG_entrybyindex(const void* directory, int index) {
  uint32_t offset = 0;
  if (!BIG_findentry(directory, nullptr, index, &offset, nullptr)) return nullptr;
  return const_cast<unsigned char*>(Bytes(directory)) + offset;
}

void* BIG_entryaddress(const void* directory, const char* name) {
  uint32_t offset = 0;
  if (!name || !BIG_findentry(directory, name, 0, &offset, nullptr)) return nullptr;
  return const_cast<unsigned char*>(Bytes(directory)) + offset;
}

void* BIG_locate(const void* directory, const char* name) { return BIG_entryaddress(directory, name); }

void* BIG_entryaddressn(const void* directory, size_t held, const char* name) {
  uint32_t offset = 0, size = 0;
  if (!name || !BIG_findentryn(directory, held, name, 0, &offset, &size)) return nullptr;
  // The offset is tested first so that the subtraction can't wrap. With 100 bytes held, offset 90
  // and size 20 fail because only 10 bytes remain.
  if (offset > held || size > held - offset) return nullptr;
  return const_cast<unsigned char*>(Bytes(directory)) + offset;
}

// Looks up names separated by commas and returns the address of the last one, null if that one is
// absent. The names must be in writable memory, and addressesOut needs one slot for each name:
// "a,b" fills two.
void* BIG_locatemany(const void* directory, char* names, void** addressesOut) {
  void* last = nullptr;
  if (!names) return nullptr;
  char* at = names;
  for (int i = 0;; ++i) {
    char* comma = std::strchr(at, ',');
    if (comma) *comma = 0;  // cut for the lookup, put back below
    last = BIG_entryaddress(directory, at);
    if (addressesOut) addressesOut[i] = last;
    if (!comma) break;
    *comma = ',';
    at = comma + 1;
  }
  return last;
}

char* BIG_entryname(const void* directory, int index, char* buffer) {
  const char* name = BIG_findentry(directory, nullptr, index, nullptr, nullptr);
  if (!name) {
    buffer[0] = 0;
    return nullptr;
  }
  std::strcpy(buffer, name);
  return buffer;
}

int BIG_entrynamen(const void* directory, size_t held, int index, char* buffer, size_t length) {
  if (!buffer || !length) return 0;
  buffer[0] = 0;
  const char* name = BIG_findentryn(directory, held, nullptr, index, nullptr, nullptr);
  if (!name) return 0;
  const size_t n = std::strlen(name);
  // A name is copied whole or not at all: a length of 4 takes "a.b" but leaves the buffer empty
  // for "a.bc".
  if (n >= length) return 0;
  std::memcpy(buffer, name, n + 1);
  return 1;
}
