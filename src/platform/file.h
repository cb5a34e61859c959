// The file back end: a table of open files with handles of our own, opened with the platform's
// open flags, read and written in blocks, memory-mapped files and in-memory files (archive
// entries), one lock per drive, and the path, drive and directory services.
//
// Names are spelled as the data spells them ('\\' or '/', any case, maybe a drive letter); every
// name goes through FILE_hostpath before it reaches the system. There are no drive letters here:
// every name is on drive 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Open flags.
enum : uint32_t {
  kOpenRead = 0x001,
  kOpenWrite = 0x002,
  kOpenShareRead = 0x004,
  kOpenShareWrite = 0x008,
  kOpenCreate = 0x010,    // with kOpenTruncate: create always; alone: create new
  kOpenTruncate = 0x020,  // alone: truncate existing
  kOpenNoBuffering = 0x100,
  kOpenSequential = 0x200,
  kOpenWriteThrough = 0x400,
  kOpenMapped = 0x800,
};

// Error codes kept as the last error of the calling thread, with the values the data and the
// callers know them by.
enum : uint32_t {
  kFileErrNone = 0,
  kFileErrNotFound = 2,
  kFileErrPathNotFound = 3,
  kFileErrTooManyOpen = 4,
  kFileErrAccessDenied = 5,
  kFileErrInvalidHandle = 6,
  kFileErrNoMemory = 8,
  kFileErrGeneral = 31,
  kFileErrExists = 80,
  kFileErrInvalidParameter = 87,
  kFileErrDiskFull = 112,
  kFileErrNameTooLong = 206,
};

constexpr int kFileDefaultSlots = 64;
constexpr uint32_t kFileDefaultBlock = 0x4000;
constexpr uint32_t kFileDefaultSector = 2048;
constexpr int kFileDrives = 32;
constexpr size_t kFilePathMax = 260;

uint32_t FILE_getlasterror();
void FILE_setlasterror(uint32_t code);
// The error code of an errno value.
uint32_t FILE_errorfromerrno(int err);

// The name as it lies on this machine: drive letter dropped, separators turned, case resolved.
std::string FILE_hostpath(const char* name);
// The block size for a wish on a drive with the given sector size: the smallest multiple of
// the sector at least the wish; the default block when nothing was wished.
uint32_t FILE_blocksize(uint32_t wish, uint32_t sector);

void initfiles(int slots);
void closefiles();
int openfile(const char* name, uint32_t flags, uint32_t blockWish, int32_t* handleOut);
int memoryfile(void* data, int64_t size, int drive, uint32_t blockSize, int32_t* handleOut);
int closefile(int32_t handle);
int64_t readfile(int32_t handle, void* buffer, int64_t count);
int64_t writefile(int32_t handle, const void* buffer, int64_t count);
int seekfile(int32_t handle, int64_t position);
int64_t tellfile(int32_t handle);
int truncatefile(int32_t handle, int64_t length);
int fileinfo(int32_t handle, uint32_t* flagsOut, uint32_t* blockOut, int64_t* sizeOut);
void* filedata(int32_t handle);
int filedrive(int32_t handle);
int stopfile(int32_t handle);
int lockfile(int32_t handle);
int unlockfile(int32_t handle);
int deletefile(const char* name);
int fullpath(const char* name, char* buffer, size_t length);
void pathroot(const char* path, char* buffer, size_t length);
int driveletter(const char* name);
int drivefrompath(const char* name, char* root, size_t length);
uint64_t freespace(const char* root);
int setdirectory(const char* path);
int getdirectory(char* buffer, size_t length);
// Slots in use (tests and shutdown checks).
int FILE_openslots();
