// Streams: music, speech and movie sound. A stream slot plays a queue of items (files, memory
// blocks, or requests of a streaming reader the caller owns) read through the streaming reader
// as chunks: "SCHl" headers (a tag list), "SCCl" counts, "SCDl" data and "SCEl" ends. A voice plays
// for as long as the format stays the same; its decoders take the data through a decoder
// channel, a ring of blocks each holding a data chunk until every column has read it. Chunks are
// outside input: a header or data chunk that does not hold together is dropped.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/hlsfile.h"
#include "platform/soundlib.h"
#include "platform/streamreader.h"

namespace snd {

namespace {

// Puts the first character in the lowest byte, as Le32 reads the first four bytes of a chunk, so
// the two can be compared directly: "SCHl" becomes 0x6C484353.
constexpr uint32_t Tag(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) | (static_cast<uint32_t>(s[2]) << 16) |
         (static_cast<uint32_t>(s[3]) << 24);
}
constexpr uint32_t kHeaderTag = Tag("SCHl");
constexpr uint32_t kCountTag = Tag("SCCl");
constexpr uint32_t kDataTag = Tag("SCDl");
constexpr uint32_t kEndTag = Tag("SCEl");
constexpr int kChunksPerPass = 10;
constexpr int kMaxRemovals = 200;
constexpr uint32_t kMaxAvailable = 4000000;

uint32_t Le32(const uint8_t* p) { return ENDIAN_getlittle(p, 4); }

struct Format {
  int rate = 0, channels = 0, codec = 0;
  bool operator==(const Format&) const = default;
};

// Owns the table copies by hand: copying a Header copies the pointers, so one of the two must then
// be cleared without freeing, as Adopt does.
struct Header {
  int kindMask = 0;
  bool hasKindMask = false;
  int kindFlags = 0;
  int send = 0;
  int bendRange = 0;
  int angleOffset[kMaxChannels] = {};
  Table tables[kMaxChannels];  // copies in the library's heap
  bool Same(const Header& o) const {
    return kindMask == o.kindMask && hasKindMask == o.hasKindMask && kindFlags == o.kindFlags && send == o.send &&
           bendRange == o.bendRange && std::equal(angleOffset, angleOffset + kMaxChannels, o.angleOffset);
  }
  bool HasTables() const {
    return std::any_of(tables, tables + kMaxChannels, [](const Table& t) { return t.data != nullptr; });
  }
};

// One queued source. played, total and queued count samples: OnData raises queued, Consumed moves
// samples from queued to played, and a total of 0 means the length is unknown. An item stays in
// the queue after its last chunk is read, until Complete finds it played out.
struct Item {
  uint32_t request;
  int32_t handle;
  uint32_t firstBlock, lastBlock;
  bool haveBlocks;
  uint32_t bytesPerSecond;
  int rate;
  int64_t played, total, queued;
  int chunks;
  uint32_t count;
  // Milliseconds of data to gather before more of the item's chunks are read; Service sets it to 0
  // once met. A negative value ends the pass at this item for as long as it stands.
  int16_t prebuffer;
  bool dataSeen;
  bool ended;
};

// Lies in the caller's memory, followed by the items and the ring. Items before current have been
// read to their end but may still be playing; current is the one being read and equals count when
// there is none.
struct Stream {
  int number;
  bool own;
  StrmChannel* reader;
  // A sound handle, not a voice index; any negative value means no voice, since StartVoice also
  // stores StartPatch's error here.
  int voice;
  int channel;  // decoder channel
  int maxItems;
  Item* items;
  int count;
  int current;
  uint32_t serial;
  int state;  // 0 idle, 1 playing, 2 waiting for the voice to drain before a new format
  SndParams params;
  bool hasFormat, hasPending;
  Format format, pending;
  Header header, pendingHeader;
};

Stream* gStreams[kMaxStreams];
DecoderChannel gChannels[kMaxStreams];
int gOpen = 0;

uintptr_t AlignUp(uintptr_t v) { return (v + 15) & ~uintptr_t{15}; }

uint32_t OwnSize(int maxItems, int blocks) {
  return static_cast<uint32_t>(16 + sizeof(Stream) + sizeof(Item) * maxItems + sizeof(DecBlock) * blocks + 16);
}

Stream* StreamOf(int number) {
  if (number < 0 || number >= kMaxStreams) return nullptr;
  return gStreams[number];
}

void FreeTables(Header& h) {
  for (Table& t : h.tables) {
    Free(const_cast<uint8_t*>(t.data));
    t = {};
  }
}

int64_t Ms(int64_t samples, int rate) { return rate > 0 ? samples * 1000 / rate : 0; }

// ---- Items ----
Item* ItemOf(Stream& s, int32_t handle) {
  for (int i = 0; i < s.count; ++i)
    if (s.items[i].handle == handle) return &s.items[i];
  return nullptr;
}

// Two ways to be over: the header's total has been played, or the source has ended and nothing of
// it is left in the ring. With a total of 0 the second alone decides.
bool Complete(const Item& it) {
  return (it.total > 0 && it.played >= it.total) || (it.ended && it.queued <= 0);
}

void RemoveComplete(Stream& s) {
  int removed = 0;
  for (int i = 0; i < s.count && removed < kMaxRemovals;) {
    if (!Complete(s.items[i])) {
      ++i;
      continue;
    }
    std::memmove(&s.items[i], &s.items[i + 1], sizeof(Item) * (s.count - i - 1));
    --s.count;
    // An item before the current one shifts it down by one. When the current item itself goes, the
    // index stays and now names its successor.
    if (s.current > i) --s.current;
    ++removed;
  }
}

// Called back through the decoder channel with an item's handle, not its index, as removals shift
// the indexes. Samples of an item already removed are not counted.
void Consumed(int stream, int item, int samples) {
  Stream* s = StreamOf(stream);
  if (!s) return;
  if (Item* it = ItemOf(*s, item)) {
    it->played += samples;
    it->queued -= samples;
  }
  RemoveComplete(*s);
}

void ReleaseChunk(int stream, void* chunk) {
  if (Stream* s = StreamOf(stream)) STRM_releaseblock(s->reader, chunk);
}

// ---- The decoder channel ----
void FreeAllBlocks(DecoderChannel& c) {
  for (int i = 0; i < c.columns; ++i) {
    c.column[i] = c.next;
    c.offset[i] = 0;
  }
  ReleaseReadBlocks(c);
  c.pending = 0;
}

// Columns start on the oldest block held; the last column's voice has the highest index.
void ResetColumns(DecoderChannel& c, int columns) {
  c.columns = columns;
  c.primary = columns - 1;
  c.pending = 0;
  for (int i = 0; i < kMaxChannels; ++i) {
    c.column[i] = c.first;
    c.offset[i] = 0;
  }
  // Counts again what the ring holds, as blocks that came while no voice played were not added to
  // pending.
  for (uint32_t b = c.first; b != c.next; ++b) c.pending += c.ring[b % static_cast<uint32_t>(c.capacity)].samples;
}

// ---- Voices ----
void StopVoice(Stream& s) {
  if (s.voice >= 0) StopHandle(s.voice);
  s.voice = -1;
  DecoderChannel& c = gChannels[s.channel];
  c.voice = -1;
  FreeAllBlocks(c);
}

// Needs an adopted format. Blocks already in the ring are kept and played from the oldest on. If
// StartPatch finds no voice the error lands in s.voice, and Service tries again on its next pass.
void StartVoice(Stream& s) {
  DecoderChannel& c = gChannels[s.channel];
  ResetColumns(c, s.format.channels);
  Patch p;
  p.channels = s.format.channels;
  p.rate = s.format.rate;
  p.codec = s.format.codec;
  p.kindMask = s.header.kindMask;
  p.hasKindMask = s.header.hasKindMask;
  p.kindFlags = s.header.kindFlags;
  p.send = s.header.send;
  p.bendRange = s.header.bendRange;
  // ChooseVoices steals no voice with a priority above 100, so other sounds cannot take a stream's
  // voice.
  p.priority = 101;
  // With the root key equal to the caller's note, the note difference in StartPatch is 0 and the
  // note does not change the stream's pitch.
  p.rootKey = s.params.note;
  std::copy(s.header.angleOffset, s.header.angleOffset + kMaxChannels, p.angleOffset);
  Source src;
  src.codec = p.codec;
  src.channels = p.channels;
  src.rate = p.rate;
  src.decoderChannel = s.channel;
  for (int i = 0; i < kMaxChannels; ++i) {
    src.stretchTable[i] = s.header.tables[i].data;
    src.stretchBytes[i] = s.header.tables[i].bytes;
  }
  SndParams params = s.params;
  params.velocity = 127;
  s.voice = StartPatch(p, src, params, -1, -1, 0);
  c.voice = s.voice;
}

// Moves the tables over: the pending header is reset without freeing, since its pointers now
// belong to s.header.
void Adopt(Stream& s) {
  FreeTables(s.header);
  s.format = s.pending;
  s.header = s.pendingHeader;
  s.pendingHeader = Header{};
  s.hasFormat = true;
  s.hasPending = false;
}

// ---- Chunks ----
// A header chunk's format and header; false when it does not hold together.
bool ReadHeader(const uint8_t* chunk, uint32_t length, Format* f, Header* h, int* total) {
  if (length < 12) return false;
  Patch p;
  bool more = false;
  if (!ParsePatch(chunk + 12, chunk, chunk + length, &p, &more)) return false;
  // The channel count indexes arrays of kMaxChannels, and the rate is a divisor later and is kept
  // in 16 bits by the voice.
  if (p.channels < 1 || p.channels > kMaxChannels || p.rate < 1 || p.rate > 65535) return false;
  *f = {p.rate, p.channels, p.codec};
  *h = Header{};
  h->kindMask = p.kindMask;
  h->hasKindMask = p.hasKindMask;
  h->kindFlags = p.kindFlags;
  h->send = p.send;
  h->bendRange = p.bendRange;
  std::copy(p.angleOffset, p.angleOffset + kMaxChannels, h->angleOffset);
  for (int i = 0; i < kMaxChannels; ++i) {
    const Table& t = p.stretch[i];
    if (!t.data || t.bytes < 6) continue;
    // A copy is needed because Service releases the header chunk as soon as OnHeader returns.
    auto* copy = static_cast<uint8_t*>(Alloc(t.bytes));
    if (!copy) continue;
    std::memcpy(copy, t.data, t.bytes);
    h->tables[i] = {copy, t.bytes};
  }
  *total = std::max(p.total, 0);
  return true;
}

// Picks one of three ways: an unchanged format lets the voice play on, a changed one waits in
// state 2 for the ring to drain, and the first one starts a voice at once. A chunk of no queued
// item still sets the format.
void OnHeader(Stream& s, Item* it, const uint8_t* chunk, uint32_t length) {
  Format f;
  Header h;
  int total = 0;
  if (!ReadHeader(chunk, length, &f, &h, &total)) return;
  if (it) {
    it->total = total;
    it->rate = f.rate;
    it->bytesPerSecond = CodecBytesPerSecond(f.codec, f.rate, f.channels);
  }
  FreeTables(s.pendingHeader);
  s.pending = f;
  s.pendingHeader = h;
  s.hasPending = true;
  if (s.hasFormat && f == s.format && h.Same(s.header) && !h.HasTables()) {
    FreeTables(s.pendingHeader);
    s.hasPending = false;
    if (s.voice < 0) StartVoice(s);
    s.state = 1;
  } else if (s.hasFormat) {
    // Service reads no chunk in this state while samples are pending, so blocks of two formats do
    // not mix in the ring.
    s.state = 2;
  } else {
    Adopt(s);
    StartVoice(s);
    s.state = 1;
  }
}

// Keeps a data chunk as a block of the decoder channel; false when it is dropped.
bool OnData(Stream& s, Item* it, uint8_t* chunk, uint32_t length) {
  if (!s.hasFormat || !it || length < 12) return false;
  DecoderChannel& c = gChannels[s.channel];
  int64_t samples = Le32(chunk + 8) & 0x7FFFFFFF;
  if (samples == 0) {
    ++it->chunks;
    return false;
  }
  const int channels = s.format.channels;
  // After 12 bytes of head comes one 32-bit offset per channel, counted from the end of this list:
  // with two channels the list ends at byte 20, and an offset of 100 means byte 120.
  const uint64_t listEnd = 12 + 4ull * channels;
  if (listEnd > length) return false;
  // Shortens an item's first data chunk: 1152 samples become 671. The total goes down by the same
  // 481, or played could not reach it; an unknown total stays 0.
  if (s.format.codec == 15 && it->chunks == 0 && it->count && it->count % 1152 == 0) {
    samples = std::max<int64_t>(samples - 481, 0);
    it->total = std::max<int64_t>(it->total - 481, 0);
  }
  if (FreeBlocks(c) <= 0) return false;
  // The slot follows from the running serial: with 8 blocks, serial 19 goes to slot 3. It is not
  // taken until c.next moves on at the end, so returning false on the way does not add a block.
  DecBlock& b = c.ring[c.next % static_cast<uint32_t>(c.capacity)];
  b = DecBlock{};
  const int64_t need = CodecBytes(s.format.codec, samples) + (s.format.codec == 10 ? 4 : 0);
  for (int i = 0; i < channels; ++i) {
    // Summed in 64 bits, since a 32-bit sum with an offset near the top of its range would wrap
    // round and pass the checks.
    const uint64_t at = listEnd + Le32(chunk + 12 + 4 * i);
    if (at > length || (need > 0 && at + need > length)) return false;
    b.data[i] = chunk + at;
    b.bytes[i] = static_cast<uint32_t>(length - at);
  }
  b.serial = c.next;
  b.samples = static_cast<int32_t>(samples);
  b.chunk = chunk;
  b.item = it->handle;
  if (!it->haveBlocks) it->firstBlock = b.serial;
  it->haveBlocks = true;
  it->lastBlock = b.serial;
  it->queued += samples;
  it->dataSeen = true;
  ++it->chunks;
  ++c.next;
  // Without a voice nothing is added here; ResetColumns counts the held blocks when one starts.
  if (s.voice >= 0) c.pending += samples;
  return true;
}

// The item whose request holds the reader's next chunk; items before it are over. Null for a
// chunk of no queued item (one removed early, whose data goes on): it is dropped.
Item* ChunkItem(Stream& s, uint32_t request) {
  for (int i = s.current; i < s.count; ++i) {
    if (s.items[i].request != request) continue;
    for (int k = s.current; k < i; ++k) s.items[k].ended = true;
    s.current = i;
    return &s.items[i];
  }
  return nullptr;
}

// An item whose source ended without its end chunk (a short file, a source that failed).
void EndDrainedItem(Stream& s) {
  if (s.current >= s.count) return;
  Item& it = s.items[s.current];
  // An ended request is not enough: its last chunks may still wait in the reader. The item is over
  // when the reader's next chunk does not belong to this request either.
  const int state = STRM_requeststate(s.reader, it.request);
  if ((state == kStrmRequestEnded || state == kStrmRequestCancelled || state == kStrmNoRequest) &&
      STRM_chunkrequest(s.reader) != it.request) {
    it.ended = true;
    ++s.current;
  }
}

// One pass over a stream, with the lock held by the caller: finish a change of format, make sure a
// voice is there, wait for the prebuffer, then move chunks from the reader into the ring. Finished
// items are removed last, as item pointers used before that would go stale.
void Service(Stream& s) {
  DecoderChannel& c = gChannels[s.channel];
  if (s.state == 2) {
    if (c.pending > 0) return;
    Adopt(s);
    StopVoice(s);
    StartVoice(s);
    s.state = 1;
  }
  if (s.hasFormat && s.state == 1 && s.voice < 0) StartVoice(s);
  if (s.current < s.count) {
    Item& it = s.items[s.current];
    if (it.bytesPerSecond && it.prebuffer < 0) return;
    if (it.bytesPerSecond && it.prebuffer > 0) {
      // 22050 bytes at 44100 bytes per second are 500 ms, so a prebuffer of 1000 keeps waiting. A
      // reader that waits for space can gather no more, so the item goes on then even with less.
      const uint64_t available = std::min(STRM_available(s.reader), kMaxAvailable);
      if (available * 1000 / it.bytesPerSecond < static_cast<uint64_t>(it.prebuffer) &&
          STRM_state(s.reader) != kStrmWaitingForSpace)
        return;
      it.prebuffer = 0;
    }
  }
  int take = std::min(kChunksPerPass, FreeBlocks(c));
  if (s.state == 1 && s.voice >= 0) take = FreeBlocks(c);
  for (; take > 0; --take) {
    // Asked before the chunk is taken, because afterwards the reader would answer for the chunk
    // that follows.
    const uint32_t request = STRM_chunkrequest(s.reader);
    auto* chunk = static_cast<uint8_t*>(STRM_getblock(s.reader));
    if (!chunk) break;
    Item* it = ChunkItem(s, request);
    const uint32_t id = Le32(chunk);
    const uint32_t length = Le32(chunk + 4) & 0xFFFFFF;
    if (id == kHeaderTag) {
      OnHeader(s, it, chunk, length);
      STRM_releaseblock(s.reader, chunk);
      // Ends the pass, since the header may have put the stream in state 2 and the chunks after it
      // must then wait.
      break;
    }
    bool kept = false;
    if (id == kCountTag) {
      if (it && length >= 12) it->count = Le32(chunk + 8);
    } else if (id == kDataTag) {
      kept = OnData(s, it, chunk, length);
    } else if (id == kEndTag && it) {
      it->ended = true;
      ++s.current;
    }
    // A kept chunk is still read by the decoders; ReleaseChunk gives it back later.
    if (!kept) STRM_releaseblock(s.reader, chunk);
  }
  EndDrainedItem(s);
  RemoveComplete(s);
}

// Stops everything of the stream but its slot.
void Stop(Stream& s) {
  StopVoice(s);
  if (s.own) STRM_stop(s.reader);
  FreeTables(s.header);
  FreeTables(s.pendingHeader);
  s.count = 0;
  s.current = 0;
  s.state = 0;
  s.hasFormat = s.hasPending = false;
  s.format = s.pending = Format{};
}

// Lays the Stream, its items, its ring and, without a given reader, the reader itself into the
// caller's block, each on a 16-byte boundary. The memory must stay in place until the stream is
// closed.
int Open(StrmChannel* reader, const SndParams* params, int maxItems, int blocks, void* memory, uint32_t size) {
  if (!gLib.started) return kSndNotStarted;
  if (!memory || maxItems < 1 || maxItems > kStrmMaxRequests - 2 || blocks < 2) return kSndFailed;
  Locked lock;
  int number = -1;
  for (int i = 0; i < gLib.config.streams && number < 0; ++i)
    if (!gStreams[i] && !gChannels[i].used) number = i;
  if (number < 0) return kSndNoSlot;
  const auto base = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t end = base + size;
  uintptr_t at = AlignUp(base);
  auto* s = reinterpret_cast<Stream*>(at);
  at = AlignUp(at + sizeof(Stream));
  auto* items = reinterpret_cast<Item*>(at);
  at = AlignUp(at + sizeof(Item) * maxItems);
  auto* ring = reinterpret_cast<DecBlock*>(at);
  at = AlignUp(at + sizeof(DecBlock) * blocks);
  if (at > end) return kSndFailed;
  if (!reader) {
    reader = STRM_create(maxItems + 2, 1, 1, reinterpret_cast<void*>(at), end - at);
    if (!reader) return kSndFailed;
    STRM_setlowwater(reader, static_cast<uint32_t>(STRM_ringsize(reader) / 3));
    new (s) Stream{};
    s->own = true;
  } else {
    new (s) Stream{};
  }
  s->number = number;
  s->reader = reader;
  s->voice = -1;
  s->channel = number;
  s->maxItems = maxItems;
  s->items = items;
  s->serial = 0;
  if (params) s->params = *params;
  else SND_initparams(&s->params);
  DecoderChannel& c = gChannels[number];
  c = DecoderChannel{};
  c.used = true;
  c.stream = number;
  c.capacity = blocks;
  c.ring = ring;
  c.voice = -1;
  c.consumed = Consumed;
  c.release = ReleaseChunk;
  gStreams[number] = s;
  if (gOpen++ == 0) AddForeground(StreamService);
  gLib.streamsUsed = true;
  return number;
}

}  // namespace

DecoderChannel* GetDecoderChannel(int number) {
  return number >= 0 && number < kMaxStreams && gChannels[number].used ? &gChannels[number] : nullptr;
}

void StreamService() {
  if (!gLib.started) return;
  if (gLib.config.streamgate && gLib.config.streamgate()) return;
  Locked lock;
  for (Stream* s : gStreams)
    if (s && s->count > 0) Service(*s);
}

void CloseAllStreams() {
  for (int i = 0; i < kMaxStreams; ++i)
    if (gStreams[i]) SND_streamclose(i);
}

}  // namespace snd

using namespace snd;

uint32_t SND_streamchannelsize(int maxitems, int blocks) {
  return OwnSize(std::max(maxitems, 0), std::max(blocks, 0));
}

uint32_t SND_streamsize(int maxitems, int blocks) {
  // The reader lays one request more than the items into its block, and one for its own use.
  return SND_streamchannelsize(maxitems, blocks) + static_cast<uint32_t>(STRM_memsize(std::max(maxitems, 0) + 2, 1, 1));
}

int SND_streamopen(const SndParams* params, int maxitems, int blocks, void* memory, uint32_t size) {
  return Open(nullptr, params, maxitems, blocks, memory, size);
}

int SND_streamopenchannel(StrmChannel* channel, const SndParams* params, int maxitems, int blocks, void* memory,
                          uint32_t size) {
  if (!channel) return kSndFailed;
  return Open(channel, params, maxitems, blocks, memory, size);
}

int SND_streamclose(int stream) {
  if (!gLib.started) return kSndNotStarted;
  StrmChannel* own = nullptr;
  {
    Locked lock;
    Stream* s = StreamOf(stream);
    if (!s) return kSndBadHandle;
    // Must run while the slot is still filled: ReleaseChunk looks the stream up by number to give
    // chunks back to its reader.
    Stop(*s);
    if (s->own) own = s->reader;
    gStreams[stream] = nullptr;
    gChannels[stream] = DecoderChannel{};
    if (--gOpen == 0) RemoveForeground(StreamService);
  }
  // The slot is empty by now, so no service pass can reach the reader through it while it closes.
  if (own) STRM_close(own);
  return 0;
}

int SND_streamstop(int stream) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(stream);
  if (!s) return kSndBadHandle;
  Stop(*s);
  return 0;
}

int SND_streamqueue(int stream, int prebufferms, const char* name, intptr_t source, int kind) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(stream);
  if (!s) return kSndBadHandle;
  if (s->count >= s->maxItems) return kSndQueueFull;
  uint32_t request = 0;
  if (kind == kSndItemFile) {
    if (!name) return kSndFailed;
    request = STRM_openfile(s->reader, name, source, kEndTag);
  } else if (kind == kSndItemMemory) {
    request = STRM_openmemory(s->reader, reinterpret_cast<const void*>(source), 0, kEndTag);
  } else if (kind == kSndItemChannel) {
    request = static_cast<uint32_t>(source);
  }
  if (!request) return kSndFailed;
  // Steps of 256 keep the low byte free for the stream's number: serial 512 on stream 3 gives
  // handle 515, and 515 & 0xFF is 3 again.
  s->serial += 256;
  if (static_cast<int32_t>(s->serial) < 0) s->serial = 0;
  Item& it = s->items[s->count++];
  it = Item{};
  it.request = request;
  it.handle = static_cast<int32_t>(s->serial) + stream;
  it.prebuffer = static_cast<int16_t>(std::clamp(prebufferms, -32768, 32767));
  return it.handle;
}

int SND_streamqueuefile(int stream, int prebufferms, const char* name, int32_t offset) {
  return SND_streamqueue(stream, prebufferms, name, offset, kSndItemFile);
}

int SND_streamqueuechannel(int stream, int prebufferms, uint32_t request) {
  return SND_streamqueue(stream, prebufferms, nullptr, static_cast<intptr_t>(request), kSndItemChannel);
}

int SND_streamsetlevel(int stream, int level) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(stream);
  if (!s) return kSndBadHandle;
  s->params.level = static_cast<uint8_t>(std::clamp(level, 0, 127));
  // SND_setlevel takes the lock again on the same thread, so the lock has to allow that.
  if (s->voice >= 0) SND_setlevel(s->voice, s->params.level);
  return 0;
}

int SND_streamfade(int stream, int milliseconds, int target) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(stream);
  if (!s) return kSndBadHandle;
  s->params.level = static_cast<uint8_t>(std::clamp(target, 0, 127));
  // Voice ramps run in ticks of 10 ms, so 500 ms is 50 ticks. The target goes on unclamped: one
  // below 0 makes the voice end when the ramp passes 0.
  if (s->voice >= 0) SND_fade(s->voice, milliseconds / 10, target);
  return 0;
}

int SND_streamgetlevel(int stream) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(stream);
  if (!s) return kSndBadHandle;
  const int level = s->voice >= 0 ? VoiceLevel(s->voice) : kSndBadHandle;
  return level >= 0 ? level : s->params.level;
}

int SND_streaminfo(int stream, SndStreamInfo* out) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(stream);
  if (!s || !out) return kSndBadHandle;
  const DecoderChannel& c = gChannels[s->channel];
  out->items = s->count;
  out->first = s->count ? s->items[0].handle : -1;
  out->waitingms = 0;
  if (c.pending > 0 && s->hasFormat) {
    out->waitingms = static_cast<int32_t>(Ms(c.pending, s->format.rate));
  } else if (s->count && s->items[0].bytesPerSecond) {
    const uint64_t available = std::min(STRM_available(s->reader), kMaxAvailable);
    out->waitingms = static_cast<int32_t>(available * 1000 / s->items[0].bytesPerSecond);
  }
  return 0;
}

int SND_streamiteminfo(int item, SndItemInfo* out) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  Stream* s = StreamOf(item & 0xFF);
  if (!s || !out || item < 0) return kSndBadHandle;
  *out = SndItemInfo{3, 0, 0, 0};
  const Item* it = ItemOf(*s, item);
  if (!it) return 0;
  out->state = it->played > 0 ? 2 : it->dataSeen ? 1 : 0;
  out->positionms = static_cast<int32_t>(Ms(it->played, it->rate));
  out->leftms = static_cast<int32_t>(Ms(std::max<int64_t>(it->total - it->played, 0), it->rate));
  out->queuedms = static_cast<int32_t>(Ms(std::max<int64_t>(it->queued, 0), it->rate));
  return 0;
}
