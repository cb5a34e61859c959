// The software mixer: every software voice channel pulls its samples through a chain of nodes
// (decoder, time-stretch, resampler, high-pass, low-pass) and is added, in floats, into one
// accumulation buffer per speaker with gains from the speaker pan table; the sends feed the
// software reverb; each buffer then becomes 16-bit samples for the device's ring. Also the
// software voices' driver, the operations the voice table calls on its channels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/soundlib.h"

namespace snd {

namespace {

// Shared state sits in gMix: the channels, the two work buffers, the accumulators and the pan
// table. A voice's channels go from state 0 to 1 in SoftStart, take their rate, direction, volume
// and send from the other driver calls, and sound once SoftGo sets state 2. Render then cuts the
// request into blocks, and RenderBlock pulls each playing channel, mixes it and reports a chain's
// end to the voice table. A stop leaves a short precomputed tail in the channel, so its nodes can
// go at once. MixerSetup comes before all of this, and BuildPanTable after it.
constexpr uint32_t kUnit = 65536;
// Four source samples per output sample. A full block of 256 then pulls at most 1024 samples plus
// the 4 of history, which fits the 2048 floats of scratch.
constexpr uint32_t kMaxStep = 4 * kUnit;

struct Channel {
  int state;  // 0 free, 1 set up, 2 playing
  int32_t send;
  // The gains now heard and those to reach, on a scale where 32767 is 1.0. They differ only until
  // the next ramp.
  float effectGain, effectTarget;
  int32_t level, targetLevel;
  int32_t gain[kMaxChannels], target[kMaxChannels];
  int32_t pan[kMaxChannels];
  bool changed;
  uint16_t sourceRate;
  Node* head;
  // Shortcuts to nodes that the chain at head owns. They are null when the channel has no such
  // node, and FreeChain clears them together with the chain.
  Node* decoder;
  Node* stretch;
  Node* resampler;
  Node* lowpass;
  Node* highpass;
  // The last samples of a stopped sound, fading out over the next blocks.
  int tailLeft;
  // Gains and fade are already multiplied in, so the tail needs nothing from the channel's later
  // settings. The part still to play is the last tailLeft samples of the array.
  float tail[kMaxChannels][kRampSamples];
  float tailFx[kRampSamples];
};

struct Mixer {
  bool ready;
  int rate;
  int channels;
  int speakers;
  bool interleave;
  Channel* ch;
  float* work;
  float* scratch;
  float* acc[kMaxChannels];
  // The addresses the heap returned, which are the ones to free; work, scratch and acc point to
  // aligned places inside these blocks.
  void* blocks[2 + kMaxChannels];
  const Routines* routines;
  bool cubic;
  uint8_t pan[256][kMaxChannels];
};
Mixer gMix{};

// 64-byte aligned floats from the heap; the block to free goes into *raw.
float* AlignedFloats(int count, void** raw) {
  *raw = AllocZero(static_cast<uint32_t>(count * sizeof(float) + 64));
  if (!*raw) return nullptr;
  // Rounding up moves the address by at most 63 bytes, which the 64 spare bytes cover. An address
  // ending in 0x10 moves up by 48 to one ending in 0x40.
  const auto at = (reinterpret_cast<uintptr_t>(*raw) + 63) & ~uintptr_t{63};
  return reinterpret_cast<float*>(at);
}

// ---- Resampler ----
struct Resampler : Node {
  // Source samples per output sample, 16.16; fraction is the position between two source samples,
  // carried from one call to the next.
  uint32_t step;
  uint32_t fraction;
  float history[4];
};

int FillResampler(Node* node, int count, float* out, float* scratch) {
  auto* r = static_cast<Resampler*>(node);
  float* in = scratch;
  std::memcpy(in, r->history, sizeof r->history);
  // The whole part of the end position is the number of new source samples needed, and its low 16
  // bits start the next call. With fraction 0x8000, step 0x18000 (1.5) and count 4, end is
  // 0x68000: 6 samples are pulled and 0x8000 stays.
  const uint32_t end = r->fraction + static_cast<uint32_t>(count) * r->step;
  const int pulled = r->step == kUnit ? count : static_cast<int>(end >> 16);
  // The next node gets no scratch, because its output is being written into that very buffer. At
  // low steps pulled can be 0, and the source is then not asked at all.
  if (pulled > 0 && r->next->fill(r->next, pulled, in + 4, nullptr) < 0) return -1;
  if (r->step == kUnit) {
    // Starting at in[1] makes a step of exactly 1.0 a plain copy of the input, 3 samples late,
    // with the fraction left as it was.
    std::memcpy(out, in + 1, sizeof(float) * count);
  } else {
    (gMix.cubic ? gMix.routines->cubic : gMix.routines->linear)(in, r->fraction, r->step, out, count);
    r->fraction = end & 0xFFFF;
  }
  // The last four of the 4 + pulled samples. When fewer than four were pulled, some of the old
  // history stays in it.
  std::memcpy(r->history, in + pulled, sizeof r->history);
  return count;
}

// ---- One-pole low-pass ----
struct LowPass : Node {
  float c;
  float y;
};

int FillLowPass(Node* node, int count, float* out, float* scratch) {
  auto* f = static_cast<LowPass*>(node);
  const int got = f->next->fill(f->next, count, out, scratch);
  if (got < 0) return got;
  const float c = f->c, keep = 1.0f - f->c;
  float y = f->y;
  // Each output is the previous output moved towards the input by the share c. The last value is
  // kept in y, so blocks join without a step.
  for (int k = 0; k < count; ++k) out[k] = y = keep * y + c * out[k];
  f->y = y;
  return got;
}

// ---- 9-tap high-pass ----
struct HighPass : Node {
  float taps[5];  // centre, then distance 1..4
  float history[8];
};

int FillHighPass(Node* node, int count, float* out, float* scratch) {
  auto* f = static_cast<HighPass*>(node);
  const int got = f->next->fill(f->next, count, out, scratch);
  if (got < 0) return got;
  // scratch is free again once the nodes below are done with it.
  float* x = scratch;
  // The 8 samples before this block go in front of it, so the first outputs have all their
  // neighbours. The centre tap is on s[4], so the output runs 4 samples late.
  std::memcpy(x, f->history, sizeof f->history);
  std::memcpy(x + 8, out, sizeof(float) * count);
  const float* t = f->taps;
  for (int k = 0; k < count; ++k) {
    const float* s = x + k;  // s[8] is x[n], s[0] is x[n-8]
    out[k] = t[4] * (s[8] + s[0]) + t[3] * (s[7] + s[1]) + t[2] * (s[6] + s[2]) + t[1] * (s[5] + s[3]) + t[0] * s[4];
  }
  std::memcpy(f->history, x + count, sizeof f->history);
  return got;
}

}  // namespace

void HighPassTaps(int cutoff, int rate, float* out) {
  const double pi = 3.14159265358979323846;
  // The cutoff as a fraction of half the rate, held to 0.8: 4410 at 44100 gives 0.2, and so a
  // centre tap of 0.8 before scaling.
  const double fc = std::min(2.0 * cutoff / rate, 0.8);
  double taps[5];
  taps[0] = 1.0 - fc;
  for (int i = 1; i <= 4; ++i) {
    const double h = std::sin(i * pi * fc) / (i * pi);
    // A Hamming window, falling from 1.0 at the centre to 0.08 at distance 4, tapers the cut-off
    // sine series.
    const double w = 0.54 + 0.46 * std::cos(i * pi / 4.0);
    taps[i] = -w * h;
  }
  // The response at half the rate, where neighbouring samples alternate in sign, so odd taps count
  // negatively. Dividing by it gives the highest frequencies a gain of 1.
  double nyquist = taps[0];
  for (int i = 1; i <= 4; ++i) nyquist += 2.0 * ((i & 1) ? -taps[i] : taps[i]);
  const double norm = 1.0 / std::fabs(nyquist);
  for (int i = 0; i <= 4; ++i) out[i] = static_cast<float>(taps[i] * norm);
}

namespace {

void FreeChain(Channel& c) {
  for (Node* n = c.head; n;) {
    // Read before the node is freed, as its memory is gone afterwards.
    Node* next = n->next;
    FreeNode(n);
    n = next;
  }
  c.head = c.decoder = c.stretch = c.resampler = c.lowpass = c.highpass = nullptr;
}

// Pulls count samples of the channel into out; negative at the chain's end.
int Pull(Channel& c, int count, float* out) {
  if (!c.head) return -1;
  return c.head->fill(c.head, count, out, gMix.scratch);
}

// Only sets the goal; the next RenderBlock ramps to it, or SoftGo takes it at once. With volume
// 127 the level is 32512, and a pan gain of 32766 makes the target 32510.
void ComputeTargets(Channel& c) {
  for (int j = 0; j < gMix.speakers; ++j)
    c.target[j] = static_cast<int32_t>(static_cast<int64_t>(c.targetLevel) * c.pan[j] / 32768);
  c.effectTarget = static_cast<float>(c.targetLevel) * static_cast<float>(c.send) / 32768.0f * 1.5f;
  c.changed = true;
}

// Mixes n samples of `in` into the speakers from offset `at`, the gains moving from their current
// values to their targets in equal steps.
void MixRamp(Channel& c, const float* in, int at, int n, float* fx) {
  for (int j = 0; j < gMix.speakers; ++j) {
    const float from = static_cast<float>(c.gain[j]), to = static_cast<float>(c.target[j]);
    if (from == 0.0f && to == 0.0f) continue;
    float* acc = gMix.acc[j] + at;
    for (int k = 0; k < n; ++k) {
      // Counting from k + 1 makes the last sample land exactly on the target, so the steady mixing
      // that follows joins without a jump. From 0 to 3200 over 32 samples, the first gain is 100
      // and the last 3200.
      const float g = from + (to - from) * static_cast<float>(k + 1) / static_cast<float>(n);
      acc[k] += in[k] * (g / 32767.0f);
    }
  }
  if (fx && (c.effectGain != 0.0f || c.effectTarget != 0.0f)) {
    for (int k = 0; k < n; ++k) {
      const float g = c.effectGain + (c.effectTarget - c.effectGain) * static_cast<float>(k + 1) / static_cast<float>(n);
      fx[at + k] += in[k] * (g / 32767.0f);
    }
  }
}

void ApplyTargets(Channel& c) {
  std::copy(c.target, c.target + kMaxChannels, c.gain);
  c.effectGain = c.effectTarget;
  c.level = c.targetLevel;
  c.changed = false;
}

// Stops a channel: its next 32 samples fade out from the current gains into its tail, then its
// nodes go.
void StopChannel(Channel& c) {
  if (c.state == 2) {
    // What remains of an earlier tail moves to the front.
    if (c.tailLeft) {
      // The new fade is written from index 0, so what is left of the old one must start there too.
      // With 8 samples left, entries 24..31 move to 0..7 and the rest are cleared.
      const int from = kRampSamples - c.tailLeft;
      for (int j = 0; j < gMix.speakers; ++j) {
        std::memmove(c.tail[j], c.tail[j] + from, sizeof(float) * c.tailLeft);
        std::fill(c.tail[j] + c.tailLeft, c.tail[j] + kRampSamples, 0.0f);
      }
      std::memmove(c.tailFx, c.tailFx + from, sizeof(float) * c.tailLeft);
      std::fill(c.tailFx + c.tailLeft, c.tailFx + kRampSamples, 0.0f);
    } else {
      std::memset(c.tail, 0, sizeof c.tail);
      std::memset(c.tailFx, 0, sizeof c.tailFx);
    }
    float x[kRampSamples];
    // Uses the gains now heard, not the targets, so the fade starts where the sound was. It falls
    // from 31/32 of them to 0 at the last sample.
    if (Pull(c, kRampSamples, x) >= 0) {
      for (int j = 0; j < gMix.speakers; ++j)
        for (int k = 0; k < kRampSamples; ++k)
          c.tail[j][k] += x[k] * (static_cast<float>(c.gain[j]) * (1.0f - (k + 1) / 32.0f) / 32767.0f);
      for (int k = 0; k < kRampSamples; ++k) c.tailFx[k] += x[k] * (c.effectGain * (1.0f - (k + 1) / 32.0f) / 32767.0f);
      c.tailLeft = kRampSamples;
    }
  }
  FreeChain(c);
  c.state = 0;
}

Channel* ChannelOf(const Voice& v, int column) {
  // Column 0 is the voice's own channel, and further columns are those of its secondary voices. An
  // unused secondary is -1 and gives null, which EachChannel skips.
  const int index = column == 0 ? v.index : v.secondary[column - 1];
  if (index < 0 || index >= gMix.channels) return nullptr;
  return &gMix.ch[index];
}

template <typename F>
void EachChannel(Voice* v, F f) {
  for (int i = 0; i < v->channels; ++i)
    if (Channel* c = ChannelOf(*v, i)) f(*c, i);
}

// The channel's node in `slot`, made and put in its chain on first use; null when the heap is full
// (the sound plays without it).
template <typename T>
T* EnsureNode(Channel& c, Node*& slot, NodeFill fill, int order) {
  if (!slot) {
    auto* n = static_cast<T*>(Alloc(sizeof(T)));
    if (!n) return nullptr;
    // Gives the node zeroed state and a null destroy, so FreeNode returns it to the heap as one
    // block.
    new (n) T{};
    n->fill = fill;
    n->order = order;
    slot = n;
    InsertNode(&c.head, n);
  }
  return static_cast<T*>(slot);
}

void DropNode(Channel& c, Node*& slot) {
  if (slot) RemoveNode(&c.head, slot);
  // The node is freed by now; with the slot null, a later EnsureNode makes a new one with empty
  // history.
  slot = nullptr;
}

// ---- The software voice driver ----
int SoftStart(Voice* v, const Source& s) {
  if (!gMix.ready) return kSndFailed;
  bool ok = true;
  EachChannel(v, [&](Channel& c, int column) {
    // A channel that still sounds leaves its tail here, before its old chain makes way for the new
    // one.
    if (c.state) StopChannel(c);
    // After one column fails, the others get no decoder either, and the pass below frees the whole
    // voice, so a sound never starts with part of its channels.
    c.decoder = ok ? MakeDecoder(s, column) : nullptr;
    if (!c.decoder) {
      ok = false;
      return;
    }
    InsertNode(&c.head, c.decoder);
    if (s.stretchTable[column] && s.stretchBytes[column] >= 6) {
      c.stretch = MakeStretch(s.stretchTable[column], s.stretchBytes[column]);
      if (c.stretch) InsertNode(&c.head, c.stretch);
    }
    c.sourceRate = static_cast<uint16_t>(s.rate);
    // Gains start from zero, but pan is not reset: SoftDirection has to run before SoftGo to
    // replace what the channel held before.
    c.send = 0;
    c.gain[0] = c.gain[1] = c.gain[2] = c.gain[3] = 0;
    c.target[0] = c.target[1] = c.target[2] = c.target[3] = 0;
    c.effectGain = c.effectTarget = 0.0f;
    c.level = c.targetLevel = 0;
    c.state = 1;
  });
  if (!ok) {
    EachChannel(v, [](Channel& c, int) {
      FreeChain(c);
      c.state = 0;
    });
    return kSndFailed;
  }
  return 0;
}

void SoftGo(Voice* v) {
  EachChannel(v, [](Channel& c, int) {
    // Takes the targets set since SoftStart without a ramp, so the sound's attack is not faded in.
    ApplyTargets(c);
    c.state = 2;
  });
}

void SoftRate(Voice* v) {
  EachChannel(v, [&](Channel& c, int) {
    // A rateFactor of 4096 means 1.0, and times 16 it becomes 16.16. A 22050 source on a 44100
    // mixer gets 32768, half a source sample per output. The 64-bit product keeps large factors
    // from overflowing before the cap.
    uint64_t step = static_cast<uint64_t>(v->rateFactor) * 16 * c.sourceRate / static_cast<uint32_t>(gMix.rate);
    step = std::min<uint64_t>(step, kMaxStep);
    if (auto* r = EnsureNode<Resampler>(c, c.resampler, FillResampler, kOrderResampler))
      r->step = static_cast<uint32_t>(step);
  });
}

void SoftVolume(Voice* v) {
  EachChannel(v, [&](Channel& c, int) {
    c.targetLevel = v->finalVolume * 256;
    ComputeTargets(c);
  });
}

void SoftDirection(Voice* v) {
  EachChannel(v, [&](Channel& c, int column) {
    const uint16_t angle = v->channels == 1 ? v->azimuth : v->channelAngle[column];
    PanGains(angle, c.pan);
  });
  // The targets are products of level and pan, so new pan gains count only once they are computed
  // again.
  SoftVolume(v);
}

void SoftSend(Voice* v) {
  EachChannel(v, [&](Channel& c, int) {
    c.send = v->sendAmount[0];
    ComputeTargets(c);
  });
}

void SoftStretch(Voice* v) {
  // 4096 is normal speed, and the result stays within half and double. Channels whose source had
  // no period table have no stretch node and are passed over.
  const float speed = std::clamp(static_cast<float>(v->stretch) / 4096.0f, 0.5f, 2.0f);
  EachChannel(v, [&](Channel& c, int) {
    if (c.stretch) SetStretchSpeed(c.stretch, speed);
  });
}

void SoftLowPass(Voice* v, int cutoff) {
  const float coefficient = static_cast<float>(cutoff) / (static_cast<float>(gMix.rate) / 2.0f);
  EachChannel(v, [&](Channel& c, int) {
    // At half the mixer's rate or above there is nothing to filter, so the node goes. Below that,
    // an existing node only gets a new coefficient and keeps its last output, so moving the cutoff
    // makes no jump.
    if (coefficient >= 1.0f) DropNode(c, c.lowpass);
    else if (auto* f = EnsureNode<LowPass>(c, c.lowpass, FillLowPass, kOrderLowPass)) f->c = coefficient;
  });
}

void SoftHighPass(Voice* v, int cutoff) {
  EachChannel(v, [&](Channel& c, int) {
    if (cutoff <= 0) DropNode(c, c.highpass);
    else if (auto* f = EnsureNode<HighPass>(c, c.highpass, FillHighPass, kOrderHighPass))
      HighPassTaps(cutoff, gMix.rate, f->taps);
  });
}

void SoftStop(Voice* v) {
  EachChannel(v, [](Channel& c, int) { StopChannel(c); });
}

int SoftPosition(Voice* v) {
  Channel* c = ChannelOf(*v, 0);
  // Counted at the decoder, ahead of stretch and resampler, so the position is in source samples
  // and not in output samples.
  return c ? DecoderPosition(c->decoder) : 0;
}

void AddTail(Channel& c, int n, float* fx) {
  // A block shorter than the tail leaves the rest for the next one: with 32 left and n = 20,
  // entries 0..19 are added now and 20..31 next time.
  const int m = std::min(n, c.tailLeft);
  const int from = kRampSamples - c.tailLeft;
  for (int j = 0; j < gMix.speakers; ++j) gMix.routines->mixAdd(gMix.acc[j], c.tail[j] + from, 1.0f, m);
  if (fx) gMix.routines->mixAdd(fx, c.tailFx + from, 1.0f, m);
  c.tailLeft -= m;
}

// A channel whose chain ended: nothing more to fade; its voice learns of it.
void ChainEnded(int index) {
  Channel& c = gMix.ch[index];
  // The channel is already free when VoiceEnded runs, so stopping it from there pulls nothing from
  // the ended chain and makes no tail.
  FreeChain(c);
  c.state = 0;
  VoiceEnded(index);
}

void RenderBlock(int n) {
  float* fx = ReverbOn() ? ReverbInput() : nullptr;
  bool sent = false;
  for (int i = 0; i < gMix.channels; ++i) {
    Channel& c = gMix.ch[i];
    // Comes before the state check, because the tail belongs to the previous sound: it must play
    // out whether the channel is now free or already has a new one.
    if (c.tailLeft) {
      AddTail(c, n, fx);
      sent = sent || fx;
    }
    if (c.state != 2) continue;
    int done = 0;
    if (c.changed) {
      // Only the first 32 samples carry the ramp; in a block of 256 the other 224 are mixed at the
      // steady gain below. A block shorter than 32 ramps over its whole length.
      done = std::min(n, kRampSamples);
      if (Pull(c, done, gMix.work) < 0) {
        ChainEnded(i);
        continue;
      }
      MixRamp(c, gMix.work, 0, done, fx);
      ApplyTargets(c);
      sent = sent || (fx && c.effectGain != 0.0f);
    }
    if (done == n) continue;
    // A second pull continues the chain where the ramp's pull ended. It refills work from the
    // start, so only the destinations are offset by done.
    if (Pull(c, n - done, gMix.work) < 0) {
      ChainEnded(i);
      continue;
    }
    for (int j = 0; j < gMix.speakers; ++j)
      if (c.gain[j]) gMix.routines->mixAdd(gMix.acc[j] + done, gMix.work, static_cast<float>(c.gain[j]) / 32767.0f, n - done);
    if (fx && c.effectGain != 0.0f) {
      gMix.routines->mixAdd(fx + done, gMix.work, c.effectGain / 32767.0f, n - done);
      sent = true;
    }
  }
  // Runs even when nothing was sent, with sent telling it so.
  if (fx) ReverbProcess(gMix.acc, gMix.speakers, n, sent);
}

// A pan curve that keeps 0 and 127 but lifts the middle: 63 becomes 95, so a sound between two
// speakers does not drop to half gain in each.
int F(int x) { return 2 * x - x * x / 127; }

}  // namespace

void InsertNode(Node** head, Node* node) {
  while (*head && (*head)->order < node->order) head = &(*head)->next;
  // Lower orders sit nearer the head. The head is the node that gets pulled, so samples pass from
  // the highest order to the lowest.
  node->next = *head;
  *head = node;
}

void RemoveNode(Node** head, Node* node) {
  // Walks the links rather than the nodes, so the head needs no special case. A node that is not
  // in the chain is neither unlinked nor freed.
  for (; *head; head = &(*head)->next) {
    if (*head != node) continue;
    *head = node->next;
    FreeNode(node);
    return;
  }
}

void FreeNode(Node* node) {
  if (node->destroy) node->destroy(node);
  else Free(node);
}

// Fills the speaker gains for 256 steps of the circle from the configured speaker angles, which
// must ascend. The table is part of gMix, which MixerSetup clears, so it has to be built again
// after each set-up; until then every pan gain is 0.
void BuildPanTable() {
  const int c = std::clamp<int>(gLib.config.channels, 1, kMaxChannels);
  const uint16_t* s = gLib.config.angles[c - 1];
  std::memset(gMix.pan, 0, sizeof gMix.pan);
  for (int k = 0; k < 256; ++k) {
    uint8_t* g = gMix.pan[k];
    if (c == 1) {
      g[0] = 127;
      continue;
    }
    const int a = 256 * k;
    const int first = s[0], last = s[c - 1];
    if (a <= first) {
      // The arc from the last speaker through zero to the first. With speakers at 16384 and 49152
      // it spans 32768, and angle 0 lies midway: both get F(63) = 95.
      const int span = first - last + 65536;
      g[0] = static_cast<uint8_t>(F(127 * (a - last + 65536) / span));
      g[c - 1] = static_cast<uint8_t>(F(127 * (first - a) / span));
    } else if (a >= last) {
      const int span = first - last + 65536;
      g[0] = static_cast<uint8_t>(F(127 * (a - last) / span));
      g[c - 1] = static_cast<uint8_t>(F(127 * (first - a + 65536) / span));
    } else {
      for (int j = 0; j + 1 < c; ++j) {
        // Two speakers at the same angle would give a span of 0, so such a pair is passed over
        // before the division.
        if (s[j] <= a && a <= s[j + 1] && s[j + 1] > s[j]) {
          const int span = s[j + 1] - s[j];
          g[j] = static_cast<uint8_t>(F(127 * (s[j + 1] - a) / span));
          g[j + 1] = static_cast<uint8_t>(F(127 * (a - s[j]) / span));
          break;
        }
      }
    }
  }
}

void PanGains(uint16_t angle, int* gains) {
  const uint8_t* g = gMix.pan[angle >> 8];
  // 127 x 258 = 32766, the top of the range. Writes kMaxChannels entries whatever the number of
  // speakers, so the caller's array needs that many.
  for (int j = 0; j < kMaxChannels; ++j) gains[j] = g[j] * 258;
}

int MixerSetup(int rate, int softChannels, int speakers, bool interleave) {
  MixerTeardown();
  gMix.rate = rate;
  gMix.channels = softChannels;
  gMix.speakers = std::clamp(speakers, 1, kMaxChannels);
  gMix.interleave = interleave && gMix.speakers >= 2;
  gMix.routines = (gLib.caps & 2) ? &kSseRoutines : &kPortableRoutines;
  gMix.cubic = gLib.config.quality >= 50;
  // At least one record is asked for, so that a mixer without software channels still gets a block
  // and null can only mean failure.
  gMix.ch = static_cast<Channel*>(AllocZero(static_cast<uint32_t>(sizeof(Channel) * std::max(softChannels, 1))));
  gMix.work = AlignedFloats(kWork, &gMix.blocks[0]);
  gMix.scratch = AlignedFloats(kWork, &gMix.blocks[1]);
  bool ok = gMix.ch && gMix.work && gMix.scratch;
  for (int j = 0; j < gMix.speakers && ok; ++j) ok = (gMix.acc[j] = AlignedFloats(kBlock, &gMix.blocks[2 + j])) != nullptr;
  if (!ok) {
    // Frees whatever part was had. ready is set only after everything succeeded, so Render and
    // SoftStart do nothing with a half-built mixer.
    MixerTeardown();
    return kSndFailed;
  }
  gMix.ready = true;
  return 0;
}

void MixerTeardown() {
  ReverbOff();
  // The nodes are blocks of their own, so the chains go before the array that holds their heads.
  // The voices are not told.
  if (gMix.ch)
    for (int i = 0; i < gMix.channels; ++i) FreeChain(gMix.ch[i]);
  Free(gMix.ch);
  for (void* b : gMix.blocks) Free(b);
  gMix = Mixer{};
}

void Render(int16_t* out, int n) {
  // Leaves out as it was.
  if (!gMix.ready) return;
  while (n > 0) {
    const int b = std::min(n, kBlock);
    RenderBlock(b);
    if (gMix.interleave) {
      // Each frame is speaker 1's sample, then speaker 0's.
      FloatToPcm(gMix.acc[1], out, 2, b);
      FloatToPcm(gMix.acc[0], out + 1, 2, b);
    } else {
      FloatToPcm(gMix.acc[0], out, 1, b);
    }
    out += static_cast<size_t>(b) * (gMix.interleave ? 2 : 1);
    // Mixing only ever adds, so without this the next block would contain this one again.
    for (int j = 0; j < gMix.speakers; ++j) std::memset(gMix.acc[j], 0, sizeof(float) * kBlock);
    n -= b;
  }
}

// Takes effect at the next resampler fill; both routines work from the same history and fraction,
// so sounds already playing go on.
void MixerQuality(int quality) { gMix.cubic = quality >= 50; }

int ChannelChain(int index, int* orders, int max) {
  if (index < 0 || index >= gMix.channels || !gMix.ch) return 0;
  int n = 0;
  for (const Node* node = gMix.ch[index].head; node && n < max; node = node->next) orders[n++] = node->order;
  return n;
}

const Routines& MixerRoutines() { return gMix.routines ? *gMix.routines : kPortableRoutines; }

int MixerRate() { return gMix.rate; }

// Positional, so the order must match VoiceDriver's fields.
const VoiceDriver kSoftwareDriver{SoftStart,     SoftGo,     SoftRate,    SoftVolume,  SoftSend,    SoftDirection,
                                  SoftStretch,   SoftLowPass, SoftHighPass, SoftStop,   SoftPosition};

}  // namespace snd
