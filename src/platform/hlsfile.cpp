/*
 * Blocking file access is built in layers over a queued file system. A single operation is queued,
 * waited for with FILE_waitop and collected with FILESYS_completeop. Whole-file calls pack their
 * inputs into an Args on the stack and pass a body to FILESYS_atomic; the body uses the wait forms
 * and answers through its return value and, for loads, Args::word. Loaded blocks come from a
 * replaceable pair of hooks shared by all callers. Directory search and the buffered streams work
 * outside that queue, directly on POSIX and C library calls.
 */
#include "platform/hlsfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/path.h"
#include "platform/file.h"
#include "platform/locatbig.h"
#include "platform/mem.h"
#include "platform/nfile.h"
#include "platform/settings.h"

#define HLS_REPORT(...) PLATFORM_REPORT("cmn\\hlsfile", __LINE__, __VA_ARGS__)

namespace {

// Both hooks are read at the time of each call, so a block allocated before FILE_sethooks changes
// them is released through the new pair.
FileAllocHook gAlloc = MEM_alloc;
FileFreeHook gFree = MEM_free;

// What a body gets: the name, a buffer or list, a size / maximum / memory-flags word, the report flag.
struct Args {
  const char* name;
  void* buffer;
  // Carries the maximum into LoadAtBody and the byte count into SaveBody; LoadBody writes the
  // number of bytes it read here for LoadSize to pick up.
  int64_t word;
  int report;
  uint32_t flags;
};

}  // namespace

void FILE_sethooks(FileAllocHook allocate, FileFreeHook release) {
  gAlloc = allocate ? allocate : MEM_alloc;
  gFree = release ? release : MEM_free;
}

void* FILE_hookalloc(const char* name, int64_t size, uint32_t flags) {
  // The hook takes a 32-bit size, so anything above 2147483647 is refused here instead of being
  // narrowed to a wrong or negative number.
  if (size < 0 || size > INT32_MAX) return nullptr;
  return gAlloc(name, static_cast<int32_t>(size), flags);
}
void FILE_hookfree(void* block) {
  if (block) gFree(block);
}

// ---------------------------------------------------------------- wait forms

int FILE_openwait(const char* name, uint32_t mode, int priority, int32_t* handleOut) {
  // Cleared first, so the caller holds 0 and not a stale handle when nothing could be queued.
  if (handleOut) *handleOut = 0;
  const uint32_t op = FILE_queueopen(name, mode, priority, nullptr);
  if (!op) return 0;
  FILE_waitop(op);
  const int32_t h = static_cast<int32_t>(FILESYS_completeop(op));
  if (handleOut) *handleOut = h;
  return h != 0;
}

namespace {
// Reads and writes go in pieces of at most 8192 bytes, so that other requests can run between
// them; the device runs one piece after the other while nothing as urgent waits.
int64_t Transfer(bool write, int32_t file, int64_t position, void* buffer, int64_t count, int priority) {
  // An empty transfer queues nothing. A count of 20000 is moved as pieces of 8192, 8192 and 3616
  // bytes, and the whole chain is collected as one result.
  if (count <= 0) return 0;
  const uint32_t op =
      FILE_queuepieces(write ? kOpWrite : kOpRead, file, position, buffer, count, kFilePieceBytes, priority, nullptr);
  if (!op) return 0;
  FILE_waitop(op);
  return FILESYS_completeop(op);
}
}  // namespace

int64_t FILE_readwait(int32_t file, int64_t position, void* buffer, int64_t count, int priority) {
  return Transfer(false, file, position, buffer, count, priority);
}
int64_t FILE_writewait(int32_t file, int64_t position, const void* buffer, int64_t count, int priority) {
  // Transfer takes one pointer type for both directions, hence the cast; with the write flag set
  // the buffer is only a source.
  return Transfer(true, file, position, const_cast<void*>(buffer), count, priority);
}

namespace {
// Shared tail of the wait forms below. An op of 0 means the request was not queued, and it gives
// the same 0 that those forms treat as failure.
int64_t Simple(uint32_t op) {
  if (!op) return 0;
  FILE_waitop(op);
  return FILESYS_completeop(op);
}
}  // namespace

int64_t FILE_closewait(int32_t file, int priority) { return Simple(FILE_queueclose(file, priority, nullptr)); }
int64_t FILE_sizewait(int32_t file, int priority) { return Simple(FILE_queuesize(file, priority, nullptr)); }
int FILE_truncatewait(int32_t file, int64_t length, int priority) {
  return Simple(FILE_queuetruncate(file, length, priority, nullptr)) != 0;
}
int FILE_existswait(const char* name, int priority) { return Simple(FILE_queueexists(name, priority, nullptr)) != 0; }
int FILE_deletewait(const char* name, int priority) { return Simple(FILE_queuedelete(name, priority, nullptr)) != 0; }
int FILE_mountwait(const char* name, int priority, int32_t* archiveIdOut) {
  const int64_t id = Simple(FILE_queuemount(name, priority, nullptr));
  // Stored on failure too, so the caller sees archive id 0 together with the 0 return.
  if (archiveIdOut) *archiveIdOut = static_cast<int32_t>(id);
  return id != 0;
}
int FILE_unmountwait(int32_t archiveId, int priority) {
  return Simple(FILE_queueunmount(archiveId, priority, nullptr)) != 0;
}

// ---------------------------------------------------------------- whole-file bodies

namespace {

// A body's own file, once every request it queued on it has been collected: nothing else holds
// its handle, so its size (taken when it was opened) and its close are the back end's calls made
// here, which is all the device's size and close requests would do, without two hand-offs to the
// device thread and back per whole-file call.
int64_t OwnSize(int32_t file) {
  // A failed query and an empty file both give 0.
  int64_t size = 0;
  return fileinfo(file, nullptr, nullptr, &size) ? size : 0;
}
void OwnClose(int32_t file) { closefile(file); }

intptr_t SizeBody(int p, void* a) {
  auto* args = static_cast<Args*>(a);
  int32_t h = 0;
  if (!FILE_openwait(args->name, kModeRead, p, &h)) {
    if (args->report) HLS_REPORT("FILE_size - unable to open file %s\n", args->name);
    return 0;
  }
  // The size is taken before the close because the handle is needed for it. A result of 0 can
  // therefore mean an empty file as well as one that did not open.
  const int64_t size = OwnSize(h);
  OwnClose(h);
  return static_cast<intptr_t>(size);
}

intptr_t LoadBody(int p, void* a) {
  auto* args = static_cast<Args*>(a);
  int32_t h = 0;
  if (!FILE_openwait(args->name, kModeRead, p, &h)) {
    if (args->report) HLS_REPORT("FILE_load - unable to open file %s\n", args->name);
    return 0;
  }
  const int64_t size = OwnSize(h);
  // One byte more than nothing, so an empty file still gives a block.
  void* block = FILE_hookalloc(args->name, size ? size : 1, args->flags);
  if (!block) {
    if (args->report) HLS_REPORT("FILE_load - unable to reserve memory for file %s\n", args->name);
    OwnClose(h);
    return 0;
  }
  // The read asks for the size taken above and never more, even when the file has grown since.
  const int64_t got = FILE_readwait(h, 0, block, size, p - 1);
  OwnClose(h);
  // The count actually read, which can be below the size taken at opening when the file has shrunk
  // or a read fails.
  args->word = got;
  return reinterpret_cast<intptr_t>(block);
}

intptr_t LoadAtBody(int p, void* a) {
  auto* args = static_cast<Args*>(a);
  int32_t h = 0;
  if (!FILE_openwait(args->name, kModeRead, p, &h)) return 0;
  // A maximum of 0 or less sets no limit, so the caller's buffer must then have room for the
  // entire file.
  const int64_t got = FILE_readwait(h, 0, args->buffer, args->word > 0 ? args->word : INT64_MAX, p - 1);
  OwnClose(h);
  return static_cast<intptr_t>(got);
}

intptr_t LoadDirBody(int p, void* a) {
  auto* args = static_cast<Args*>(a);
  int32_t h = 0;
  if (!FILE_openwait(args->name, kModeRead, p, &h)) return 0;
  auto* first = static_cast<unsigned char*>(FILE_hookalloc(args->name, kFileLoadDirChunk, args->flags));
  void* result = nullptr;
  if (first) {
    const int64_t got = FILE_readwait(h, 0, first, kFileLoadDirChunk, p - 1);
    // Clears what the read did not fill, so the header parser and the caller see zeros past the
    // end of a short file. With 1000 bytes read, the last 1704 of 2704 are cleared.
    std::memset(first + got, 0, kFileLoadDirChunk - static_cast<size_t>(got));
    // Fewer than 16 bytes are not given to the parser. An end of 0 means no usable directory, and
    // the call then returns null.
    const uint32_t end = got >= 16 ? BIG_headersize(first) : 0;
    if (!end) {
      FILE_hookfree(first);
    } else if (end <= kFileLoadDirChunk) {
      result = first;
    } else {
      // The directory is longer than the first chunk. For an end of 5000, the 2704 bytes already
      // read are copied and the remaining 2296 are read from offset 2704, so nothing is read
      // twice.
      auto* whole = static_cast<unsigned char*>(FILE_hookalloc(args->name, end, args->flags));
      if (whole) {
        std::memcpy(whole, first, kFileLoadDirChunk);
        const int64_t rest = FILE_readwait(h, kFileLoadDirChunk, whole + kFileLoadDirChunk,
                                           end - kFileLoadDirChunk, p - 1);
        // A directory cut short by the end of the file reads as zeros, never as old memory.
        std::memset(whole + kFileLoadDirChunk + rest, 0, end - kFileLoadDirChunk - static_cast<size_t>(rest));
        result = whole;
      }
      // The first chunk is released whether or not the larger block was obtained; if it was not,
      // result is still null.
      FILE_hookfree(first);
    }
  }
  OwnClose(h);
  return reinterpret_cast<intptr_t>(result);
}

intptr_t SaveBody(int p, void* a) {
  auto* args = static_cast<Args*>(a);
  const std::string target = FILE_hostpath(args->name);
  // The temporary name sits in the target's own folder, which keeps the rename within one
  // directory, where it can replace the old file in a single step.
  const std::string temp = target + ".saving~";
  int32_t h = 0;
  if (!FILE_openwait(temp.c_str(), kModeCreate | kModeTruncate, p, &h)) {
    if (args->report) HLS_REPORT("FILE_save - unable to open file %s\n", args->name);
    return 0;
  }
  const int64_t put = FILE_writewait(h, 0, args->buffer, args->word, p - 1);
  OwnClose(h);
  // A size of 0 matches a transfer of 0 and saves an empty file, while a negative size never
  // matches and fails.
  const bool all = put == args->word;
  // The order of the test matters: the rename is tried only after a complete write, so a short one
  // never reaches the target.
  if (!all || std::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    if (args->report) HLS_REPORT("FILE_save - failure writing to file %s\n", args->name);
    return 0;
  }
  return 1;
}

// The name selects the device the body runs on. The args live in the calling function's frame, so
// the body must be finished when this returns, as the use of its result requires.
intptr_t Run(AtomicFunction body, Args& args) {
  return FILESYS_atomic(body, FILE_devicefromname(args.name), kFileDefaultPriority, &args);
}

int64_t Size(const char* name, int report) {
  Args a{name, nullptr, 0, report, 0};
  return Run(SizeBody, a);
}

void* LoadSize(const char* name, int64_t* sizeOut, uint32_t flags, int report) {
  Args a{name, nullptr, 0, report, flags};
  void* block = reinterpret_cast<void*>(Run(LoadBody, a));
  // The size is 0 when the load failed. An empty file also gives 0 but with a non-null block, so
  // test the pointer to tell them apart.
  if (sizeOut) *sizeOut = block ? a.word : 0;
  return block;
}

int64_t LoadAt(const char* name, void* buffer, int64_t maximum) {
  Args a{name, buffer, maximum, 0, 0};
  return Run(LoadAtBody, a);
}

// A failed name leaves a null in its slot and the loop goes on, so after a 0 return the caller
// still owns the blocks that did load. Each file is its own unit on its device, not the list as a
// whole.
int LoadMany(int count, const char* const* names, void** blocks, uint32_t flags) {
  if (count <= 0) return 0;
  int all = 1;
  for (int i = 0; i < count; ++i) {
    blocks[i] = FILE_loadquiet(names[i], flags);
    if (!blocks[i]) all = 0;
  }
  return all;
}

void* LoadDir(const char* name, uint32_t flags) {
  Args a{name, nullptr, 0, 0, flags};
  return reinterpret_cast<void*>(Run(LoadDirBody, a));
}

int Save(const char* name, const void* buffer, int64_t size, int report) {
  Args a{name, const_cast<void*>(buffer), size, report, 0};
  return static_cast<int>(Run(SaveBody, a));
}

}  // namespace

int64_t FILE_sizereport(const char* name) { return Size(name, 1); }
int64_t FILE_sizequiet(const char* name) { return Size(name, 0); }
void* FILE_loadreport(const char* name, uint32_t flags) { return LoadSize(name, nullptr, flags, 1); }
void* FILE_loadquiet(const char* name, uint32_t flags) { return LoadSize(name, nullptr, flags, 0); }
void* FILE_loadsizereport(const char* name, int64_t* sizeOut, uint32_t flags) {
  return LoadSize(name, sizeOut, flags, 1);
}
void* FILE_loadsizequiet(const char* name, int64_t* sizeOut, uint32_t flags) {
  return LoadSize(name, sizeOut, flags, 0);
}
int64_t FILE_loadatreport(const char* name, void* buffer, int64_t maximum) { return LoadAt(name, buffer, maximum); }
int64_t FILE_loadatquiet(const char* name, void* buffer, int64_t maximum) { return LoadAt(name, buffer, maximum); }
int FILE_loadmanyreport(int count, const char* const* names, void** blocks, uint32_t flags) {
  return LoadMany(count, names, blocks, flags);
}
int FILE_loadmanyquiet(int count, const char* const* names, void** blocks, uint32_t flags) {
  return LoadMany(count, names, blocks, flags);
}
void* FILE_loaddirreport(const char* name, uint32_t flags) { return LoadDir(name, flags); }
void* FILE_loaddirquiet(const char* name, uint32_t flags) { return LoadDir(name, flags); }
int FILE_savereport(const char* name, const void* buffer, int64_t size) { return Save(name, buffer, size, 1); }
int FILE_savequiet(const char* name, const void* buffer, int64_t size) { return Save(name, buffer, size, 0); }

int FILE_exists(const char* name) { return FILE_existswait(name, kFileDefaultPriority); }

// ---------------------------------------------------------------- search and drives

namespace {
// Owned by FindRecord::search from FILE_findfirst until FILE_findclose. The folder ends in '/', so
// an entry's name can be appended directly.
struct Search {
  DIR* dir;
  std::string folder;
  std::string pattern;
};

// Advances the open directory to the next entry that passes the tests and fills the record from
// it. The record's fields are untouched when no entry is left.
bool Next(FindRecord* r) {
  auto* s = static_cast<Search*>(r->search);
  while (dirent* e = readdir(s->dir)) {
    // Matching ignores case. No flag protects a leading dot, so "*" also matches the "." and ".."
    // entries.
    if (fnmatch(s->pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    const size_t n = std::strlen(e->d_name);
    if (n >= sizeof r->name) continue;  // a name the record cannot hold is passed over
    struct stat st{};
    // An entry that cannot be queried, such as a link whose target is gone, is skipped and the
    // search goes on.
    if (stat((s->folder + e->d_name).c_str(), &st) != 0) continue;
    std::memcpy(r->name, e->d_name, n + 1);
    // Ordinary files carry the archive bit beside "normal", as listings that filter on 0x20 expect.
    r->attributes = S_ISDIR(st.st_mode) ? kFindFolder : kFindArchive | kFindNormal;
    r->size = static_cast<uint32_t>(st.st_size);
    return true;
  }
  return false;
}
}  // namespace

int FILE_findfirst(const char* pattern, FindRecord* record) {
  if (!pattern || !record) return 0;
  // Set before anything can fail, so FILE_findclose does nothing on a record whose search never
  // started.
  record->search = nullptr;
  std::string p = host::NormalisePath(pattern);
  if (std::isalpha(static_cast<unsigned char>(p[0])) && p.size() > 1 && p[1] == ':') p.erase(0, 2);
  const size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  // To fnmatch, "*.*" demands a dot in the name; "*" also finds names without an extension.
  if (mask == "*.*") mask = "*";
  folder = folder.empty() ? std::string("./") : host::ResolvePath(folder);
  if (folder.back() != '/') folder += '/';
  DIR* d = opendir(folder.c_str());
  if (!d) return 0;
  record->search = new Search{d, folder, mask};
  // With no match the directory is closed at once, so the caller needs FILE_findclose only after a
  // return of 1.
  if (Next(record)) return 1;
  FILE_findclose(record);
  return 0;
}

int FILE_findnext(FindRecord* record) {
  if (!record || !record->search) return 0;
  // Reaching the end does not close the directory; the record keeps it open until FILE_findclose.
  return Next(record) ? 1 : 0;
}

void FILE_findclose(FindRecord* record) {
  if (!record || !record->search) return;
  auto* s = static_cast<Search*>(record->search);
  closedir(s->dir);
  delete s;
  record->search = nullptr;
}

int FILE_setdirectory(const char* path) { return setdirectory(path); }
// The caller's buffer must hold 512 bytes, more than the 260 used for the other paths.
int FILE_getdirectory(char* buffer) { return getdirectory(buffer, 512); }
int FILE_fullpath(const char* name, char* buffer) { return fullpath(name, buffer, kFilePathMax); }
void* FILE_data(int32_t file) { return filedata(file); }
uint32_t FILE_drivemask() { return 0; }
int FILE_driveofpath(const char* name, char* root) { return drivefrompath(name, root, kFilePathMax); }
int FILE_driveletter(const char* name) { return driveletter(name); }
uint64_t FILE_freespace(const char* root) { return freespace(root); }

// ---------------------------------------------------------------- byte order

uint32_t ENDIAN_getbig(const void* bytes, int n) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  uint32_t v = 0;
  // Reads at most 4 bytes, the first being the most significant: 01 02 03 with n = 3 gives
  // 0x010203. An n of 0 or less gives 0.
  for (int i = 0; i < n && i < 4; ++i) v = (v << 8) | b[i];
  return v;
}

uint32_t ENDIAN_getlittle(const void* bytes, int n) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  uint32_t v = 0;
  // Starts at the last byte, the most significant one here, so 01 02 with n = 2 gives 0x0201.
  for (int i = (n > 4 ? 4 : n) - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

void* ENDIAN_putbig(void* bytes, uint32_t value, int n) {
  auto* b = static_cast<unsigned char*>(bytes);
  if (n > 4) n = 4;
  // Fills from the last byte backwards, taking the low byte of value each time. With n = 2,
  // 0x12345678 is stored as 56 78 and the upper half is dropped.
  for (int i = n - 1; i >= 0; --i, value >>= 8) b[i] = static_cast<unsigned char>(value);
  return b + (n > 0 ? n : 0);
}

void* ENDIAN_putlittle(void* bytes, uint32_t value, int n) {
  auto* b = static_cast<unsigned char*>(bytes);
  if (n > 4) n = 4;
  for (int i = 0; i < n; ++i, value >>= 8) b[i] = static_cast<unsigned char>(value);
  // Points just past the bytes written, so calls can be chained to lay out successive fields.
  return b + (n > 0 ? n : 0);
}

// ---------------------------------------------------------------- streams

namespace {
STREAM* NewStream(FILE* f, int write, bool console) {
  auto* s = static_cast<STREAM*>(MEM_liballoc(sizeof(STREAM)));
  if (!s) s = static_cast<STREAM*>(std::malloc(sizeof(STREAM)));
  if (!s) return nullptr;
  s->file = f;
  s->position = 0;
  s->size = 0;
  // Equal read and end pointers mean an empty buffer, which makes the first STREAM_read fill it.
  s->read = s->end = s->buffer;
  s->write = write;
  s->console = console;
  if (!console && f && !write) {
    // The size is measured once here and bounds all later reads, so bytes appended to the file
    // afterwards are not seen.
    if (fseeko(f, 0, SEEK_END) == 0) s->size = ftello(f);
    fseeko(f, 0, SEEK_SET);
  }
  // Console input has no known length, so this bound never stops a read; it ends when fread
  // returns nothing.
  if (console && !write) s->size = INT64_MAX;
  return s;
}

void FreeStream(STREAM* s) {
  // NewStream may have fallen back to malloc, and a positive MEM_size is what marks a block as
  // belonging to the memory library.
  if (MEM_size(s) > 0) MEM_libfree(s);
  else std::free(s);
}
}  // namespace

STREAM* STREAM_openread(const char* name) {
  if (!name) return nullptr;
  if (std::strncmp(name, "con:", 4) == 0) return NewStream(stdin, 0, true);
  const std::string path = FILE_hostpath(name);
  FILE* f = std::fopen(path.c_str(), "r+b");
  // A file that may not be written still opens for reading through this second try.
  if (!f) f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  STREAM* s = NewStream(f, 0, false);
  if (!s) std::fclose(f);
  return s;
}

STREAM* STREAM_openwrite(const char* name) {
  if (!name) return nullptr;
  if (std::strncmp(name, "con:", 4) == 0) return NewStream(stdout, 1, true);
  const std::string path = FILE_hostpath(name);
  FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  STREAM* s = NewStream(f, 1, false);
  if (!s) std::fclose(f);
  return s;
}

int STREAM_close(STREAM* s) {
  if (!s) return 1;
  int ok = 1;
  // The stream does not own stdin or stdout, so they are flushed and left open for the rest of the
  // program.
  if (s->console) std::fflush(s->file);
  else ok = std::fclose(s->file) == 0;
  FreeStream(s);
  return ok;
}

int64_t STREAM_read(STREAM* s, void* buffer, int64_t count) {
  if (!s || count <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Refills only when the buffer is used up. Reading 5000 bytes from the start of a 10000-byte
    // file fills 4096 and copies them, fills 4096 more and copies 904, leaving 3192 for the next
    // call.
    if (s->read == s->end) {
      const int64_t left = s->size - s->position;
      if (left <= 0) break;
      const size_t want = static_cast<size_t>(left < static_cast<int64_t>(kStreamBuffer) ? left : kStreamBuffer);
      const size_t got = std::fread(s->buffer, 1, want, s->file);
      if (!got) break;
      s->read = s->buffer;
      s->end = s->buffer + got;
    }
    const int64_t n = std::min<int64_t>(count - done, s->end - s->read);
    std::memcpy(out + done, s->read, static_cast<size_t>(n));
    s->read += n;
    s->position += n;
    done += n;
  }
  return done;
}

int64_t STREAM_write(STREAM* s, const void* buffer, int64_t count) {
  if (!s || count <= 0) return 0;
  const size_t put = std::fwrite(buffer, 1, static_cast<size_t>(count), s->file);
  s->position += static_cast<int64_t>(put);
  // The size grows only when a write passes the old end; overwriting earlier bytes leaves it
  // alone.
  if (s->position > s->size) s->size = s->position;
  return static_cast<int64_t>(put);
}

int STREAM_seek(STREAM* s, int64_t position) {
  if (!s) return 0;
  int interim = 1;
  // Reading is confined to 0 up to the size, while a stream for writing may be placed beyond its
  // end.
  if (position < 0 || (!s->write && position > s->size)) {
    position = position < 0 ? 0 : s->size;
    s->read = s->end = s->buffer;
    interim = 0;
  }
  // Where the read pointer lands, counted from the buffer's start.
  const int64_t at = (s->read - s->buffer) + (position - s->position);
  s->position = position;
  if (!s->write) {
    // A target inside the buffer needs no file access. With bytes 0 to 4095 buffered and position
    // 100, seeking to 50 gives at = 100 - 50 = 50 and keeps the buffer; seeking to 4096 falls
    // outside it.
    if (interim && at >= 0 && at < s->end - s->buffer) {
      // The C library's file position stays at the buffer's end, which is where the next refill
      // has to continue.
      s->read = s->buffer + at;
      return interim;
    }
    s->read = s->end = s->buffer;
    return fseeko(s->file, position, SEEK_SET) == 0 ? 1 : 0;
  }
  // For writing, a negative target moves the stream to 0 but still returns 0, so the caller learns
  // the request was altered.
  return fseeko(s->file, position, SEEK_SET) == 0 && interim;
}

int64_t STREAM_size(STREAM* s) { return s ? s->size : 0; }
int64_t STREAM_tell(STREAM* s) { return s ? s->position : 0; }
