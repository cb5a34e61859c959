/*
 * Loads and reads files in the background with a fixed pool of request blocks. Each request is a
 * chain of queued file operations: when one completes, Chain runs, takes its result and queues the
 * next. A load goes through open, size, reads and close, a load into a given buffer skips the
 * size, and a plain read only reads from the caller's file. Finish ends the chain and calls the
 * callback; the block then stays taken until ASYNCFILE_release or ASYNCFILE_cancel gives it back.
 * One lock guards the free list and the flags the threads share.
 */
#include "platform/hlafile.h"

#include <cstring>

#include "platform/hlsfile.h"
#include "platform/nfile.h"
#include "platform/settings.h"
#include "platform/thread.h"
#include "platform/timer.h"

#define ASYNC_REPORT(...) PLATFORM_REPORT("cmn\\hlafile", __LINE__, __VA_ARGS__)

namespace {

enum Kind { kLoad, kLoadAt, kRead };
enum Stage { kStageOpen, kStageSize, kStageRead, kStageClose };

struct Request {
  uint32_t handle;
  Request* link;
  int64_t total;
  // Set once ASYNCFILE_release has claimed the block; from then on that call frees it, not Finish.
  int released;
  int cancelled;
  void* loadBuffer;  // the buffer allocated for a whole-file load
  AsyncCallback callback;
  uint32_t op;
  int32_t file;
  int64_t position;
  // Bytes still to read, counted down piece by piece.
  int64_t wanted;
  // Where the next piece goes. It advances together with total, so cursor - total is the start of
  // the buffer.
  unsigned char* cursor;
  uint32_t memFlags;
  Kind kind;
  // The step whose operation is queued; Chain switches on it when that operation completes.
  Stage stage;
  bool inUse;
  bool finished;
};

Request* gPool = nullptr;
int gCount = 0;
Request* gFreeHead = nullptr;
Request* gFreeTail = nullptr;
CRITSECT* gLock = nullptr;
// Moves in steps of 256, which leaves the low 8 bits of a handle for the block's index.
uint32_t gGeneration = 0;
unsigned long gStarter = 0;

struct Locked {
  Locked() { CRITSECT_enter(gLock); }
  ~Locked() { CRITSECT_leave(gLock); }
};

// Call with the lock held. The whole handle has to match, so an old one fails once its block is
// taken again: 0x103 and 0x203 both name block 3. Idle blocks carry their bare index, hence the
// refusal below 256.
Request* Find(uint32_t handle) {
  if (!gPool || handle < 256) return nullptr;
  const uint32_t index = handle & 0xFF;
  if (index >= static_cast<uint32_t>(gCount) || gPool[index].handle != handle || !gPool[index].inUse) return nullptr;
  return &gPool[index];
}

// Lock held.
Request* Take() {
  Request* r = gFreeHead;
  if (!r) return nullptr;
  gFreeHead = r->link;
  if (!gFreeHead) gFreeTail = nullptr;
  gGeneration += 256;
  // Skips 0 after a wrap-around; without a generation the handle would be below 256 and Find would
  // refuse it.
  if (!gGeneration) gGeneration = 256;
  const uint32_t index = static_cast<uint32_t>(r - gPool);
  std::memset(r, 0, sizeof *r);
  r->handle = index | gGeneration;
  r->inUse = true;
  return r;
}

// Lock held. A cancelled whole-file load takes its buffer with it.
void Free(Request* r) {
  if (r->cancelled && r->kind == kLoad && r->loadBuffer) FILE_hookfree(r->loadBuffer);
  r->loadBuffer = nullptr;
  r->handle = static_cast<uint32_t>(r - gPool);
  r->inUse = false;
  r->link = nullptr;
  // Freed blocks join at the tail while Take uses the head, so a block rests as long as possible
  // before it is used again.
  if (gFreeTail) gFreeTail->link = r;
  else gFreeHead = r;
  gFreeTail = r;
}


void Chain(uint32_t op, int status, void* user);

void Finish(Request* r) {
  AsyncCallback cb = nullptr;
  uint32_t handle;
  {
    Locked g;
    // Copied under the lock, because another thread may release the request and free the block
    // before the callback is called below.
    handle = r->handle;
    r->op = 0;
    r->finished = true;
    // Nobody will collect a cancelled request, so it is freed here without a callback. If a
    // release is waiting on it, that call frees it instead.
    if (r->cancelled && !r->released) {
      Free(r);
      return;
    }
    cb = r->callback;
  }
  if (cb) cb(handle);
}

// Queues the next step; false (after the report) when it could not be queued.
bool Queue(Request* r, Stage stage, uint32_t op, const char* failure) {
  if (!op) {
    ASYNC_REPORT("%s", failure);
    return false;
  }
  {
    Locked g;
    // Stored before the callback is attached, since Chain relies on the stage as soon as it runs.
    r->stage = stage;
    r->op = op;
  }
  FILESYS_callbackop(op, Chain);
  return true;
}

bool QueueClose(Request* r) {
  const char* msg = r->kind == kLoad ? "ASYNCFILE_load - unable to initiate file close\n"
                                     : "ASYNCFILE_loadat - unable to initiate file close\n";
  return Queue(r, kStageClose, FILE_queueclose(r->file, kAsyncChainPriority, r), msg);
}

bool QueueRead(Request* r, const char* msg) {
  const int64_t piece = r->wanted < kAsyncPiece ? r->wanted : kAsyncPiece;
  return Queue(r, kStageRead, FILE_queueread(r->file, r->position, r->cursor, piece, kAsyncChainPriority, r), msg);
}

bool IsCancelled(Request* r) {
  Locked g;
  return r->cancelled != 0;
}

// Runs when an operation completes and handles the stage that was queued. If no further step was
// queued, whether at the end or after a failure, the request finishes.
void Chain(uint32_t op, int status, void* user) {
  auto* r = static_cast<Request*>(user);
  const int64_t result = FILESYS_completeop(op);
  bool next = false;
  switch (r->stage) {
    case kStageOpen:
      r->file = static_cast<int32_t>(result);
      if (!r->file) break;
      // The file is open by now, so a cancelled request still goes through the close step.
      if (IsCancelled(r)) {
        next = QueueClose(r);
      } else if (r->kind == kLoad) {
        next = Queue(r, kStageSize, FILE_queuesize(r->file, kAsyncChainPriority, r),
                     "ASYNCFILE_load - unable to initiate file size get\n");
      } else {
        next = QueueRead(r, "ASYNCFILE_loadat - unable to initiate file read\n");
      }
      break;
    case kStageSize: {
      if (IsCancelled(r)) {
        next = QueueClose(r);
        break;
      }
      // An empty file asks for 1 byte rather than 0, so that a null buffer means a failed
      // allocation. Such a failure closes the file, and the release then hands out null and a
      // count of 0.
      void* buffer = FILE_hookalloc("ASYNCFILEBUF", result > 0 ? result : 1, r->memFlags);
      if (!buffer) {
        next = QueueClose(r);
        break;
      }
      r->loadBuffer = buffer;
      r->cursor = static_cast<unsigned char*>(buffer);
      // Never more than the size taken: a file that grows meanwhile cannot overrun the buffer.
      r->wanted = result;
      next = QueueRead(r, "ASYNCFILE_load - unable to initiate file read\n");
      break;
    }
    case kStageRead: {
      r->total += result;
      r->cursor += result;
      // A piece shorter than kAsyncPiece is the last one. A file of 2.5 pieces takes reads of 1, 1
      // and 0.5; one of exactly 2 gets a third read, of 0 bytes, which ends it.
      const bool shortPiece = result < kAsyncPiece || status != kOpDone;
      if (r->kind == kRead) {
        // The file belongs to the caller here, so the chain ends without a close.
        if (shortPiece || IsCancelled(r)) break;
        r->position += result;
        r->wanted -= result;
        next = QueueRead(r, "ASYNCFILE_read - unable to initiate file read\n");
        break;
      }
      if (shortPiece || IsCancelled(r)) {
        next = QueueClose(r);
      } else {
        r->position += result;
        r->wanted -= result;
        next = QueueRead(r, r->kind == kLoad ? "ASYNCFILE_load - unable to initiate file read\n"
                                             : "ASYNCFILE_loadat - unable to initiate file read\n");
      }
      break;
    }
    case kStageClose: break;
  }
  if (!next) Finish(r);
}

uint32_t Start(Kind kind, Request* r, uint32_t op, const char* failure) {
  if (!op) {
    {
      Locked g;
      Free(r);
    }
    ASYNC_REPORT("%s", failure);
    return 0;
  }
  uint32_t handle;
  {
    Locked g;
    r->op = op;
    r->stage = kind == kRead ? kStageRead : kStageOpen;
    // Copied before the callback is attached: from then on the chain may run to its end and the
    // block may be freed.
    handle = r->handle;
  }
  FILESYS_callbackop(op, Chain);
  return handle;
}

Request* Begin(Kind kind, const char* noBlock) {
  // The lock exists only between init and shutdown; a call outside that time is reported like a
  // full pool.
  if (!gLock) {
    ASYNC_REPORT("%s", noBlock);
    return nullptr;
  }
  Request* r;
  {
    Locked g;
    r = Take();
    if (r) r->kind = kind;
  }
  if (!r) ASYNC_REPORT("%s", noBlock);
  return r;
}

}  // namespace

void ASYNCFILE_init(int count, uint32_t flags) {
  if (gPool) {
    ASYNC_REPORT("ASYNCFILE_init - already initialized\n");
    return;
  }
  if (count > kAsyncMaxRequests) {
    ASYNC_REPORT("ASYNCFILE_init - too many async requests specified (max 256)\n");
    return;
  }
  if (count <= 0) return;
  gPool = static_cast<Request*>(FILE_hookalloc("ASYNCFILE", static_cast<int64_t>(sizeof(Request)) * count, flags));
  if (!gPool) return;
  gCount = count;
  gLock = CRITSECT_create();
  gFreeHead = gFreeTail = nullptr;
  gStarter = THREAD_currentid();
  for (int i = 0; i < count; ++i) {
    std::memset(&gPool[i], 0, sizeof(Request));
    gPool[i].handle = static_cast<uint32_t>(i);
    if (gFreeTail) gFreeTail->link = &gPool[i];
    else gFreeHead = &gPool[i];
    gFreeTail = &gPool[i];
  }
}

int ASYNCFILE_count() { return gCount; }

// Cancels what is in use, which frees finished requests at once, then waits for the running chains
// to end. The pool and its lock go away last, so no other thread may still be inside a call here.
void ASYNCFILE_shutdown() {
  if (!gPool) return;
  for (int i = 0; i < gCount; ++i) {
    uint32_t handle;
    {
      Locked g;
      handle = gPool[i].inUse ? gPool[i].handle : 0;
    }
    if (handle) ASYNCFILE_cancel(handle);
  }
  for (;;) {
    bool busy = false;
    {
      Locked g;
      for (int i = 0; i < gCount; ++i) busy |= gPool[i].inUse && !gPool[i].finished;
    }
    if (!busy) break;
    // The thread that called ASYNCFILE_init keeps its timers served while it waits; other threads
    // only yield.
    if (THREAD_currentid() == gStarter) TIMER_service(0);
    SYS_sleep(0);
  }
  FILE_hookfree(gPool);
  gPool = nullptr;
  gCount = 0;
  gFreeHead = gFreeTail = nullptr;
  CRITSECT_destroy(gLock);
  gLock = nullptr;
}

uint32_t ASYNCFILE_load(const char* name, uint32_t flags) {
  Request* r = Begin(kLoad, "ASYNCFILE_load - out of async request blocks\n");
  if (!r) return 0;
  r->memFlags = flags;
  return Start(kLoad, r, FILE_queueopen(name, kModeRead, kAsyncPriority, r),
               "ASYNCFILE_load - unable to initiate file open\n");
}

uint32_t ASYNCFILE_loadat(const char* name, void* buffer, int64_t maximum) {
  Request* r = Begin(kLoadAt, "ASYNCFILE_loadat - out of async request blocks\n");
  if (!r) return 0;
  // A maximum of 0 or less means no limit: reading goes on to the end of the file, and the buffer
  // must hold all of it.
  r->wanted = maximum > 0 ? maximum : INT64_MAX;
  r->cursor = static_cast<unsigned char*>(buffer);
  return Start(kLoadAt, r, FILE_queueopen(name, kModeRead, kAsyncPriority, r),
               "ASYNCFILE_loadat - unable to initiate file open\n");
}

// Reads from a file the caller has opened and must keep open until the request is finished.
uint32_t ASYNCFILE_read(int32_t file, int64_t position, void* buffer, int64_t count) {
  Request* r = Begin(kRead, "ASYNCFILE_read - out of async request blocks\n");
  if (!r) return 0;
  r->file = file;
  r->position = position;
  r->wanted = count;
  r->cursor = static_cast<unsigned char*>(buffer);
  const int64_t piece = count < kAsyncPiece ? count : kAsyncPiece;
  return Start(kRead, r, FILE_queueread(file, position, buffer, piece, kAsyncPriority, r),
               "ASYNCFILE_read - unable to initiate file read\n");
}

void ASYNCFILE_setcallback(uint32_t request, AsyncCallback callback) {
  bool callNow = false;
  {
    if (!gLock) return;
    Locked g;
    Request* r = Find(request);
    if (!r) {
      ASYNC_REPORT("ASYNCFILE_setcallback - unknown request handle\n");
      return;
    }
    if (r->callback) {
      ASYNC_REPORT("ASYNCFILE_setcallback - callback already installed\n");
      return;
    }
    r->callback = callback;
    // Read under the same lock that Finish takes, so the callback runs once: from Finish if the
    // request is still going, or from here, on the caller's thread, if it has already ended.
    callNow = r->finished;
  }
  if (callNow && callback) callback(request);
}

int ASYNCFILE_isdone(uint32_t request) {
  if (!gLock) return -1;
  Locked g;
  Request* r = Find(request);
  if (!r) return -1;
  return r->finished ? 1 : 0;
}

// A finished request is freed at once. A running one is only marked, and its chain sees the mark
// at its next step. Returns -1 for an unknown or already cancelled request.
int ASYNCFILE_cancel(uint32_t request) {
  if (!gLock) return -1;
  uint32_t op = 0;
  {
    Locked g;
    Request* r = Find(request);
    if (!r || r->cancelled || (r->released && r->finished)) return -1;
    r->cancelled = 1;
    if (r->finished) {
      Free(r);
      return 1;
    }
    op = r->op;
  }
  // Outside the request lock: the file system may run the chain's step right here.
  if (op) FILE_cancelop(op);
  return 1;
}

// Blocks until the request is finished, then hands over the buffer and count and frees the block,
// after which the handle is no longer valid.
int ASYNCFILE_release(uint32_t request, void** bufferOut, int64_t* countOut) {
  if (bufferOut) *bufferOut = nullptr;
  if (countOut) *countOut = 0;
  if (!gLock) return -1;
  Request* r;
  {
    Locked g;
    r = Find(request);
    if (!r || r->cancelled) return -1;
    if (r->released) {
      ASYNC_REPORT("ASYNCFILE_release - release called more than once for this request\n");
      return -1;
    }
    // From here on Finish leaves the block alone even if it is cancelled, so r stays valid while
    // this call waits without the lock.
    r->released = 1;
  }
  for (;;) {
    uint32_t op;
    {
      Locked g;
      if (r->finished) break;
      op = r->op;
    }
    // The wait covers one operation, not the whole request, so op is read afresh each round. With
    // nothing to wait on, the thread just yields.
    if (op && FILE_waitop(op) == kOpUnknown) SYS_sleep(0);
    else if (!op) SYS_sleep(0);
  }
  Locked g;
  // Cancelled while this call was waiting: freeing the block also frees a load's buffer, and the
  // caller gets nothing.
  if (r->cancelled) {
    Free(r);
    return -1;
  }
  if (bufferOut) *bufferOut = r->kind == kLoad ? r->loadBuffer : r->cursor - r->total;
  if (countOut) *countOut = r->total;
  r->loadBuffer = nullptr;  // the caller's now
  Free(r);
  return 1;
}
