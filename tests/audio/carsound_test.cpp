// The race's car, world, engine and siren sounds on the recording sound library: the doppler
// factor and the channels' refresh, the impact and contact choosers, the wrong-way warning, the
// engine start, the engine layers' tables and pitch arithmetic (with libm as the outside check),
// and the sirens' patterns and alerts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <set>
#include <string>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audioclc.h"
#include "audio/audiocmn.h"
#include "audio/audiocop.h"
#include "audio/audioeng.h"
#include "bankwrite.h"
#include "cars/cars.h"
#include "fake_sound.h"
#include "host/registry.h"
#include "netplay/tqnlog.h"
#include "physics/psimpart.h"
#include "platform/mem.h"
#include "platform/sound.h"
#include "render/camera.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "shell/racerules.h"
#include "shell/sim.h"
#include "support/paths.h"
#include "support/tempenv.h"
#include "track/bigw.h"
#include "track/bworld.h"
#include "track/cars.h"
#include "track/interim.h"

using audio_test::FakeSoundScope;

namespace {

// The samples played, in order, as {channel's bank, sample, level, bend}.
struct Played {
  int bank, sample, level, bend;
};
std::vector<Played> PlayedSamples(const audio_test::FakeSound& fake) {
  std::vector<Played> out;
  for (const std::string& c : fake.With("playsample")) {
    Played p{};
    std::sscanf(c.c_str(), "playsample bank=%d sample=%d level=%d bend=%d", &p.bank, &p.sample, &p.level, &p.bend);
    out.push_back(p);
  }
  return out;
}

int32_t gRulesAnswer[kRqCount + 1];
int32_t Answer(int32_t id, Cars_tCar*) { return id >= 0 && id <= kRqCount ? gRulesAnswer[id] : 0; }
const tRaceRulesHooks kRules{Answer};

// A race of the listener at the origin looking down +z, with each bank slot's library index equal
// to the slot number (so that a played sample names its channel's slot), and race rules answering
// from gRulesAnswer.
class CarSound : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < kAudioBankSlots; ++s) gAudioBanks[s].id = s;
    Camera_tCamera& cam = gCameraStack[gCameraTop];
    cam = Camera_tCamera{};
    cam.orientation.m[0][0] = cam.orientation.m[1][1] = cam.orientation.m[2][2] = 1.0f;
    std::fill(std::begin(gRulesAnswer), std::end(gRulesAnswer), 0);
    gRaceRules = reinterpret_cast<RaceRules*>(&gRulesAnswer);  // only pointed at
    RaceRules_SetHooks(&kRules);
    gRaceCars = Cars_tCarTable{};
    gRaceTicks = 0;
    AudioClc_Reset();
    AudioCop_Reset();
  }
  void TearDown() override {
    RaceRules_SetHooks(nullptr);
    gRaceRules = nullptr;
    gRaceCars = Cars_tCarTable{};
    for (auto& slot : gAudioBanks) slot = AudioCmn_tBankSlot{};
  }
  AudioClc_tWorldSound Event(int kind, int material, tVector3 at, tVector3 velocity = {0, 0, 0}) {
    AudioClc_tWorldSound e{};
    e.kind = kind;
    e.material = material;
    e.position = at;
    e.velocity = velocity;
    e.range = 50.0f;
    e.strength = 1.0f;
    return e;
  }
  FakeSoundScope sound;
};

TEST_F(CarSound, DopplerFactorBendsAnImpactAndClampsItsPitch) {
  const tVector3 at{0, 0, 10}, approaching{0, 0, -110}, receding{0, 0, 220};
  EXPECT_EQ(AudioClc_DopplerFactor(&at, &approaching, nullptr), 131072);
  EXPECT_EQ(AudioClc_DopplerFactor(&at, &receding, nullptr), 32768);
  const tVector3 supersonic{0, 0, -300};
  EXPECT_LT(AudioClc_DopplerFactor(&at, &supersonic, nullptr), 0);
  // The listener's own speed counts at most 30 units toward the source.
  const tVector3 still{0, 0, 0}, rushing{0, 0, 500};
  EXPECT_EQ(AudioClc_DopplerFactor(&at, &still, &rushing), static_cast<int32_t>(220.0f / 190.0f * 65536.0f));

  auto e = Event(3, 20, at, approaching);
  AudioClc_PlayObjectSound(&e);
  e.velocity = receding;
  AudioClc_PlayObjectSound(&e);
  e.velocity = supersonic;
  AudioClc_PlayObjectSound(&e);
  const auto played = PlayedSamples(sound.fake());
  ASSERT_EQ(played.size(), 2u) << sound.fake().Joined();
  EXPECT_EQ(played[0].bend, 127);  // 128 clamped
  EXPECT_EQ(played[1].bend, 32);
  for (const Played& p : played) {
    EXPECT_EQ(p.bank, 2);  // channel 73, the impact bank
    EXPECT_GE(p.sample, 51);
    EXPECT_LE(p.sample, 58);
  }
}

TEST_F(CarSound, ImpactMaterialsPickTheirSamples) {
  struct Case {
    int kind, material;
    std::set<int> samples;
  } const cases[] = {
      {3, 20, {51, 52, 53, 54, 55, 56, 57, 58}}, {4, 17, {63, 28, 113}},      {3, 17, {82, 28, 84, 85}},
      {3, 8, {100}},                             {3, 28, {82, 48}},           {3, 99, {86, 87, 88, 89}},
  };
  for (const Case& c : cases) {
    std::set<int> seen;
    for (int i = 0; i < 60; ++i) {
      sound.fake().calls.clear();
      auto e = Event(c.kind, c.material, {0, 0, 5});
      AudioClc_PlayObjectSound(&e);
      for (const Played& p : PlayedSamples(sound.fake())) seen.insert(p.sample);
    }
    EXPECT_EQ(seen, c.samples) << c.kind << " " << c.material;
  }
  // Out of its squared range of 625 an impact is not heard.
  sound.fake().calls.clear();
  auto far = Event(3, 8, {0, 0, 30});
  AudioClc_PlayObjectSound(&far);
  EXPECT_TRUE(PlayedSamples(sound.fake()).empty());
}

TEST_F(CarSound, AContinuousSoundKeepsItsChannelAndStopsTheTickAfterItEnds) {
  auto e = Event(6, 0, {0, 0, 10});
  e.eventId = AudioClc_NewEventId();
  e.sample = 4;
  AudioClc_PlayObjectSound(&e);
  AudioClc_Update();
  ASSERT_EQ(gAudioChannels[55].sound, 4) << sound.fake().Joined();
  EXPECT_EQ(AudioClc_RefreshFlag(55), 1);
  const int handle = gAudioChannels[55].handle;
  sound.fake().calls.clear();
  AudioClc_PlayObjectSound(&e);  // the same id again: the same channel
  AudioClc_Update();
  EXPECT_EQ(gAudioChannels[55].handle, handle);
  EXPECT_TRUE(sound.fake().With("fade").empty());
  AudioClc_Update();  // not reported this tick: stopped
  EXPECT_EQ(sound.fake().With("fade " + std::to_string(handle)).size(), 1u) << sound.fake().Joined();
  EXPECT_EQ(AudioClc_RefreshFlag(55), 0);

  // Six ids take 55-60; a seventh plays on 61; kind 8 on 62.
  for (int i = 0; i < 7; ++i) {
    auto c = Event(6, 0, {0, 0, 1.0f + i});
    c.eventId = AudioClc_NewEventId();
    c.sample = 10 + i;
    AudioClc_PlayObjectSound(&c);
  }
  AudioClc_Update();
  for (int ch = 55; ch <= 60; ++ch) EXPECT_EQ(gAudioChannels[ch].sound, 10 + ch - 55) << ch;
  auto anim = Event(8, 0, {0, 0, 2});
  anim.sample = 3;
  AudioClc_PlayObjectSound(&anim);
  AudioClc_Update();
  EXPECT_EQ(gAudioChannels[62].sound, 3);
}

TEST_F(CarSound, ImpactBandsAndTheirRepeatSwaps) {
  struct Case {
    int kind, type;
    int bands[5];
    std::set<int> swaps[5];  // what a repeat of each band's sample becomes
  } const cases[] = {
      {0, 0, {36, 35, 34, 33, 32}, {{36}, {34, 33}, {32, 33}, {34, 32}, {34, 33}}},
      {6, 42, {36, 35, 34, 33, 32}, {{36}, {34, 33}, {32, 33}, {34, 32}, {34, 33}}},
      {21, 1, {95, 94, 93, 92, 92}, {{95}, {93, 95}, {92, 94}, {93, 94}, {93, 94}}},
      {6, 29, {115, 114, 116, 112, 113}, {{115}, {116, 112}, {112, 113}, {116, 113}, {116, 112}}},
  };
  const int strengths[5] = {100, 60, 30, 17, 5};
  for (const Case& c : cases)
    for (int b = 0; b < 5; ++b) {
      std::set<int> swapped;
      for (int i = 0; i < 40; ++i) {
        AudioCmn_ChooseImpactSound(0, 39, 0);  // forget the last
        EXPECT_EQ(AudioCmn_ChooseImpactSound(strengths[b], c.kind, c.type), c.bands[b]) << c.kind << " " << b;
        swapped.insert(AudioCmn_ChooseImpactSound(strengths[b], c.kind, c.type));
      }
      EXPECT_EQ(swapped, c.swaps[b]) << c.kind << " " << c.type << " band " << b;
    }
  EXPECT_EQ(AudioCmn_ChooseImpactSound(50, 39, 0), 0);
  EXPECT_EQ(AudioCmn_ChooseImpactSound(50, 21, 46), 18);
  EXPECT_EQ(AudioCmn_ChooseImpactSound(50, 6, 25), 28);
}

TEST_F(CarSound, ContactSamplesOfSurfaceKinds21And6) {
  struct Case {
    int kind, type, sample;  // -1: the channel stops
  } const cases[] = {{21, 1, 42}, {21, 2, 47}, {21, 3, 45}, {21, 4, 46}, {21, 5, 39}, {21, 22, 41},
                     {21, 40, 43}, {21, 41, 44}, {6, 1, 40},  {6, 22, 40}, {6, 40, 40}, {6, 41, 44},
                     {6, 2, -1},   {21, 6, -1},  {9, 1, -1}};
  for (const Case& c : cases) {
    AudioCmn_InitChannelTable();
    AudioCmn_ResetChannels();
    sound.fake().calls.clear();
    AudioCmn_PlayContactSound(36, c.kind, c.type, 5 << 16, 0, 0);
    const auto played = PlayedSamples(sound.fake());
    if (c.sample < 0) {
      EXPECT_TRUE(played.empty()) << c.kind << " " << c.type;
    } else {
      ASSERT_EQ(played.size(), 1u) << c.kind << " " << c.type;
      EXPECT_EQ(played[0].sample, c.sample) << c.kind << " " << c.type;
    }
  }
  // Channel 3 plays neither 47 nor 46; an amount below 1 stops the channel.
  sound.fake().calls.clear();
  AudioCmn_PlayContactSound(3, 21, 2, 5 << 16, 0, 0);
  AudioCmn_PlayContactSound(3, 21, 4, 5 << 16, 0, 0);
  AudioCmn_PlayContactSound(3, 21, 1, 0, 0, 0);
  EXPECT_TRUE(PlayedSamples(sound.fake()).empty());
}

// A car on a straight strip (slices along +z), driving against the race.
class PlayerCar : public CarSound {
 protected:
  void SetUp() override {
    CarSound::SetUp();
    tFlatTrack strip;
    strip.ring = false;
    strip.slices = 64;
    ASSERT_TRUE(Track_MakeFlat(strip));
    params.idleRpm = 1000;
    params.redlineRpm = 7000;
    car.params = &params;
    car.present = 1;
    car.body.orientation.m[0][0] = car.body.orientation.m[1][1] = car.body.orientation.m[2][2] = 1.0f;
    const tTrackSlice* slice = Track_GetSlice(10);
    ASSERT_NE(slice, nullptr);
    car.body.position = slice->position;
    car.body.roadPos.slice = 10;
    gRaceCars.cars[0] = &car;
    gRaceCars.count = 1;
    GmeSetup_Set32(kRsOwnCar, 0);
    gCameraStack[gCameraTop].position = car.body.position;
  }
  void TearDown() override {
    BWorld_FreeTrack();
    CarSound::TearDown();
  }
  tCarParams params{};
  Cars_tCar car{};
};

TEST_F(PlayerCar, WrongWayWarnsAtCounts64_96And128) {
  gRulesAnswer[kRqWrongWay] = 1;
  const tTrackSlice* slice = Track_GetSlice(10);
  for (int i = 0; i < 3; ++i) car.body.orientation.m[2][i] = -(&slice->forward.x)[i];
  std::vector<int> warnedAt;
  for (int tick = 1; tick <= 140; ++tick) {
    sound.fake().calls.clear();
    AudioClc_Update();
    for (const Played& p : PlayedSamples(sound.fake()))
      if (p.bank == 2 && p.sample == 5 && p.level > 0) warnedAt.push_back(tick);
  }
  EXPECT_EQ(warnedAt, (std::vector<int>{64, 96, 128}));
  EXPECT_NE(car.fxFlags & 0x200, 0u);

  // Facing the race resets the count; without the rules' question nothing counts.
  for (int i = 0; i < 3; ++i) car.body.orientation.m[2][i] = (&slice->forward.x)[i];
  AudioClc_Update();
  gRulesAnswer[kRqWrongWay] = 0;
  for (int i = 0; i < 3; ++i) car.body.orientation.m[2][i] = -(&slice->forward.x)[i];
  sound.fake().calls.clear();
  for (int tick = 0; tick < 70; ++tick) AudioClc_Update();
  for (const Played& p : PlayedSamples(sound.fake())) EXPECT_FALSE(p.bank == 2 && p.sample == 5);
}

TEST_F(PlayerCar, EngineStartsWithItsStartSoundThenRuns) {
  static const tAudioRaceHooks kTimes{nullptr, [](const Cars_tCar*) { return 300; },
                                      [](const Cars_tCar*) { return 400; }, [] { return 100; }, nullptr, nullptr};
  AudioClc_SetRaceHooks(&kTimes);
  gRulesAnswer[kRqPreStart] = 1;  // the car may start its engine
  gRaceTicks = 50;
  AudioClc_Update();
  EXPECT_EQ(AudioCmn_EngineState(), 0);
  gRaceTicks = 100;
  sound.fake().calls.clear();
  AudioClc_Update();
  EXPECT_EQ(AudioCmn_EngineState(), 1);
  const auto played = PlayedSamples(sound.fake());
  bool started = false;
  for (const Played& p : played)
    if (p.bank == 30 && p.sample >= 5 && p.sample <= 7 && p.level > 0) started = true;
  EXPECT_TRUE(started) << sound.fake().Joined();  // channel 85, the player's engine bank
  sound.fake().isdone = 1;  // the start sound ends
  ++gRaceTicks;
  AudioClc_Update();
  EXPECT_EQ(AudioCmn_EngineState(), 2);
  EXPECT_NE(car.fxFlags & 1, 0u);

  // A race whose rules say the engine may not start runs it from the first tick.
  AudioClc_Reset();
  gRulesAnswer[kRqPreStart] = 0;
  gRaceTicks = 0;
  AudioClc_Update();
  EXPECT_EQ(AudioCmn_EngineState(), 2);
  AudioClc_SetRaceHooks(nullptr);
}

TEST_F(PlayerCar, AZeroRevRangeGivesLevelZeroNotACrash) {
  params.idleRpm = params.redlineRpm = 0;
  car.engine.maxRpm = 0;
  car.engine.rpm = 3000;
  car.driveState = 6;  // the limit less 500 would be negative
  EXPECT_EQ(AudioEng_RpmFraction(&car), 0);
  AudioClc_Update();
  params.idleRpm = params.redlineRpm = 5000;
  EXPECT_EQ(AudioEng_RpmFraction(&car), 0);
}

// ---- Engine ----

TEST(EngineSound, CentsTableAndRatioAgainstLibm) {
  EXPECT_EQ(kEngCentsTable[0], 0);
  EXPECT_EQ(kEngCentsTable[1], 1);
  EXPECT_EQ(kEngCentsTable[2], 2);
  EXPECT_EQ(kEngCentsTable[3], 2);
  EXPECT_EQ(kEngCentsTable[255], 255);
  for (int k = 0; k < 255; ++k)
    EXPECT_EQ(kEngCentsTable[k], static_cast<int>(std::floor(256.0 * (std::exp2((k + 1) / 256.0) - 1.0)))) << k;
  // One table step is 1/256 octave and the index is a truncated 256/1200 of the cents: the ratio
  // stays within two steps (about 0.6 %) of 2^(c/1200), plus the shifts' truncation.
  for (int c = -4800; c <= 4800; ++c) {
    const double exact = 4096.0 * std::exp2(c / 1200.0);
    const double got = AudioEng_CentsToRatio(c);
    EXPECT_NEAR(got, exact, exact * 0.006 + 1.0) << c;
  }
  EXPECT_EQ(AudioEng_CentsToRatio(0), 4096);
  EXPECT_EQ(AudioEng_CentsToRatio(1200), 8192);
  EXPECT_EQ(AudioEng_CentsToRatio(-1200), 2048);
}

TEST(EngineSound, RevLimitExtraCentsAndLoadFloor) {
  EXPECT_EQ(AudioEng_ExtraCents(9000), 700);
  EXPECT_EQ(AudioEng_ExtraCents(6600), 200);
  EXPECT_EQ(AudioEng_ExtraCents(6000), 0);
  EXPECT_EQ(AudioEng_ExtraCents(5000), 0);
}

class EngineTables : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    ASSERT_EQ(Paths_Init(), 0);
    sfx = env.path("Data/Audio/SFX/");
    std::filesystem::create_directories(sfx);
    gRaceCars = Cars_tCarTable{};
  }
  void TearDown() override { AudioEng_Unload(); }
  // engpatch.viv with the five tables (less `missing`) and the banks of the "imp" code.
  void WriteArchive(const char* missing, const int8_t (&slots)[16]) {
    BigW_tArchive* archive = BigW_Create();
    const bankwrite::Bytes table = bankwrite::EngineTable(slots, 1);
    for (const char* name : {"engine.ltb", "engine.ctb", "engine.btb", "engine.htb", "engine.rpm"})
      if (!missing || std::string(name) != missing) BigW_Add(archive, name, static_cast<uint32_t>(table.size()), table.data());
    bankwrite::Zone zone;
    const auto tone = bankwrite::Sine(220, 22050, 2205, 20000);
    zone.data.push_back(bankwrite::EncodePcm16(tone));
    zone.tags.Value(132, 22050).Value(133, static_cast<int32_t>(tone.size())).Value(160, bankwrite::kPcm16);
    bankwrite::Sample sample;
    sample.zones.push_back(zone);
    const bankwrite::Bytes bank = bankwrite::WriteBank({sample, sample});
    for (const char* entry : {"implelo.bnk", "implemd.bnk", "impceid.bnk", "implxlo.bnk"})
      BigW_Add(archive, entry, static_cast<uint32_t>(bank.size()), bank.data());
    uint32_t size = 0;
    void* image = BigW_Write(archive, &size);
    const auto* bytes = static_cast<const uint8_t*>(image);
    ASSERT_TRUE(bankwrite::WriteFile(sfx + "engpatch.viv", bankwrite::Bytes(bytes, bytes + size)));
    MEM_free(image);
    BigW_Destroy(archive);
  }
  testsupport::TempEnv env;
  std::string sfx;
};

TEST_F(EngineTables, LayerCountIsOneMoreThanTheHighestSlot) {
  FakeSoundScope sound;
  const int8_t slots[16] = {0, 1, -1, 6, -1, -1, -1, -1, 3, -1, 7, -1, -1, -1, -1, -1};
  WriteArchive(nullptr, slots);
  AudioEng_Load(0, 0, 0, 203);
  ASSERT_NE(AudioEng_GetSet(0), nullptr);
  EXPECT_EQ(AudioEng_GetSet(0)->layerCount, 11);
  EXPECT_EQ(AudioEng_GetSet(1)->layerCount, 11);
  EXPECT_GE(gEngBanks[0].id, 0);
  EXPECT_GE(gEngBanks[3].id, 0);
  EXPECT_EQ(gEngBanks[3].spare, 1);  // an exhaust layer
  EXPECT_EQ(gEngBanks[2].id, -1);    // "implehi" is not in the archive

  // Fed at full level: the present layers play with a multiplier; later ticks only change them.
  Cars_tCar car{};
  car.engine.maxRpm = 9000;
  AudioEng_SetInputs(127, 400, 127, 0, 65536, 0, 0);
  EXPECT_EQ(AudioEng_GetSet(0)->load, 127);
  AudioEng_SetInputs(127, 400, 3, 0, 65536, 0, 0);
  EXPECT_EQ(AudioEng_GetSet(0)->load, 0);
  AudioEng_SetInputs(127, 400, 100, 0, 65536, 0, 0);
  AudioEng_UpdateCar(&car);
  EXPECT_EQ(sound.fake().With("playsample").size(), 8u) << sound.fake().Joined();
  EXPECT_NE(sound.fake().Joined().find(" mul="), std::string::npos);
  sound.fake().calls.clear();
  AudioEng_SetInputs(127, 200, 100, 0, 65536, 0, 0);
  AudioEng_UpdateCar(&car);
  EXPECT_TRUE(sound.fake().With("playsample").empty());
  EXPECT_FALSE(sound.fake().With("setfreq").empty());
  AudioEng_Unload();
  EXPECT_EQ(sound.fake().With("stop").size(), 8u);
}

TEST_F(EngineTables, AMissingOrBadTableIsAnInternalErrorAndNoLayers) {
  gNetLog = new cLogStream(env.path("log.txt").c_str(), 1);
  FakeSoundScope sound;
  const int8_t slots[16] = {0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  WriteArchive("engine.btb", slots);
  AudioEng_Load(0, 0, 0, 203);
  ASSERT_NE(AudioEng_GetSet(0), nullptr);
  EXPECT_EQ(AudioEng_GetSet(0)->layerCount, 0);
  EXPECT_EQ(AudioEng_GetSet(1)->layerCount, 0);
  gNetLog->flush();
  EXPECT_NE(testsupport::ReadFile(env.path("log.txt")).find("Internal Error#0 AudioEng("), std::string::npos);
  AudioEng_Unload();

  // A curve offset that points outside its table counts as missing.
  BigW_tArchive* archive = BigW_Create();
  bankwrite::Bytes table = bankwrite::EngineTable(slots, 0);
  table[300] = 0xF0;  // curve 1's offset far beyond the end
  for (const char* name : {"engine.ltb", "engine.ctb", "engine.btb", "engine.htb", "engine.rpm"})
    BigW_Add(archive, name, static_cast<uint32_t>(table.size()), table.data());
  uint32_t size = 0;
  void* image = BigW_Write(archive, &size);
  const auto* bytes = static_cast<const uint8_t*>(image);
  ASSERT_TRUE(bankwrite::WriteFile(sfx + "engpatch.viv", bankwrite::Bytes(bytes, bytes + size)));
  MEM_free(image);
  BigW_Destroy(archive);
  AudioEng_Load(0, 0, 0, 203);
  EXPECT_EQ(AudioEng_GetSet(0)->layerCount, 0);
  delete gNetLog;
  gNetLog = nullptr;
}

// ---- Sirens ----

TEST(Siren, FixedNeverSwitchesAndPatternsHoldTheirRanges) {
  FakeSoundScope sound;
  AudioCop_Reset();
  AudioCop_Start(0, 1);
  EXPECT_EQ(gCopSirens[0].sample, 9);
  for (int i = 0; i < 2000; ++i) AudioCop_Update(0, 100, 65536, 0);
  EXPECT_EQ(gCopSirens[0].sample, 9);
  EXPECT_EQ(gCopSirens[0].pattern, 1);

  // Switches counted over many ticks: each hold within its pattern's range.
  AudioCop_Start(1, 0);
  int last = gCopSirens[1].pattern, held = 0, switches = 0;
  for (int i = 0; i < 20000; ++i) {
    AudioCop_Update(1, 100, 65536, 0);
    ++held;
    if (gCopSirens[1].pattern != last) {
      if (switches > 0) {
        if (last == 0) {
          EXPECT_GE(held, 240);
          EXPECT_LE(held, 359);
        } else {
          EXPECT_GE(held, 120);
          EXPECT_LE(held, 179);
        }
      }
      ++switches;
      held = 0;
      last = gCopSirens[1].pattern;
      EXPECT_EQ(gCopSirens[1].sample, last);
    }
  }
  EXPECT_GT(switches, 50);
  AudioCop_Stop(1);
  EXPECT_EQ(AudioCop_IsActive(1), 0);
  EXPECT_EQ(gCopSirens[1].hold[0], 240);
  EXPECT_EQ(gCopSirens[1].hold[1], 120);
}

TEST(Siren, AlertPlays67AboveTheRememberedLevelElse66) {
  FakeSoundScope sound;
  AudioCop_Reset();
  sound.fake().isdone = 1;  // channel 70 is idle whenever asked
  AudioCop_SetAlert(3);     // rises: count 3, sound 67 at once
  AudioCop_ServiceAlert();  // count 3, not above 3: 66
  AudioCop_SetAlert(1);     // lower: remembered, no new count
  AudioCop_ServiceAlert();  // count 2 above 1: 67
  AudioCop_ServiceAlert();  // count 1: 66
  AudioCop_ServiceAlert();  // spent
  std::vector<int> samples;
  for (const Played& p : PlayedSamples(sound.fake())) samples.push_back(p.sample);
  EXPECT_EQ(samples, (std::vector<int>{67, 66, 67, 66}));
}

}  // namespace

// ---- A player hears it ----

namespace hear {

// The real sound library mixing without a device (SND_render), every slider at 100.
void StartMixing() {
  SND_setdevice(nullptr);
  Audio_SetHost(nullptr);
  gGameOptions.audio = {};
  gGameOptions.audio.menuVolume = 100;
  for (auto& v : gGameOptions.audio.volumes) v = 100;
  Audio_SetDefaults();
  AudioCmn_InitChannelTable();
  Audio_Init();
}

// A mono 16-bit WAV of the frames' left and right channels mixed.
bool WriteWav(const std::string& path, const std::vector<int16_t>& stereo, size_t first, size_t frames) {
  std::vector<int16_t> mono(frames);
  for (size_t i = 0; i < frames; ++i)
    mono[i] = static_cast<int16_t>((stereo[2 * (first + i)] + stereo[2 * (first + i) + 1]) / 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto put32 = [f](uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>(v >> (8 * i) & 255), f); };
  auto put16 = [f](uint32_t v) { for (int i = 0; i < 2; ++i) std::fputc(static_cast<int>(v >> (8 * i) & 255), f); };
  const uint32_t bytes = static_cast<uint32_t>(frames * 2);
  std::fputs("RIFF", f);
  put32(36 + bytes);
  std::fputs("WAVEfmt ", f);
  put32(16);
  put16(1);
  put16(1);
  put32(22050);
  put32(44100);
  put16(2);
  put16(16);
  std::fputs("data", f);
  put32(bytes);
  std::fwrite(mono.data(), 2, frames, f);
  return std::fclose(f) == 0;
}

// sox's spectrum of the file (stat -freq), summed over its windows: frequency -> power.
std::map<double, double> Spectrum(const std::string& wav) {
  std::map<double, double> power;
  FILE* p = ::popen(("sox '" + wav + "' -n stat -freq 2>&1").c_str(), "r");
  if (!p) return power;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    double f = 0, a = 0;
    if (std::sscanf(line, "%lf %lf", &f, &a) == 2 && f > 40.0) power[f] += a;
  }
  ::pclose(p);
  return power;
}

// The dominant frequency, refined by the power-weighted mean of the peak bin and its neighbours.
double Dominant(const std::map<double, double>& power) {
  auto peak = std::max_element(power.begin(), power.end(), [](auto& a, auto& b) { return a.second < b.second; });
  if (peak == power.end()) return 0.0;
  double sum = peak->second, weighted = peak->first * peak->second;
  if (peak != power.begin()) {
    auto before = std::prev(peak);
    sum += before->second, weighted += before->first * before->second;
  }
  if (auto after = std::next(peak); after != power.end()) sum += after->second, weighted += after->first * after->second;
  return weighted / sum;
}

}  // namespace hear

// The race audio on the real sound library (mixing without a device, tick by tick) with the demo
// banks: the player's rpm rises from 1500 to 6000 over 4 s; sox finds the engine's dominant
// frequency risen by the ratio the engine's pitch arithmetic predicts, and the horn's chord added.
TEST(PlayerHears, EngineRisesWithTheRpmAndTheHornAdds) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  const std::string demo = testsupport::BuildDir() + "/demo";
  if (!std::filesystem::exists(demo + "/Data/Audio/SFX/engpatch.viv")) GTEST_SKIP() << "no demo sounds";
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo);
  ASSERT_EQ(Paths_Init(), 0);

  hear::StartMixing();
  ASSERT_EQ(gAudio.on, 1);
  gAudio.engineFloor = 90;

  tCarParams params{};
  params.idleRpm = 1000;
  params.redlineRpm = 7000;
  Cars_tCar car{};
  car.params = &params;
  car.present = 1;
  car.throttle = 200;
  car.throttleHeld = 1;
  car.body.orientation.m[0][0] = car.body.orientation.m[1][1] = car.body.orientation.m[2][2] = 1.0f;
  gRaceCars = Cars_tCarTable{};
  gRaceCars.cars[0] = &car;
  gRaceCars.count = 1;
  GmeSetup_Set32(kRsOwnCar, 0);
  Camera_tCamera& cam = gCameraStack[gCameraTop];
  cam = Camera_tCamera{};
  cam.orientation = car.body.orientation;
  gRaceTicks = 0;
  AudioCmn_StartRace();
  AudioClc_Reset();
  AudioEng_Load(0, 0, 0, 203);
  AudioCmn_LoadHornBank("horn05");
  ASSERT_NE(AudioEng_GetSet(0), nullptr);
  ASSERT_GT(AudioEng_GetSet(0)->layerCount, 0);
  ASSERT_GE(gAudioBanks[29].id, 0);

  // 0.5 s at 1500 rpm, 4 s rising to 6000, 0.5 s at 6000, 0.5 s more with the horn.
  std::vector<int16_t> out;
  size_t startA = 0, startB = 0, startC = 0;
  const int ticks = 32 + 256 + 32 + 32;
  for (int tick = 0; tick < ticks; ++tick) {
    const int ramp = std::clamp(tick - 32, 0, 256);
    car.engine.rpm = 1500 + 4500 * ramp / 256;
    car.hornOn = tick >= 32 + 256 + 32;
    if (tick == 16) startA = out.size() / 2;
    if (tick == 32 + 256 + 16) startB = out.size() / 2;
    if (tick == 32 + 256 + 32) startC = out.size() / 2;
    AudioClc_Update();
    const int frames = (tick + 1) * 22050 / 64 - tick * 22050 / 64;
    const size_t at = out.size();
    out.resize(at + 2 * static_cast<size_t>(frames));
    ASSERT_EQ(SND_render(out.data() + at, frames), 0);
    ++gRaceTicks;
  }
  const size_t window = 22050 / 4;
  ASSERT_TRUE(hear::WriteWav(env.path("low.wav"), out, startA, window));
  ASSERT_TRUE(hear::WriteWav(env.path("high.wav"), out, startB, window));
  ASSERT_TRUE(hear::WriteWav(env.path("horn.wav"), out, startC + 22050 / 8, window));
  const double low = hear::Dominant(hear::Spectrum(env.path("low.wav")));
  const double high = hear::Dominant(hear::Spectrum(env.path("high.wav")));

  // The pitch the layers' curves give at each rpm: the demo's rising pitch curve is 64 + 64 x
  // (index - 32) / 408, the extra bend of a 7000 rpm limit 333 cents.
  auto ratioAt = [&](int rpm) {
    car.engine.rpm = rpm;
    const int index = (AudioEng_RpmFraction(&car) * 408 >> 7) + 32;
    const int bend = 64 + (index - 32) * 64 / 408;
    return AudioEng_CentsToRatio((AudioEng_ExtraCents(7000) + bend * 1700 - 108800) >> 6);
  };
  const double predicted = static_cast<double>(ratioAt(6000)) / ratioAt(1500);
  ASSERT_GT(low, 0.0);
  EXPECT_NEAR(high / low, predicted, predicted * 0.05) << "low " << low << " Hz, high " << high << " Hz";

  // The horn's chord (440, 523, 659 Hz) stands out where the engine alone had little.
  const auto horn = hear::Spectrum(env.path("horn.wav"));
  const auto engine = hear::Spectrum(env.path("high.wav"));
  auto near = [](const std::map<double, double>& s, double f) {
    double v = 0;
    for (const auto& [freq, power] : s)
      if (std::fabs(freq - f) < 8.0) v = std::max(v, power);
    return v;
  };
  EXPECT_GT(near(horn, 659.0), 4.0 * near(engine, 659.0) + 1.0);

  AudioEng_Unload();
  AudioCmn_UnloadHornBank();
  Audio_FreeBanks();
  Audio_Shutdown();
  gRaceCars = Cars_tCarTable{};
}

namespace hear {

// sox's RMS amplitude of a file (stat), or -1.
double Rms(const std::string& wav) {
  double rms = -1.0;
  FILE* p = ::popen(("sox '" + wav + "' -n stat 2>&1").c_str(), "r");
  if (!p) return rms;
  char line[256];
  while (std::fgets(line, sizeof line, p))
    if (std::strncmp(line, "RMS     amplitude:", 18) == 0) rms = std::atof(line + 18);
  ::pclose(p);
  return rms;
}

}  // namespace hear

// The demo oval's ambience on the real sound library (mixing without a device, tick by tick): a
// scripted player car drives through the grandstand's range (slices 60..120 of the oval's
// audio.ini: rising to 80, full to 100, falling to 120), and later past the horn one-shot by the
// start line inside the pit wall's reverb record. sox hears the range's hum rise, hold and fall,
// and a reverb tail after the horn that the same drive without the reverb record lacks.
TEST(PlayerHears, TheOvalsRangeRisesHoldsAndFallsAndTheReverbRingsOn) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  const std::string demo = testsupport::BuildDir() + "/demo";
  const std::string oval = demo + "/Data/Tracks/Oval/";
  if (!std::filesystem::exists(oval + "audio.ini") || !std::filesystem::exists(oval + "track.bnk"))
    GTEST_SKIP() << "no demo oval";
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", demo);
  ASSERT_EQ(Paths_Init(), 0);

  hear::StartMixing();
  ASSERT_EQ(gAudio.on, 1);
  Audio_LoadBank((oval + "track").c_str(), 3, 0);
  ASSERT_GE(gAudioBanks[3].id, 0);
  AudioAmb_ReadFiles((oval + "audio.ini").c_str(), (oval + "verb.ini").c_str());
  AudioCmn_LoadSoftReverbs();

  Cars_tCar car{};
  car.body.orientation.m[0][0] = car.body.orientation.m[1][1] = car.body.orientation.m[2][2] = 1.0f;
  gRaceCars = Cars_tCarTable{};
  gRaceCars.cars[0] = &car;
  gRaceCars.count = 1;
  GmeSetup_Set32(kRsOwnCar, 0);
  GmeSetup_Set32(kRsLaps, 3);
  GmeSetup_Set32(kRsMirrored, 0);
  GmeSetup_Set32(kRsRain, 0);

  // One slice every 8 ticks (1/8 s); the frames each slice starts at.
  std::vector<int16_t> out;
  std::map<int, size_t> at;
  auto drive = [&](int from, int to, bool reverb) {
    for (int slice = from; slice <= to; ++slice) {
      at[slice] = out.size() / 2;
      car.body.roadPos.slice = slice;
      for (int t = 0; t < 8; ++t) {
        AudioAmb_Update(&car, 0);
        AudioCmn_ApplyReverb(reverb ? AudioCmn_FindReverbZone(&car) : 0);
        const int frames = 22050 / 64;
        const size_t n = out.size();
        out.resize(n + 2 * frames);
        ASSERT_EQ(SND_render(out.data() + n, frames), 0);
      }
    }
  };
  drive(50, 130, true);
  // The level of a slice's eighth of a second, both speakers' power added: the range pans as the
  // car passes, which a mono mix would hear as a dip.
  auto level = [&](int slice) {
    double power = 0.0;
    for (int side = 0; side < 2; ++side) {
      std::vector<int16_t> one(out.size());
      for (size_t i = 0; i < out.size(); ++i) one[i] = out[i - i % 2 + static_cast<size_t>(side)];
      const std::string wav = env.path("s" + std::to_string(slice) + "_" + std::to_string(side) + ".wav");
      EXPECT_TRUE(hear::WriteWav(wav, one, at[slice], 22050 / 8));
      const double rms = hear::Rms(wav);
      power += rms * rms;
    }
    return std::sqrt(power);
  };
  const double quiet = level(55), low = level(65), mid = level(75), full1 = level(85), full2 = level(95),
               fall = level(110), late = level(118), after = level(125);
  EXPECT_LT(quiet, 0.01);
  EXPECT_GT(mid, low * 1.5) << low << " " << mid;
  EXPECT_GT(full1, mid * 1.1) << mid << " " << full1;
  EXPECT_NEAR(full2, full1, full1 * 0.1);
  EXPECT_LT(fall, full2 * 0.8) << fall;
  EXPECT_LT(late, fall * 0.6) << late;
  EXPECT_LT(after, 0.01);

  // The horn at slice 210 inside the pit wall's record (a small room), then with reverb set 0.
  double tails[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    out.clear();
    at.clear();
    drive(195, 220, pass == 0);
    const std::string wav = env.path("tail" + std::to_string(pass) + ".wav");
    // The horn sounds 0.25 s from slice 210; its tail is what follows it.
    ASSERT_TRUE(hear::WriteWav(wav, out, at[210] + 22050 * 3 / 10, 22050 / 5));
    tails[pass] = hear::Rms(wav);
    drive(250, 250, pass == 0);  // away: the horn may play again on the next pass
  }
  EXPECT_GT(tails[0], 0.002);
  EXPECT_GT(tails[0], 4.0 * tails[1] + 0.0005) << tails[0] << " " << tails[1];

  AudioCmn_FreeSoftReverbs();
  AudioAmb_ReadFiles(nullptr, nullptr);
  Audio_FreeBanks();
  Audio_Shutdown();
  gRaceCars = Cars_tCarTable{};
}
