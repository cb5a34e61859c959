// The synchronous file layer: whole-file calls that return when the work is done (each in a
// reporting and a quiet form, each run as one unit on the file's device), wait forms of the
// single file-system operations, file search, drive and directory queries, byte-order helpers
// and a small buffered stream over the C library's files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kFileDefaultPriority = 100;
constexpr size_t kFileLoadDirChunk = 2704;
constexpr int64_t kFilePieceBytes = 8192;
constexpr size_t kStreamBuffer = 4096;

// Allocation hooks used for loaded blocks (named after the file).
using FileAllocHook = void* (*)(const char* name, int32_t size, uint32_t flags);
using FileFreeHook = int (*)(void* block);
void FILE_sethooks(FileAllocHook allocate, FileFreeHook release);
void* FILE_hookalloc(const char* name, int64_t size, uint32_t flags);
void FILE_hookfree(void* block);

int64_t FILE_sizereport(const char* name);
int64_t FILE_sizequiet(const char* name);
void* FILE_loadreport(const char* name, uint32_t flags);
void* FILE_loadquiet(const char* name, uint32_t flags);
void* FILE_loadsizereport(const char* name, int64_t* sizeOut, uint32_t flags);
void* FILE_loadsizequiet(const char* name, int64_t* sizeOut, uint32_t flags);
int64_t FILE_loadatreport(const char* name, void* buffer, int64_t maximum);
int64_t FILE_loadatquiet(const char* name, void* buffer, int64_t maximum);
int FILE_loadmanyreport(int count, const char* const* names, void** blocksOut, uint32_t flags);
int FILE_loadmanyquiet(int count, const char* const* names, void** blocksOut, uint32_t flags);
void* FILE_loaddirreport(const char* name, uint32_t flags);
void* FILE_loaddirquiet(const char* name, uint32_t flags);
// Writes a temporary file beside the target and renames it over the target, so a failed save
// leaves the old file as it was.
int FILE_savereport(const char* name, const void* buffer, int64_t size);
int FILE_savequiet(const char* name, const void* buffer, int64_t size);
int FILE_exists(const char* name);

// Wait forms; each 0 when nothing could be queued.
int FILE_openwait(const char* name, uint32_t mode, int priority, int32_t* handleOut);
int64_t FILE_readwait(int32_t file, int64_t position, void* buffer, int64_t count, int priority);
int64_t FILE_writewait(int32_t file, int64_t position, const void* buffer, int64_t count, int priority);
int64_t FILE_closewait(int32_t file, int priority);
int64_t FILE_sizewait(int32_t file, int priority);
int FILE_truncatewait(int32_t file, int64_t length, int priority);
int FILE_existswait(const char* name, int priority);
int FILE_deletewait(const char* name, int priority);
int FILE_mountwait(const char* name, int priority, int32_t* archiveIdOut);
int FILE_unmountwait(int32_t archiveId, int priority);

// File search.
struct FindRecord {
  uint32_t attributes;  // 0x10 folder; 0x20 | 0x80 (archive, normal) an ordinary file
  uint32_t size;        // low 32 bits of the size
  void* search;         // null when no search runs
  char name[260];
};
constexpr uint32_t kFindFolder = 0x10;
constexpr uint32_t kFindArchive = 0x20;
constexpr uint32_t kFindNormal = 0x80;
int FILE_findfirst(const char* pattern, FindRecord* record);
int FILE_findnext(FindRecord* record);
void FILE_findclose(FindRecord* record);

int FILE_setdirectory(const char* path);
int FILE_getdirectory(char* buffer);
int FILE_fullpath(const char* name, char* buffer);  // buffer of 260
void* FILE_data(int32_t file);
uint32_t FILE_drivemask();
int FILE_driveofpath(const char* name, char* root);  // root buffer of 260
int FILE_driveletter(const char* name);
uint64_t FILE_freespace(const char* root);

// Byte order: n = 1..4 bytes.
uint32_t ENDIAN_getbig(const void* bytes, int n);
uint32_t ENDIAN_getlittle(const void* bytes, int n);
void* ENDIAN_putbig(void* bytes, uint32_t value, int n);
void* ENDIAN_putlittle(void* bytes, uint32_t value, int n);

struct STREAM {
  FILE* file;
  int64_t position;
  int64_t size;
  unsigned char* read;
  unsigned char* end;
  int write;
  bool console;
  unsigned char buffer[kStreamBuffer];
};
STREAM* STREAM_openread(const char* name);
STREAM* STREAM_openwrite(const char* name);
int STREAM_close(STREAM* stream);
int64_t STREAM_read(STREAM* stream, void* buffer, int64_t count);
int64_t STREAM_write(STREAM* stream, const void* buffer, int64_t count);
int STREAM_seek(STREAM* stream, int64_t position);
int64_t STREAM_size(STREAM* stream);
int64_t STREAM_tell(STREAM* stream);
