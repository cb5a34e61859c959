// Voices: the fixed table a sound plays on, sound handles and groups, how voices are chosen and
// stolen, how a patch starts on them, the setters of playing sounds and the tick that runs 100
// times per second of output (level ramps, envelopes, tremolo and vibrato).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/math.h"
#include "platform/hlsfile.h"
#include "platform/soundlib.h"

namespace snd {

namespace {

uint32_t gSerial = 0;
uint32_t gRandom[6] = {0x1D872B41u, 0x38F2C7A5u, 0x6D4E9B13u, 0x0B5A3C7Eu, 0x52E1F0A9u, 0x7C3D1E64u};

// Fractions of an octave: entry i is 256 times 2 to the power (i + 1) / 256, less the 256 that
// CentsToRatio adds back. Entry 127 is 106, a factor of 362 / 256. The last entry comes out at 256
// and is held at 255 to fit a byte.
struct PitchTable {
  uint8_t e[256];
  PitchTable() {
    for (int i = 0; i < 256; ++i) {
      const double v = std::floor(256.0 * std::pow(2.0, (i + 1) / 256.0)) - 256.0;
      e[i] = static_cast<uint8_t>(std::min(v, 255.0));
    }
  }
};
const PitchTable kPitch;

// Within 7 of a quarter sine from -16384 to 16383; the rows the game's sounds were tuned against
// are kept exactly.
struct PanAngles {
  int16_t angle[128];
  PanAngles() {
    const double halfPi = 1.57079632679489661923;
    for (int pan = 0; pan < 128; ++pan) {
      // The halves are divided by 64 and 63 so that pan 0 gives -1, 64 gives 0 and 127 gives 1.
      // The sine then makes 16384 at the right end, which the kept row lowers to 16383.
      const double t = pan < 64 ? (pan - 64) / 64.0 : (pan - 64) / 63.0;
      angle[pan] = static_cast<int16_t>(std::trunc(16384.0 * std::sin(halfPi * t)));
    }
    constexpr struct {
      int pan;
      int16_t angle;
    } kExact[] = {{0, -16384}, {1, -16377}, {2, -16362}, {3, -16337}, {4, -16302}, {63, -401},
                  {64, 0},     {65, 408},   {72, 3244},  {99, 12545}, {126, 16377}, {127, 16383}};
    for (const auto& e : kExact) angle[e.pan] = e.angle;
  }
};
const PanAngles kPanAngles;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// For sums of a bank's fields, which may be anything a 32-bit word holds.
int Clamp64(int64_t v, int lo, int hi) { return static_cast<int>(v < lo ? lo : v > hi ? hi : v); }

int32_t Le32(const uint8_t* p) { return static_cast<int32_t>(ENDIAN_getlittle(p, 4)); }

Voice* V(int i) { return &gLib.voices[i]; }

// Secondary voices carry handle -1 and are left to their primary, so loops that test this touch
// each sound once.
bool IsPrimary(const Voice& v) { return v.state != 0 && v.handle >= 0; }

// Outside the table the answer is 64, which the callers subtract, so a missing byte means no
// change of pitch.
uint8_t TableByte(const Table& t, int i) { return i >= 0 && static_cast<uint32_t>(i) < t.bytes ? t.data[i] : 64; }

void ComputePitch(Voice& v) {
  int cents = v.basePitch;
  if (v.bendRange) {
    const int b = v.bendCurve.data ? TableByte(v.bendCurve, v.bend) : v.bend;
    // Bend 64 is the middle: with a range of 200 cents, bend 127 adds (200 * 63) >> 6 = 196 and
    // bend 0 takes 200 away.
    cents += (v.bendRange * (b - 64)) >> 6;
  }
  if (v.vibrato.data) cents += (v.vibratoDepth * (TableByte(v.vibrato, v.vibratoPhase) - 64)) >> 6;
  v.pitchRatio = CentsToRatio(cents);
  uint32_t factor = static_cast<uint32_t>((static_cast<uint64_t>(v.pitchMul) * v.pitchRatio) >> 12);
  if ((v.kind & kSndKindHardware) && (v.kind & kSndKindStreamed)) factor = std::min<uint32_t>(factor, 8192);
  v.rateFactor = factor;
}

void ComputeVolume(Voice& v) {
  const int env = Clamp(v.envValue >> 16, 0, 127);
  const int level = Clamp(v.level >> 16, 0, 127);
  // 2048383 is 127 cubed: four factors of 0 to 127 come back to one. A level of 64 with the other
  // three at 127 gives 64.
  int f = static_cast<int>(static_cast<int64_t>(v.volume) * env * level * gLib.master / 2048383);
  if (v.tremolo.data && v.tremoloPhase < v.tremolo.bytes) f = f * v.tremolo.data[v.tremoloPhase] / 127;
  f = Clamp(f, 0, 127);
  if (v.volumeCurve.data && static_cast<uint32_t>(f) < v.volumeCurve.bytes) f = v.volumeCurve.data[f];
  v.finalVolume = static_cast<uint8_t>(Clamp(f, 0, 127));
}

void ComputeSend(Voice& v, int bus) {
  v.sendAmount[bus] = v.patchSend * gLib.buses[bus].mix * v.callerSend / 64;
}

// Segment `index` of the envelope: its ticks and step. False past the last segment. A segment of
// 0 ticks takes its level at once (a division by it would fault).
bool EnterSegment(Voice& v, int index) {
  for (; index < v.segments; ++index) {
    v.segment = static_cast<uint8_t>(index);
    // Without an envelope the segment gets -1 ticks: no step, and a count that VoiceTick takes
    // further below 0 instead of to it, so the sound holds its envelope value. A negative count in
    // the data works the same way.
    int32_t ticks = -1, level = 127;
    if (v.envelope.data) {
      if (static_cast<uint32_t>(index) * 8 + 8 > v.envelope.bytes) return false;
      ticks = Le32(v.envelope.data + index * 8);
      level = Clamp(Le32(v.envelope.data + index * 8 + 4), 0, 127);
    }
    if (ticks == 0) {
      v.envValue = level << 16;
      continue;
    }
    v.envTicks = ticks;
    // From 0 to level 127 in 50 ticks is 8323072 / 50 = 166461 a tick. The division drops the
    // rest, so the segment ends 22 units short and the next one sets out from the value reached.
    v.envStep = ticks < 0 ? 0 : static_cast<int32_t>(((static_cast<int64_t>(level) << 16) - v.envValue) / ticks);
    return true;
  }
  return false;
}

void Free(Voice& v) {
  v.state = 0;
  v.handle = -1;
  v.primary = -1;
  v.group = 0;
  v.leader = 0;
  // ChooseVoices takes the voice with the smallest startTick among the free ones, so this puts the
  // voice at the back of the line.
  v.startTick = gLib.ticks;
  for (auto& s : v.secondary) s = -1;
}

void FreeSound(Voice& v) {
  for (int16_t s : v.secondary)
    if (s >= 0) Free(*V(s));
  Free(v);
}

// Stops the voice's channels and frees it with its secondary voices.
void StopSound(Voice& v) {
  if (v.state == 1 && v.driver) v.driver->stop(&v);
  FreeSound(v);
}

// A sound ended by itself: grouped sounds wait for their group, the leader last.
void ReleaseVoice(Voice& v) {
  if (!v.group) {
    FreeSound(v);
    return;
  }
  // In a group of three whose leader ends first, the leader goes to state 2 and keeps its voice
  // and handle, so the handle still reaches the group. The second sound to end finds three active
  // and is freed alone; the third finds two and takes the waiting leader with it.
  int active = 0;
  Voice* leader = nullptr;
  for (int i = 0; i < gLib.voiceCount; ++i) {
    Voice& o = *V(i);
    if (!IsPrimary(o) || o.group != v.group) continue;
    ++active;
    if (o.leader) leader = &o;
  }
  if (active <= 1) {
    FreeSound(v);
  } else if (leader && leader != &v && leader->state == 2 && active == 2) {
    FreeSound(*leader);
    FreeSound(v);
  } else if (leader == &v && v.state == 1) {
    v.state = 2;
    for (int16_t s : v.secondary)
      if (s >= 0) Free(*V(s));
  } else {
    FreeSound(v);
  }
}

void EndSound(Voice& v) {
  if (v.state == 1 && v.driver) v.driver->stop(&v);
  ReleaseVoice(v);
}

// Applies `f` to every playing voice of the handle's group; the handle's voice index or -8.
template <typename F>
int ForGroup(int handle, F f) {
  // A call on a grouped handle acts on the group's playing sounds; a leader waiting in state 2 is
  // passed over but its handle still works. A false from f ends the walk at once and gives 0.
  Voice* v = VoiceOf(handle);
  if (!v) return kSndBadHandle;
  if (!v->group) {
    if (v->state == 1) return f(*v) ? v->index : 0;
    return v->index;
  }
  const uint8_t group = v->group;
  for (int i = 0; i < gLib.voiceCount; ++i) {
    Voice& o = *V(i);
    if (IsPrimary(o) && o.state == 1 && o.group == group && !f(o)) return 0;
  }
  return v->index;
}

// Fills chosen with n voices from lo up to but not including hi: free ones first, the longest free
// before others, then playing ones by lowest priority and, among equals, the oldest. No voice is
// stopped until all n are found, so a failure leaves every sound playing.
int ChooseVoices(int lo, int hi, int n, int priority, int* chosen) {
  if (n < 1 || n > kMaxChannels) return kSndNoSlot;
  int count = 0;
  auto taken = [&](int i) { return std::find(chosen, chosen + count, i) != chosen + count; };
  for (int k = 0; k < n; ++k) {
    int best = -1;
    for (int i = lo; i < hi; ++i)
      if (V(i)->state == 0 && !taken(i) && (best < 0 || V(i)->startTick < V(best)->startTick)) best = i;
    if (best < 0) break;
    chosen[count++] = best;
  }
  while (count < n) {
    int best = -1;
    for (int i = lo; i < hi; ++i) {
      const Voice& o = *V(i);
      if (taken(i) || o.priority > 100) continue;
      if (best < 0 || o.priority < V(best)->priority ||
          (o.priority == V(best)->priority && o.startTick < V(best)->startTick))
        best = i;
    }
    if (best < 0) return kSndNoSlot;
    chosen[count++] = best;
  }
  std::sort(chosen, chosen + n);
  for (int k = 0; k < n; ++k) {
    Voice& o = *V(chosen[k]);
    // Looked at again here, since stopping one sound may already have freed other chosen voices,
    // such as its second channel or another sound of its group.
    if (o.state == 0) continue;
    if (o.handle >= 0) StopHandle(o.handle);
    else if (o.primary >= 0 && V(o.primary)->state != 0) StopHandle(V(o.primary)->handle);
    else Free(o);
  }
  // A loop of its own: a stop in the loop above would set voices marked earlier back to free.
  for (int k = 0; k < n; ++k) {
    Voice& o = *V(chosen[k]);
    o.state = 1;
    o.startTick = gLib.ticks;
    o.priority = static_cast<uint8_t>(Clamp(priority, 0, 255));
  }
  return n;
}

}  // namespace

bool IsHardwareKind(int kind) { return (kind & kSndKindHardware) != 0; }

uint32_t CentsToRatio(int cents) {
  uint32_t ratio = 4096;
  while (cents >= 1200) {
    ratio = std::min<uint32_t>(ratio * 2, 1u << 24);
    cents -= 1200;
  }
  while (cents <= -1200) {
    ratio /= 2;
    cents += 1200;
  }
  // 13981 / 65536 is about 256 / 1200, so the rest of an octave becomes a step of 256ths: 700
  // cents give step 149, entry 128 and 4096 * 384 / 256 = 6144, one and a half times. A negative
  // step takes its entry from the octave below, hence the 512: -700 cents give step -150, entry 86
  // and 2736.
  const int k = std::max((cents * 13981) >> 16, -255);
  if (k >= 0) return ratio * (256 + kPitch.e[k]) / 256;
  return ratio * (256 + kPitch.e[k + 256]) / 512;
}

int16_t PanToAngle(int pan) { return kPanAngles.angle[Clamp(pan, 0, 127)]; }

uint32_t Random() { return MATH_randstep(gRandom); }

int RandomOffset(int range) {
  const int r = Clamp(range, 0, 65536);
  const int v = static_cast<int>(Random() & 0x7FFF);
  // A range of 10 gives -10 to 9: the draw runs from 0 to 32767, so the lower end is reached and
  // the upper is not. A range of 0 gives 0 but still takes a number from the sequence.
  return static_cast<int>(static_cast<int64_t>(r) * (v - 16384) / 16384);
}

Voice* VoiceOf(int handle) {
  if (!gLib.started || handle < 0) return nullptr;
  // The low byte is the voice index and the rest a serial, as in handle 515 for voice 3. A handle
  // of an earlier sound on the same voice differs in the serial and is refused.
  const int index = handle & 0xFF;
  if (index >= gLib.voiceCount) return nullptr;
  Voice* v = V(index);
  return v->state != 0 && v->handle == handle ? v : nullptr;
}

int StopHandle(int handle) {
  Voice* v = VoiceOf(handle);
  if (!v) return kSndBadHandle;
  const int index = v->index;
  if (!v->group) {
    StopSound(*v);
    return index;
  }
  // Copied first, because StopSound clears the group of the voice it frees.
  const uint8_t group = v->group;
  for (int i = 0; i < gLib.voiceCount; ++i)
    if (IsPrimary(*V(i)) && V(i)->group == group) StopSound(*V(i));
  return index;
}

int VoiceLevel(int handle) {
  Voice* v = VoiceOf(handle);
  return v ? Clamp(v->level >> 16, -1, 127) : kSndBadHandle;
}

void RecomputeSends(int bus) {
  for (int i = 0; i < gLib.voiceCount; ++i) {
    Voice& v = *V(i);
    if (!IsPrimary(v) || v.state != 1) continue;
    ComputeSend(v, bus);
    v.driver->send(&v);
  }
}

// Tries the configured kinds in order and starts the sound on the first that accepts the patch,
// has voices to give and whose driver starts. Returns the handle, or the error of the last kind
// that got as far as choosing voices.
int StartPatch(const Patch& p, const Source& source, const SndParams& b, int bank, int sample, int cents) {
  const SndConfig& c = gLib.config;
  int result = kSndNoSlot;
  for (int k = 0; k < c.kindcount; ++k) {
    const int kind = c.kinds[k];
    if (!KindAccepts(kind, p)) continue;
    const bool hardware = IsHardwareKind(kind);
    const int lo = hardware ? c.softvoices : 0;
    const int hi = hardware ? gLib.voiceCount : c.softvoices;
    int chosen[kMaxChannels];
    const int got = ChooseVoices(lo, hi, p.channels, p.priority, chosen);
    if (got < 0) {
      result = got;
      continue;
    }
    gSerial += 256;
    if (static_cast<int32_t>(gSerial) < 0) gSerial = 0;
    Voice& v = *V(chosen[0]);
    v.handle = static_cast<int32_t>(gSerial) + v.index;
    v.primary = -1;
    for (int i = 0; i < kMaxChannels - 1; ++i) v.secondary[i] = -1;
    for (int i = 1; i < p.channels; ++i) {
      Voice& s = *V(chosen[i]);
      s.handle = -1;
      s.primary = v.index;
      s.group = 0;
      s.leader = 0;
      v.secondary[i - 1] = static_cast<int16_t>(chosen[i]);
    }
    v.sample = static_cast<int16_t>(sample);
    v.bank = static_cast<int16_t>(bank);
    v.length = p.length;
    v.loopEnd = p.loopEnd;
    v.sourceRate = static_cast<uint16_t>(Clamp(p.rate, 0, 65535));
    v.codec = static_cast<uint8_t>(p.codec);
    v.channels = static_cast<uint8_t>(p.channels);
    v.kind = static_cast<uint16_t>(kind);
    v.group = 0;
    v.leader = 0;
    v.priority = static_cast<uint8_t>(Clamp(p.priority, 0, 255));
    const int pan = Clamp64(int64_t{p.pan} + RandomOffset(p.panRange), 0, 127);
    v.panAngle = static_cast<uint16_t>(PanToAngle(pan));
    // Cut to 16 bits, so the sum wraps round like an angle. The pan's part is kept in panAngle for
    // SND_setdirection to add to a new azimuth.
    v.azimuth = static_cast<uint16_t>(b.azimuth + v.panAngle);
    v.elevation = static_cast<int16_t>(Clamp(b.elevation, -16384, 16383));
    // Kept in the 16 bits of cents a voice has room for (ten octaves and more either way).
    v.basePitch = Clamp64((int64_t{b.note} - p.rootKey) * 100 + p.fineTune + cents + RandomOffset(p.pitchRange),
                          kSndPitchLeast, kSndPitchMost);
    v.level = b.level << 16;
    v.rampStep = 0;
    v.rampTarget = v.level;
    v.volume = static_cast<uint8_t>(b.velocity * Clamp64(int64_t{p.volume} + RandomOffset(p.volumeRange), 0, 127) / 127);
    v.envelope = p.envelope;
    v.segments = static_cast<uint8_t>(Clamp(p.segments, 0, 255));
    v.releaseIndex = static_cast<uint8_t>(p.releaseIndex);
    v.envValue = Clamp(p.envelopeStart, 0, 127) << 16;
    v.envStep = 0;
    v.envTicks = -1;
    if (v.segments == 0) v.segments = 1;
    if (!EnterSegment(v, 0)) {
      // Every segment took no time: the envelope stands at its last level.
      v.envTicks = -1;
      v.envStep = 0;
    }
    v.volumeCurve = p.volumeCurve;
    v.bendCurve = p.bendCurve;
    v.tremolo = p.tremolo;
    v.vibrato = p.vibrato;
    // Not longer than the table, so that the phase stays on its bytes. A period of 0 removes the
    // table just below, and VoiceTick then leaves the effect alone.
    v.tremoloPeriod = static_cast<uint8_t>(Clamp(std::min<int>(p.tremoloPeriod, static_cast<int>(p.tremolo.bytes)), 0, 255));
    v.vibratoPeriod = static_cast<uint8_t>(Clamp(std::min<int>(p.vibratoPeriod, static_cast<int>(p.vibrato.bytes)), 0, 255));
    if (!v.tremoloPeriod) v.tremolo = {};
    if (!v.vibratoPeriod) v.vibrato = {};
    v.tremoloPhase = p.tremoloRandom > 0 ? static_cast<uint8_t>(Random() % static_cast<uint32_t>(p.tremoloRandom)) : 0;
    if (v.tremoloPeriod && v.tremoloPhase >= v.tremoloPeriod) v.tremoloPhase = static_cast<uint8_t>(v.tremoloPhase % v.tremoloPeriod);
    v.vibratoPhase = p.vibratoRandom && v.vibratoPeriod ? static_cast<uint8_t>(Random() % v.vibratoPeriod) : 0;
    v.vibratoDepth = static_cast<int16_t>(Clamp(p.vibratoDepth, kSndPitchLeast, kSndPitchMost));
    v.bendRange = static_cast<int16_t>(Clamp64(int64_t{p.bendRange} * 100, kSndPitchLeast, kSndPitchMost));
    v.bend = static_cast<uint8_t>(Clamp(b.bend, 0, 127));
    v.stretch = b.stretch;
    v.pitchMul = b.pitchmul;
    v.patchSend = static_cast<uint8_t>(Clamp(p.send, 0, 127));
    v.callerSend = b.send;
    const bool twoOnTwo = p.channels == 2 && c.channels == 2;
    for (int i = 0; i < p.channels; ++i)
      v.channelAngle[i] = static_cast<uint16_t>(gLib.sourceAngles[p.channels - 1][i] + (twoOnTwo ? 0 : p.angleOffset[i]));
    // The values are worked out before the driver starts, so that start and the calls after it
    // find them in the voice.
    ComputeSend(v, 0);
    ComputeSend(v, 1);
    ComputePitch(v);
    ComputeVolume(v);
    v.driver = hardware ? &kHardwareDriver : &kSoftwareDriver;
    const int started = v.driver->start(&v, source);
    if (started < 0) {
      // The voices were marked as playing by ChooseVoices and must be given back before the next
      // kind is tried. Sounds stopped to make room stay stopped.
      for (int i = 0; i < p.channels; ++i) Free(*V(chosen[i]));
      result = started;
      continue;
    }
    v.driver->rate(&v);
    v.driver->volume(&v);
    v.driver->direction(&v);
    v.driver->send(&v);
    v.driver->stretch(&v);
    v.driver->lowpass(&v, b.lowpass);
    v.driver->highpass(&v, b.highpass);
    v.driver->go(&v);
    return v.handle;
  }
  return result;
}

void VoiceEnded(int index) {
  if (index < 0 || index >= gLib.voiceCount) return;
  Voice& v = *V(index);
  // A secondary voice's channel ending leaves the sound to its primary voice.
  if (!IsPrimary(v) || v.state != 1) return;
  EndSound(v);
}

void VoiceTick() {
  ++gLib.ticks;
  for (int i = 0; i < gLib.voiceCount; ++i) {
    Voice& v = *V(i);
    if (!IsPrimary(v) || v.state != 1) continue;
    bool changed = false;
    if (v.vibrato.data) {
      if (++v.vibratoPhase >= v.vibratoPeriod) v.vibratoPhase = 0;
      ComputePitch(v);
      v.driver->rate(&v);
    }
    if (v.tremolo.data) {
      if (++v.tremoloPhase >= v.tremoloPeriod) v.tremoloPhase = 0;
      changed = true;
    }
    if (v.rampStep) {
      v.level += v.rampStep;
      // The step is rounded towards 0, so a ramp need not land on its target: 127 to 0 in 50 ticks
      // is still 22 units above it after tick 50 and ends on tick 51. Setting the level to the
      // target takes out the overshoot.
      if ((v.rampStep > 0 && v.level >= v.rampTarget) || (v.rampStep < 0 && v.level <= v.rampTarget)) {
        v.level = v.rampTarget;
        v.rampStep = 0;
      }
      // Reached with a target below 0, which SND_fade lets through: the ramp then ends the sound.
      // A target of 0 leaves it playing in silence.
      if (v.level < 0) {
        EndSound(v);
        continue;
      }
      changed = true;
    }
    // The last step is added before the count is looked at, so a segment of 50 ticks makes 50
    // steps.
    --v.envTicks;
    if (v.envStep) {
      v.envValue += v.envStep;
      changed = true;
    }
    if (v.envTicks == 0) {
      if (!EnterSegment(v, v.segment + 1)) {
        EndSound(v);
        continue;
      }
      changed = true;
    }
    if (changed) {
      ComputeVolume(v);
      v.driver->volume(&v);
    }
  }
}

// ---- The hardware voice driver: SDL offers no hardware voices, so none ever starts ----
namespace {
int HardwareStart(Voice* v, const Source&) {
  if (v->channels > 1) return kSndWrongKind;
  return (v->kind & kSndKindStatic) ? kSndNoStatic : kSndFailed;
}
void HardwareNothing(Voice*) {}
void HardwareCutoff(Voice*, int) {}
int HardwarePosition(Voice*) { return 0; }
}  // namespace

// Filled by position, so the entries must follow the order of VoiceDriver's members.
const VoiceDriver kHardwareDriver{HardwareStart,   HardwareNothing, HardwareNothing, HardwareNothing,
                                  HardwareNothing, HardwareNothing, HardwareNothing, HardwareCutoff,
                                  HardwareCutoff,  HardwareNothing, HardwarePosition};

}  // namespace snd

using namespace snd;

int SND_initparams(SndParams* p) {
  if (!p) return kSndFailed;
  *p = SndParams{127, 64, 127, 60, 127, 0, 0, 4096, 4096, 4096, 0, 65535, 0};
  return 0;
}

int SND_stop(int handle) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  return StopHandle(handle);
}

int SND_isdone(int handle) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  // A group's leader that has ended but waits for the group still has its handle, so it counts as
  // not done.
  return VoiceOf(handle) ? 0 : 1;
}

int SND_stopall() {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  for (int i = 0; i < gLib.voiceCount; ++i)
    if (IsPrimary(*V(i))) StopSound(*V(i));
  return 0;
}

int SND_fade(int handle, int ticks, int target) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  if (ticks < 1) ticks = 1;
  return ForGroup(handle, [&](Voice& v) {
    v.rampTarget = target * 65536;
    v.rampStep = (v.rampTarget - v.level) / ticks;
    return true;
  });
}

int SND_setlevel(int handle, int level) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  level = Clamp(level, 0, 127);
  return ForGroup(handle, [&](Voice& v) {
    if (v.level == level << 16) return false;
    // A ramp still running would move the level away again on the next tick.
    v.rampStep = 0;
    v.level = level << 16;
    ComputeVolume(v);
    v.driver->volume(&v);
    return true;
  });
}

int SND_setbend(int handle, int bend) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  bend = Clamp(bend, 0, 127);
  return ForGroup(handle, [&](Voice& v) {
    if (v.bend == bend || v.bendRange == 0) return false;
    v.bend = static_cast<uint8_t>(bend);
    ComputePitch(v);
    v.driver->rate(&v);
    return true;
  });
}

int SND_setdirection(int handle, int azimuth, int elevation) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  elevation = Clamp(elevation, -16384, 16383);
  return ForGroup(handle, [&](Voice& v) {
    v.elevation = static_cast<int16_t>(elevation);
    v.azimuth = static_cast<uint16_t>(azimuth + v.panAngle);
    v.driver->direction(&v);
    return true;
  });
}

int SND_setfreq(int handle, int multiplier) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  // 4096 leaves the pitch as it is and 8192 plays an octave higher; the upper limit is what the
  // 16-bit field holds.
  multiplier = Clamp(multiplier, 0, 65535);
  return ForGroup(handle, [&](Voice& v) {
    if (v.pitchMul == multiplier) return false;
    v.pitchMul = static_cast<uint16_t>(multiplier);
    ComputePitch(v);
    v.driver->rate(&v);
    return true;
  });
}

int SND_setmastervolume(int volume) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  gLib.master = Clamp(volume, 0, 127);
  for (int i = 0; i < gLib.voiceCount; ++i) {
    Voice& v = *V(i);
    if (!IsPrimary(v) || v.state != 1) continue;
    ComputeVolume(v);
    v.driver->volume(&v);
  }
  return 0;
}
