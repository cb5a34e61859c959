// The race's car and world sounds for one tick, beside the sound library mixing what they play:
//
// BM_AudioClcUpdate: one tick of the car sounds with 12 cars (the player's and the four heard
// ones within reach, every car with a full contact list of eight entries) and 32 queued world
// events, on a sound library table that only counts the calls (no library work is measured).
// Peer BM_SndMixTick: the real library mixing, for one 1/64 s tick of 22050 Hz stereo, as many
// looped voices as the car sounds keep playing. Targets: at most 0.5x the peer (counter vs_mix,
// the median of five turns of each, benchratio) and at most 0.01 of the 15.6 ms frame (counter frame_share).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "audio/audio.h"
#include "audio/audioclc.h"
#include "audio/audiocmn.h"
#include "audio/audioeng.h"
#include "audio/audiohost.h"
#include "bankwrite.h"
#include "cars/cars.h"
#include "physics/psimpart.h"
#include "platform/sound.h"
#include "render/camera.h"
#include "shell/gmesetup.h"
#include "support/ratio.h"
#include "track/cars.h"

namespace {

constexpr int kRate = 22050;
constexpr int kCars = 12;

// The counting table: every call answers at once; voices started are counted.
int gCalls = 0, gStarted = 0, gNextHandle = 1;
int Ok() { return ++gCalls, 0; }
int Params(SndParams* p) {
  ++gCalls;
  *p = SndParams{127, 64, 127, 60, 127, 0, 0, 4096, 4096, 4096, 0, 65535, 0};
  return 0;
}
int Play(int, int, const SndParams*) { return ++gCalls, ++gStarted, gNextHandle++; }
int One(int) { return ++gCalls, 0; }
int Two(int, int) { return ++gCalls, 0; }
int Three(int, int, int) { return ++gCalls, 0; }
int Started() { return 1; }

tAudioHost CountingTable() {
  tAudioHost t{};
  t = Audio_MachineHost();
  t.isstarted = Started;
  t.lock = Ok;
  t.unlock = Ok;
  t.initparams = Params;
  t.playsample = Play;
  t.stop = One;
  t.isdone = One;
  t.fade = Three;
  t.setlevel = Two;
  t.setbend = Two;
  t.setdirection = Three;
  t.setfreq = Two;
  t.foreground = Started;
  return t;
}

struct Race {
  std::vector<Cars_tCar> cars = std::vector<Cars_tCar>(kCars);
  tCarParams params{};
  Race() {
    params.idleRpm = 900;
    params.redlineRpm = 7000;
    gRaceCars = Cars_tCarTable{};
    for (int i = 0; i < kCars; ++i) {
      Cars_tCar& c = cars[static_cast<size_t>(i)];
      c.carIndex = i;
      c.present = 1;
      c.params = &params;
      c.engine.rpm = 3000 + 200 * i;
      c.carFlags = i == 0 ? kCarPerson : i % 3 == 0 ? kCarTraffic : kCarRacer;
      c.body.orientation.m[0][0] = c.body.orientation.m[1][1] = c.body.orientation.m[2][2] = 1.0f;
      c.body.position = {static_cast<float>(3 * i), 0.0f, static_cast<float>(5 * i)};
      c.body.velocity = {0.0f, 0.0f, 20.0f};
      c.forwardSpeed = c.speedValue = 20.0f;
      c.throttle = 200;
      c.throttleHeld = 1;
      c.hornOn = i % 2;
      c.eventCount = kCarEventsMax;
      for (int e = 0; e < kCarEventsMax; ++e) {
        const int32_t entry[6] = {1, e % 2 ? 71 : 2 + e % 3, e % 2 ? 6 : 21, e % 2 ? 29 : 1, (e + 1) << 16, 0};
        std::copy(entry, entry + 6, c.events[e]);
      }
      gRaceCars.cars[i] = &c;
    }
    gRaceCars.count = kCars;
    GmeSetup_Set32(kRsOwnCar, 0);
    Camera_tCamera& cam = gCameraStack[gCameraTop];
    cam.orientation.m[0][0] = cam.orientation.m[1][1] = cam.orientation.m[2][2] = 1.0f;
    cam.position = {0.0f, 1.0f, -4.0f};
  }
};

void QueueEvents() {
  for (int i = 0; i < 32; ++i) {
    AudioClc_tWorldSound e{};
    e.kind = i % 3 == 0 ? 1 : i % 3 == 1 ? 6 : 8;
    e.material = 30 + i % 8;
    e.sample = i % 4;
    e.eventId = 1000 + i;
    e.range = 40.0f;
    e.strength = 0.5f;
    e.position = {static_cast<float>(i % 7), 0.0f, static_cast<float>(i)};
    AudioClc_PlayObjectSound(&e);
  }
}

void Tick() {
  QueueEvents();
  AudioClc_Update();
  for (Cars_tCar* c : gRaceCars.cars)
    if (c) c->eventCount = kCarEventsMax;
}

// The library without a device, mixing `voices` looped tones.
void StartMix(int voices) {
  static std::vector<uint8_t> block(409600);
  if (!SND_isstarted()) {
    SND_setdevice(nullptr);
    SndConfig c;
    SND_getconfig(&c);
    c.quality = 60;
    SND_setconfig(&c);
    SND_init(block.data(), static_cast<uint32_t>(block.size()));
  }
  static const bankwrite::Bytes bank = [] {
    const auto tone = bankwrite::Sine(220.0, kRate, kRate, 8000.0);
    bankwrite::Zone z;
    z.data.push_back(bankwrite::EncodePcm16(tone));
    z.tags.Value(132, kRate).Value(133, kRate).Value(160, bankwrite::kPcm16).Value(134, 0).Value(135, kRate - 1);
    return bankwrite::WriteBank({bankwrite::Sample{{z}}});
  }();
  static int index = -1;
  if (index < 0) SND_bankadd(&index, bank.data(), static_cast<uint32_t>(bank.size()));
  SND_stopall();
  for (int v = 0; v < voices; ++v) {
    SndParams p;
    SND_initparams(&p);
    p.pitchmul = static_cast<uint16_t>(3000 + 90 * v);
    p.azimuth = static_cast<int16_t>(v * 1500);
    p.level = 40;
    SND_playsample(index, 0, &p);
  }
}

void MixTick() {
  static std::vector<int16_t> out(2 * (kRate / 64 + 1));
  SND_render(out.data(), kRate / 64);
  benchmark::DoNotOptimize(out.data());
}

// The voices the car sounds keep playing: the channels holding a sound and the engine's layers.
int VoicesPlayed() {
  static const int voices = [] {
    static const tAudioHost table = CountingTable();
    Audio_SetHost(&table);
    Race race;
    AudioClc_Reset();
    for (int i = 0; i < 4; ++i) Tick();
    int playing = 0;
    for (int c = 0; c <= kAudioLastLoopChannel; ++c) playing += gAudioChannels[c].handle >= 0;
    for (int s = 0; s < 2; ++s)
      if (const AudioEng_tSet* set = AudioEng_GetSet(s))
        for (const AudioEng_tLayer& layer : set->layers) playing += layer.voice >= 0;
    Audio_SetHost(nullptr);
    return std::max(playing, 1);
  }();
  return voices;
}

void BM_SndMixTick(benchmark::State& state) {
  StartMix(VoicesPlayed());
  for (auto _ : state) MixTick();
  state.counters["voices"] = VoicesPlayed();
}

void BM_AudioClcUpdate(benchmark::State& state) {
  const int voices = VoicesPlayed();
  StartMix(voices);  // the peer mixes through the library directly, beside the counting table
  static const tAudioHost table = CountingTable();
  Audio_SetHost(&table);
  Race race;
  AudioClc_Reset();
  Tick();
  for (auto _ : state) Tick();
  state.counters["frame_share"] = benchratio::SecondsPerCall(Tick) / (1.0 / 64.0);
  state.counters["vs_mix"] = 1.0 / benchratio::MedianRatio(MixTick, Tick);
  state.counters["voices"] = voices;
  Audio_SetHost(nullptr);
}

}  // namespace

BENCHMARK(BM_SndMixTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioClcUpdate)->Unit(benchmark::kMicrosecond);
