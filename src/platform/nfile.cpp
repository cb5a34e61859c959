/*
 * Runs file work on one background thread per device, so that callers queue a request, go on, and
 * collect its answer later. A request block comes from a fixed pool, gets a handle, waits in the
 * device's pending list by priority, becomes current while the device thread runs it, and then
 * stays in the completed list until FILESYS_completeop takes the result and returns the block.
 * Some effects happen only at that last step: a file is closed, a mounted archive becomes
 * searchable, an unmounted one is freed. Names that cannot be opened for reading as files are
 * looked up in the mounted archives. FILESYS_init must come first; a device's thread starts with
 * the first request made for it.
 */
#include "platform/nfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/file.h"
#include "platform/locatbig.h"
#include "platform/mem.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/timer.h"

#define FS_REPORT(...) PLATFORM_REPORT("pc\\nfile", __LINE__, __VA_ARGS__)

// One device's queue and the thread that serves it. The pending list's lock guards both lists, the
// current request, the flags of requests in any of these places and the sequence, so a request can
// move from one place to the next without a moment in which its handle is unknown.
struct FileDevice {
  // Set and cleared by the device thread itself; started below says only that the lists and events
  // exist. A device can be started and not running when its thread could not be created.
  std::atomic<int> running;
  tThread thread;
  FileOp* current;
  tLockedList pending;
  tLockedList completed;  // shares the pending list's lock
  PlatformHandle wake;
  CRITSECT* atomicLock;
  PlatformHandle done;
  // The next request number, 1 to 0xFFFFFF.
  uint32_t sequence;
  // The gate FILESYS_atomic closes: the thread takes no request whose priority number is above it.
  std::atomic<int> atomicPriority;
  bool started;
};

namespace {

std::atomic<bool> gInit{false};
std::atomic<bool> gQuit{false};
FileDevice* gDevices = nullptr;
FileOp* gPool = nullptr;
int gPoolCount = 0;
tLockedList gFree;  // its lock also guards device start-up
// Guards the chain of mounted archives, which device threads search while other threads link new
// ones.
std::mutex gMountLock;
MountedArchive* gMounted = nullptr;
std::mutex gIdLock;
int32_t gNextId = -1;
unsigned long gStarter = 0;

// Priority in the top byte, sequence number in the low 24 bits: requests of one priority keep
// their order, and a smaller number is more urgent. Priority 2 with order 5 gives 0x02000005,
// ahead of priority 3 with order 1 at 0x03000001.
uint32_t PendingKey(const void* item, intptr_t) {
  const auto* op = static_cast<const FileOp*>(item);
  return (uint32_t{op->priority} << 24) + (op->order & 0xFFFFFF);
}

// The next sequence number of a device; the caller holds the pending list's lock.
uint32_t NextSequence(FileDevice& d) {
  const uint32_t n = d.sequence;
  d.sequence = (d.sequence + 1) & 0xFFFFFF;
  // Zero is skipped because device 0 with order 0 would make handle 0, which stands for no
  // request.
  if (!d.sequence) d.sequence = 1;
  return n;
}

// The status a caller sees: cancelled operations read -1.
int OpStatus(const FileOp* op) { return (op->flags & kOpCancelled) ? int{kOpCancelledStatus} : int{op->status}; }

// The low five bits of a handle are the device, the rest the sequence number it was allocated
// with.
int DeviceOf(uint32_t handle) { return static_cast<int>(handle & 31); }

bool IsRunning(int device) {
  return gDevices && device >= 0 && device < kFileDevices && gDevices[device].started &&
         gDevices[device].running.load();
}

// The operation of a handle in one of a device's places; the caller holds the list lock.
enum class Where { None, Current, Pending, Completed };
FileOp* Locate(FileDevice& d, uint32_t handle, Where* where) {
  *where = Where::None;
  // The casts below need the list item to be the very start of FileOp. The result is good only
  // while the lock is held, since another thread may collect the block after that.
  if (!handle) return nullptr;
  if (d.current && d.current->handle == handle) {
    *where = Where::Current;
    return d.current;
  }
  for (tListItem* i = d.pending.head; i; i = i->next)
    if (reinterpret_cast<FileOp*>(i)->handle == handle) {
      *where = Where::Pending;
      return reinterpret_cast<FileOp*>(i);
    }
  for (tListItem* i = d.completed.head; i; i = i->next)
    if (reinterpret_cast<FileOp*>(i)->handle == handle) {
      *where = Where::Completed;
      return reinterpret_cast<FileOp*>(i);
    }
  return nullptr;
}

// Asks for started, not running: the lists are usable from then on, so finished requests can be
// looked up whatever the thread is doing.
FileDevice* DeviceRecord(uint32_t handle) {
  const int dev = DeviceOf(handle);
  if (!handle || !gDevices || !gDevices[dev].started) return nullptr;
  return &gDevices[dev];
}

// ---- archives

MountedArchive* NewArchive(const char* name) {
  const size_t n = name ? std::strlen(name) : 0;
  if (n > kArchiveNameMax) return nullptr;
  size_t size = sizeof(MountedArchive);
  auto* a = static_cast<MountedArchive*>(MEM_pagealloc(&size));
  if (!a) return nullptr;
  std::memset(a, 0, sizeof *a);
  // The terminator comes from the cleared page; only the characters are copied.
  if (n) std::memcpy(a->name, name, n);
  return a;
}

// Opens an entry of the mounted archives as an in-memory file; 0 when none has it.
int OpenFromArchives(const char* name, int32_t* handle) {
  // A name such as "cars|wheel" asks for entry "wheel" of the archive mounted as "cars" (n is 4).
  // Without a bar the whole name is tried in each archive in turn, the latest linked first.
  const char* bar = std::strchr(name, '|');
  char archiveName[kArchiveNameMax + 1] = {};
  const char* entry = name;
  if (bar) {
    const size_t n = static_cast<size_t>(bar - name);
    if (n > kArchiveNameMax) {
      FILE_setlasterror(kFileErrNameTooLong);
      return 0;
    }
    std::memcpy(archiveName, name, n);
    entry = bar + 1;
  }
  // Held through the search and the opening, so that no unmount can unlink an archive while its
  // directory is being read.
  std::lock_guard<std::mutex> g(gMountLock);
  for (MountedArchive* a = gMounted; a; a = a->link) {
    if (bar && std::strcmp(a->name, archiveName) != 0) continue;
    uint32_t offset = 0, size = 0;
    // The second test subtracts rather than adds, so a large offset and size cannot wrap past it.
    // With an archive of 1000 bytes, an entry at 900 may have 100 bytes but not 101.
    if (a->data && BIG_findentryn(a->data, static_cast<size_t>(a->size), entry, 0, &offset, &size) &&
        offset <= a->size && size <= a->size - offset)
      return memoryfile(static_cast<char*>(a->data) + offset, size, filedrive(a->file), 0, handle);
    // A named archive is the only one asked: when the entry is not in it, the search ends here.
    if (bar) break;
  }
  FILE_setlasterror(kFileErrNotFound);
  return 0;
}

// Opens a name for reading: as a file, or (on "|" or when the file is missing) from the archives.
int OpenRead(const char* name, uint32_t flags, int32_t* handle) {
  *handle = 0;
  if (!std::strchr(name, '|')) {
    const int ok = openfile(name, flags, kFileRunBytes, handle);
    if (ok) return 1;
    if (*handle) {  // opened but could not be mapped
      closefile(*handle);
      *handle = 0;
    }
  }
  // Keeps the file's own error, so a plain name found nowhere reports why the file failed to open
  // and not merely that no archive had it.
  const uint32_t err = FILE_getlasterror();
  if (OpenFromArchives(name, handle)) return 1;
  if (!std::strchr(name, '|')) FILE_setlasterror(err);
  return 0;
}

uint32_t BackendFlags(uint32_t mode) {
  uint32_t f;
  // Reading wins over the other modes: with it set, create and truncate are ignored. Without it
  // the file is opened for both reading and writing, and sharing for reading is not asked for.
  if (mode & kModeRead) {
    f = kOpenRead | kOpenShareRead;
  } else {
    f = kOpenRead | kOpenWrite;
    if (mode & kModeCreate) f |= kOpenCreate;
    if (mode & kModeTruncate) f |= kOpenTruncate;
  }
  if (mode & kModeMapped) f |= kOpenMapped;
  if (mode & kModeNoBuffering) f |= kOpenNoBuffering;
  if (mode & kModeSequential) f |= kOpenSequential;
  return f;
}

// A failed request gets a non-zero error even when the file layer recorded none. It must run
// before anything else resets the last error.
void Fail(FileOp* op) {
  op->status = static_cast<int8_t>(kOpFailed);
  op->error = FILE_getlasterror() ? FILE_getlasterror() : kFileErrGeneral;
}

// The next `bytes` of a transfer in pieces (one piece, or a run of them); true when it moved them all.
bool ExecuteRun(FileOp* op, int64_t bytes) {
  // An error is recognised below by the last error alone, so one left from earlier work would fail
  // this transfer.
  FILE_setlasterror(0);
  op->status = kOpDone;
  // count is the progress so far, so the last step shrinks to what remains: with 100 of 250 bytes
  // moved and a step of 200, n is 150.
  const int64_t n = std::min(bytes, op->total - op->count);
  if (!seekfile(op->file, op->word + op->count)) {
    Fail(op);
    return false;
  }
  auto* p = static_cast<unsigned char*>(op->buffer) + op->count;
  const int64_t done = op->type == kOpRead ? readfile(op->file, p, n) : writefile(op->file, p, n);
  // Added before the error test, so the caller learns how much was moved even when the step
  // failed.
  op->count += done;
  if (FILE_getlasterror()) {
    Fail(op);
    return false;
  }
  // Fewer bytes than asked without an error, as at the end of a file, ends the transfer with the
  // status still done.
  return done == n;
}

// Carries out a whole request on the device thread and leaves the answer in the block: file for an
// open, count for a transfer, word for a size or an existence test. FILESYS_completeop reads it
// from there by type.
void Execute(FileOp* op) {
  FILE_setlasterror(0);
  auto fail = [op] { Fail(op); };
  op->status = kOpDone;
  switch (op->type) {
    case kOpOpen: {
      const char* name = static_cast<const char*>(op->buffer);
      const uint32_t flags = BackendFlags(static_cast<uint32_t>(op->word));
      int32_t h = 0;
      int ok;
      if (op->word & kModeRead) {
        // Only opening for reading falls back to the archives; a file to be written must exist, or
        // be created, as a file of its own.
        ok = OpenRead(name, flags, &h);
      } else {
        ok = openfile(name, flags, kFileRunBytes, &h);
        if (!ok && h) closefile(h), h = 0;
      }
      op->file = ok ? h : 0;
      if (!ok) fail();
      break;
    }
    case kOpClose: break;  // closed when collected
    case kOpRead:
    case kOpWrite: {
      if (!seekfile(op->file, op->word)) {
        op->count = 0;
        fail();
        break;
      }
      // count goes in as the bytes asked for and comes out as the bytes moved.
      op->count = op->type == kOpRead ? readfile(op->file, op->buffer, op->count)
                                      : writefile(op->file, op->buffer, op->count);
      if (FILE_getlasterror()) fail();
      break;
    }
    case kOpSize: {
      int64_t size = 0;
      if (!fileinfo(op->file, nullptr, nullptr, &size)) {
        op->word = 0;
        fail();
      } else {
        op->word = size;
      }
      break;
    }
    case kOpTruncate:
      if (!truncatefile(op->file, op->count)) fail();
      break;
    case kOpExists: {
      int32_t h = 0;
      // A missing file is an answer here, not a failure: word becomes 0 and the status stays done.
      op->word = OpenRead(static_cast<const char*>(op->buffer), kOpenRead | kOpenShareRead, &h) ? 1 : 0;
      if (h) closefile(h);
      break;
    }
    case kOpDelete:
      if (!deletefile(static_cast<const char*>(op->buffer))) fail();
      break;
    // A sync has no work of its own; it passes through the queue in its turn.
    case kOpSync: break;
    case kOpMount: {
      auto* a = static_cast<MountedArchive*>(op->buffer);
      int32_t h = 0;
      // An archive is searched in memory, so a file that opens but gives no data counts as failed.
      // The record's file stays 0 then, which keeps FILESYS_completeop from closing the handle a
      // second time.
      if (OpenRead(a->name, kOpenRead | kOpenShareRead | kOpenMapped, &h) && filedata(h)) {
        a->file = h;
        a->data = filedata(h);
        fileinfo(h, nullptr, nullptr, &a->size);
        a->device = filedrive(h);
      } else {
        if (h) closefile(h);
        fail();
      }
      break;
    }
    case kOpUnmount: {
      std::lock_guard<std::mutex> g(gMountLock);
      // Walks the links rather than the records, so the first archive is unlinked like any other.
      // The record and its file are kept until the request is collected.
      for (MountedArchive** p = &gMounted; *p; p = &(*p)->link)
        if (*p == op->buffer) {
          *p = (*p)->link;
          break;
        }
      break;
    }
    default:
      FS_REPORT("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.\n", static_cast<int>(op->type));
      fail();
      break;
  }
}

// What the next step of a transfer in pieces moves; the caller holds the pending list's lock. One
// piece when a request as urgent waits (it goes in at the next piece boundary); while none does,
// a run of consecutive pieces in one read or write: one system call for the run instead of one per
// piece. A request queued meanwhile waits at most one run.
int64_t NextStep(const FileDevice& d, const FileOp* op) {
  // Looking at the head is enough, because the list is sorted with the most urgent request first.
  const auto* next = reinterpret_cast<const FileOp*>(d.pending.head);
  if (next && next->priority <= op->priority) return op->piece;
  // The division rounds the run down to whole pieces. If a run were 1000 bytes, pieces of 300
  // would give a step of 900; pieces of 2000 would round to 0, and the maximum brings the step
  // back to one piece.
  return std::max(op->piece, kFileRunBytes / op->piece * op->piece);
}

// Runs the pieces of a transfer one after the other, without a round trip through the queue,
// while nothing as urgent waits. True when the transfer has ended; false when it went back in the
// queue behind what waits (or behind a closed atomic gate), as its next piece would have been.
bool RunPieces(FileDevice& d, FileOp* op) {
  LIST_lock(&d.pending);
  int64_t step = NextStep(d, op);
  LIST_unlock(&d.pending);
  for (;;) {
    if (!ExecuteRun(op, step) || op->count >= op->total) return true;
    LIST_lock(&d.pending);
    // Cancelled or shutting down: the rest is left unmoved, and the request still goes to the
    // completed list with the count it reached.
    if ((op->flags & kOpCancelled) || gQuit) {
      LIST_unlock(&d.pending);
      return true;
    }
    const auto* next = reinterpret_cast<const FileOp*>(d.pending.head);
    if ((next && next->priority <= op->priority) || op->priority > d.atomicPriority.load()) {
      // A fresh number puts it behind waiting requests of the same priority, which then get their
      // turn. The handle keeps the number from allocation, so after this the two differ and a
      // handle cannot be rebuilt from order.
      op->order = NextSequence(d);
      LIST_addsorted(&d.pending, op);
      d.current = nullptr;
      LIST_unlock(&d.pending);
      // Back in the queue and unlocked, the block may be cancelled and collected by another thread
      // at any moment, so the caller must not touch it after a false.
      return false;
    }
    step = NextStep(d, op);
    LIST_unlock(&d.pending);
  }
}

// The thread of one device: takes the head of the queue, runs it outside the lock, files it as
// completed and tells whoever waits. The argument is the device's index, not a pointer.
void DeviceThread(void* argument) {
  FileDevice& d = gDevices[reinterpret_cast<intptr_t>(argument)];
  d.running = 1;
  // StartDevice waits for this, so running must be set first.
  EVENT_set(d.done);
  while (!gQuit) {
    LIST_lock(&d.pending);
    FileOp* op = reinterpret_cast<FileOp*>(d.pending.head);
    // A request held back by the gate stays at the head of the queue; the thread then sleeps as if
    // there were none.
    if (op && op->priority > d.atomicPriority.load()) op = nullptr;
    if (op) LIST_pophead(&d.pending);
    d.current = op;
    // Read under the lock: other threads change the flags of the current request (a callback
    // given, a cancel). A cancel that comes later is one during the request.
    const bool cancelled = op && (op->flags & kOpCancelled);
    LIST_unlock(&d.pending);
    if (!op) {
      // Woken by a new request, by the end of an atomic section or by shutdown. A wake does not
      // promise work that may run, so the loop looks at the queue again.
      EVENT_wait(d.wake);
      continue;
    }
    // A request already cancelled skips its work but is completed like the others, so that it can
    // be collected.
    if (!cancelled) {
      if (!op->piece) Execute(op);
      else if (!RunPieces(d, op)) continue;
    }
    LIST_lock(&d.pending);
    LIST_pushhead(&d.completed, op);
    d.current = nullptr;
    FileOpCallback cb = nullptr;
    // Everything the callback needs is copied under the lock: once it is released, another thread
    // may collect the request and the block may serve a new one.
    const uint32_t handle = op->handle;
    const int status = OpStatus(op);
    void* user = op->user;
    if ((op->flags & kOpHasCallback) && op->callback) {
      cb = op->callback;
      op->flags |= kOpCalledBack;
    }
    LIST_unlock(&d.pending);
    // Called on the device thread with no lock held. Until it returns, the device runs nothing
    // else.
    if (cb) cb(handle, status, user);
    EVENT_set(d.done);
  }
  d.running = 0;
}

// The free list's lock lets one thread at a time start a device, and the test is repeated under it
// because another may have done so meanwhile.
int StartDevice(int device) {
  FileDevice& d = gDevices[device];
  LIST_lock(&gFree);
  if (d.started && d.running) {
    LIST_unlock(&gFree);
    return 1;
  }
  // Done once. If creating the thread then fails, a later attempt finds started set and reuses the
  // lists and events.
  if (!d.started) {
    LIST_init(&d.pending, PendingKey, 0);
    LIST_initshared(&d.completed, nullptr, 0, &d.pending);
    d.wake = EVENT_create();
    d.done = EVENT_createmanual();
    d.atomicLock = CRITSECT_create();
    d.sequence = 1;
    d.atomicPriority = kFileIdlePriority;
    d.current = nullptr;
    d.started = true;
  }
  if (!THREAD_createarg(DeviceThread, reinterpret_cast<void*>(static_cast<intptr_t>(device)), 0, 1, 0, &d.thread)) {
    LIST_unlock(&gFree);
    FS_REPORT("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
    return 0;
  }
  EVENT_wait(d.done);
  // The event is reset by hand, and this signal meant only that the thread is up, not that a
  // request is done.
  EVENT_reset(d.done);
  LIST_unlock(&gFree);
  return 1;
}

// The owned name's page stays with the block for its next request.
void FreeOp(FileOp* op) {
  op->buffer = nullptr;
  op->flags = 0;
  op->handle = 0;
  LIST_pushtail(&gFree, op);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

int FILESYS_init(int slots, int operations) {
  // A second call succeeds without looking at its arguments; the first call's sizes stay in force.
  if (gInit) return 1;
  THREAD_init(0);
  initfiles(slots ? slots : kFileDefaultSlots);
  size_t bytes = sizeof(FileDevice) * kFileDevices;
  gDevices = static_cast<FileDevice*>(MEM_pagealloc(&bytes));
  if (operations <= 0) operations = kFileDefaultOps;
  size_t poolBytes = sizeof(FileOp) * static_cast<size_t>(operations);
  gPool = static_cast<FileOp*>(MEM_pagealloc(&poolBytes));
  if (!gDevices || !gPool) {
    MEM_pagefree(gDevices);
    MEM_pagefree(gPool);
    gDevices = nullptr;
    gPool = nullptr;
    return 0;
  }
  // The pages are raw memory, so the devices and their atomics are constructed in place; shutdown
  // calls the destructors by hand for those that were started.
  for (int i = 0; i < kFileDevices; ++i) new (&gDevices[i]) FileDevice{};
  LIST_init(&gFree, nullptr, 0);
  // The pool makes blocks of all the pages it took.
  gPoolCount = static_cast<int>(poolBytes / sizeof(FileOp));
  for (int i = 0; i < gPoolCount; ++i) {
    std::memset(&gPool[i], 0, sizeof(FileOp));
    LIST_pushtail(&gFree, &gPool[i]);
  }
  {
    std::lock_guard<std::mutex> g(gIdLock);
    gNextId = -1;
  }
  gStarter = THREAD_currentid();
  gQuit = false;
  // Set after the pool and devices are ready, since FILE_allocateop tests it before it uses
  // either.
  gInit = true;
  SYS_atexit(FILESYS_shutdown);
  return 1;
}

int FILESYS_isinit() { return gInit; }
int FILESYS_opcount() { return gPoolCount; }

// Lets each thread finish the request it is running, then takes everything down. Requests still
// pending are dropped without running and without their callbacks.
void FILESYS_shutdown() {
  if (!gInit) return;
  {
    std::lock_guard<std::mutex> g(gMountLock);
    while (MountedArchive* a = gMounted) {
      gMounted = a->link;
      if (a->file) closefile(a->file);
      MEM_pagefree(a);
    }
  }
  gQuit = true;
  for (int i = 0; i < kFileDevices; ++i) {
    FileDevice& d = gDevices[i];
    if (!d.started) continue;
    // The thread may be asleep or busy, so it is woken again and again until it reports that it
    // has left its loop.
    while (d.running) {
      EVENT_set(d.wake);
      SYS_sleep(0);
    }
    if (d.thread.handle) {
      // running falls to 0 shortly before the thread really ends; its events and locks go only
      // after that.
      EVENT_wait(d.thread.handle);
      HANDLE_close(d.thread.handle);
      d.thread.handle = nullptr;
    }
    HANDLE_close(d.wake);
    HANDLE_close(d.done);
    CRITSECT_destroy(d.atomicLock);
    // Destroyed before the pending list, whose lock it borrows.
    LIST_destroy(&d.completed);
    LIST_destroy(&d.pending);
    d.~FileDevice();
  }
  LIST_destroy(&gFree);
  // The name pages are reachable only through the blocks, so they go before the pool.
  for (int i = 0; i < gPoolCount; ++i) MEM_pagefree(gPool[i].namePage);
  MEM_pagefree(gPool);
  MEM_pagefree(gDevices);
  gPool = nullptr;
  gDevices = nullptr;
  gPoolCount = 0;
  closefiles();
  SYS_removeexit(FILESYS_shutdown);
  gInit = false;
}

// ---------------------------------------------------------------- queueing

FileOp* FILE_allocateop(uint32_t type, int priority, void* user, int device) {
  if (!gInit || device < 0 || device >= kFileDevices) {
    FS_REPORT("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
    return nullptr;
  }
  auto* op = static_cast<FileOp*>(LIST_pophead(&gFree));
  if (!op) {
    FS_REPORT("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n");
    return nullptr;
  }
  if (!IsRunning(device) && !StartDevice(device)) {
    // The block was taken before the device was started, so it goes back when that fails.
    LIST_pushtail(&gFree, op);
    return nullptr;
  }
  // A block carries its last request's values, so each field is set anew; only the name page and
  // its size are kept.
  op->link = nullptr;
  op->type = type;
  // Held to 0..255, as it must fit the top byte of the sorting key: 300 becomes 255 and -1 becomes
  // 0.
  op->priority = static_cast<uint8_t>(priority < 0 ? 0 : (priority > 255 ? 255 : priority));
  op->flags = 0;
  op->status = kOpPending;
  op->error = 0;
  op->file = 0;
  op->callback = nullptr;
  op->word = 0;
  op->count = 0;
  op->buffer = nullptr;
  op->piece = 0;
  op->total = 0;
  op->user = user;
  FileDevice& d = gDevices[device];
  LIST_lock(&d.pending);
  op->order = NextSequence(d);
  // Device 0 with order 3 gives 3 << 5 = 96; 96 & 31 gives device 0 back.
  op->handle = static_cast<uint32_t>(device) | (op->order << 5);
  LIST_unlock(&d.pending);
  return op;
}

int FILE_setopname(FileOp* op, const char* name) {
  if (!name) name = "";
  const size_t bytes = std::strlen(name) + 1;
  // The page a block took for an earlier name serves every name that fits in it: a page given
  // back costs a flush of every processor's address cache that runs one of our threads, once per
  // request when it went back each time.
  if (op->namePageSize < bytes) {
    size_t size = bytes;
    // The new page is taken before the old one is freed, so a failure leaves the block as it was.
    void* page = MEM_pagealloc(&size);
    if (!page) return 0;
    MEM_pagefree(op->namePage);
    op->namePage = page;
    op->namePageSize = size;
  }
  // The name is copied, so the caller's string need not outlive the call.
  std::memcpy(op->namePage, name, bytes);
  op->buffer = op->namePage;
  op->flags |= kOpOwnsName;
  return 1;
}

// Puts the request in its place by priority and wakes the thread. From here on the block belongs
// to the device, and the caller keeps only the handle.
uint32_t FILE_queueop(FileOp* op) {
  if (!op) return 0;
  FileDevice* d = DeviceRecord(op->handle);
  if (!d) {
    FS_REPORT("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
    return 0;
  }
  // Read before queueing: the request may be run, collected and reused before this function
  // returns.
  const uint32_t handle = op->handle;
  LIST_addsorted(&d->pending, op);
  EVENT_set(d->wake);
  return handle;
}

namespace {
uint32_t QueueNamed(uint32_t type, const char* name, int64_t word, int priority, void* user) {
  FileOp* op = FILE_allocateop(type, priority, user, FILE_devicefromname(name));
  if (!op) return 0;
  if (!FILE_setopname(op, name)) {
    // Never queued, so it goes straight back to the pool instead of through FILESYS_completeop.
    FreeOp(op);
    return 0;
  }
  op->word = word;
  return FILE_queueop(op);
}

// A request on an open file, not yet queued.
FileOp* OpOnFile(uint32_t type, int32_t file, int64_t word, void* buffer, int priority, void* user) {
  FileOp* op = FILE_allocateop(type, priority, user, FILE_devicefromhandle(file));
  if (!op) return nullptr;
  op->file = file;
  op->word = word;
  op->buffer = buffer;
  return op;
}

// word and count mean what the type makes of them: position and bytes for a transfer, and the new
// length in count for a truncation.
uint32_t QueueOnFile(uint32_t type, int32_t file, int64_t word, void* buffer, int64_t count, int priority,
                     void* user) {
  FileOp* op = OpOnFile(type, file, word, buffer, priority, user);
  if (!op) return 0;
  op->count = count;
  return FILE_queueop(op);
}
}  // namespace

uint32_t FILE_queueopen(const char* name, uint32_t mode, int priority, void* user) {
  return QueueNamed(kOpOpen, name, mode, priority, user);
}
// The file stays open until this request is collected with FILESYS_completeop; waiting for it is
// not enough.
uint32_t FILE_queueclose(int32_t file, int priority, void* user) {
  return QueueOnFile(kOpClose, file, 0, nullptr, 0, priority, user);
}
// Only the pointer is kept, so the buffer must stay valid until the request has completed.
uint32_t FILE_queueread(int32_t file, int64_t position, void* buffer, int64_t count, int priority, void* user) {
  return QueueOnFile(kOpRead, file, position, buffer, count, priority, user);
}
uint32_t FILE_queuewrite(int32_t file, int64_t position, const void* buffer, int64_t count, int priority,
                         void* user) {
  // The cast only fits the shared field; a write request takes its bytes from the buffer and
  // stores none there.
  return QueueOnFile(kOpWrite, file, position, const_cast<void*>(buffer), count, priority, user);
}
uint32_t FILE_queuesize(int32_t file, int priority, void* user) {
  return QueueOnFile(kOpSize, file, 0, nullptr, 0, priority, user);
}
uint32_t FILE_queuetruncate(int32_t file, int64_t length, int priority, void* user) {
  return QueueOnFile(kOpTruncate, file, 0, nullptr, length, priority, user);
}
uint32_t FILE_queueexists(const char* name, int priority, void* user) {
  return QueueNamed(kOpExists, name, 0, priority, user);
}
uint32_t FILE_queuedelete(const char* name, int priority, void* user) {
  return QueueNamed(kOpDelete, name, 0, priority, user);
}
uint32_t FILE_queuesync(int device, int priority, void* user) {
  if (device < 0 || device >= kFileDevices) return 0;
  FileOp* op = FILE_allocateop(kOpSync, priority, user, device);
  return op ? FILE_queueop(op) : 0;
}

// The record made here travels in the request's buffer. When it is collected, FILESYS_completeop
// either links the record among the mounted archives or frees it.
uint32_t FILE_queuemount(const char* name, int priority, void* user) {
  MountedArchive* a = NewArchive(name);
  if (!a) return 0;
  {
    std::lock_guard<std::mutex> g(gIdLock);
    // Ids run -1, -2, -3 and so on, so a mounted archive's id differs from the 0 that collecting a
    // failed mount returns.
    a->id = gNextId--;
  }
  FileOp* op = FILE_allocateop(kOpMount, priority, user, FILE_devicefromname(name));
  if (!op) {
    MEM_pagefree(a);
    return 0;
  }
  op->buffer = a;
  return FILE_queueop(op);
}

uint32_t FILE_queuepieces(uint32_t type, int32_t file, int64_t position, void* buffer, int64_t count, int64_t piece,
                          int priority, void* user) {
  // A piece of 0 marks an ordinary request and would also divide by zero in NextStep, so it is
  // refused. A count of 0 is accepted and completes with nothing moved.
  if ((type != kOpRead && type != kOpWrite) || count < 0 || piece <= 0) return 0;
  FileOp* op = OpOnFile(type, file, position, buffer, priority, user);
  if (!op) return 0;
  // count is left at 0 from allocation, as it is the progress here; the length asked for goes into
  // total.
  op->piece = piece;
  op->total = count;
  return FILE_queueop(op);
}

uint32_t FILE_queueunmount(int32_t archiveId, int priority, void* user) {
  MountedArchive* a = nullptr;
  {
    std::lock_guard<std::mutex> g(gMountLock);
    for (a = gMounted; a && a->id != archiveId; a = a->link) {
    }
  }
  if (!a) return 0;
  // Sent to the device that holds the archive's file, as recorded when it was mounted.
  FileOp* op = FILE_allocateop(kOpUnmount, priority, user, a->device);
  if (!op) return 0;
  op->buffer = a;
  return FILE_queueop(op);
}

// ---------------------------------------------------------------- completion

int FILE_opstatus(uint32_t handle) {
  FileDevice* d = DeviceRecord(handle);
  if (!d) return kOpUnknown;
  LIST_lock(&d->pending);
  Where where;
  FileOp* op = Locate(*d, handle, &where);
  int result = kOpUnknown;
  // Judged by where the request is, not by its status field, which already reads done while the
  // work is still going on.
  if (where == Where::Current || where == Where::Pending) result = kOpPending;
  else if (where == Where::Completed) result = OpStatus(op);
  LIST_unlock(&d->pending);
  return result;
}

// Blocks until the request is no longer pending, but does not collect it. If another thread
// collects it meanwhile, the answer is unknown.
int FILE_waitop(uint32_t handle) {
  if (!handle || !IsRunning(DeviceOf(handle))) return kOpUnknown;
  FileDevice& d = gDevices[DeviceOf(handle)];
  while (FILE_opstatus(handle) == kOpPending) {
    // The starting thread keeps the timer's callbacks running at least every millisecond. Waits
    // are bounded: another waiter may reset the done event between our check and our wait.
    const bool starter = THREAD_currentid() == gStarter;
    if (starter) TIMER_service(0);
    EVENT_waitany(1, &d.done, starter ? 1 : 10);
    EVENT_reset(d.done);
  }
  return FILE_opstatus(handle);
}

// Takes a completed request out, finishes what was left for this moment, returns its result and
// frees the block, after which the handle is unknown. A request still pending is left alone and
// gives 0.
int64_t FILESYS_completeop(uint32_t handle) {
  FileDevice* d = DeviceRecord(handle);
  FileOp* op = nullptr;
  if (d) {
    LIST_lock(&d->pending);
    Where where;
    op = Locate(*d, handle, &where);
    // Removed under the lock, so of two threads with the same handle only one gets the block.
    if (where == Where::Completed) LIST_remove(&d->completed, op);
    else op = nullptr;
    LIST_unlock(&d->pending);
  }
  if (!op) {
    FS_REPORT("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
    return 0;
  }
  const bool ok = op->status == kOpDone && !(op->flags & kOpCancelled);
  int64_t result = 0;
  switch (op->type) {
    case kOpOpen:
      if (ok) result = op->file;
      else if (op->file) closefile(op->file);
      break;
    case kOpClose: result = closefile(op->file); break;
    case kOpRead:
    case kOpWrite: result = op->count; break;
    case kOpSize:
    case kOpExists: result = op->word; break;
    case kOpMount: {
      auto* a = static_cast<MountedArchive*>(op->buffer);
      if (ok) {
        std::lock_guard<std::mutex> g(gMountLock);
        // Linked in front, so the latest archive collected is searched first. Until this point its
        // entries cannot be found.
        a->link = gMounted;
        gMounted = a;
        result = a->id;
      } else {
        if (a->file) closefile(a->file);
        MEM_pagefree(a);
      }
      break;
    }
    case kOpUnmount: {
      auto* a = static_cast<MountedArchive*>(op->buffer);
      // Tests the status alone, not ok: an unmount cancelled while running has already unlinked
      // the archive, so it must still be freed. One cancelled before it ran keeps its pending
      // status and leaves the archive mounted.
      if (a && op->status == kOpDone) {
        if (a->file) closefile(a->file);
        MEM_pagefree(a);
        result = 1;
      }
      break;
    }
    case kOpSync: break;
    default: result = op->status == kOpDone; break;
  }
  FreeOp(op);
  return result;
}

// Asks for a call when the request ends. If it has already ended, the call is made at once on the
// caller's thread.
void FILESYS_callbackop(uint32_t handle, FileOpCallback callback) {
  if (!callback) {
    FS_REPORT("FILESYS_callbackop - can not specify a NULL callback.\n");
    return;
  }
  FileDevice* d = DeviceRecord(handle);
  FileOp* op = nullptr;
  Where where = Where::None;
  bool callNow = false;
  int status = 0;
  void* user = nullptr;
  if (d) {
    LIST_lock(&d->pending);
    op = Locate(*d, handle, &where);
    if (op) {
      op->flags |= kOpHasCallback;
      // Decided under the lock under which the device thread files a request as completed, so
      // either that thread sees the callback or this one calls it, not both.
      if (where != Where::Completed) {
        op->callback = callback;
      } else {
        op->flags |= kOpCalledBack;
        callNow = true;
        status = OpStatus(op);
        user = op->user;
      }
    }
    LIST_unlock(&d->pending);
  }
  if (!op) FS_REPORT("FILESYS_callbackop - UNKNOWN FILEOP.\n");
  // Called as the device thread calls it, without the device's lock: the callback may queue
  // another request on the device and wait for it.
  if (callNow) callback(handle, status, user);
}

// Marks a request cancelled; it must still be collected. Closing, truncating and deleting cannot
// be cancelled, and a request already completed is left as it is.
void FILE_cancelop(uint32_t handle) {
  FileDevice* d = DeviceRecord(handle);
  if (!d) return;
  FileOpCallback cb = nullptr;
  void* user = nullptr;
  LIST_lock(&d->pending);
  Where where;
  FileOp* op = Locate(*d, handle, &where);
  if (op && (where == Where::Pending || where == Where::Current) && op->type != kOpClose &&
      op->type != kOpTruncate && op->type != kOpDelete) {
    op->flags |= kOpCancelled;
    if (where == Where::Current) {
      // A running read is told to stop. Other running requests go on, transfers in pieces as far
      // as the next step, and read as cancelled once they are completed.
      if (op->type == kOpRead) stopfile(op->file);
    } else {
      // The device thread will never see this one, so the move to the completed list and the
      // callback are done here.
      LIST_remove(&d->pending, op);
      LIST_pushhead(&d->completed, op);
      if ((op->flags & kOpHasCallback) && op->callback) {
        op->flags |= kOpCalledBack;
        cb = op->callback;
        user = op->user;
      }
    }
  }
  LIST_unlock(&d->pending);
  if (cb) cb(handle, kOpCancelledStatus, user);
  EVENT_set(d->done);
}

void FILE_setoppriority(uint32_t handle, int priority) {
  FileDevice* d = DeviceRecord(handle);
  if (!d) return;
  LIST_lock(&d->pending);
  Where where;
  FileOp* op = Locate(*d, handle, &where);
  // Only a waiting request can change; a current or completed one is left alone without a word.
  if (where == Where::Pending) {
    // Taken out and put back because the list is sorted by the priority. The sequence number
    // stays, so among its new equals it stands by its age.
    LIST_remove(&d->pending, op);
    op->priority = static_cast<uint8_t>(priority < 0 ? 0 : (priority > 255 ? 255 : priority));
    LIST_addsorted(&d->pending, op);
  }
  LIST_unlock(&d->pending);
}

namespace {
// Reads one field under the device's lock, so the block cannot be collected halfway through. An
// unknown handle gives the type's zero, which for FILE_opdevice looks the same as device 0.
template <typename T, typename F>
T OpField(uint32_t handle, F get) {
  FileDevice* d = DeviceRecord(handle);
  if (!d) return T{};
  LIST_lock(&d->pending);
  Where where;
  FileOp* op = Locate(*d, handle, &where);
  T v = op ? get(op) : T{};
  LIST_unlock(&d->pending);
  return v;
}
}  // namespace

uint32_t FILE_operror(uint32_t handle) {
  return OpField<uint32_t>(handle, [](FileOp* op) { return op->error; });
}
int FILE_opdevice(uint32_t handle) {
  return OpField<int>(handle, [handle](FileOp*) { return DeviceOf(handle); });
}
void* FILE_opuserdata(uint32_t handle) {
  return OpField<void*>(handle, [](FileOp* op) { return op->user; });
}

// Runs a function on the caller's own thread while the device takes only requests at least as
// urgent as priority: at 50, a request of 40 still runs and one of 60 waits. Work already running
// is not stopped, but a transfer in pieces yields at its next step.
intptr_t FILESYS_atomic(AtomicFunction function, int device, int priority, void* arguments) {
  if (!gInit) {
    FS_REPORT("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
    return 0;
  }
  if (device < 0 || device >= kFileDevices) {
    FS_REPORT("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).\n", device);
    return 0;
  }
  if (!IsRunning(device) && !StartDevice(device)) return 0;
  FileDevice& d = gDevices[device];
  CRITSECT_enter(d.atomicLock);
  const int current = d.atomicPriority.load();
  // The gate can only be narrowed: a larger number would let through requests that the current
  // setting holds back.
  if (priority > current) {
    FS_REPORT("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).\n", priority,
              current);
    CRITSECT_leave(d.atomicLock);
    return 0;
  }
  d.atomicPriority = priority;
  const intptr_t result = function(priority, arguments);
  // Restored before the wake, so the thread finds the gate open again when it looks at the
  // requests held back.
  d.atomicPriority = current;
  EVENT_set(d.wake);
  CRITSECT_leave(d.atomicLock);
  return result;
}

// Each path answers 0, so requests made by name share one device thread and run one at a time.
int FILE_devicefromname(const char* name) {
  if (!name || std::strchr(name, '|')) return 0;
  const int letter = driveletter(name);
  (void)letter;  // drive letters of the data all map to the one device of this system
  return 0;
}

int FILE_devicefromhandle(int32_t file) { return filedrive(file); }
