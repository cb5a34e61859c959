// The effect buses and the software reverb. The software bus runs a reverb of delay lines in up
// to three stages, each line an all-pass-like loop with a low-pass in its feedback, described by
// a small byte block (the library's own, or the caller's). The hardware bus would drive a device
// reverb, which SDL does not offer: its settings are kept and change nothing.
#include <algorithm>
#include <cstring>

#include "platform/hlsfile.h"
#include "platform/soundlib.h"

namespace snd {

namespace {

constexpr int kMaxLines = 32;
constexpr int kIdleBlocks = 2000;

// "FX", two zero bytes, 4 lines in stage 0, none in stages 1 and 2, damping scale 250, then
// (delay ms, feedback, damping) per line.
constexpr uint8_t kDefaultReverb[] = {'F', 'X', 0, 0, 4, 0, 0, 250, 0, 100, 64, 0, 0, 70, 64, 95, 0, 49, 76, 0, 0, 34, 76, 95};

struct Line {
  float* buffer;
  int length;
  int position;
  float feedback;
  float a, b;
  float state;
};

struct Reverb {
  bool on;
  int stages[3];
  int lines;
  Line line[kMaxLines];
  float* input;   // A
  float* stage1;  // A2
  float* stage2;  // B
  int quiet;      // blocks since the last send
};
Reverb gReverb{};

bool IsPrime(int n) {
  if (n < 2) return false;
  for (int d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

inline float Step(Line& l, float x) {
  const float z = l.buffer[l.position];
  const float out = -l.feedback * x + z;
  const float v = x + l.feedback * out;
  l.state = l.a * l.state + l.b * v;
  l.buffer[l.position] = l.state;
  if (--l.position < 0) l.position = l.length - 1;
  return out;
}

void Run(Line& l, const float* in, float* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = Step(l, in[k]);
}

}  // namespace

int SmallestPrimeAtLeast(int n) {
  while (!IsPrime(n)) ++n;
  return n;
}

void ReverbOff() {
  for (int i = 0; i < gReverb.lines; ++i) Free(gReverb.line[i].buffer);
  Free(gReverb.input);
  Free(gReverb.stage1);
  Free(gReverb.stage2);
  gReverb = Reverb{};
}

int ReverbSetup(const uint8_t* d, int rate) {
  ReverbOff();
  if (!d) d = kDefaultReverb;
  const int counts[3] = {d[4], d[5], d[6]};
  const int lines = counts[0] + counts[1] + counts[2];
  if (lines == 0 || lines > kMaxLines || rate <= 0) return kSndFailed;
  const float damping = static_cast<float>(d[7] + 100);
  gReverb.input = static_cast<float*>(AllocZero(sizeof(float) * kBlock));
  gReverb.stage1 = static_cast<float*>(AllocZero(sizeof(float) * kBlock));
  gReverb.stage2 = static_cast<float*>(AllocZero(sizeof(float) * kBlock));
  bool ok = gReverb.input && gReverb.stage1 && gReverb.stage2;
  for (int i = 0; i < lines && ok; ++i) {
    const uint8_t* e = d + 8 + 4 * i;
    const int delay = static_cast<int16_t>(ENDIAN_getbig(e, 2));
    const float f = static_cast<float>(static_cast<int8_t>(e[2])) / 127.0f;
    const float damp = static_cast<float>(static_cast<int8_t>(e[3])) / 127.0f;
    Line& l = gReverb.line[i];
    l.length = SmallestPrimeAtLeast(std::max(3, static_cast<int>(static_cast<int64_t>(rate) * std::max(delay, 0) / 1000)));
    l.buffer = static_cast<float*>(AllocZero(static_cast<uint32_t>(sizeof(float) * l.length)));
    l.position = l.length - 1;
    l.feedback = f;
    l.a = damp * damping / 350.0f;
    l.b = damping * (1.0f - damp) / 350.0f;
    gReverb.lines = i + 1;
    ok = l.buffer != nullptr;
  }
  if (!ok) {
    ReverbOff();
    return kSndFailed;
  }
  std::copy(counts, counts + 3, gReverb.stages);
  gReverb.on = true;
  return 0;
}

bool ReverbOn() { return gReverb.on; }

float* ReverbInput() { return gReverb.input; }

int ReverbLineLength(int line) { return line >= 0 && line < gReverb.lines ? gReverb.line[line].length : 0; }

void ReverbProcess(float* const* speakers, int count, int n, bool sent) {
  if (!gReverb.on) return;
  float* a = gReverb.input;
  gReverb.quiet = sent ? 0 : std::min(gReverb.quiet + 1, kIdleBlocks);
  if (gReverb.quiet >= kIdleBlocks) {
    std::memset(a, 0, sizeof(float) * kBlock);
    return;
  }
  Line* l = gReverb.line;
  for (int i = 0; i < gReverb.stages[0]; ++i, ++l) Run(*l, a, a, n);
  for (int i = 0; i < gReverb.stages[1]; ++i, ++l) Run(*l, i == 0 ? a : gReverb.stage1, gReverb.stage1, n);
  for (int i = 0; i < gReverb.stages[2]; ++i, ++l) Run(*l, i == 0 ? a : gReverb.stage2, gReverb.stage2, n);
  const Routines& r = MixerRoutines();
  for (int j = 0; j < count; ++j) {
    // Odd speakers hear the last stage, the others the middle one, where the stages exist.
    const float* out = (j & 1) && gReverb.stages[2] ? gReverb.stage2 : gReverb.stages[1] ? gReverb.stage1 : a;
    r.mixAdd(speakers[j], out, 1.0f, n);
  }
  std::memset(a, 0, sizeof(float) * kBlock);
}

}  // namespace snd

using namespace snd;

int SND_setfx(int bus, int mix, int preset, intptr_t parameter1, intptr_t parameter2) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  const bool both = (bus & 0x1F8) == 0;
  if (both || (bus & 0x10)) {
    gLib.buses[0] = {preset, gLib.buses[0].mix, {parameter1, parameter2}};
    if (preset == 0) ReverbOff();
    else ReverbSetup(preset == 1 ? reinterpret_cast<const uint8_t*>(parameter1) : nullptr, MixerRate());
  }
  if (both || (bus & 0x80)) gLib.buses[1] = {preset, gLib.buses[1].mix, {parameter1, parameter2}};
  return SND_setfxmix(bus, preset ? mix : 0);
}

int SND_setfxmix(int bus, int mix) {
  if (!gLib.started) return kSndNotStarted;
  Locked lock;
  const bool both = (bus & 0x1F8) == 0;
  mix = std::clamp(mix, 0, 127);
  if (both || (bus & 0x10)) {
    gLib.buses[0].mix = mix;
    RecomputeSends(0);
  }
  if (both || (bus & 0x80)) {
    gLib.buses[1].mix = mix;
    RecomputeSends(1);
  }
  return 0;
}
