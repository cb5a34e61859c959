// Writing BIG archives ("BIGF", big-endian): an ordered list of named entries, each with its own
// copy of the data, written out as one image. Names are below 32 characters.
#pragma once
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
uint32_t BigW_Count(const BigW_tArchive* archive);
uint32_t BigW_HeaderSize(const BigW_tArchive* archive);  // 0 for a wrong tag
uint32_t BigW_DataSize(const BigW_tArchive* archive);
// A new memory-manager block with the written archive, or null (its size then 0).
void* BigW_Write(const BigW_tArchive* archive, uint32_t* outSize);
// 1 when written into the buffer, 0 without entries, with a wrong tag or when it does not fit.
int BigW_WriteTo(void* buffer, const BigW_tArchive* archive, uint32_t bufferSize);
