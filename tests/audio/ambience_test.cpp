// The front end's ambient zones and the race's track ambience and reverb over the recording sound
// library with injected random numbers: the zones' one-shot choice, the track files (written by
// Python's configparser, ambience_ini.py) with their lists, lap codes, ranges, one-shots and
// thunder, and the reverb buses' switching.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audioamb.h"
#include "audio/audioclc.h"
#include "audio/audiocmn.h"
#include "cars/cars.h"
#include "fake_sound.h"
#include "host/profile.h"
#include "host/registry.h"
#include "render/weather.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/paths.h"
#include "support/tempenv.h"

namespace {

// Scripted hands these out in order as the audio code's random numbers, then returns gDefault once
// they run out. A test lists one value for each draw it expects.
std::deque<int> gScript;
int gDefault = 500;
// Default-seeded, so its sequence is the same in each run of the program; the mask in Twister
// keeps the values within 0 to 32767.
std::mt19937 gTwister;
int Scripted() {
  if (gScript.empty()) return gDefault;
  const int v = gScript.front();
  gScript.pop_front();
  return v;
}
int Twister() { return static_cast<int>(gTwister() & 0x7fff); }

struct Played {
  int bank, sample, level, bend, az;
};
// Reads the plays back out of the recorded call texts. The log is cumulative, so the result covers
// everything since the last fake().calls.clear().
std::vector<Played> PlayedSamples(const audio_test::FakeSound& fake) {
  std::vector<Played> out;
  for (const std::string& c : fake.With("playsample")) {
    Played p{};
    std::sscanf(c.c_str(), "playsample bank=%d sample=%d level=%d bend=%d az=%d", &p.bank, &p.sample, &p.level,
                &p.bend, &p.az);
    out.push_back(p);
  }
  return out;
}

// Gives each test a temporary install folder, a fresh recording sound library and a one-car race
// of three dry, unmirrored laps. The banks, car table and random source are globals, so SetUp and
// TearDown both reset them to keep the tests independent of each other.
class Ambience : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before Paths_Init, so that the game's paths are taken from the temporary folder.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    ASSERT_EQ(Paths_Init(), 0);
    std::filesystem::create_directories(env.path("Data/Audio/SFX"));
    scope.emplace();
    for (int s = 0; s < kAudioBankSlots; ++s) gAudioBanks[s].id = s;
    car = std::make_unique<Cars_tCar>();
    gRaceCars = Cars_tCarTable{};
    gRaceCars.cars[0] = car.get();
    gRaceCars.count = 1;
    GmeSetup_Set32(kRsOwnCar, 0);
    GmeSetup_Set32(kRsLaps, 3);
    GmeSetup_Set32(kRsMirrored, 0);
    GmeSetup_Set32(kRsRain, 0);
    gWeather.kind = 0;
    gAudioListener = AudioClc_tListener{};
    gAudioListener.forward = {0, 0, 1};
    gScript.clear();
    gDefault = 500;
    AudioAmb_SetRandom(Scripted);
    AudioAmb_ReadFiles(nullptr, nullptr);
    gAudio.feAmbienceActive = 0;
  }
  void TearDown() override {
    AudioCmn_FreeSoftReverbs();
    AudioAmb_ReadFiles(nullptr, nullptr);
    AudioAmb_SetRandom(nullptr);
    gRaceCars = Cars_tCarTable{};
    gAudio.eaxActive = 0;
    for (auto& slot : gAudioBanks) slot = AudioCmn_tBankSlot{};
    // The recording library goes last, after the calls that clear the reverbs and the track's
    // ambience.
    scope.reset();
  }
  audio_test::FakeSound& fake() { return scope->fake(); }
  // Two of the track files that Python's configparser wrote at build time (ambience_ini.py),
  // read as the race's reset reads the track's.
  void Files(const char* ambience, const char* verb = "empty.ini") {
    const std::string folder = testsupport::BuildDir() + "/testdata/ambience/";
    ASSERT_TRUE(std::filesystem::exists(folder + ambience)) << folder << ambience;
    AudioAmb_ReadFiles((folder + ambience).c_str(), (folder + verb).c_str());
  }
  // One call is one race update with the car already placed, so the tests below measure time in
  // ticks.
  void Tick(int slice, int lane = 0) {
    car->body.roadPos.slice = slice;
    car->lane = lane;
    AudioAmb_Update(car.get(), 0);
  }
  // Keeps the plays from bank 3, leaving out those of other banks, such as rain and thunder from
  // bank 4.
  std::vector<Played> Played68() {
    std::vector<Played> out;
    for (const Played& p : PlayedSamples(fake()))
      if (p.bank == 3) out.push_back(p);
    return out;
  }

  testsupport::TempEnv env;
  std::optional<audio_test::FakeSoundScope> scope;
  std::unique_ptr<Cars_tCar> car;
};

// ---- Front-end zones ----

TEST_F(Ambience, ZoneTableKeepsItsRecordsAndLoadsTheZonesBankLoopingOn65) {
  EXPECT_STREQ(AudioAmb_ZoneData(0).name, "garage");
  EXPECT_EQ(AudioAmb_ZoneData(0).limits[6], -1);  // one-shot 7
  EXPECT_EQ(AudioAmb_ZoneData(14).loops, 3);
  EXPECT_EQ(AudioAmb_ZoneData(16).volume, 10);
  EXPECT_EQ(AudioAmb_ZoneData(13).sounds, 16);
  EXPECT_EQ(std::memcmp(&AudioAmb_ZoneData(1), &AudioAmb_ZoneData(6), sizeof(AudioAmb_tZone)), 0);

  gScript = {2};  // the loop: 2 % 3
  AudioAmb_SetZone(14);
  EXPECT_EQ(gAudio.feAmbienceActive, 1);
  const auto played = PlayedSamples(fake());
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].sample, 2);
  EXPECT_EQ(played[0].level, 0);  // channel 65 fades in
  EXPECT_FALSE(fake().With("fade").empty());

  AudioAmb_SetZone(17);  // not a location: ignored
  EXPECT_EQ(PlayedSamples(fake()).size(), 1u);
  AudioAmb_StopZone();
  EXPECT_EQ(gAudio.feAmbienceActive, 0);
  EXPECT_EQ(gAudioChannels[65].handle, -1);
  EXPECT_EQ(gAudioBanks[3].id, -1);
}

TEST_F(Ambience, AZoneOfOneSoundNeverPlaysAOneShot) {
  AudioAmb_SetZone(5);  // "sancdrag"
  // The count taken here covers the zone's loop alone; five thousand updates with varied random
  // numbers must not add to it.
  const size_t loops = PlayedSamples(fake()).size();
  AudioAmb_SetRandom(Twister);
  for (int i = 0; i < 5000; ++i) AudioAmb_UpdateZone();
  EXPECT_EQ(PlayedSamples(fake()).size(), loops);
}

TEST_F(Ambience, GarageNeverPlaysOneShotSevenAndRestartsItsCountsWhenAllAreSpent) {
  AudioAmb_SetZone(0);
  AudioAmb_SetRandom(Twister);
  const AudioAmb_tZone& z = AudioAmb_ZoneData(0);
  size_t seen = PlayedSamples(fake()).size();
  int restarts = 0, plays = 0;
  // Ends after three restarts; the update limit stops the loop if they do not come, and the count
  // check at the end then fails.
  for (int i = 0; i < 200000 && restarts < 3; ++i) {
    // Copied before the update, because the counts as they stood tell whether the next play should
    // begin a new round.
    std::vector<int32_t> before(AudioAmb_ZoneCounts(), AudioAmb_ZoneCounts() + 28);
    AudioAmb_UpdateZone();
    const auto played = PlayedSamples(fake());
    if (played.size() == seen) continue;
    seen = played.size();
    ++plays;
    const int k = played.back().sample;
    ASSERT_GE(k, 1);
    ASSERT_LT(k, z.sounds);
    ASSERT_NE(k, 7);
    bool spent = true;
    // Counts are indexed by sample and limits by sample less one: one-shot 7 uses limits[6]. A
    // round is spent when every one-shot whose limit is not -1 has reached it.
    for (int j = 1; j < z.sounds; ++j) spent &= z.limits[j - 1] == -1 || before[j] == z.limits[j - 1];
    const int32_t* after = AudioAmb_ZoneCounts();
    if (spent) {
      ++restarts;
      // The play that begins a new round is already counted in it, so its count is 1 and the rest
      // are 0.
      for (int j = 1; j < z.sounds; ++j) EXPECT_EQ(after[j], j == k ? 1 : 0);
    } else {
      for (int j = 1; j < z.sounds; ++j) {
        EXPECT_EQ(after[j], before[j] + (j == k ? 1 : 0));
        if (z.limits[j - 1] > 0) {
          EXPECT_LE(after[j], z.limits[j - 1]);
        }
      }
    }
  }
  EXPECT_EQ(restarts, 3);
  EXPECT_GT(plays, 3 * 30);
}

// ---- The track's files ----

TEST_F(Ambience, TrackFileListsEndAtTheirFirstEmptyRecordAndKeepTheirCaps) {
  Files("many.ini", "manyverb.ini");
  const AudioAmb_tTrack& t = AudioAmb_Track();
  // The lists are expected full at their caps, from 6 announcer stretches to 30 reverb records.
  EXPECT_EQ(t.oneShotCount, 15);
  EXPECT_EQ(t.rangeCount[0], 15);
  EXPECT_EQ(t.rangeCount[1], 15);
  EXPECT_EQ(t.windCount, 10);
  EXPECT_EQ(t.pointCount, 20);
  EXPECT_EQ(t.announcerCount, 6);
  EXPECT_EQ(t.reverbCount, 30);

  Files("track.ini");
  EXPECT_EQ(AudioAmb_Track().oneShotCount, 1);  // oneshot1 starts at -1: oneshot2 is not read
  EXPECT_EQ(AudioAmb_Track().oneShots[0].sfxRand, 1);  // 0 read as 1
  EXPECT_EQ(AudioAmb_Track().pointCount, 1);
  EXPECT_FLOAT_EQ(AudioAmb_Track().points[0].z, -2.25f);
  EXPECT_EQ(gAudio.trackAmbienceVolume, 77);
  // Defaults without a reverb file.
  EXPECT_EQ(AudioAmb_Track().eaxPreset[6], 70);
  EXPECT_EQ(AudioAmb_Track().softFile[3], 1);
  EXPECT_EQ(AudioAmb_Track().softLevel, 127);

  // Read after a file that gave one one-shot, so a count of 0 shows that missing files also clear
  // the earlier lists.
  AudioAmb_ReadFiles(env.path("missing.ini").c_str(), env.path("missing2.ini").c_str());
  EXPECT_EQ(AudioAmb_Track().oneShotCount, 0);
  EXPECT_EQ(AudioAmb_Track().eaxLevel, 64);
}

TEST_F(Ambience, LapCodes) {
  // Laps count from 0, so lap 2 of 3 is the last. In these cases 96 allows the last lap and 95
  // refuses it, while 98 allows lap 0 and refuses lap 1. Code 2 with num 2 covers laps 2 and 3;
  // with point set it allows lap 1 as well, but still not 0 or 4.
  struct Case {
    int code, num, lap, laps;
    bool point, allowed;
  } cases[] = {
      {0, 0, 5, 3, false, true},   {96, 0, 2, 3, false, true},  {96, 0, 1, 3, false, false},
      {96, 0, 0, 3, false, false}, {95, 0, 2, 3, false, false}, {95, 0, 1, 3, false, true},
      {98, 0, 0, 3, false, true},  {98, 0, 1, 3, false, false}, {97, 0, 1, 3, false, true},
      {2, 2, 1, 9, false, false},  {2, 2, 2, 9, false, true},   {2, 2, 3, 9, false, true},
      {2, 2, 4, 9, false, false},  {2, 2, 0, 9, true, false},   {2, 2, 1, 9, true, true},
      {2, 2, 3, 9, true, true},    {2, 2, 4, 9, true, false},   {50, 1, 50, 99, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AudioAmb_LapAllowed(c.code, c.num, c.lap, c.laps, c.point), c.allowed)
        << "code " << c.code << " lap " << c.lap << (c.point ? " point" : "");

  // Range B of the file plays on channel 7 only on the last of three laps.
  Files("track.ini");
  for (int lap = 0; lap < 3; ++lap) {
    fake().calls.clear();
    car->laps = lap;
    Tick(115);
    const bool heard = !PlayedSamples(fake()).empty() && PlayedSamples(fake()).back().sample == 2;
    EXPECT_EQ(heard, lap == 2) << "lap " << lap;
    // Leaves the range again, so that the next lap has to start it afresh.
    Tick(300);
  }
}

TEST_F(Ambience, RangeRampsAndDirectionsOnNormalAndMirroredTracks) {
  // The level climbs from slice 100 to 120, holds to 160 and falls to 180: slice 115 is 15 of 20
  // slices up, so 75 of 100. The trackside given here is replaced for each case.
  AudioAmb_tRange r{100, 120, 160, 180, 0, -1, 100, 0, 0, 0, 0};
  // Directions are 16-bit angles, hence the masks: full level on the left is 0x1000 - 0x4000,
  // which wraps to 0xd000. At level 75 on the way up the swing is 75 * 256 - 0x3f00 = 3072, so the
  // left gives 4096 - 3072 = 1024 and the right 7168.
  const int h = 0x1000;
  struct Case {
    int slice, side;
    bool mirrored;
    int level, direction;
  } cases[] = {
      {99, -1, false, -1, 0},
      {100, -1, false, 0, h},
      {110, -1, false, 50, h},                                 // ramping up, quiet: ahead
      {115, -1, false, 75, (h - 75 * 256 + 81664) & 0xffff},  // loud: swinging to the left
      {140, -1, false, 100, (h - 0x4000) & 0xffff},            // full: on the left
      {170, -1, false, 50, h + 0x8000},                        // falling, quiet: behind
      {165, -1, false, 75, (h + 75 * 256 + 16640) & 0xffff},
      {180, -1, false, 0, h + 0x8000},
      {140, 1, false, 100, h + 0x3fff},
      {115, 1, false, 75, (h + 75 * 256 - 0x3f00) & 0xffff},
      {165, 1, false, 75, (h - 75 * 256 + 0xbf00) & 0xffff},
      {140, -1, true, 100, h + 0x3fff},  // the mirror swaps the sides
      {140, 1, true, 100, (h - 0x4000) & 0xffff},
      {140, 0, false, 100, 0},
  };
  for (const Case& c : cases) {
    r.trackside = c.side;
    int level = -1, direction = -1;
    const bool inside = AudioAmb_RangeAt(r, c.slice, 0, h, c.mirrored, &level, &direction);
    EXPECT_EQ(inside, c.level >= 0) << c.slice;
    if (!inside) continue;
    EXPECT_EQ(level, c.level) << "slice " << c.slice << " side " << c.side;
    EXPECT_EQ(direction, c.direction) << "slice " << c.slice << " side " << c.side << " mirrored " << c.mirrored;
  }
  // A lane band halves the level one lane off its centre and silences it beyond; a band of width 0
  // is silent rather than a division by zero.
  r = {100, 120, 160, 180, 0, 0, 100, 2, 2, 0, 0};
  int level = 0, direction = 0;
  // One lane off the centre of a band 2 wide leaves (2 - 1) / 2 of 100; lane 5 is three off and
  // gets nothing.
  ASSERT_TRUE(AudioAmb_RangeAt(r, 140, 3, 0, false, &level, &direction));
  EXPECT_EQ(level, 50);
  ASSERT_TRUE(AudioAmb_RangeAt(r, 140, 5, 0, false, &level, &direction));
  EXPECT_EQ(level, 0);
  r.laneDist = 0;
  ASSERT_TRUE(AudioAmb_RangeAt(r, 140, 2, 0, false, &level, &direction));
  EXPECT_EQ(level, 0);
  // With the lane fields at 0 there is no band, so lane 2 hears the full level, and 300 is held at
  // 127.
  r = {100, 120, 160, 180, 0, 0, 300, 0, 0, 0, 0};
  ASSERT_TRUE(AudioAmb_RangeAt(r, 140, 2, 0, false, &level, &direction));
  EXPECT_EQ(level, 127);

  // Through the race update: range A starts on channel 6 and stops once the car leaves it.
  Files("track.ini");
  Tick(140);
  ASSERT_FALSE(PlayedSamples(fake()).empty());
  EXPECT_EQ(PlayedSamples(fake()).back().sample, 0);
  // Saved now, because the channel's handle is -1 once the range stops, and the fade is recorded
  // under the old one.
  const int handle = gAudioChannels[6].handle;
  EXPECT_GE(handle, 0);
  Tick(190);
  EXPECT_EQ(gAudioChannels[6].handle, -1);
  EXPECT_FALSE(fake().With("fade " + std::to_string(handle)).empty());
}

TEST_F(Ambience, ATrigOnceOneShotPlaysOncePerVisitOfItsStretch) {
  Files("track.ini");
  // Each pass drives through the stretch from slice 5 to 25; going back to 5 begins a new visit,
  // so the total is 1 and then 2.
  for (int visit = 0; visit < 2; ++visit) {
    for (int s = 5; s <= 25; ++s) Tick(s);
    EXPECT_EQ(Played68().size(), static_cast<size_t>(visit + 1));
  }
  EXPECT_EQ(Played68().back().sample, 4);
}

TEST_F(Ambience, ARetriggeredOneShotRepeatsWithItsSteps) {
  Files("retrigger.ini");
  // fire; the side's direction; sample; repeats 1 + 2 % 3 = 3; interval (0 & 15) + 16; direction 1000.
  gScript = {999, 0, 0, 2, 0, 1000};
  // One tick to fire, three intervals of 16 and 20 to spare make 69 ticks.
  for (int t = 0; t < 1 + 16 * 3 + 20; ++t) Tick(50);
  const auto shots = Played68();
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(shots[0].sample, 5);
  EXPECT_EQ(shots[0].az, 1000);
  EXPECT_EQ(shots[1].az, 1100);
  EXPECT_EQ(shots[2].az, 1200);
  EXPECT_GT(shots[0].level, shots[1].level);  // -10 a repeat
}

TEST_F(Ambience, SoundPointsAreWorldSoundEventsAtTheirPlace) {
  Files("track.ini");
  // World sounds are global, so any left from before would spoil the count; the test clears its
  // own at the end too.
  AudioClc_ClearWorldSounds();
  Tick(300);
  ASSERT_EQ(AudioClc_WorldSoundCount(), 1);
  const AudioClc_tWorldSound e = AudioClc_WorldSound(0);
  EXPECT_EQ(e.kind, 6);
  EXPECT_EQ(e.sample, 3);
  EXPECT_EQ(e.eventId, AudioAmb_Track().points[0].eventId);
  EXPECT_FLOAT_EQ(e.position.x, 1.5f);
  EXPECT_FLOAT_EQ(e.range, 60.0f);
  AudioClc_ClearWorldSounds();
}

TEST_F(Ambience, AnnouncerStretchesFollowThePlayersSlice) {
  Files("track.ini");
  // The slice is set on the car directly and no update is run: the answer must follow from the
  // position alone, with 3 inside a stretch and 6 outside.
  car->body.roadPos.slice = 3;
  EXPECT_EQ(AudioAmb_InAnnouncerZone(), 1);
  car->body.roadPos.slice = 6;
  EXPECT_EQ(AudioAmb_InAnnouncerZone(), 0);
}

TEST_F(Ambience, RainAndWindFollowTheWeatherTheCoverAndTheStretch) {
  Files("track.ini");
  GmeSetup_Set32(kRsRain, 1);
  gWeather.kind = 1;
  Tick(300);
  auto played = PlayedSamples(fake());
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].bank, 4);  // the rain bank on channel 66
  EXPECT_EQ(played[0].sample, 4);
  EXPECT_GT(played[0].level, 0);
  car->body.covered = 1;
  Tick(300);
  // Under cover the rain channel is turned down to 0 and not closed: the level call still names
  // its handle.
  EXPECT_FALSE(fake().With("setlevel " + std::to_string(gAudioChannels[66].handle) + " 0").empty());
  car->body.covered = 0;

  // Wind: enters at level 1, climbs one step a tick toward its target, falls away after the stretch.
  gScript = {40, 100};  // target level, target position
  fake().calls.clear();
  Tick(200);
  played = PlayedSamples(fake());
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].sample, 1);
  // Level 1 on entry and ten steps up make 11, the value expected in the bend call.
  for (int i = 0; i < 10; ++i) Tick(205);
  const std::string bend = "setbend " + std::to_string(gAudioChannels[5].handle) + " 11";
  EXPECT_FALSE(fake().With(bend).empty());
  // Eleven ticks bring the level from 11 down to 0 with the channel still open; the twelfth closes
  // it.
  for (int i = 0; i < 11; ++i) Tick(300);
  EXPECT_GE(gAudioChannels[5].handle, 0);
  Tick(300);
  EXPECT_EQ(gAudioChannels[5].handle, -1);
}

TEST_F(Ambience, ThunderWaitsHalfItsDistanceAndPicksItsSampleByDistanceAndSide) {
  GmeSetup_Set32(kRsRain, 1);
  gWeather.kind = 1;
  // The delay is half the distance, 800 giving 400 ticks and 480 giving 240, but a strike at 100
  // is due at once. The scripted 1 moves the sample one up from lowest, except for the closest
  // strike, which stays at 12.
  struct Case {
    float x, z;
    int delay, lowest, bank;
    bool behind;
  } cases[] = {
      {0, 800, 400, 6, 4, false},
      {480, 0, 240, 9, 4, false},   // beside: not behind
      {0, -800, 400, 6, 4, true},
      {0, 100, 0, 12, 4, false},
  };
  for (const Case& c : cases) {
    fake().calls.clear();
    gScript = {1};  // rand % 3
    AudioAmb_Lightning(c.x, c.z);
    EXPECT_EQ(AudioAmb_Thunder().delay, c.delay);
    // Runs one tick short of the delay, 399 for 400, to show the silence before the clap; with a
    // delay of 0 it runs none.
    for (int t = 0; t + 1 < c.delay; ++t) AudioAmb_ThunderTick();
    EXPECT_TRUE(PlayedSamples(fake()).empty());
    // Replaces whatever is left of the script, so that this value sets the direction: 0x1234 is
    // 4660, giving 4660 + 16384 = 21044 behind and 16384 - 4660 = 11724 otherwise.
    gScript = {0x1234};
    AudioAmb_ThunderTick();
    const auto played = PlayedSamples(fake());
    ASSERT_EQ(played.size(), 1u) << c.x << "," << c.z;
    EXPECT_EQ(played[0].bank, c.bank);
    EXPECT_EQ(played[0].sample, c.lowest == 12 ? 12 : c.lowest + 1);
    const int az = static_cast<uint16_t>(played[0].az);
    EXPECT_EQ(az, c.behind ? 0x1234 + 0x4000 : std::abs(0x1234 - 0x4000));
    EXPECT_EQ(AudioAmb_Thunder().delay, -1);
  }
  // A second strike while thunder waits is not heard on its own; a close one takes its place.
  AudioAmb_Lightning(0, 800);
  // Half of 300 would be 150, yet the waiting 400 stands.
  AudioAmb_Lightning(0, 300);
  EXPECT_EQ(AudioAmb_Thunder().delay, 400);
  AudioAmb_Lightning(0, 50);
  EXPECT_EQ(AudioAmb_Thunder().delay, 0);
  // In the dry the strike passes silently.
  GmeSetup_Set32(kRsRain, 0);
  fake().calls.clear();
  // One tick uses up the strike, leaving the -1 that means none is waiting.
  AudioAmb_ThunderTick();
  EXPECT_TRUE(PlayedSamples(fake()).empty());
  EXPECT_EQ(AudioAmb_Thunder().delay, -1);
}

// ---- Reverb ----

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of the statement, so the file is written out by the
  // time the function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Ambience, ReverbSetChangesSwitchABusOnlyWhenItsPresetOrFileDiffers) {
  const std::vector<uint8_t> room = {'F', 'X', 0, 0, 1, 0, 0, 250, 0, 40, 90, 40};
  WriteBytes(env.path("Data/Audio/SFX/softvrb1.fx"), room);
  WriteBytes(env.path("Data/Audio/SFX/softvrb2.fx"), room);
  WriteBytes(env.path("Data/Audio/SFX/softvrb3.fx"), {'F', 'X', 0, 0, 9, 0, 0, 250, 0, 40});  // truncated
  gAudio.eaxActive = 1;
  Files("empty.ini", "verb.ini");
  EXPECT_EQ(AudioAmb_Track().softFile[6], 1);  // 9 is no file: the default stays
  EXPECT_EQ(AudioAmb_Track().reverbs[2].right, 0);  // 12 is no set
  AudioCmn_LoadSoftReverbs();
  fake().calls.clear();

  // Places the car and looks up its set without applying it. The lane counts as well: at slice 15,
  // lane 0 gives set 1 and lane 2 gives set 3.
  auto setAt = [&](int slice, int lane) {
    car->body.roadPos.slice = slice;
    car->lane = lane;
    return AudioCmn_FindReverbZone(car.get());
  };
  // The space at the end of the filter leaves the setfxmix calls out.
  auto fx = [&] { return fake().With("setfx "); };
  EXPECT_EQ(setAt(15, 0), 1);
  EXPECT_EQ(setAt(15, 2), 3);
  EXPECT_EQ(setAt(35, 0), 2);
  EXPECT_EQ(setAt(45, 0), 0);

  AudioCmn_ApplyReverb(setAt(5, 0));  // the first set: both buses are set up
  EXPECT_EQ(fx(), (std::vector<std::string>{"setfx 128 0 23", "setfx 16 0 0"}));
  fake().calls.clear();
  AudioCmn_ApplyReverb(setAt(15, 0));  // set 1: preset 13, file 1
  EXPECT_EQ(fx(), (std::vector<std::string>{"setfx 128 0 13", "setfx 16 0 0", "setfx 16 0 1"}));
  fake().calls.clear();
  AudioCmn_ApplyReverb(setAt(35, 0));  // set 2: the same preset and file
  EXPECT_TRUE(fx().empty());
  // Each tick the buses' mixes rise a quarter of their levels: the hardware bus's 60 (100 inside
  // this record) and the software bus's 100.
  EXPECT_EQ(fake().With("setfxmix 128"), (std::vector<std::string>{"setfxmix 128 40"}));
  fake().calls.clear();
  // From 40 the mix goes to 65 and 90, and 115 is held at 100. Six calls record three changes, so
  // a bus at its full mix gets no further calls.
  for (int i = 0; i < 6; ++i) AudioCmn_ApplyReverb(setAt(35, 0));
  EXPECT_EQ(fake().With("setfxmix 128"),
            (std::vector<std::string>{"setfxmix 128 65", "setfxmix 128 90", "setfxmix 128 100"}));
  EXPECT_EQ(fake().With("setfxmix 16").back(), "setfxmix 16 100");
  fake().calls.clear();
  AudioCmn_ApplyReverb(setAt(55, 0));  // set 4: preset 0 switches the hardware bus off; file 2
  EXPECT_EQ(fx(), (std::vector<std::string>{"setfx 128 0 0", "setfx 16 0 0", "setfx 16 0 1"}));
  fake().calls.clear();
  AudioCmn_ApplyReverb(setAt(75, 0));  // set 5: file 3 did not load, so no software reverb
  EXPECT_EQ(fx(), (std::vector<std::string>{"setfx 128 0 55", "setfx 16 0 0"}));
  AudioCmn_ApplyReverb(99);  // out of range: set 0
  EXPECT_EQ(fake().With("setfx 128").back(), "setfx 128 0 23");

  EXPECT_TRUE(AudioCmn_ValidSoftReverb(room.data(), static_cast<uint32_t>(room.size())));
  EXPECT_FALSE(AudioCmn_ValidSoftReverb(room.data(), static_cast<uint32_t>(room.size() - 1)));
  // Differs from room in the second letter alone, so that letter must decide the refusal.
  const uint8_t wrong[12] = {'F', 'Y', 0, 0, 1, 0, 0, 250, 0, 40, 90, 40};
  EXPECT_FALSE(AudioCmn_ValidSoftReverb(wrong, sizeof wrong));
}

}  // namespace
