#include "track/bigw.h"

#include <cstring>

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
  uint32_t h = 16;
  for (const BigW_tEntry* e = a->first.next; e; e = e->next) h += static_cast<uint32_t>(std::strlen(e->name)) + 9;
  return h;
}

uint32_t BigW_DataSize(const BigW_tArchive* a) {
  uint32_t d = 0;
  for (const BigW_tEntry* e = a ? a->first.next : nullptr; e; e = e->next) d += e->size;
  return d;
}

int BigW_WriteTo(void* buffer, const BigW_tArchive* a, uint32_t bufferSize) {
  const uint32_t n = BigW_Count(a), h = BigW_HeaderSize(a);
  if (!buffer || n < 1 || h < 16 || uint64_t{h} + BigW_DataSize(a) > bufferSize) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, bufferSize);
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
  const uint64_t total = uint64_t{BigW_HeaderSize(a)} + BigW_DataSize(a);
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
