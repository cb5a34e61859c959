#include "track/colrdr.h"

#include <cstring>

#include "shell/oldfile.h"

namespace {

OldFileRecord* gOpen = nullptr;
int32_t gHeader[4] = {0, 0, 0, 0};  // tag, version, size, count
int64_t gBodyRead = 0;              // bytes the last body read brought in

int32_t Word(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

OldFileRecord* ColRdr_Open(const char* name) {
  if (gOpen) ColRdr_Close(gOpen);
  OldFileRecord* file = nullptr;
  int second = 0;
  int64_t size = 0;
  if (!OldFile_OpenRead(name, &file, &second, &size) || !file) return nullptr;
  uint8_t header[kColRdrHeaderBytes];
  const int64_t got = OldFile_Read(file, header, sizeof header);
  if (got == static_cast<int64_t>(sizeof header)) {
    for (int i = 0; i < 4; ++i) gHeader[i] = Word(header + 4 * i);
  }
  // The size word sizes the caller's body buffer: below the header it would come out negative.
  if (got != static_cast<int64_t>(sizeof header) || std::memcmp(header, "COLL", 4) != 0 ||
      gHeader[1] != kColRdrVersion || gHeader[2] < kColRdrHeaderBytes) {
    OldFile_Close(file);
    return nullptr;
  }
  gOpen = file;
  gBodyRead = 0;
  return file;
}

// Only the open file is closed: a handle that a later open already closed is gone, and closing
// it again would free its record twice.
void ColRdr_Close(OldFileRecord* handle) {
  if (!handle || handle != gOpen) return;
  OldFile_Close(handle);
  gOpen = nullptr;
}

int32_t ColRdr_GetSize() { return gHeader[2]; }
int32_t ColRdr_GetCount() { return gHeader[3]; }

int32_t ColRdr_ReadBody(OldFileRecord* handle, void* buffer) {
  OldFile_Seek(handle, kColRdrHeaderBytes);
  const int64_t n = OldFile_Read(handle, buffer, static_cast<int64_t>(gHeader[2]) - kColRdrHeaderBytes);
  gBodyRead = n > 0 ? n : 0;
  return 1;
}

void* ColRdr_GetEntry(void* body, int32_t index) {
  if (!body || index < 0 || index >= gHeader[3]) return nullptr;
  const int64_t at = static_cast<int64_t>(index) * 4;
  if (at + 4 > gBodyRead) return nullptr;
  const int32_t offset = Word(static_cast<const uint8_t*>(body) + at);
  if (offset < 0 || offset >= gBodyRead) return nullptr;
  return static_cast<uint8_t*>(body) + offset;
}
