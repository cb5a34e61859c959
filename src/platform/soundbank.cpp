// Banks: in-memory images of bank files that the caller loads and registers. A bank holds
// numbered samples, each a list of patches (zones) in a tag-list encoding that stream headers
// share. A bank is outside input: registering it walks every patch once and refuses the bank when
// anything it names (entries, tag lists, tables, sample data) lies outside its stated size.
#include <algorithm>
#include <cstring>

#include "platform/hlsfile.h"
#include "platform/soundlib.h"
#include "platform/sysabort.h"

namespace snd {

namespace {

constexpr uint32_t kBankHeader = 20;
constexpr int kMaxZones = 64;  // zones of one sample that one play can start

uint32_t Le16(const uint8_t* p) { return ENDIAN_getlittle(p, 2); }
uint32_t Le32(const uint8_t* p) { return ENDIAN_getlittle(p, 4); }

// A tag's value: 1 to 4 bytes big-endian, the shorter ones sign-extended; 0 bytes (and anything
// longer, which is data in place) give 0.
int32_t Value(const uint8_t* p, uint32_t length) {
  if (length == 0 || length > 4) return 0;
  uint32_t v = ENDIAN_getbig(p, static_cast<int>(length));
  if (length < 4 && (p[0] & 0x80)) v |= ~0u << (8 * length);
  return static_cast<int32_t>(v);
}

// A table named by an offset from the value's own first byte; its bytes run to the list's end.
bool PlaceTable(Table& t, const uint8_t* value, int32_t offset, const uint8_t* begin, const uint8_t* end) {
  const intptr_t at = reinterpret_cast<intptr_t>(value) + offset;
  if (at < reinterpret_cast<intptr_t>(begin) || at >= reinterpret_cast<intptr_t>(end)) return false;
  t.data = reinterpret_cast<const uint8_t*>(at);
  t.bytes = static_cast<uint32_t>(end - t.data);
  return true;
}

// A table must hold `need` bytes; it keeps exactly those.
bool Holds(Table& t, uint32_t need) {
  if (!t.data) return true;
  if (t.bytes < need) return false;
  t.bytes = need;
  return true;
}

struct Bank {
  const uint8_t* base;
  uint32_t size;
  uint32_t samples;
};

// The bank's stated size and sample count, when its header holds together within the `bytes` that
// hold it (a bank cut short states more than it has: nothing past the buffer is read).
bool ReadBank(const uint8_t* base, uint32_t bytes, Bank* bank) {
  if (bytes < kBankHeader) return false;
  const uint64_t size = static_cast<uint64_t>(Le32(base + 8)) + Le32(base + 12);
  const uint32_t samples = Le16(base + 6);
  if (size < kBankHeader || size > 0x7FFFFFFF || size > bytes || size < kBankHeader + 4ull * samples) return false;
  *bank = {base, static_cast<uint32_t>(size), samples};
  return true;
}

// A registered bank: its whole stated size was checked against its buffer when it was added.
bool ReadAddedBank(const uint8_t* base, Bank* bank) { return ReadBank(base, 0x7FFFFFFF, bank); }

// The first patch of sample `n`, or null when it has none (or it lies outside the bank).
const uint8_t* SampleEntry(const Bank& b, uint32_t n) {
  if (n >= b.samples) return nullptr;
  const uint32_t at = kBankHeader + 4 * n;
  const uint32_t offset = Le32(b.base + at);
  if (offset == 0) return nullptr;
  const uint64_t entry = static_cast<uint64_t>(at) + offset + 4;
  if (entry >= b.size) return nullptr;
  return b.base + entry;
}

// What a patch of a bank plays.
Source BankSource(const Bank& b, const Patch& p) {
  Source s;
  s.codec = p.codec;
  s.channels = p.channels;
  s.rate = p.rate;
  s.length = p.length;
  s.loopStart = p.loopStart;
  s.loopEnd = p.loopEnd;
  for (int c = 0; c < p.channels; ++c) {
    s.data[c] = b.base + p.dataOffset[c];
    s.bytes[c] = b.size - p.dataOffset[c];
    s.stretchTable[c] = p.stretch[c].data;
    s.stretchBytes[c] = p.stretch[c].bytes;
  }
  return s;
}

// A patch whose sample data lies inside the bank.
bool DataHolds(const Bank& b, const Patch& p) {
  if (p.channels < 1 || p.channels > kMaxChannels || p.length < 0) return false;
  int64_t samples = p.length;
  if (p.loopEnd > 0) {
    if (p.loopStart < 0 || p.loopStart > p.loopEnd) return false;
    samples = std::max<int64_t>(samples, static_cast<int64_t>(p.loopEnd) + 1);
  }
  const int64_t need = CodecBytes(p.codec, samples);
  for (int c = 0; c < p.channels; ++c) {
    if (p.dataOffset[c] > b.size) return false;
    if (need > 0 && p.dataOffset[c] + need > b.size) return false;
  }
  return true;
}

// A patch whose pitch fields lie outside what a key, 16 bits of cents or their semitones hold
// still plays, its pitch clamped (StartPatch); that is said once, when the bank comes.
void ReportPitchFields(uint32_t sample, const Patch& p) {
  const int64_t bendCents = int64_t{p.bendRange} * 100;
  if (p.rootKey >= 0 && p.rootKey <= 127 && p.fineTune >= kSndPitchLeast && p.fineTune <= kSndPitchMost &&
      p.pitchRange <= kSndPitchMost && p.playPitchRange <= kSndPitchMost && bendCents >= kSndPitchLeast &&
      bendCents <= kSndPitchMost)
    return;
  PRINT_printf(2,
               "SND_bankadd - sample %u: root key %d, fine tune %d, pitch ranges %d and %d or bend range %d out of "
               "range; its pitch is clamped\n",
               sample, p.rootKey, p.fineTune, p.pitchRange, p.playPitchRange, p.bendRange);
}

bool CheckBank(const Bank& b) {
  for (uint32_t n = 0; n < b.samples; ++n) {
    const uint32_t offset = Le32(b.base + kBankHeader + 4 * n);
    if (offset == 0) continue;
    const uint8_t* p = SampleEntry(b, n);
    if (!p) return false;
    for (bool more = true; more;) {
      Patch patch;
      p = ParsePatch(p, b.base, b.base + b.size, &patch, &more);
      if (!p || !DataHolds(b, patch)) return false;
      ReportPitchFields(n, patch);
    }
  }
  return true;
}

bool ValidSlot(int index) {
  return index >= 0 && index < gLib.config.banks && gLib.banks[index].bank && !gLib.banks[index].busy;
}

void StopBankVoices(int index) {
  for (int i = 0; i < gLib.voiceCount; ++i) {
    const Voice& v = gLib.voices[i];
    if (v.state != 0 && v.handle >= 0 && (index < 0 ? v.bank >= 0 : v.bank == index)) StopHandle(v.handle);
  }
}

uint8_t NextGroup() {
  static uint8_t last = 0;
  for (int k = 0; k < 255; ++k) {
    last = static_cast<uint8_t>(last == 255 ? 1 : last + 1);
    bool used = false;
    for (int i = 0; i < gLib.voiceCount && !used; ++i) used = gLib.voices[i].state != 0 && gLib.voices[i].group == last;
    if (!used) return last;
  }
  return 0;
}

}  // namespace

const uint8_t* ParsePatch(const uint8_t* p, const uint8_t* begin, const uint8_t* end, Patch* patch, bool* more) {
  *patch = Patch{};
  patch->tags = p;
  Patch& t = *patch;
  for (;;) {
    if (p >= end) return nullptr;
    const uint8_t tag = *p++;
    if (tag == 0xFC || tag == 0xFD) continue;
    if (tag == 0xFF || tag == 0xFE) {
      *more = tag == 0xFE;
      break;
    }
    if (p >= end) return nullptr;
    uint32_t length = *p++;
    if (length == 0xFF) {
      if (end - p < 4) return nullptr;
      length = ENDIAN_getbig(p, 4);
      p += 4;
    }
    if (length > static_cast<uint64_t>(end - p)) return nullptr;
    const uint8_t* value = p;
    p += length;
    const int32_t v = Value(value, length);
    switch (tag) {
      case 1: t.velocityLow = v; break;
      case 2: t.velocityHigh = v; break;
      case 3: t.keyLow = v; break;
      case 4: t.keyHigh = v; break;
      case 6: t.priority = v; break;
      case 7: t.rootKey = v; break;
      case 8: t.releaseIndex = v; break;
      case 9: t.segments = v; break;
      case 10: t.bendRange = v; break;
      case 12: t.pan = v; break;
      case 13: t.panRange = v; break;
      case 14: t.volume = v; break;
      case 15: t.volumeRange = v; break;
      case 16: t.fineTune = v; break;
      case 17: t.pitchRange = v; break;
      case 18: if (!PlaceTable(t.volumeCurve, value, v, begin, end)) return nullptr; break;
      case 19: t.send = v; break;
      case 20:
        if (t.blockCount < kMaxChannels) t.blocks[t.blockCount++] = {value, length};
        break;
      case 23: if (!PlaceTable(t.bendCurve, value, v, begin, end)) return nullptr; break;
      case 25: if (!PlaceTable(t.envelope, value, v, begin, end)) return nullptr; break;
      case 28: t.envelopeStart = v; break;
      case 29: if (!PlaceTable(t.tremolo, value, v, begin, end)) return nullptr; break;
      case 30: t.tremoloPeriod = v; break;
      case 31: t.tremoloRandom = v; break;
      case 32: if (!PlaceTable(t.vibrato, value, v, begin, end)) return nullptr; break;
      case 33: t.vibratoPeriod = v; break;
      case 34: t.vibratoDepth = v; break;
      case 35: t.vibratoRandom = v; break;
      case 36: t.playPitchRange = v; break;
      case 130: t.channels = v; break;
      case 132: t.rate = v; break;
      case 133: t.length = v; t.total = v; break;
      case 134: t.loopStart = v; break;
      case 135: t.loopEnd = v; break;
      case 136: t.dataOffset[0] = static_cast<uint32_t>(v); break;
      case 137: t.dataOffset[1] = static_cast<uint32_t>(v); break;
      case 148: t.dataOffset[2] = static_cast<uint32_t>(v); break;
      case 149: t.dataOffset[3] = static_cast<uint32_t>(v); break;
      case 140: t.kindMask = v; t.hasKindMask = true; break;
      case 152: case 153: case 154: case 155: t.stretch[tag - 152] = {value, length}; break;
      case 156: case 157: case 158: case 159: t.angleOffset[tag - 156] = v; break;
      case 160: t.codec = v & 0xFF; break;
      case 161: t.kindFlags = v; break;
      default: break;  // 37, 128, 138 and the stream's 6, 20, 128, 136, 137, 148, 149 are kept or unused
    }
  }
  // Tables have the sizes their counts say.
  if (t.segments < 0 || t.segments > 255) return nullptr;
  if (!Holds(t.volumeCurve, 128) || !Holds(t.bendCurve, 128)) return nullptr;
  if (!Holds(t.envelope, static_cast<uint32_t>(t.segments) * 8)) return nullptr;
  if (t.tremoloPeriod < 0 || t.tremoloPeriod > 255 || t.vibratoPeriod < 0 || t.vibratoPeriod > 255) return nullptr;
  if (!Holds(t.tremolo, static_cast<uint32_t>(t.tremoloPeriod)) || !Holds(t.vibrato, static_cast<uint32_t>(t.vibratoPeriod)))
    return nullptr;
  return p;
}

bool KindAccepts(int kind, const Patch& p) {
  int mask = p.kindMask;
  if (!p.hasKindMask) {
    mask = 0;
    if (p.kindFlags & 0x01) mask |= 0x01;
    if (p.kindFlags & 0x02) mask |= 0x02;
    if (p.kindFlags & 0x80) mask |= 0x20;
    if (p.kindFlags & 0x40) mask |= 0x40;
  }
  if ((mask & 0x71C) && !(kind & mask & 0x71C)) return false;
  if ((mask & 0xE0) && !(kind & mask & 0xE0)) return false;
  if ((kind & kSndKindHardware) && (mask & 0x03) && !(kind & mask & 0x03)) return false;
  if ((kind & kSndKindMono) && p.channels != 1) return false;
  return true;
}

}  // namespace snd

using namespace snd;

int SND_bankadd(int* index, const void* bank, uint32_t bytes) {
  if (!gLib.started) return kSndNotStarted;
  if (!bank) return kSndFailed;
  int slot = -1;
  {
    Locked lock;
    for (int i = 0; i < gLib.config.banks && slot < 0; ++i)
      if (!gLib.banks[i].bank) slot = i;
    if (slot < 0) return kSndNoSlot;
    gLib.banks[slot] = {static_cast<const uint8_t*>(bank), true};
    gLib.banksUsed = true;
  }
  Bank b;
  const bool good = ReadBank(static_cast<const uint8_t*>(bank), bytes, &b) && CheckBank(b);
  Locked lock;
  if (!good) {
    gLib.banks[slot] = {};
    return kSndFailed;
  }
  gLib.banks[slot].busy = false;
  if (index) *index = slot;
  return 8;
}

int SND_bankremove(int index) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (index == -1) {
    StopBankVoices(-1);
    for (int i = 0; i < gLib.config.banks; ++i)
      if (!gLib.banks[i].busy) gLib.banks[i] = {};
    return 0;
  }
  if (!ValidSlot(index)) return kSndBadHandle;
  StopBankVoices(index);
  gLib.banks[index] = {};
  return 0;
}

int SND_banksize(int index) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (!ValidSlot(index)) return kSndBadHandle;
  Bank b;
  return ReadAddedBank(gLib.banks[index].bank, &b) ? static_cast<int>(b.size) : kSndBadHandle;
}

int SND_bankrelocate(void* destination, int index) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  const int size = SND_banksize(index);
  if (size < 0) return size;
  if (!destination) return kSndFailed;
  std::memmove(destination, gLib.banks[index].bank, static_cast<size_t>(size));
  gLib.banks[index].bank = static_cast<const uint8_t*>(destination);
  return 0;
}

int SND_bankhassample(int index, int sample) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (!ValidSlot(index)) return kSndBadHandle;
  Bank b;
  if (!ReadAddedBank(gLib.banks[index].bank, &b)) return kSndBadHandle;
  return sample >= 0 && SampleEntry(b, static_cast<uint32_t>(sample)) ? 1 : 0;
}

int SND_playsample(int bank, int sample, const SndParams* params) {
  if (!gLib.started) return kSndNotStarted;
  if (!params) return kSndFailed;
  Locked lock;
  if (!ValidSlot(bank)) return kSndBadHandle;
  Bank b;
  if (!ReadAddedBank(gLib.banks[bank].bank, &b) || sample < 0) return kSndBadHandle;
  const uint8_t* p = SampleEntry(b, static_cast<uint32_t>(sample));
  if (!p) return kSndBadHandle;
  int handles[kMaxZones];
  int count = 0;
  int cents = 0;
  int last = kSndNoSlot;
  for (bool more = true, first = true; more; first = false) {
    Patch patch;
    p = ParsePatch(p, b.base, b.base + b.size, &patch, &more);
    if (!p) break;
    if (first && patch.playPitchRange) cents = RandomOffset(patch.playPitchRange);
    if (params->velocity < patch.velocityLow || params->velocity > patch.velocityHigh) continue;
    if (params->note < patch.keyLow || params->note > patch.keyHigh) continue;
    if (count == kMaxZones) break;
    const int handle = StartPatch(patch, BankSource(b, patch), *params, bank, sample, cents);
    if (handle < 0) {
      for (int i = 0; i < count; ++i) StopHandle(handles[i]);
      return handle;
    }
    handles[count++] = last = handle;
  }
  int playing = 0;
  for (int i = 0; i < count; ++i)
    if (VoiceOf(handles[i])) handles[playing++] = handles[i];
  if (playing > 1) {
    const uint8_t group = NextGroup();
    for (int i = 0; i < playing; ++i) {
      Voice* v = VoiceOf(handles[i]);
      v->group = group;
      v->leader = i == playing - 1;
    }
  }
  return count ? last : kSndNoSlot;
}
