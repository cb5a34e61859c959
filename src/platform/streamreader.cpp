#include "platform/streamreader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/nfile.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace {

constexpr char kMagic[4] = {'S', 'T', 'R', 'M'};
constexpr int64_t kReadSize = 8192;
constexpr size_t kAlign = 64;
constexpr uint32_t kHeader = 8;
constexpr uint32_t kMaxLength = 1u << 24;
constexpr uint32_t kLengthMask = kMaxLength - 1;
// Kept free at the ring's end for a terminator's padding, and behind the read pointer so that
// the write pointer never catches it up.
constexpr int64_t kEndReserve = 64;
constexpr int64_t kBehindRead = 65;
constexpr size_t kNameSize = 260;

enum SourceKind : int32_t { kFileSource = 0, kMemorySource = 1 };
enum OpKind : int32_t { kNoOp = 0, kReadOp, kOpenOp, kCloseOp };

struct Request {
  uint32_t handle;
  int32_t state;
  Request* prev;
  Request* next;
  int32_t kind;
  char name[kNameSize];
  const uint8_t* memory;
  int64_t start;  // file position, or memory size
  uint32_t terminator;
  uint8_t* data;  // where its data begins in the ring; null until it starts
  int32_t failed;
};

struct Filter {
  uint32_t mask;
  uint32_t value;
  int32_t channel;
};

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t IdOf(const uint8_t* chunk) { return Load32(chunk); }
uint32_t LengthOf(const uint8_t* chunk) { return Load32(chunk + 4) & kLengthMask; }
int ChannelByte(const uint8_t* chunk) { return chunk[7]; }

uintptr_t AlignUp(uintptr_t v) { return (v + kAlign - 1) & ~uintptr_t{kAlign - 1}; }

}  // namespace

struct StrmReader;

struct StrmChannel {
  StrmReader* reader;
  int32_t number;
  std::atomic<uint32_t> available;  // read without the lock by consumers polling
  uint8_t* oldest;  // its oldest chunk not yet taken
};

struct StrmReader {
  char magic[4];
  CRITSECT lock;
  Request* requests;
  int32_t requestCount;
  Filter* filters;
  int32_t filterCount;
  StrmChannel* channels;
  int32_t channelCount;
  uint8_t* base;
  uint8_t* wrapTarget;
  uint8_t* end;
  std::atomic<int32_t> state;  // read without the lock by consumers polling
  int32_t normalPriority;
  int32_t urgentPriority;
  uint32_t lowWater;
  int32_t urgent;
  uint32_t buffered;
  uint8_t* read;   // oldest data still in use
  uint8_t* parse;  // next byte to cut into chunks
  uint8_t* write;  // end of the data read in
  Request* oldest;
  Request* current;
  Request* newest;
  Request* freeList;
  char openName[kNameSize];
  int32_t file;
  int64_t taken;  // bytes taken from the current source
  uint32_t op;    // the file operation in flight
  int64_t opSize;
  int32_t opKind;
  int32_t sourceDone;  // the current source has nothing more to give
  uint32_t generation;
};

namespace {

struct Locked {
  explicit Locked(StrmReader* r) : r(r) {
    if (r) CRITSECT_enter(&r->lock);
  }
  ~Locked() {
    if (r) CRITSECT_leave(&r->lock);
  }
  StrmReader* r;
};

StrmReader* ReaderOf(const StrmChannel* channel) {
  if (!channel || !channel->reader) return nullptr;
  StrmReader* r = channel->reader;
  return std::memcmp(r->magic, kMagic, 4) == 0 ? r : nullptr;
}

int ReadPriority(const StrmReader* r) { return r->urgent ? r->urgentPriority : r->normalPriority; }

// ---- positions in the ring

// Distance of p from the read pointer along the data, following a wrap.
int64_t Key(const StrmReader* r, const uint8_t* p) {
  return p >= r->read ? p - r->read : (p - r->base) + (r->end - r->read);
}
// Positions already consumed (behind the read pointer) count as the read pointer itself.
int64_t BoundaryKey(const StrmReader* r, const uint8_t* p) {
  const int64_t k = Key(r, p);
  return k <= Key(r, r->parse) ? k : 0;
}

// Visits every cut chunk from `p` (the read pointer unless given) to the parse pointer, following
// wrap markers; stops when `visit` returns false.
template <typename F>
void WalkChunks(StrmReader* r, F visit, uint8_t* p = nullptr) {
  if (!p) p = r->read;
  while (p != r->parse) {
    if (IdOf(p) == kStrmWrapId) {
      p = r->wrapTarget;
      continue;
    }
    uint8_t* next = p + LengthOf(p);
    if (!visit(p)) return;
    p = next;
  }
}

// The channel's first chunk at or after `from` (the read pointer unless given).
void FindOldest(StrmReader* r, StrmChannel* c, uint8_t* from = nullptr) {
  c->oldest = nullptr;
  if (!c->available) return;
  WalkChunks(
      r,
      [&](uint8_t* p) {
        if (IdOf(p) != kStrmGivenBackId && ChannelByte(p) == c->number) {
          c->oldest = p;
          return false;
        }
        return true;
      },
      from);
}

void MoveReadPointer(StrmReader* r) {
  while (r->read != r->parse) {
    const uint32_t id = IdOf(r->read);
    if (id == kStrmGivenBackId) r->read += LengthOf(r->read);
    else if (id == kStrmWrapId) r->read = r->wrapTarget;
    else break;
  }
}

// ---- requests

void Unlink(StrmReader* r, Request* q) {
  (q->prev ? q->prev->next : r->oldest) = q->next;
  (q->next ? q->next->prev : r->newest) = q->prev;
  if (r->current == q) r->current = nullptr;
  q->state = kStrmRequestFree;
  q->handle = 0;
  q->data = nullptr;
  q->prev = nullptr;
  q->next = r->freeList;
  r->freeList = q;
}

// Requests before the current one whose data nobody uses any more.
void RetireRequests(StrmReader* r) {
  while (r->oldest && r->oldest != r->current) {
    const Request* n = r->oldest->next;
    if (!n || !n->data) break;
    // The next one's data start is inside the data still in use: this one's chunks are too.
    const int64_t k = Key(r, n->data);
    if (r->read != r->write && k > 0 && k <= Key(r, r->write)) break;
    Unlink(r, r->oldest);
  }
}

Request* FindRequest(const StrmReader* r, uint32_t handle) {
  if (!handle) return nullptr;
  const uint32_t index = handle & 0xFF;
  if (index >= static_cast<uint32_t>(r->requestCount)) return nullptr;
  Request* q = &r->requests[index];
  return q->handle == handle && q->state != kStrmRequestFree ? q : nullptr;
}

// Discards the chunks of q still waiting in a channel (those a consumer holds stay).
void DiscardChunks(StrmReader* r, const Request* q) {
  if (!q->data) return;
  const int64_t from = BoundaryKey(r, q->data);
  const int64_t to = q->next && q->next->data ? BoundaryKey(r, q->next->data) : Key(r, r->parse);
  bool changed = false;
  WalkChunks(r, [&](uint8_t* p) {
    const int64_t k = Key(r, p);
    if (k >= to) return false;
    const int n = ChannelByte(p);
    if (k >= from && n && IdOf(p) != kStrmGivenBackId) {
      const uint32_t length = LengthOf(p);
      StrmChannel& c = r->channels[n - 1];
      c.available -= length;
      r->buffered -= length;
      Store32(p, kStrmGivenBackId);
      Store32(p + 4, length);
      changed = true;
    }
    return true;
  });
  if (changed)
    for (int i = 0; i < r->channelCount; ++i) FindOldest(r, &r->channels[i]);
}

// ---- filling

void SetUrgent(StrmReader* r, int flag) {
  r->urgent = flag;
  if (flag && r->op) FILE_setoppriority(r->op, r->urgentPriority);
}

void Completed(uint32_t handle, int status, void* user);

uint32_t QueueOp(StrmReader* r, uint32_t type, int kind, int priority, int device) {
  FileOp* op = FILE_allocateop(type, priority, r, device);
  if (!op) return 0;
  // The callback goes in before the operation is queued, so that it always runs on the device
  // thread once the operation is done.
  op->callback = Completed;
  op->flags |= kOpHasCallback;
  switch (kind) {
    case kReadOp:
      op->file = r->file;
      op->word = r->current->start + r->taken;
      op->buffer = r->write;
      op->count = kReadSize;
      break;
    case kOpenOp:
      op->word = kModeRead;
      op->buffer = r->openName;  // lives in the reader, which outlives the operation
      break;
    case kCloseOp:
      op->file = r->file;
      break;
    default:
      break;
  }
  r->opKind = kind;
  r->opSize = op->count;
  r->op = FILE_queueop(op);
  return r->op;
}

// Cuts the new data into chunks and sorts them into the channels.
void Cut(StrmReader* r) {
  Request* q = r->current;
  while (r->write - r->parse >= static_cast<int64_t>(kHeader)) {
    uint8_t* p = r->parse;
    const uint32_t id = IdOf(p);
    uint32_t length = Load32(p + 4);
    // A length that cannot be a chunk (and one of 0 would never move on) ends the source's data.
    if (length >= kMaxLength || length < kHeader) {
      q->failed = 1;
      r->sourceDone = 1;
      return;
    }
    if (length > r->write - p) return;
    const bool terminator = id == q->terminator;
    if (terminator) length = static_cast<uint32_t>(AlignUp(reinterpret_cast<uintptr_t>(p) + length) -
                                                   reinterpret_cast<uintptr_t>(p));
    int target = 0;
    for (int i = 0; i < r->filterCount; ++i) {
      const Filter& f = r->filters[i];
      if ((id & f.mask) == f.value) {
        target = f.channel;
        break;
      }
    }
    if (target < 1 || target > r->channelCount) {
      Store32(p, kStrmGivenBackId);
      Store32(p + 4, length);
    } else {
      Store32(p + 4, length | (static_cast<uint32_t>(target) << 24));
      StrmChannel& c = r->channels[target - 1];
      c.available += length;
      if (!c.oldest) c.oldest = p;
      r->buffered += length;
      if (r->buffered > r->lowWater) r->urgent = 0;
    }
    r->parse = p + length;
    if (terminator) {
      r->sourceDone = 1;
      return;
    }
  }
}

// Makes room for the next read; false when the reader must wait for space.
bool MakeRoom(StrmReader* r, int64_t* space) {
  MoveReadPointer(r);
  RetireRequests(r);
  if (r->write < r->read) {
    *space = r->read - r->write - kBehindRead;
  } else {
    *space = r->end - r->write;
    if (*space >= kReadSize + kEndReserve) {
      *space -= kEndReserve;
    } else {
      // Not enough at the end: the partial chunk moves to the start of the ring, ending on a
      // 64-byte boundary so that the reads stay aligned, and a wrap marker sends the read
      // pointer after it.
      const int64_t partial = r->write - r->parse;
      uint8_t* target = r->current->kind == kMemorySource
                            ? r->base
                            : r->base + (AlignUp(static_cast<uintptr_t>(partial)) - static_cast<uintptr_t>(partial));
      const int64_t room = r->read - (target + partial) - kBehindRead;
      if (room < kReadSize) {
        // Nobody holds anything that could be given back: the chunk is larger than the ring can
        // take, and waiting would be for ever.
        if (r->read == r->parse) {
          r->current->failed = 1;
          r->sourceDone = 1;
        }
        return false;
      }
      std::memmove(target, r->parse, static_cast<size_t>(partial));
      Store32(r->parse, kStrmWrapId);
      Store32(r->parse + 4, kHeader);
      for (Request* q = r->oldest; q; q = q->next)
        if (q->data == r->parse) q->data = target;
      r->wrapTarget = target;
      r->parse = target;
      r->write = target + partial;
      *space = room;
    }
  }
  return *space >= kReadSize;
}

// Takes the next queued request as the current source; false when there is none.
bool StartNext(StrmReader* r) {
  Request* q = r->current ? (r->current->state == kStrmRequestQueued ? r->current : r->current->next) : r->oldest;
  while (q && q->state != kStrmRequestQueued) q = q->next;
  if (!q) return false;
  r->current = q;
  q->state = kStrmRequestReading;
  // Whatever lies between the parse and the write pointer is the unfinished end of the last
  // source (or a terminator's padding went past it).
  r->write = r->parse;
  q->data = r->parse;
  r->taken = 0;
  r->sourceDone = 0;
  return true;
}

// Runs the reader until it waits for a file operation, for space or for a new source. Operations
// it queues from a completion go at the urgent priority.
void Run(StrmReader* r, bool fromCompletion) {
  const int chainPriority = fromCompletion ? r->urgentPriority : ReadPriority(r);
  while (r->state == kStrmReading && !r->op) {
    Request* q = r->current;
    if (!q || q->state != kStrmRequestReading || r->sourceDone) {
      if (q && q->state == kStrmRequestReading) q->state = kStrmRequestEnded;
      if (!StartNext(r)) {
        r->state = kStrmIdle;
        return;
      }
      continue;
    }
    if (q->kind == kFileSource && (!r->file || std::strcmp(r->openName, q->name) != 0)) {
      const bool ok = r->file ? QueueOp(r, kOpClose, kCloseOp, chainPriority, FILE_devicefromhandle(r->file))
                              : (std::memcpy(r->openName, q->name, kNameSize),
                                 QueueOp(r, kOpOpen, kOpenOp, chainPriority, FILE_devicefromname(q->name)));
      if (!ok) {
        q->failed = 1;
        r->sourceDone = 1;
      }
      continue;
    }
    int64_t space = 0;
    if (!MakeRoom(r, &space)) {
      if (!r->sourceDone) {
        r->state = kStrmWaitingForSpace;
        return;
      }
      continue;
    }
    if (q->kind == kFileSource) {
      if (!QueueOp(r, kOpRead, kReadOp, ReadPriority(r), FILE_devicefromhandle(r->file))) {
        q->failed = 1;
        r->sourceDone = 1;
      }
      continue;
    }
    const int64_t n = std::min<int64_t>(space, q->start - r->taken);
    std::memcpy(r->write, q->memory + r->taken, static_cast<size_t>(n));
    r->write += n;
    r->taken += n;
    Cut(r);
    if (r->taken == q->start) r->sourceDone = 1;
  }
}

// A reader waiting for space goes on once a quarter of the ring is free again, so that the device
// reads a run of pieces rather than one per chunk given back; sooner while urgent, and as soon as
// the channels are empty, since consumers may then be waiting for what comes next.
bool ShouldResume(StrmReader* r) {
  if (r->urgent) return true;
  for (int i = 0; i < r->channelCount; ++i)
    if (r->channels[i].available) {
      MoveReadPointer(r);
      const int64_t ring = r->end - r->base;
      const int64_t used = r->write >= r->read ? r->write - r->read : (r->end - r->read) + (r->write - r->base);
      return ring - used >= ring / 4;
    }
  return true;
}

void Resume(StrmReader* r) {
  r->state = kStrmReading;
  Run(r, false);
}

// Completion of the reader's file operation, on the device thread.
void Completed(uint32_t handle, int status, void* user) {
  auto* r = static_cast<StrmReader*>(user);
  // Collected before taking the lock, which consumers want meanwhile; the reader stays valid
  // until its operation in flight is cleared below.
  const int64_t result = FILESYS_completeop(handle);
  Locked lock(r);
  const int kind = r->opKind;
  r->op = 0;
  r->opKind = kNoOp;
  Request* q = r->current;
  const bool live = q && q->state == kStrmRequestReading;
  switch (kind) {
    case kOpenOp:
      if (result) {
        r->file = static_cast<int32_t>(result);
      } else {
        r->openName[0] = 0;
        if (live) q->failed = 1;
        r->sourceDone = 1;
      }
      break;
    case kCloseOp:
      r->file = 0;
      r->openName[0] = 0;
      break;
    case kReadOp: {
      if (!live) {
        r->sourceDone = 1;
        break;
      }
      const int64_t got = status == kOpDone ? result : 0;
      r->write += got;
      r->taken += got;
      if (status != kOpDone) q->failed = 1;
      if (got < r->opSize) r->sourceDone = 1;
      Cut(r);
      break;
    }
    default:
      break;
  }
  if (!live) r->sourceDone = 1;
  Run(r, true);
}

uint32_t Queue(StrmReader* r, Request* q) {
  r->generation += 256;
  if (!r->generation) r->generation = 256;
  q->handle = r->generation + static_cast<uint32_t>(q - r->requests);
  q->state = kStrmRequestQueued;
  q->data = nullptr;
  q->failed = 0;
  q->next = nullptr;
  q->prev = r->newest;
  (r->newest ? r->newest->next : r->oldest) = q;
  r->newest = q;
  if (r->state == kStrmIdle) {
    r->state = kStrmReading;
    Run(r, false);
  }
  return q->handle;
}

Request* TakeFree(StrmReader* r) {
  Request* q = r->freeList;
  if (q) r->freeList = q->next;
  return q;
}

}  // namespace

size_t STRM_memsize(int requests, int filters, int channels) {
  if (requests < 0 || filters < 0 || channels < 0) return 0;
  // Room to align the control block, the records, and the ring's start rounded to 64 bytes.
  return alignof(StrmReader) - 1 + sizeof(StrmReader) + static_cast<size_t>(requests) * sizeof(Request) +
         static_cast<size_t>(filters) * sizeof(Filter) + static_cast<size_t>(channels) * sizeof(StrmChannel) +
         alignof(StrmChannel) + kAlign;
}

StrmChannel* STRM_create(int requests, int filters, int channels, void* block, size_t size) {
  if (requests < 2 || requests > kStrmMaxRequests || filters < 1 || filters > kStrmMaxFilters || channels < 1 ||
      channels > filters || !block)
    return nullptr;
  if (size < STRM_memsize(requests, filters, channels) + kStrmMinRing) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(block);
  auto take = [&at](size_t bytes, size_t align) {
    at = (at + align - 1) & ~(align - 1);
    const uintptr_t p = at;
    at += bytes;
    return reinterpret_cast<void*>(p);
  };
  auto* r = new (take(sizeof(StrmReader), alignof(StrmReader))) StrmReader{};
  r->requests = static_cast<Request*>(take(sizeof(Request) * requests, alignof(Request)));
  r->filters = static_cast<Filter*>(take(sizeof(Filter) * filters, alignof(Filter)));
  r->channels = static_cast<StrmChannel*>(take(sizeof(StrmChannel) * channels, alignof(StrmChannel)));
  r->base = reinterpret_cast<uint8_t*>((at & ~uintptr_t{kAlign - 1}) + kAlign);
  r->end = static_cast<uint8_t*>(block) + size;
  r->requestCount = requests;
  r->filterCount = filters;
  r->channelCount = channels;
  for (int i = requests - 1; i >= 0; --i) {
    Request* q = new (&r->requests[i]) Request{};
    q->next = r->freeList;
    r->freeList = q;
  }
  for (int i = 0; i < filters; ++i) new (&r->filters[i]) Filter{0, 0, 1};
  for (int i = 0; i < channels; ++i) new (&r->channels[i]) StrmChannel{r, i + 1, 0, nullptr};
  r->wrapTarget = r->read = r->parse = r->write = r->base;
  r->state = kStrmIdle;
  r->normalPriority = kStrmNormalPriority;
  r->urgentPriority = kStrmUrgentPriority;
  std::memcpy(r->magic, kMagic, 4);
  return &r->channels[0];
}

void STRM_setfilter(StrmChannel* channel, int filter, uint32_t mask, uint32_t value, int target) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r || r->state != kStrmIdle || filter < 1 || filter > r->filterCount) return;
  if (filter == r->filterCount && (mask || value)) return;
  if (!((target >= 1 && target <= r->channelCount) || target == -1 || target == -2)) return;
  r->filters[filter - 1] = Filter{mask, value, target};
}

void STRM_setpriorities(StrmChannel* channel, int normal, int urgent) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r) return;
  auto clamp = [](int p) { return p < 0 ? 0 : (p > 255 ? 255 : p); };
  r->normalPriority = clamp(normal);
  r->urgentPriority = clamp(urgent);
}

void STRM_setlowwater(StrmChannel* channel, uint32_t bytes) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r) return;
  r->lowWater = bytes;
  if (r->buffered < bytes) SetUrgent(r, 1);
  else if (r->buffered > bytes) r->urgent = 0;
}

void STRM_seturgent(StrmChannel* channel, int flag) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (r) SetUrgent(r, flag ? 1 : 0);
}

StrmChannel* STRM_getchannel(StrmChannel* channel, int number) {
  StrmReader* r = ReaderOf(channel);
  if (!r || number < 1 || number > r->channelCount) return nullptr;
  return &r->channels[number - 1];
}

int STRM_channelnumber(const StrmChannel* channel) { return ReaderOf(channel) ? channel->number : 0; }

uint32_t STRM_openfile(StrmChannel* channel, const char* name, int64_t start, uint32_t terminator) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r || !name || !*name || std::strlen(name) >= kNameSize || start < 0) return 0;
  Request* q = TakeFree(r);
  if (!q) return 0;
  q->kind = kFileSource;
  std::strcpy(q->name, name);
  q->memory = nullptr;
  q->start = start;
  q->terminator = terminator;
  return Queue(r, q);
}

uint32_t STRM_openmemory(StrmChannel* channel, const void* address, size_t size, uint32_t terminator) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r || !address) return 0;
  const auto* memory = static_cast<const uint8_t*>(address);
  if (!size) {
    // Up to and including the terminator, or to the first length that is no chunk's.
    const uint8_t* p = memory;
    for (;;) {
      const uint32_t length = Load32(p + 4);
      if (length >= kMaxLength || length < kHeader) break;
      p += length;
      if (Load32(p - length) == terminator) break;
    }
    size = static_cast<size_t>(p - memory);
    if (!size) return 0;
  }
  Request* q = TakeFree(r);
  if (!q) return 0;
  q->kind = kMemorySource;
  q->name[0] = 0;
  q->memory = memory;
  q->start = static_cast<int64_t>(size);
  q->terminator = terminator;
  return Queue(r, q);
}

void* STRM_getblock(StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  if (!r || !channel->available) return nullptr;
  Locked lock(r);
  if (!channel->available || !channel->oldest) return nullptr;
  uint8_t* chunk = channel->oldest;
  const uint32_t length = LengthOf(chunk);
  Store32(chunk + 4, length);
  channel->available -= length;
  channel->oldest = nullptr;
  if (channel->available) FindOldest(r, channel, chunk + length);
  // Its consumer may wait for more before it gives anything back.
  else if (r->state == kStrmWaitingForSpace) Resume(r);
  return chunk;
}

void STRM_releaseblock(StrmChannel* channel, void* block) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  auto* chunk = static_cast<uint8_t*>(block);
  if (!r || chunk < r->base || chunk + kHeader > r->end) return;
  // Only a chunk handed out and not yet given back: its channel byte was cleared when taken.
  const uint32_t id = IdOf(chunk);
  if (id == kStrmGivenBackId || id == kStrmWrapId || ChannelByte(chunk)) return;
  const uint32_t length = LengthOf(chunk);
  Store32(chunk, kStrmGivenBackId);
  r->buffered -= length < r->buffered ? length : r->buffered;
  if (r->buffered < r->lowWater) SetUrgent(r, 1);
  if (r->state == kStrmWaitingForSpace && ShouldResume(r)) Resume(r);
}

// These three read without the lock: the reader sorts a source's last chunks into their channels
// before it becomes idle.
uint32_t STRM_available(const StrmChannel* channel) { return ReaderOf(channel) ? channel->available.load() : 0; }

int STRM_isdone(const StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  return r && r->state == kStrmIdle && !channel->available ? 1 : 0;
}

int STRM_state(const StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  return r ? r->state.load() : int{kStrmIdle};
}

uint32_t STRM_buffered(const StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  return r ? r->buffered : 0;
}

size_t STRM_ringsize(const StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  return r ? static_cast<size_t>(r->end - r->base) : 0;
}

int STRM_requeststate(const StrmChannel* channel, uint32_t request) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  const Request* q = r ? FindRequest(r, request) : nullptr;
  return q ? q->state : kStrmNoRequest;
}

int STRM_requestfailed(const StrmChannel* channel, uint32_t request) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  const Request* q = r ? FindRequest(r, request) : nullptr;
  return q && q->failed ? 1 : 0;
}

uint32_t STRM_chunkrequest(const StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r || !channel->oldest) return 0;
  const int64_t k = Key(r, channel->oldest);
  for (const Request* q = r->oldest; q; q = q->next) {
    const Request* n = q->next;
    if (!n || !n->data || BoundaryKey(r, n->data) > k) return q->data ? q->handle : 0;
  }
  return 0;
}

void STRM_cancel(StrmChannel* channel, uint32_t request) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  Request* q = r ? FindRequest(r, request) : nullptr;
  if (!q) return;
  if (q->state == kStrmRequestQueued) {
    Unlink(r, q);
    return;
  }
  if (q->state != kStrmRequestReading && q->state != kStrmRequestEnded) return;
  const bool wasCurrent = q == r->current && q->state == kStrmRequestReading;
  q->state = kStrmRequestCancelled;
  DiscardChunks(r, q);
  if (wasCurrent) {
    // A read in flight finds the request cancelled when it completes; otherwise move on now.
    r->sourceDone = 1;
    if (r->state == kStrmWaitingForSpace) Resume(r);
  }
}

void STRM_stop(StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  Locked lock(r);
  if (!r) return;
  for (Request* q = r->newest; q && (q->state == kStrmRequestQueued || q->state == kStrmRequestReading);) {
    Request* prev = q->prev;
    if (q->state == kStrmRequestQueued) Unlink(r, q);
    else q->state = kStrmRequestCancelled;
    q = prev;
  }
  while (r->oldest && r->oldest != r->current) Unlink(r, r->oldest);
  if (r->current) r->current->state = kStrmRequestCancelled;
  r->sourceDone = 1;
  for (int i = 0; i < r->channelCount; ++i) {
    r->channels[i].available = 0;
    r->channels[i].oldest = nullptr;
  }
  r->buffered = 0;
  WalkChunks(r, [](uint8_t* p) {
    const uint32_t length = LengthOf(p);
    Store32(p, kStrmGivenBackId);
    Store32(p + 4, length);
    return true;
  });
  if (r->state == kStrmWaitingForSpace) {
    r->read = r->parse = r->write = r->wrapTarget = r->base;
    r->state = kStrmIdle;
  }
}

void STRM_close(StrmChannel* channel) {
  StrmReader* r = ReaderOf(channel);
  if (!r) return;
  STRM_stop(channel);
  CRITSECT_enter(&r->lock);
  while (r->op) {
    CRITSECT_leave(&r->lock);
    TIMER_service(0);
    SYS_sleep(1);
    CRITSECT_enter(&r->lock);
  }
  if (r->file) {
    const uint32_t h = FILE_queueclose(r->file, r->urgentPriority, nullptr);
    if (h) {
      FILE_waitop(h);
      FILESYS_completeop(h);
    }
    r->file = 0;
  }
  std::memset(r->magic, 0, sizeof r->magic);
  CRITSECT_leave(&r->lock);
}
