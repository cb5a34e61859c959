// BIG archives: lookups in an archive's directory held in memory. Two forms: "BIGF" with 4-byte
// big-endian fields, and the compact form tagged 0xC0 0xFB with 3-byte fields.
//
// The calls without a byte count trust the directory end written in the header; the "n" forms
// take how many bytes the caller holds and never look past them (nor past the directory end).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kBigCompact = 1;
constexpr uint32_t kBigF = 2;
constexpr size_t kBigFHeader = 16;
constexpr size_t kBigCompactHeader = 6;
constexpr size_t kBigFEntryFixed = 8;
constexpr size_t kBigCompactEntryFixed = 6;

int BIG_archivetype(const void* directory);
uint32_t BIG_headersize(const void* directory);
uint32_t BIG_entrycount(const void* directory);

const char* BIG_findentry(const void* directory, const char* name, int index, uint32_t* offsetOut,
                          uint32_t* sizeOut);
const char* BIG_locateentry(const void* directory, const char* name, int index, uint32_t* offsetOut,
                            uint32_t* sizeOut);
uint32_t BIG_entryoffset(const void* directory, const char* name);
void* BIG_entrybyindex(const void* directory, int index);
void* BIG_entryaddress(const void* directory, const char* name);
void* BIG_locate(const void* directory, const char* name);  // second public entry of the same lookup
void* BIG_locatemany(const void* directory, char* names, void** addressesOut);
char* BIG_entryname(const void* directory, int index, char* buffer);

// Bounded forms: `held` is the number of bytes at `directory` (the directory, or the whole
// archive). An entry or name reaching past what is held ends the walk.
const char* BIG_findentryn(const void* directory, size_t held, const char* name, int index, uint32_t* offsetOut,
                           uint32_t* sizeOut);
// The address of an entry's data only when all of it lies inside the `held` bytes.
void* BIG_entryaddressn(const void* directory, size_t held, const char* name);
// Copies at most `length` - 1 characters; 0 (empty text) when the entry is absent or its name
// does not fit.
int BIG_entrynamen(const void* directory, size_t held, int index, char* buffer, size_t length);
