// The file system: every file operation runs on a worker thread of its device (one per drive,
// device 0 for names without a drive letter), queued by priority (0 most urgent .. 255 idle),
// collected by the caller or handed to a completion callback on the device thread. BIG archives
// can be mounted so that their entries open like files ("archive|entry", or a plain name that is
// not found as a file).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/lock.h"
#include "platform/thread.h"

constexpr int kFileDevices = 32;
constexpr int kFileDefaultOps = 64;
constexpr int kFileIdlePriority = 255;
constexpr size_t kArchiveNameMax = 259;
// The most a transfer in pieces moves in one read or write while nothing as urgent waits, and the
// block size the device opens files with so that such a run is one system call: a request queued
// meanwhile waits for at most this much (a fraction of a millisecond from the page cache).
constexpr int64_t kFileRunBytes = 256 << 10;

enum FileOpType : uint32_t {
  kOpOpen = 0,
  kOpClose = 1,
  kOpRead = 2,
  kOpWrite = 3,
  kOpSize = 4,
  kOpTruncate = 5,
  kOpExists = 6,
  kOpDelete = 7,
  kOpSync = 8,
  kOpMount = 9,
  kOpUnmount = 10,
};

enum : uint32_t {
  kOpOwnsName = 0x1,
  kOpCancelled = 0x2,
  kOpHasCallback = 0x4,
  kOpCalledBack = 0x8,
};

// Status of an operation and results of FILE_opstatus.
enum : int {
  kOpPending = 0,
  kOpDone = 1,
  kOpCancelledStatus = -1,
  kOpFailed = -2,
  kOpUnknown = -3,
};

// Open modes of the file system.
enum : uint32_t {
  kModeRead = 0x01,
  kModeCreate = 0x02,
  kModeTruncate = 0x04,
  kModeMapped = 0x08,
  kModeNoBuffering = 0x10,
  kModeSequential = 0x20,
};

using FileOpCallback = void (*)(uint32_t handle, int status, void* user);
using AtomicFunction = intptr_t (*)(int priority, void* arguments);

struct FileOp {
  FileOp* link;
  uint32_t handle;  // device in bits 0-4, sequence in bits 5-28; 0 while free
  uint32_t type;
  uint32_t flags;
  int8_t status;
  uint8_t priority;
  uint32_t error;
  int32_t file;
  void* user;
  FileOpCallback callback;
  int64_t word;   // open mode; position of a read or write; result of size and exists
  int64_t count;  // bytes asked, then done (of a transfer in pieces: done so far); new length of a truncate
  void* buffer;   // data; the owned name; the archive record
  int64_t piece;  // a transfer in pieces: the most bytes of one piece; 0 otherwise
  int64_t total;  // a transfer in pieces: the bytes asked
  uint32_t order; // place among the requests of its priority (a transfer in pieces moves back)
  void* namePage;       // the page that holds the owned names of this block, kept from one request to the next
  size_t namePageSize;  // its size
};

struct MountedArchive {
  MountedArchive* link;
  int32_t id;  // negative
  int device;
  int32_t file;
  void* data;
  int64_t size;
  char name[kArchiveNameMax + 1];
};

struct FileDevice;

// Life cycle.
int FILESYS_init(int slots, int operations);
void FILESYS_shutdown();
int FILESYS_isinit();
// Blocks in the operation pool.
int FILESYS_opcount();

// Queueing: the operation handle, or 0 when nothing could be queued.
uint32_t FILE_queueopen(const char* name, uint32_t mode, int priority, void* user);
uint32_t FILE_queueclose(int32_t file, int priority, void* user);
uint32_t FILE_queueread(int32_t file, int64_t position, void* buffer, int64_t count, int priority, void* user);
uint32_t FILE_queuewrite(int32_t file, int64_t position, const void* buffer, int64_t count, int priority,
                         void* user);
uint32_t FILE_queuesize(int32_t file, int priority, void* user);
uint32_t FILE_queuetruncate(int32_t file, int64_t length, int priority, void* user);
uint32_t FILE_queueexists(const char* name, int priority, void* user);
uint32_t FILE_queuedelete(const char* name, int priority, void* user);
uint32_t FILE_queuesync(int device, int priority, void* user);
uint32_t FILE_queuemount(const char* name, int priority, void* user);
// A read or write (kOpRead, kOpWrite) of `count` bytes in pieces of at most `piece` bytes. The
// device runs piece after piece (several in one read or write, up to kFileRunBytes) while nothing
// as urgent waits; when something does (or the atomic gate closes over the request's priority) the
// rest goes back in the queue behind it, as a new request of the same priority would. It completes once: with every byte, at the first short or
// failed piece, or when cancelled, its result being the bytes done.
uint32_t FILE_queuepieces(uint32_t type, int32_t file, int64_t position, void* buffer, int64_t count, int64_t piece,
                          int priority, void* user);
uint32_t FILE_queueunmount(int32_t archiveId, int priority, void* user);

FileOp* FILE_allocateop(uint32_t type, int priority, void* user, int device);
int FILE_setopname(FileOp* op, const char* name);
uint32_t FILE_queueop(FileOp* op);

// Completion.
int FILE_opstatus(uint32_t handle);
int FILE_waitop(uint32_t handle);
int64_t FILESYS_completeop(uint32_t handle);
void FILESYS_callbackop(uint32_t handle, FileOpCallback callback);
void FILE_cancelop(uint32_t handle);
void FILE_setoppriority(uint32_t handle, int priority);
uint32_t FILE_operror(uint32_t handle);
int FILE_opdevice(uint32_t handle);
void* FILE_opuserdata(uint32_t handle);
intptr_t FILESYS_atomic(AtomicFunction function, int device, int priority, void* arguments);

// Device of a name (0 when it holds "|"; there are no drive letters here) and of a file.
int FILE_devicefromname(const char* name);
int FILE_devicefromhandle(int32_t file);
