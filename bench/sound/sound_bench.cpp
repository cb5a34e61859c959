// The sound library's costs, each beside a peer measured in the same run:
//
// BM_SndRender: one second of 22050 Hz stereo from 24 looped voices, each resampled (cubic), low-
// and high-passed and sent to the software reverb. Peer BM_SndMixPlain: the same 24 voices'
// ready 16-bit samples summed by SDL_MixAudioFormat. Targets: at most 12x the peer (counter
// vs_plain, the median of five turns of each) and under 0.03 of real time (counter
// realtime_share, seconds of work per second of sound). Counters are taken in processor time.
// BM_MixAddSse against BM_MixAddPortable: the mixer's inner loop over 256-sample blocks held in
// the first-level cache. Target: at most 0.5x (counter vs_portable).
// BM_SpeechDecode against BM_AdpcmDecode: one second of each through the library's decoders.
// Targets: at most 4x (counter vs_adpcm) and at least 100x real time (counter x_realtime).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "bankwrite.h"
#include "platform/sound.h"
#include "platform/soundlib.h"
#include "platform_sound/speechbits.h"

namespace {

constexpr int kRate = 22050;
constexpr int kVoices = 24;

// This thread's processor time: the work itself, whatever else the machine runs.
double Now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds of processor time per call.
template <typename F>
double Seconds(F f) {
  const double t0 = Now();
  int runs = 0;
  while (Now() - t0 < 0.1) f(), ++runs;
  return (Now() - t0) / runs;
}

// The median of five turns of a's time over b's.
template <typename A, typename B>
double Ratio(A a, B b) {
  std::vector<double> r;
  for (int i = 0; i < 5; ++i) r.push_back(Seconds(a) / Seconds(b));
  std::sort(r.begin(), r.end());
  return r[2];
}

// The library started without a device, cubic resampling, the software reverb on.
void Start() {
  static std::vector<uint8_t> block(409600);
  if (SND_isstarted()) return;
  SND_setdevice(nullptr);
  SndConfig c;
  SND_getconfig(&c);
  c.quality = 60;
  SND_setconfig(&c);
  SND_init(block.data(), static_cast<uint32_t>(block.size()));
  SND_setfx(0x10, 127, 2, 0, 0);
}

const std::vector<float>& Tone() {
  static const std::vector<float> t = bankwrite::Sine(330.0, kRate, kRate, 8000.0);
  return t;
}

// 24 voices of a looped ADPCM tone at as many pitches.
void PlayVoices() {
  static const bankwrite::Bytes bank = [] {
    bankwrite::Zone z;
    z.data.push_back(bankwrite::EncodeAdpcm(Tone()));
    z.tags.Value(132, kRate).Value(133, kRate).Value(160, bankwrite::kAdpcm).Value(134, 0).Value(135, kRate - 1);
    z.tags.Value(19, 90);
    return bankwrite::WriteBank({bankwrite::Sample{{z}}});
  }();
  static int index = -1;
  if (index < 0) SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size()));
  SND_stopall();
  for (int v = 0; v < kVoices; ++v) {
    SndParams p;
    SND_initparams(&p);
    p.pitchmul = static_cast<uint16_t>(3000 + 170 * v);
    p.azimuth = static_cast<int16_t>(v * 2700);
    p.level = 40;
    p.lowpass = 6000;
    p.highpass = 150;
    SND_playsample(index, 0, &p);
  }
}

void RenderSecond() {
  static std::vector<int16_t> out(2 * kRate);
  SND_render(out.data(), kRate);
  benchmark::DoNotOptimize(out.data());
}

void MixPlainSecond() {
  static const std::vector<std::vector<int16_t>> voices = [] {
    std::vector<std::vector<int16_t>> v(kVoices, std::vector<int16_t>(2 * kRate));
    for (int i = 0; i < kVoices; ++i)
      for (int k = 0; k < kRate; ++k)
        v[i][2 * k] = v[i][2 * k + 1] = static_cast<int16_t>(Tone()[(k * (i + 3)) % kRate] / 4);
    return v;
  }();
  static std::vector<int16_t> out(2 * kRate);
  std::fill(out.begin(), out.end(), 0);
  for (const auto& v : voices)
    SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(v.data()), AUDIO_S16SYS,
                       static_cast<Uint32>(v.size() * 2), SDL_MIX_MAXVOLUME);
  benchmark::DoNotOptimize(out.data());
}

void BM_SndMixPlain(benchmark::State& state) {
  for (auto _ : state) MixPlainSecond();
}

void BM_SndRender(benchmark::State& state) {
  Start();
  PlayVoices();
  for (auto _ : state) RenderSecond();
  state.counters["realtime_share"] = Seconds(RenderSecond);
  state.counters["vs_plain"] = Ratio(RenderSecond, MixPlainSecond);
}

struct Blocks {
  std::vector<float> out = std::vector<float>(256, 0.0f);
  std::vector<float> in = std::vector<float>(256, 0.25f);
};

void MixAdd(const snd::Routines& r, Blocks& b) {
  for (int i = 0; i < 64; ++i) r.mixAdd(b.out.data(), b.in.data(), 0.5f, 256);
  benchmark::DoNotOptimize(b.out.data());
}

void BM_MixAddPortable(benchmark::State& state) {
  Blocks b;
  for (auto _ : state) MixAdd(snd::kPortableRoutines, b);
}

void BM_MixAddSse(benchmark::State& state) {
  Blocks b;
  for (auto _ : state) MixAdd(snd::kSseRoutines, b);
  state.counters["vs_portable"] = Ratio([&] { MixAdd(snd::kSseRoutines, b); }, [&] { MixAdd(snd::kPortableRoutines, b); });
}

// One second of a codec's data through the library's decoder of a memory sample.
void DecodeSecond(int codec, const bankwrite::Bytes& data) {
  SND_lock();
  snd::Source s;
  s.codec = codec;
  s.data[0] = data.data();
  s.bytes[0] = static_cast<uint32_t>(data.size());
  s.length = kRate;
  snd::Node* d = snd::MakeDecoder(s, 0);
  static std::vector<float> out(kRate);
  d->fill(d, kRate, out.data(), nullptr);
  benchmark::DoNotOptimize(out.data());
  snd::FreeNode(d);
  SND_unlock();
}

const bankwrite::Bytes& Adpcm() {
  static const bankwrite::Bytes b = bankwrite::EncodeAdpcm(Tone());
  return b;
}

const bankwrite::Bytes& Speech() {
  static const bankwrite::Bytes b = speechbits::VoicedSpeech(kRate / snd::kSpeechFrame + 1);
  return b;
}

void BM_AdpcmDecode(benchmark::State& state) {
  Start();
  for (auto _ : state) DecodeSecond(bankwrite::kAdpcm, Adpcm());
}

void BM_SpeechDecode(benchmark::State& state) {
  Start();
  for (auto _ : state) DecodeSecond(bankwrite::kSpeech, Speech());
  const auto speech = [] { DecodeSecond(bankwrite::kSpeech, Speech()); };
  state.counters["x_realtime"] = 1.0 / Seconds(speech);
  state.counters["vs_adpcm"] = Ratio(speech, [] { DecodeSecond(bankwrite::kAdpcm, Adpcm()); });
}

}  // namespace

BENCHMARK(BM_SndMixPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixAddPortable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixAddSse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdpcmDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeechDecode)->Unit(benchmark::kMicrosecond);
