// Writing BIG archives ("BIGF", big-endian): an ordered list of named entries, each with its own
// copy of the data, written out as one image; the data tools pack their archives with it. Names
// are below 32 characters.
#pragma once
#include <cstddef>
#include <cstdint>

struct BigW_tEntry {
  char name[32];
  uint32_t size;
  void* data;
  BigW_tEntry* next;
  BigW_tEntry* prev;
};

struct BigW_tArchive {
  uint32_t tag;         // kBigWTag
  BigW_tEntry first;    // empty sentinel
  BigW_tEntry* last;
};

constexpr uint32_t kBigWTag = 0x42494746u;  // "BIGF"

BigW_tArchive* BigW_Create();
void BigW_Destroy(BigW_tArchive* archive);
// 1, or 0 when memory runs out or the name does not fit.
int BigW_Add(BigW_tArchive* archive, const char* name, uint32_t size, const void* data);
// The first entry with the name, compared without regard to case; null when none has it.
BigW_tEntry* BigW_Find(const BigW_tArchive* archive, const char* name);
// 1 when the first entry with the name (without regard to case) was removed with its data, else 0.
int BigW_Remove(BigW_tArchive* archive, const char* name);
// Appends a copy of every non-empty entry of a BIG image of `length` bytes, in its order; 0 when
// memory runs out or the image is not a whole BIG archive (too short, an entry past its end, a name of 32 characters or
// more), with the entries copied before it left in place.
int BigW_AddFromBig(BigW_tArchive* archive, const void* image, size_t length);
// A new archive with copies of the image's non-empty entries; null on any failure.
BigW_tArchive* BigW_CreateFromBig(const void* image, size_t length);
uint32_t BigW_Count(const BigW_tArchive* archive);
uint32_t BigW_HeaderSize(const BigW_tArchive* archive);  // 0 for a wrong tag
uint32_t BigW_DataSize(const BigW_tArchive* archive);
// A new memory-manager block with the written archive, or null (its size then 0).
void* BigW_Write(const BigW_tArchive* archive, uint32_t* outSize);
// 1 when written into the buffer, 0 without entries, with a wrong tag or when it does not fit.
int BigW_WriteTo(void* buffer, const BigW_tArchive* archive, uint32_t bufferSize);
