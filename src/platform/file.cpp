/*
 * Implements file handles over POSIX descriptors, mapped views and memory supplied by the caller.
 * Opening takes a slot in a shared table and hands out the complement of its index; reads, writes
 * and seeks find the slot again and work from its own position under the lock of its drive. The
 * table lock covers building the table and taking and freeing slots, and where both locks are held
 * the drive lock comes first. Error codes are kept per thread. The remaining functions deal with
 * paths, directories and free space.
 */
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/path.h"
#include "host/system.h"
#include "platform/mem.h"
#include "platform/settings.h"

namespace {

// A non-null data selects memory copies over descriptor calls. The position is kept here rather
// than in the descriptor, and each transfer passes it explicitly.
struct Slot {
  uint8_t inUse;
  uint8_t drive;
  std::atomic<uint8_t> running;  // cleared by stopfile to end a read after its current block
  int fd;                        // -1 for in-memory files
  uint32_t flags;
  uint32_t block;
  bool ownsMap;                  // the view was made here and is unmapped on close
  void* data;
  int64_t position;
  int64_t size;
};

thread_local uint32_t tLastError = 0;

std::mutex gTableLock;
Slot* gTable = nullptr;
int gSlots = 0;
// Recursive, so a thread that holds a drive through lockfile can still read and write files on it.
std::recursive_mutex gDriveLock[kFileDrives];

// The caller holds the table lock. The slot count is worked out after the allocation, which gets
// the size by pointer and may change it. On failure the table stays null.
void MakeTable(int slots) {
  if (slots <= 0) slots = kFileDefaultSlots;
  size_t bytes = sizeof(Slot) * static_cast<size_t>(slots);
  void* p = MEM_pagealloc(&bytes);
  if (!p) return;
  gSlots = static_cast<int>(bytes / sizeof(Slot));
  gTable = static_cast<Slot*>(p);
  // The pages are raw memory and Slot holds an atomic, so each slot is constructed in place;
  // closefiles runs the matching destructors.
  for (int i = 0; i < gSlots; ++i) new (&gTable[i]) Slot{0, 0, {0}, -1, 0, 0, false, nullptr, 0, 0};
}

// The slot of a handle, or null with the invalid-handle error.
Slot* SlotOf(int32_t handle) {
  // Slot 0 has handle -1 and slot 5 has -6. Handle 0 maps to index -1 and is always invalid, which
  // lets the open functions use it for failure.
  const int index = ~handle;
  if (!gTable || index < 0 || index >= gSlots || !gTable[index].inUse) {
    tLastError = kFileErrInvalidHandle;
    return nullptr;
  }
  return &gTable[index];
}

// Takes the first free slot and resets it, building a default table on first use. Returns -1 when
// every slot is taken or the table cannot be allocated.
int TakeSlot() {
  std::lock_guard<std::mutex> g(gTableLock);
  if (!gTable) MakeTable(kFileDefaultSlots);
  for (int i = 0; i < gSlots; ++i)
    if (!gTable[i].inUse) {
      gTable[i].inUse = 1;
      gTable[i].running = 0;
      gTable[i].fd = -1;
      gTable[i].flags = 0;
      gTable[i].block = kFileDefaultBlock;
      gTable[i].ownsMap = false;
      gTable[i].data = nullptr;
      gTable[i].position = 0;
      gTable[i].size = 0;
      gTable[i].drive = 0;
      return i;
    }
  return -1;
}

// Gives back only the index. Any descriptor or view must be released beforehand, since another
// thread may take the slot as soon as inUse drops.
void FreeSlot(Slot* s) {
  std::lock_guard<std::mutex> g(gTableLock);
  s->inUse = 0;
}

void Release(Slot* s) {
  // Memory supplied by the caller is left alone. The size still matches the mapping because writes
  // cannot grow a view and truncatefile refuses one.
  if (s->ownsMap && s->data) munmap(s->data, static_cast<size_t>(s->size));
  if (s->fd >= 0) ::close(s->fd);
  s->fd = -1;
  s->data = nullptr;
  s->ownsMap = false;
}

}  // namespace

uint32_t FILE_getlasterror() { return tLastError; }
void FILE_setlasterror(uint32_t code) { tLastError = code; }

uint32_t FILE_errorfromerrno(int err) {
  switch (err) {
    case 0: return kFileErrNone;
    case ENOENT: return kFileErrNotFound;
    case ENOTDIR: return kFileErrPathNotFound;
    case EMFILE:
    case ENFILE: return kFileErrTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kFileErrAccessDenied;
    case EBADF: return kFileErrInvalidHandle;
    case ENOMEM: return kFileErrNoMemory;
    case EEXIST: return kFileErrExists;
    case EINVAL: return kFileErrInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kFileErrDiskFull;
    case ENAMETOOLONG: return kFileErrNameTooLong;
    default: return kFileErrGeneral;
  }
}

std::string FILE_hostpath(const char* name) {
  if (!name) return std::string();
  // Drops a drive prefix, so names that differ only in their drive letter lead to the same path.
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name += 2;
  return host::ResolvePath(name);
}

uint32_t FILE_blocksize(uint32_t wish, uint32_t sector) {
  if (!wish) return kFileDefaultBlock;
  if (!sector) sector = kFileDefaultSector;
  // Rounds up to whole sectors: a wish of 5000 with 4096-byte sectors gives 8192. The 64-bit sum
  // keeps a large wish from wrapping before the cap of 1 GiB.
  const uint64_t b = (static_cast<uint64_t>(wish) + sector - 1) / sector * sector;
  return b > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(b);
}

// Closes every open file before building the new table, so earlier handles no longer refer to
// their files.
void initfiles(int slots) {
  closefiles();
  std::lock_guard<std::mutex> g(gTableLock);
  MakeTable(slots);
}

void closefiles() {
  // The drive locks go before the table lock, in the order a file's close takes them.
  for (auto& d : gDriveLock) d.lock();
  {
    std::lock_guard<std::mutex> g(gTableLock);
    if (gTable) {
      for (int i = 0; i < gSlots; ++i) {
        if (gTable[i].inUse) Release(&gTable[i]);
        gTable[i].~Slot();
      }
      MEM_pagefree(gTable);
      gTable = nullptr;
      gSlots = 0;
    }
  }
  for (auto& d : gDriveLock) d.unlock();
}

int openfile(const char* name, uint32_t flags, uint32_t blockWish, int32_t* handleOut) {
  if (handleOut) *handleOut = 0;
  if (!name || !handleOut) {
    tLastError = kFileErrInvalidParameter;
    return 0;
  }
  const int index = TakeSlot();
  if (index < 0) {
    tLastError = kFileErrTooManyOpen;
    return 0;
  }
  Slot* s = &gTable[index];
  int oflags = O_CLOEXEC;
  if ((flags & kOpenRead) && (flags & kOpenWrite)) oflags |= O_RDWR;
  else if (flags & kOpenWrite) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  // Create together with truncate replaces an existing file; create alone is exclusive and fails
  // with kFileErrExists if the name is taken.
  if ((flags & kOpenCreate) && (flags & kOpenTruncate)) oflags |= O_CREAT | O_TRUNC;
  else if (flags & kOpenCreate) oflags |= O_CREAT | O_EXCL;
  else if (flags & kOpenTruncate) oflags |= O_TRUNC;
  if (flags & kOpenWriteThrough) oflags |= O_DSYNC;

  s->flags = flags;
  s->drive = 0;  // no drive letters on this system
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  const std::string path = FILE_hostpath(name);
  int fd;
  do fd = ::open(path.c_str(), oflags, 0644);
  while (fd < 0 && errno == EINTR);
  struct stat st{};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    // Set after the close, which may itself change errno. Directories, devices and other
    // non-regular files are thus reported as access denied.
    errno = EISDIR;
  }
  if (fd < 0) {
    tLastError = FILE_errorfromerrno(errno);
    FreeSlot(s);
    return 0;
  }
  if (flags & kOpenSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const uint32_t sector = st.st_blksize > 0 ? static_cast<uint32_t>(st.st_blksize) : kFileDefaultSector;
  s->fd = fd;
  s->block = FILE_blocksize(blockWish, sector);
  s->size = st.st_size;
  s->position = 0;
  *handleOut = ~index;
  if (flags & kOpenMapped) {
    // Unlike the earlier failures, a failed mapping returns 0 with a valid handle in handleOut,
    // which the caller still has to close. An empty file takes this path too, as a mapping cannot
    // have length zero.
    void* view = MAP_FAILED;
    if (s->size > 0)
      view = mmap(nullptr, static_cast<size_t>(s->size), (flags & kOpenWrite) ? PROT_READ | PROT_WRITE : PROT_READ,
                  MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      // The file stays open, unmapped; the caller is told the open did not do what was asked.
      s->flags &= ~kOpenMapped;
      tLastError = s->size > 0 ? FILE_errorfromerrno(errno) : kFileErrInvalidParameter;
      return 0;
    }
    s->data = view;
    s->ownsMap = true;
  }
  tLastError = 0;
  return 1;
}

// The memory remains the caller's and must outlive the handle: ownsMap stays false, so closing
// only forgets the pointer. A drive out of range becomes 0 and a negative size becomes 0.
int memoryfile(void* data, int64_t size, int drive, uint32_t blockSize, int32_t* handleOut) {
  if (handleOut) *handleOut = 0;
  const int index = TakeSlot();
  if (index < 0 || !handleOut) {
    if (index >= 0) FreeSlot(&gTable[index]);
    tLastError = kFileErrTooManyOpen;
    return 0;
  }
  Slot* s = &gTable[index];
  s->drive = static_cast<uint8_t>(drive >= 0 && drive < kFileDrives ? drive : 0);
  s->flags = kOpenMapped;
  s->block = blockSize ? blockSize : kFileDefaultBlock;
  s->data = data;
  s->size = size < 0 ? 0 : size;
  *handleOut = ~index;
  return 1;
}

int closefile(int32_t handle) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  // Waits for a transfer running on the same drive in another thread, so its descriptor or view is
  // not removed midway.
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  Release(s);
  FreeSlot(s);
  return 1;
}

// Returns the bytes read, which is fewer than asked at the end of the file or after stopfile. A
// read error returns 0 whatever earlier blocks delivered.
int64_t readfile(int32_t handle, void* buffer, int64_t count) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  tLastError = 0;
  if (s->position > s->size) s->position = s->size;
  if (count < 0) count = 0;
  // Limits the read to what is left: at position 90 of 100 bytes, a request for 50 becomes 10.
  if (count > s->size - s->position) count = s->size - s->position;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t total = 0;
  // Set only once the drive lock is held, so a stopfile call made before this point does not stop
  // the read.
  s->running = 1;
  while (s->running && total < count) {
    const int64_t piece = std::min<int64_t>(s->block, count - total);
    int64_t got;
    if (s->data) {
      std::memcpy(out + total, static_cast<const unsigned char*>(s->data) + s->position, static_cast<size_t>(piece));
      got = piece;
      sched_yield();
    } else {
      ssize_t r;
      do r = ::pread(s->fd, out + total, static_cast<size_t>(piece), s->position);
      while (r < 0 && errno == EINTR);
      if (r < 0) {
        tLastError = FILE_errorfromerrno(errno);
        s->running = 0;
        return 0;
      }
      got = r;
    }
    s->position = std::min(s->position + got, s->size);
    total += got;
    if (got < piece) break;
  }
  s->running = 0;
  return total;
}

// Writes from the slot's position and extends the recorded size when it passes the end. On a view
// the count is cut to the space left, so a short result there comes without an error code.
int64_t writefile(int32_t handle, const void* buffer, int64_t count) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  tLastError = 0;
  if (s->position > s->size) s->position = s->size;
  if (count < 0) count = 0;
  // A view cannot grow.
  if (s->data && count > s->size - s->position) count = s->size - s->position;
  const auto* in = static_cast<const unsigned char*>(buffer);
  int64_t total = 0;
  while (total < count) {
    const int64_t piece = std::min<int64_t>(s->block, count - total);
    int64_t put;
    if (s->data) {
      std::memcpy(static_cast<unsigned char*>(s->data) + s->position, in + total, static_cast<size_t>(piece));
      put = piece;
    } else {
      ssize_t r;
      do r = ::pwrite(s->fd, in + total, static_cast<size_t>(piece), s->position);
      while (r < 0 && errno == EINTR);
      if (r < 0) {
        tLastError = FILE_errorfromerrno(errno);
        return 0;
      }
      put = r;
    }
    s->position += put;
    if (s->position > s->size) s->size = s->position;
    total += put;
    if (put < piece) break;
  }
  return total;
}

int seekfile(int32_t handle, int64_t position) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  // Clamps into 0..size, so a seek cannot go beyond the end; truncatefile is the way to lengthen a
  // file without writing.
  s->position = position < 0 ? 0 : (position > s->size ? s->size : position);
  return 1;
}

int64_t tellfile(int32_t handle) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  return s->position;
}

int truncatefile(int32_t handle, int64_t length) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  // Views and caller memory have a fixed length and are refused without an error code, as is a
  // negative length.
  if (s->data || length < 0) return 0;
  if (ftruncate(s->fd, length) != 0) {
    tLastError = FILE_errorfromerrno(errno);
    return 0;
  }
  // The position moves to the new end, also when the file was lengthened, so the next write
  // appends.
  s->position = length;
  s->size = length;
  return 1;
}

int fileinfo(int32_t handle, uint32_t* flagsOut, uint32_t* blockOut, int64_t* sizeOut) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  std::lock_guard<std::recursive_mutex> d(gDriveLock[s->drive]);
  if (flagsOut) *flagsOut = s->flags;
  if (blockOut) *blockOut = s->block;
  if (sizeOut) *sizeOut = s->size;
  return 1;
}

// Null for a file accessed through its descriptor. The pointer to a mapped view is valid only
// until the file is closed.
void* filedata(int32_t handle) {
  Slot* s = SlotOf(handle);
  return s ? s->data : nullptr;
}

int filedrive(int32_t handle) {
  Slot* s = SlotOf(handle);
  return s ? s->drive : 0;
}

// Takes no drive lock because the reader holds it for the whole read, so waiting for it would
// defeat the stop. Returns 1 if a read was under way.
int stopfile(int32_t handle) {
  Slot* s = SlotOf(handle);
  return s ? s->running.exchange(0) : 0;
}

// Holds up other threads' transfers on every file of the same drive, not just this one. The same
// thread must unlock once for each lock.
int lockfile(int32_t handle) {
  Slot* s = SlotOf(handle);
  if (!s) return 0;
  gDriveLock[s->drive].lock();
  return 1;
}

int unlockfile(int32_t handle) {
  Slot* s = SlotOf(handle);
  // The handle must still be open here: after closefile the lookup fails and the drive stays
  // locked.
  if (!s) return 0;
  gDriveLock[s->drive].unlock();
  return 1;
}

int deletefile(const char* name) {
  if (!name) return 0;
  const std::string path = FILE_hostpath(name);
  if (::unlink(path.c_str()) != 0) {
    tLastError = FILE_errorfromerrno(errno);
    return 0;
  }
  return 1;
}

namespace {
// Copies a text into a buffer of `length` characters; false (and an empty or cut text) when it
// does not fit.
bool CopyBounded(char* buffer, size_t length, const std::string& text) {
  if (!buffer || !length) return false;
  const size_t n = std::min(text.size(), length - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n == text.size();
}
}  // namespace

// On failure the buffer receives the name as given, cut to fit, instead of the full path.
int fullpath(const char* name, char* buffer, size_t length) {
  if (!name) return 0;
  std::string p = FILE_hostpath(name);
  if (p.empty() || p[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      CopyBounded(buffer, length, name);
      return 0;
    }
    p = host::ResolvePath(std::string(cwd) + "/" + p);
  }
  // Fold "." and ".." as the system's full-path call does.
  std::string out;
  // Rebuilds the path part by part: /a/./b/../c becomes /a/c. A ".." at the root has nothing to
  // remove and stays at the root.
  size_t i = 0;
  while (i < p.size()) {
    size_t e = p.find('/', i);
    if (e == std::string::npos) e = p.size();
    const std::string part = p.substr(i, e - i);
    if (part == "..") {
      const size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      out += "/" + part;
    }
    i = e + 1;
  }
  // Keeps a trailing separator, so /a/b/ does not turn into /a/b, and gives the root itself as a
  // single slash.
  if (out.empty() || p.back() == '/') out += "/";
  if (!CopyBounded(buffer, length, out)) {
    tLastError = kFileErrNameTooLong;
    CopyBounded(buffer, length, name);
    return 0;
  }
  return 1;
}

// Copies the path through its first separator, so C:/dir gives C:/ and /usr/x gives /. A network
// path keeps two names: //srv/share/dir gives //srv/share/. Without a separator the whole path is
// copied.
void pathroot(const char* path, char* buffer, size_t length) {
  if (!buffer || !length) return;
  buffer[0] = 0;
  if (!path) return;
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  size_t end = 0;
  const size_t n = std::strlen(path);
  if (n >= 2 && sep(path[0]) && sep(path[1])) {
    // Server and share of a network path: through the separator after the share.
    size_t i = 2;
    while (i < n && !sep(path[i])) ++i;
    ++i;
    while (i < n && !sep(path[i])) ++i;
    end = i < n ? i + 1 : n;
  } else {
    size_t i = 0;
    while (i < n && !sep(path[i])) ++i;
    end = i < n ? i + 1 : n;
  }
  CopyBounded(buffer, length, std::string(path, end));
}

int driveletter(const char* name) {
  if (name && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return std::toupper(static_cast<unsigned char>(name[0]));
  return 0;
}

int drivefrompath(const char* name, char* root, size_t length) {
  char full[4096];
  if (!fullpath(name ? name : ".", full, sizeof full)) {
    if (!getcwd(full, sizeof full)) full[0] = 0;
  }
  pathroot(full, root, length);
  // The letter comes from the name as given, because building the full path has already dropped
  // it.
  return driveletter(name);
}

// A null or empty root means the current directory. A result of 0 can mean a failed query as well
// as a full disk.
uint64_t freespace(const char* root) {
  uint64_t bytes = 0;
  if (!host::DiskFreeBytes(FILE_hostpath(root && *root ? root : "."), bytes)) return 0;
  return bytes;
}

int setdirectory(const char* path) {
  tLastError = 0;
  if (!path || ::chdir(FILE_hostpath(path).c_str()) != 0) {
    PLATFORM_REPORT("pc\\file", __LINE__, "setdirectory - FAILED ON '%s'\n", path ? path : "");
    return 0;
  }
  return 1;
}

int getdirectory(char* buffer, size_t length) {
  tLastError = 0;
  char cwd[4096];
  const char* got = getcwd(cwd, sizeof cwd);
  const size_t n = got ? std::strlen(cwd) : 0;
  // Paths of 512 characters or more are refused even if the buffer could hold them.
  if (!got || n >= 512 || !buffer || n >= length) {
    PLATFORM_REPORT("pc\\file", __LINE__, "getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n",
                    static_cast<int>(n));
    if (buffer && length) buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, cwd, n + 1);
  return 1;
}

int FILE_openslots() {
  std::lock_guard<std::mutex> g(gTableLock);
  int n = 0;
  // inUse is 0 or 1, so the sum is the count; before a table exists gSlots is 0 and so is the
  // result.
  for (int i = 0; i < gSlots; ++i) n += gTable[i].inUse;
  return n;
}
