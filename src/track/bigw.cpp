/*
 * Collects named blobs in a doubly linked list and lays the list out as one big-endian archive
 * image. An archive owns its entries and their data copies, which are made on adding and freed on
 * removal or destruction. Reading an existing image goes through the same add routine. Writing
 * measures the header and data first, then fills a directory followed by the data in list order.
 */
#include "track/bigw.h"

#include <strings.h>

#include <cstring>

#include "platform/locatbig.h"
#include "platform/mem.h"

namespace {
void PutBE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16), p[2] = static_cast<uint8_t>(v >> 8),
  p[3] = static_cast<uint8_t>(v);
}
}  // namespace

BigW_tArchive* BigW_Create() {
  auto* a = static_cast<BigW_tArchive*>(MEM_alloc("BigW", sizeof(BigW_tArchive), 0));
  if (!a) return nullptr;
  std::memset(a, 0, sizeof *a);
  a->tag = kBigWTag;
  // The tail starts at the sentinel inside the archive, so the first append needs no special case.
  // The struct must not be copied by value: the copy's tail would point into the old one.
  a->last = &a->first;
  return a;
}

void BigW_Destroy(BigW_tArchive* a) {
  if (!a) return;
  for (BigW_tEntry* e = a->first.next; e;) {
    BigW_tEntry* next = e->next;
    if (e->data) MEM_free(e->data);
    MEM_free(e);
    e = next;
  }
  MEM_free(a);
}

int BigW_Add(BigW_tArchive* a, const char* name, uint32_t size, const void* data) {
  // A name may have 31 characters, leaving room for the terminator, and the size limit keeps the
  // signed allocation size from going negative. Null data is accepted with size 0 alone.
  if (!a || !name || std::strlen(name) >= sizeof(BigW_tEntry::name) || size > INT32_MAX || (size && !data)) return 0;
  auto* e = static_cast<BigW_tEntry*>(MEM_alloc("BigW", sizeof(BigW_tEntry), 0));
  if (!e) return 0;
  std::memset(e, 0, sizeof *e);
  if (size) {
    e->data = MEM_alloc("BigW", static_cast<int32_t>(size), 0);
    if (!e->data) {
      MEM_free(e);
      return 0;
    }
    std::memcpy(e->data, data, size);
  }
  std::strcpy(e->name, name);
  e->size = size;
  // Linking comes after both allocations, so a failed add leaves the list unchanged. Duplicate
  // names are accepted, and a lookup then finds the earlier one.
  e->prev = a->last;
  a->last->next = e;
  a->last = e;
  return 1;
}

uint32_t BigW_Count(const BigW_tArchive* a) {
  uint32_t n = 0;
  for (const BigW_tEntry* e = a ? a->first.next : nullptr; e; e = e->next) ++n;
  return n;
}

uint32_t BigW_HeaderSize(const BigW_tArchive* a) {
  if (!a || a->tag != kBigWTag) return 0;
  // The fixed part takes 16 bytes; an entry takes 4 for its offset, 4 for its size and its name
  // with terminator. A lone "a.txt" gives 16 + 5 + 9 = 30.
  uint32_t h = 16;
  for (const BigW_tEntry* e = a->first.next; e; e = e->next) h += static_cast<uint32_t>(std::strlen(e->name)) + 9;
  return h;
}

namespace {
// The data size summed wide: entries of up to 2 GB each can pass 32 bits together.
uint64_t DataSize64(const BigW_tArchive* a) {
  uint64_t d = 0;
  for (const BigW_tEntry* e = a ? a->first.next : nullptr; e; e = e->next) d += e->size;
  return d;
}
}  // namespace

uint32_t BigW_DataSize(const BigW_tArchive* a) { return static_cast<uint32_t>(DataSize64(a)); }

BigW_tEntry* BigW_Find(const BigW_tArchive* a, const char* name) {
  if (!a || !name) return nullptr;
  for (BigW_tEntry* e = a->first.next; e; e = e->next)
    if (strcasecmp(e->name, name) == 0) return e;
  return nullptr;
}

int BigW_Remove(BigW_tArchive* a, const char* name) {
  BigW_tEntry* e = BigW_Find(a, name);
  if (!e) return 0;
  e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
  if (a->last == e) a->last = e->prev;
  if (e->data) MEM_free(e->data);
  MEM_free(e);
  return 1;
}

int BigW_AddFromBig(BigW_tArchive* a, const void* image, size_t length) {
  if (!a || !image || length < 4) return 0;
  const int kind = BIG_archivetype(image);
  if (!kind || length < (kind == kBigF ? kBigFHeader : kBigCompactHeader)) return 0;
  const uint32_t count = BIG_entrycount(image);
  const auto* bytes = static_cast<const uint8_t*>(image);
  for (uint32_t i = 0; i < count; ++i) {
    char name[sizeof(BigW_tEntry::name)];
    uint32_t offset = 0, size = 0;
    // An entry the image does not hold whole, or whose name does not fit, ends the copy: the
    // image is outside data.
    if (!BIG_entrynamen(image, length, static_cast<int>(i), name, sizeof name) ||
        !BIG_findentryn(image, length, nullptr, static_cast<int>(i), &offset, &size) || offset > length ||
        size > length - offset)
      return 0;
    // An empty entry is skipped without failing the copy.
    if (size && !BigW_Add(a, name, size, bytes + offset)) return 0;
  }
  return 1;
}

BigW_tArchive* BigW_CreateFromBig(const void* image, size_t length) {
  BigW_tArchive* a = BigW_Create();
  if (a && !BigW_AddFromBig(a, image, length)) {
    BigW_Destroy(a);
    return nullptr;
  }
  return a;
}

int BigW_WriteTo(void* buffer, const BigW_tArchive* a, uint32_t bufferSize) {
  const uint32_t n = BigW_Count(a), h = BigW_HeaderSize(a);
  if (!buffer || n < 1 || h < 16 || h + DataSize64(a) > bufferSize) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // The whole buffer is cleared and its full size goes into the header, so spare room becomes zero
  // padding counted as part of the archive.
  std::memset(out, 0, bufferSize);
  // One cursor walks the directory, the other the data behind it. For "a" with 3 bytes and "bc"
  // with 5, the header is 37 long and the data offsets are 37 and 40.
  uint32_t offset = h, at = 16;
  for (const BigW_tEntry* e = a->first.next; e; e = e->next) {
    PutBE(out + at, offset);
    PutBE(out + at + 4, e->size);
    const size_t len = std::strlen(e->name);
    std::memcpy(out + at + 8, e->name, len + 1);
    if (e->size) std::memcpy(out + offset, e->data, e->size);
    offset += e->size;
    at += static_cast<uint32_t>(len) + 9;
  }
  std::memcpy(out, "BIGF", 4);
  PutBE(out + 4, bufferSize);
  PutBE(out + 8, n);
  PutBE(out + 12, h);
  return 1;
}

void* BigW_Write(const BigW_tArchive* a, uint32_t* outSize) {
  if (outSize) *outSize = 0;
  const uint64_t total = BigW_HeaderSize(a) + DataSize64(a);
  // An archive without entries passes here with 16 bytes; BigW_WriteTo then refuses it and the
  // buffer is freed.
  if (total < 16 || total > INT32_MAX) return nullptr;
  void* buffer = MEM_alloc("BigW", static_cast<int32_t>(total), 0);
  if (!buffer) return nullptr;
  if (!BigW_WriteTo(buffer, a, static_cast<uint32_t>(total))) {
    MEM_free(buffer);
    return nullptr;
  }
  if (outSize) *outSize = static_cast<uint32_t>(total);
  return buffer;
}
