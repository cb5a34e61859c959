// Reader of collision data files: a "COLL" chunk (version 11) with a header of four
// little-endian words (tag, version, size of the whole chunk, entry count) and a body that
// starts with one 32-bit offset per entry. Nothing in the game reads these files (collision works
// from the object shapes and the track data); the reader keeps the format readable.
// One file is open at a time.
#pragma once
#include <cstdint>

struct OldFileRecord;

constexpr int32_t kColRdrVersion = 11;
constexpr int32_t kColRdrHeaderBytes = 16;

// Closes a file still open, opens this one and reads its header: the handle, or null (nothing
// left open) for a missing file, a short header, another tag or version, or a size word that
// cannot hold the header.
OldFileRecord* ColRdr_Open(const char* name);
void ColRdr_Close(OldFileRecord* handle);
// The size and entry count of the last header read.
int32_t ColRdr_GetSize();
int32_t ColRdr_GetCount();
// Reads size - 16 bytes of body into the caller's buffer (which must hold them); 1 always, even
// for a file shorter than its size word, whose tail of the buffer is left untouched.
int32_t ColRdr_ReadBody(OldFileRecord* handle, void* buffer);
// Entry `index` of a body read: the body plus its offset. Null for an index outside the header's
// count or an offset (or offset word) outside the bytes the last body read brought in.
void* ColRdr_GetEntry(void* body, int32_t index);
