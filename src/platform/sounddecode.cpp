// Decoders: the nodes at the head of every voice channel's chain, turning a codec's bytes into
// floats on the 16-bit scale. A memory sample is played once or with its loop; a stream's column
// takes the blocks of its decoder channel one after the other. Codecs: signed 8-bit PCM (9),
// 16-bit PCM (7, 8 and every code not named), XA ADPCM (10), the speech codec (4); 14, 15, 16, 20
// and 64 have no decoder and play silence for their length.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/hlsfile.h"
#include "platform/soundlib.h"

namespace snd {

namespace {

constexpr int kGroupSamples = 28;
constexpr int kGroupBytes = 15;
constexpr int kPending = 8;

enum Kind { kPcm16, kPcm8, kAdpcm, kSpeech, kSilent };

Kind KindOf(int codec) {
  switch (codec) {
    case 9: return kPcm8;
    case 10: return kAdpcm;
    case 4: return kSpeech;
    case 14: case 15: case 16: case 20: case 64: return kSilent;
    default: return kPcm16;
  }
}

inline float Pcm16(const uint8_t* p) { return static_cast<float>(static_cast<int16_t>(ENDIAN_getlittle(p, 2))); }

// The decoding state every decoder of one codec needs, over one run of bytes.
struct Reader {
  Kind kind;
  const uint8_t* data;
  uint32_t bytes;
  // ADPCM: the group held in `group`, and the two previous samples before the next group.
  int32_t groupIndex;
  float prev1, prev2;
  float group[kGroupSamples];
  // A looped sample resumes from the state found before the group holding its loop start.
  int32_t loopGroup;
  bool loopKept;
  float loopPrev1, loopPrev2;
  // Speech: the frame held, by its first sample.
  SpeechDecoder* speech;
  int64_t frameStart;
  float* frame;
};

void ReaderStart(Reader& r, const uint8_t* data, uint32_t bytes) {
  r.data = data;
  r.bytes = bytes;
  r.groupIndex = -1;
  r.prev1 = r.prev2 = 0.0f;
  r.loopGroup = -1;
  r.loopKept = false;
  r.frameStart = -1;
}

bool DecodeGroup(Reader& r, int32_t g) {
  if (g == r.loopGroup && !r.loopKept) {
    r.loopPrev1 = r.prev1;
    r.loopPrev2 = r.prev2;
    r.loopKept = true;
  }
  r.groupIndex = g;
  const uint64_t at = static_cast<uint64_t>(g) * kGroupBytes;
  if (at + kGroupBytes > r.bytes) {
    std::fill(r.group, r.group + kGroupSamples, 0.0f);
    return false;
  }
  AdpcmGroup(r.data + at, r.group, &r.prev1, &r.prev2);
  return true;
}

// Samples [from, from + n) of the run into out; samples are asked for in rising order, except
// that ADPCM and speech start again where their caller put their state back.
void ReadSpan(Reader& r, int64_t from, int n, float* out) {
  switch (r.kind) {
    case kPcm16: {
      const int64_t held = std::clamp<int64_t>(r.bytes / 2 - from, 0, n);
      PcmToFloat(r.data + from * 2, out, static_cast<int>(held));
      std::fill(out + held, out + n, 0.0f);
      return;
    }
    case kPcm8:
      for (int k = 0; k < n; ++k) {
        const uint64_t at = static_cast<uint64_t>(from + k);
        out[k] = at < r.bytes ? static_cast<float>(static_cast<int8_t>(r.data[at])) * 256.0f : 0.0f;
      }
      return;
    case kAdpcm:
      while (n > 0) {
        const auto g = static_cast<int32_t>(from / kGroupSamples);
        if (g != r.groupIndex) DecodeGroup(r, g);
        const int in = static_cast<int>(from % kGroupSamples);
        const int m = std::min(n, kGroupSamples - in);
        std::memcpy(out, r.group + in, sizeof(float) * m);
        out += m;
        from += m;
        n -= m;
      }
      return;
    case kSpeech:
      while (n > 0) {
        if (r.frameStart < 0 || from >= r.frameStart + kSpeechFrame) {
          r.frameStart = r.frameStart < 0 ? 0 : r.frameStart + kSpeechFrame;
          if (!r.speech || !SpeechFrame(r.speech, r.frame)) std::fill(r.frame, r.frame + kSpeechFrame, 0.0f);
          continue;
        }
        const int in = static_cast<int>(from - r.frameStart);
        const int m = std::min(n, kSpeechFrame - in);
        std::memcpy(out, r.frame + in, sizeof(float) * m);
        out += m;
        from += m;
        n -= m;
      }
      return;
    case kSilent:
      std::fill(out, out + n, 0.0f);
      return;
  }
}

// Speech and its frame live beside the decoder in the library's heap.
bool ReaderAlloc(Reader& r) {
  r.speech = nullptr;
  r.frame = nullptr;
  if (r.kind != kSpeech) return true;
  r.speech = static_cast<SpeechDecoder*>(Alloc(SpeechStateBytes()));
  r.frame = static_cast<float*>(Alloc(sizeof(float) * kSpeechFrame));
  if (r.speech && r.frame) return true;
  Free(r.speech);
  Free(r.frame);
  return false;
}

void ReaderFree(Reader& r) {
  Free(r.speech);
  Free(r.frame);
}

template <typename T>
void Destroy(Node* node) {
  ReaderFree(static_cast<T*>(node)->r);
  Free(node);
}

// ---- A sample in memory, once or looped ----
struct MemoryDecoder : Node {
  Reader r;
  int32_t length, loopStart, loopEnd;
  bool looped;
  int64_t next;
  int64_t produced;
};

int FillMemory(Node* node, int count, float* out, float*) {
  auto* d = static_cast<MemoryDecoder*>(node);
  if (!d->looped && d->next >= d->length) return -1;
  int k = 0;
  while (k < count) {
    const int64_t end = d->looped ? static_cast<int64_t>(d->loopEnd) + 1 : d->length;
    if (d->next >= end) {
      if (!d->looped) {
        std::fill(out + k, out + count, 0.0f);
        break;
      }
      d->next = d->loopStart;
      if (d->r.kind == kAdpcm && d->r.loopKept) {
        d->r.prev1 = d->r.loopPrev1;
        d->r.prev2 = d->r.loopPrev2;
        d->r.groupIndex = -1;
        d->r.loopKept = false;
      }
      continue;
    }
    const int m = static_cast<int>(std::min<int64_t>(count - k, end - d->next));
    ReadSpan(d->r, d->next, m, out + k);
    d->next += m;
    k += m;
  }
  d->produced += count;
  return count;
}

// ---- A stream's column of its decoder channel ----
struct StreamDecoder : Node {
  Reader r;
  DecoderChannel* channel;
  int column;
  uint32_t block;  // serial of the block whose state the reader holds
  bool haveBlock;
  int64_t produced;
  int pendingCount;
  int32_t pendingItem[kPending];
  int32_t pendingSamples[kPending];
};

void Report(StreamDecoder* d) {
  DecoderChannel& c = *d->channel;
  for (int i = 0; i < d->pendingCount; ++i) {
    c.pending -= d->pendingSamples[i];
    if (c.consumed) c.consumed(c.stream, d->pendingItem[i], d->pendingSamples[i]);
  }
  d->pendingCount = 0;
}

void Owe(StreamDecoder* d, int32_t item, int samples) {
  if (d->pendingCount && d->pendingItem[d->pendingCount - 1] == item) {
    d->pendingSamples[d->pendingCount - 1] += samples;
    return;
  }
  if (d->pendingCount == kPending) Report(d);
  d->pendingItem[d->pendingCount] = item;
  d->pendingSamples[d->pendingCount++] = samples;
}

// Puts the reader on a new block of the column: ADPCM's two previous samples come first, and a
// speech block whose first byte is not 0 starts with the stream header.
void EnterBlock(StreamDecoder* d, const DecBlock& b) {
  const uint8_t* data = b.data[d->column];
  uint32_t bytes = b.bytes[d->column];
  Reader& r = d->r;
  if (r.kind == kAdpcm) {
    const float p1 = bytes >= 2 ? Pcm16(data) : 0.0f;
    const float p2 = bytes >= 4 ? Pcm16(data + 2) : 0.0f;
    const uint32_t skip = std::min<uint32_t>(bytes, 4);
    ReaderStart(r, data + skip, bytes - skip);
    r.prev1 = p1;
    r.prev2 = p2;
  } else if (r.kind == kSpeech) {
    ReaderStart(r, data, bytes);
    if (bytes >= 1 && r.speech) {
      if (data[0] != 0) SpeechHeader(r.speech, data + 1, bytes - 1);
      else SpeechContinue(r.speech, data + 1, bytes - 1);
    }
  } else {
    ReaderStart(r, data, bytes);
  }
  d->block = b.serial;
  d->haveBlock = true;
}

int FillStream(Node* node, int count, float* out, float*) {
  auto* d = static_cast<StreamDecoder*>(node);
  DecoderChannel& c = *d->channel;
  const bool primary = d->column == c.primary;
  if (primary) Report(d);
  int k = 0;
  while (k < count) {
    const uint32_t serial = c.column[d->column];
    if (serial == c.next) break;
    const DecBlock& b = c.ring[serial % static_cast<uint32_t>(c.capacity)];
    if (!d->haveBlock || d->block != serial) EnterBlock(d, b);
    const int32_t at = c.offset[d->column];
    const int m = std::min(count - k, b.samples - at);
    if (m > 0) {
      ReadSpan(d->r, at, m, out + k);
      k += m;
      c.offset[d->column] = at + m;
      if (primary) Owe(d, b.item, m);
    }
    if (c.offset[d->column] >= b.samples) {
      ++c.column[d->column];
      c.offset[d->column] = 0;
      ReleaseReadBlocks(c);
    }
  }
  if (k < count) std::fill(out + k, out + count, 0.0f);
  d->produced += k;
  return k;
}

}  // namespace

void AdpcmGroup(const uint8_t* group, float* out, float* prev1, float* prev2) {
  static constexpr float kK0[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
  static constexpr float kK1[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
  const int filter = (group[0] >> 4) & 3;
  const int shift = std::min(group[0] & 15, 12);
  const float k0 = kK0[filter], k1 = kK1[filter];
  float p1 = *prev1, p2 = *prev2;
  for (int i = 0; i < 14; ++i) {
    const uint8_t byte = group[1 + i];
    for (int half = 0; half < 2; ++half) {
      const int nibble = half == 0 ? byte >> 4 : byte & 15;
      const int value = ((nibble ^ 8) - 8) * 4096;
      const float s = static_cast<float>(value >> shift) + k0 * p1 + k1 * p2;
      *out++ = s;
      p2 = p1;
      p1 = s;
    }
  }
  *prev1 = p1;
  *prev2 = p2;
}

int64_t CodecBytes(int codec, int64_t samples) {
  switch (KindOf(codec)) {
    case kPcm8: return samples;
    case kAdpcm: return (samples + kGroupSamples - 1) / kGroupSamples * kGroupBytes;
    case kSpeech: return -1;
    case kSilent: return 0;
    case kPcm16: break;
  }
  return samples * 2;
}

uint32_t CodecBytesPerSecond(int codec, int rate, int channels) {
  const uint32_t r = static_cast<uint32_t>(rate), c = static_cast<uint32_t>(channels);
  switch (codec) {
    case 4: return r * c * 51 / 256;
    case 8: return r * c * 2;
    case 9: return r * c;
    case 10: return r * c * 136 / 256;
    case 14: return c * 12;
    case 15: return c * 8;
    default: return 0;
  }
}

namespace {

// A decoder node of kind T for the codec's reader; null when the heap is full.
template <typename T>
T* NewDecoder(Kind kind, NodeFill fill) {
  auto* d = static_cast<T*>(Alloc(sizeof(T)));
  if (!d) return nullptr;
  new (d) T{};
  d->fill = fill;
  d->destroy = Destroy<T>;
  d->order = kOrderDecoder;
  d->r.kind = kind;
  if (ReaderAlloc(d->r)) return d;
  Free(d);
  return nullptr;
}

}  // namespace

Node* MakeDecoder(const Source& s, int column) {
  const Kind kind = KindOf(s.codec);
  if (s.decoderChannel >= 0) {
    DecoderChannel* c = GetDecoderChannel(s.decoderChannel);
    auto* d = c ? NewDecoder<StreamDecoder>(kind, FillStream) : nullptr;
    if (!d) return nullptr;
    if (d->r.speech) SpeechReset(d->r.speech);
    d->channel = c;
    d->column = column;
    return d;
  }
  auto* d = NewDecoder<MemoryDecoder>(kind, FillMemory);
  if (!d) return nullptr;
  ReaderStart(d->r, s.data[column], s.bytes[column]);
  d->length = s.length;
  // The speech codec has no looped form.
  d->looped = s.loopEnd > 0 && kind != kSpeech;
  d->loopStart = std::max(s.loopStart, 0);
  d->loopEnd = s.loopEnd;
  if (d->looped) d->r.loopGroup = d->loopStart / kGroupSamples;
  if (d->r.speech) {
    SpeechReset(d->r.speech);
    SpeechHeader(d->r.speech, s.data[column], s.bytes[column]);
  }
  return d;
}

int DecoderPosition(const Node* node) {
  if (!node) return 0;
  if (node->fill == FillStream) return static_cast<int>(static_cast<const StreamDecoder*>(node)->produced);
  return static_cast<int>(static_cast<const MemoryDecoder*>(node)->produced);
}


int FreeBlocks(const DecoderChannel& c) { return c.capacity - 1 - static_cast<int>(c.next - c.first); }

void ReleaseReadBlocks(DecoderChannel& c) {
  uint32_t least = c.next;
  for (int i = 0; i < c.columns; ++i)
    if (c.column[i] - c.first < least - c.first) least = c.column[i];
  while (c.first != least) {
    DecBlock& b = c.ring[c.first % static_cast<uint32_t>(c.capacity)];
    if (c.release && b.chunk) c.release(c.stream, b.chunk);
    b.chunk = nullptr;
    ++c.first;
  }
}

}  // namespace snd
