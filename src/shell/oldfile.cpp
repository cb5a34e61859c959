/*
 * Reads and writes files through heap records that carry their own position, so each transfer
 * continues where the last one ended. Open serves both modes, and OldFile_Close frees the record
 * it allocated. The folder scan is separate: gFind and gSearching hold one scan at a time, which
 * OldFile_FindFirst starts and OldFile_FindNext continues, both through NextFile.
 */
#include "shell/oldfile.h"

#include <cstring>

#include "platform/hlsfile.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/thread.h"
#include "shell/amf.h"

AMF_MODULE();

namespace {

FindRecord gFind{};
bool gSearching = false;

int Open(const char* name, uint32_t mode, OldFileRecord** recordOut, int* secondOut, int64_t* sizeOut) {
  if (secondOut) *secondOut = 0;
  if (recordOut) *recordOut = nullptr;
  if (sizeOut) *sizeOut = 0;
  if (!name || !recordOut) return 0;
  auto* r = static_cast<OldFileRecord*>(MEM_alloc(name, sizeof(OldFileRecord), 0));
  if (!r) return 0;
  r->position = 0;
  if (!FILE_openwait(name, mode, kOldFilePriority, &r->file)) {
    MEM_free(r);
    return 0;
  }
  r->size = FILE_sizewait(r->file, kOldFilePriority);
  *recordOut = r;
  if (sizeOut) *sizeOut = r->size;
  return 1;
}

// The argument says whether gFind already holds an entry to look at. Folders are passed over; at
// the end the search is closed and gSearching cleared, so later calls get null. The name returned
// lies in gFind and is overwritten by the next step.
const char* NextFile(bool first) {
  for (bool found = first; gSearching; found = FILE_findnext(&gFind) != 0) {
    if (!found) {
      FILE_findclose(&gFind);
      gSearching = false;
      break;
    }
    if (!(gFind.attributes & kFindFolder)) return gFind.name;
  }
  return nullptr;
}

}  // namespace

int OldFile_OpenRead(const char* name, OldFileRecord** recordOut, int* secondOut, int64_t* sizeOut) {
  return Open(name, kModeRead, recordOut, secondOut, sizeOut);
}

int OldFile_OpenWrite(const char* name, OldFileRecord** recordOut, int* secondOut, int64_t* sizeOut) {
  return Open(name, kModeCreate | kModeTruncate, recordOut, secondOut, sizeOut);
}

void OldFile_Close(OldFileRecord* record) {
  if (!record) return;
  FILE_closewait(record->file, kOldFilePriority);
  MEM_free(record);
}

int64_t OldFile_Read(OldFileRecord* record, void* buffer, int64_t count) {
  if (!record) return 0;
  const int64_t n = FILE_readwait(record->file, record->position, buffer, count, kOldFilePriority);
  record->position += n;
  return n;
}

int64_t OldFile_Write(OldFileRecord* record, const void* buffer, int64_t count) {
  if (!record) return 0;
  const int64_t n = FILE_writewait(record->file, record->position, buffer, count, kOldFilePriority);
  record->position += n;
  // Writing past the old end raises size, which is the upper limit OldFile_Seek clamps to.
  if (record->position > record->size) record->size = record->position;
  return n;
}

int64_t OldFile_Seek(OldFileRecord* record, int64_t position) {
  if (!record) return 0;
  // With a size of 100, a request for 150 gives 100 and one for -5 gives 0.
  record->position = position < 0 ? 0 : (position > record->size ? record->size : position);
  return record->position;
}

const char* OldFile_FindFirst(const char* folder) {
  if (gSearching) {
    FILE_findclose(&gFind);
    gSearching = false;
  }
  if (!folder) return nullptr;
  char pattern[kOldFileScanMax];
  const size_t n = std::strlen(folder);
  const bool hasSeparator = n && (folder[n - 1] == '\\' || folder[n - 1] == '/');
  // Leaves a byte for the terminator: without a trailing separator, 295 characters make 299 and
  // pass, 296 make 300 and are refused.
  if (n + (hasSeparator ? 0 : 1) + 3 >= sizeof pattern) return nullptr;
  std::memcpy(pattern, folder, n);
  size_t at = n;
  if (!hasSeparator) pattern[at++] = '\\';
  std::memcpy(pattern + at, "*.*", 4);
  if (!FILE_findfirst(pattern, &gFind)) return nullptr;
  gSearching = true;
  return NextFile(true);
}

const char* OldFile_FindNext() {
  if (!gSearching) return nullptr;
  return NextFile(FILE_findnext(&gFind) != 0);
}

void OldFile_Sleep(uint32_t milliseconds) { SYS_sleep(milliseconds); }
