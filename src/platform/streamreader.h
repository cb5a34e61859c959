// The streaming reader: feeds chunked data to its consumers while it is being read. A chunk is an
// 8-byte header (a 32-bit id, a 32-bit length counting the whole chunk, below 2^24, both
// little-endian) and its payload. The caller lays the reader into a block of its own; the reader
// reads its sources (files at a position, or blocks already in memory) one after the other into a
// ring in that block through the file system's device threads, cuts the data into chunks, and
// sorts each chunk through its filters into a channel. Each consumer takes the chunks of its
// channel in order, in place, and gives each back when done; space is reused only once every
// chunk before it has been given back.
//
// Every call takes a channel; any channel of a reader names the reader. Calls may come from any
// thread; the reader's own work runs on the file system's device thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct StrmChannel;

constexpr size_t kStrmMinRing = 0x6000;
constexpr int kStrmMaxRequests = 256;
constexpr int kStrmMaxFilters = 16;
constexpr int kStrmNormalPriority = 150;
constexpr int kStrmUrgentPriority = 50;

// Reader states.
enum : int { kStrmIdle = 0, kStrmReading = 1, kStrmWaitingForSpace = 2 };
// Request states; STRM_requeststate gives kStrmNoRequest for a handle it does not know (any more).
enum : int {
  kStrmNoRequest = -1,
  kStrmRequestFree = 0,
  kStrmRequestQueued = 1,
  kStrmRequestReading = 2,
  kStrmRequestEnded = 3,
  kStrmRequestCancelled = 4,
};
// Ids the reader writes over chunks in its ring.
constexpr uint32_t kStrmGivenBackId = 0xFFFFFFFE;
constexpr uint32_t kStrmWrapId = 0xFFFFFFFF;

// Bytes of bookkeeping a reader of these counts lays into its block; the block must hold that
// plus kStrmMinRing for the ring.
size_t STRM_memsize(int requests, int filters, int channels);
// Lays a reader into the block: requests 2..256, filters 1..16, channels 1..filters. Returns
// channel 1, or null when a count is out of range or the block is too small. Every filter starts
// as the catch-all to channel 1.
StrmChannel* STRM_create(int requests, int filters, int channels, void* block, size_t size);

// Filter `filter` (1..filters) sends chunks whose id ANDed with `mask` equals `value` to `target`
// (1..channels, or -1 or -2 to discard them); the first filter that matches wins, and a
// chunk that none matches is discarded. Ignored unless the reader is idle, and for the last
// filter unless it stays the catch-all (mask 0, value 0).
void STRM_setfilter(StrmChannel* channel, int filter, uint32_t mask, uint32_t value, int target);
// File-operation priorities (0 most urgent .. 255) of reads in the normal case and while too
// little data is buffered.
void STRM_setpriorities(StrmChannel* channel, int normal, int urgent);
// Below this many buffered bytes the reader reads at its urgent priority.
void STRM_setlowwater(StrmChannel* channel, uint32_t bytes);
void STRM_seturgent(StrmChannel* channel, int flag);

StrmChannel* STRM_getchannel(StrmChannel* channel, int number);
int STRM_channelnumber(const StrmChannel* channel);

// Queue a source; each returns its request handle (never 0), or 0 when no request record is free
// or the arguments are bad. `start` is the file position to read from. A chunk whose id is
// `terminator` ends its source, and the next source's data then starts 64-byte aligned. A memory
// source of size 0 runs up to and including its terminator chunk; its block must stay valid until
// the request has ended.
uint32_t STRM_openfile(StrmChannel* channel, const char* name, int64_t start, uint32_t terminator);
uint32_t STRM_openmemory(StrmChannel* channel, const void* address, size_t size, uint32_t terminator);

// The channel's next chunk (its 8-byte header, in the ring), or null. It stays valid until given
// back with STRM_releaseblock; giving back a chunk twice does nothing.
void* STRM_getblock(StrmChannel* channel);
void STRM_releaseblock(StrmChannel* channel, void* chunk);

uint32_t STRM_available(const StrmChannel* channel);
// 1 when the reader is idle and the channel holds nothing.
int STRM_isdone(const StrmChannel* channel);
int STRM_state(const StrmChannel* channel);
uint32_t STRM_buffered(const StrmChannel* channel);
size_t STRM_ringsize(const StrmChannel* channel);
int STRM_requeststate(const StrmChannel* channel, uint32_t request);
// 1 when the request ended early: its file could not be opened or read, or its data held a length
// that no chunk can have (or a chunk too large for the ring).
int STRM_requestfailed(const StrmChannel* channel, uint32_t request);
// The request whose data holds the channel's next chunk; 0 when the channel has none.
uint32_t STRM_chunkrequest(const StrmChannel* channel);

// Cancels one request: a queued one goes at once; the chunks of one that has started are
// discarded from every channel, except those a consumer holds.
void STRM_cancel(StrmChannel* channel, uint32_t request);
// Cancels every request and empties every channel; chunks held by consumers are given back too.
void STRM_stop(StrmChannel* channel);
// Stops, waits for the file operation in flight (running the timer's scheduled callbacks), closes
// the file and invalidates the reader; the caller may then free the block.
void STRM_close(StrmChannel* channel);
