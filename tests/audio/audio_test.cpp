// The game's audio on a recording fake of the sound library: start-up and output modes, volume
// scaling, the channels' play rules, the master volume's focus rule, the music's start and ducking,
// and the race's bank names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "fake_sound.h"
#include "netplay/tqnlog.h"
#include "shell/gmesetup.h"
#include "support/tempenv.h"

using audio_test::FakeSoundScope;

namespace {

// A device: `hard` hardware voices, with or without an EAX entry among its voice kinds.
SndConfig Device(int hard, bool eaxEntry, int channels = 2) {
  // Value-initialising zeroes the fields not set below, so a test that finds a nonzero output
  // setting knows the start-up code put it there.
  SndConfig c{};
  c.maxchannels = static_cast<uint8_t>(channels);
  c.maxsoftvoices = 32;
  c.maxhardvoices = static_cast<uint8_t>(hard);
  c.eaxavailable = eaxEntry ? 1 : 0;
  c.devkindcount = 2;
  c.devkinds[0] = 0x04;
  c.devkinds[1] = eaxEntry ? 0x11 : 0x01;
  c.rate = 22050;
  return c;
}

// The device has the EAX entry and four channels, so the voice count alone rules mode 2 out. The
// next test keeps mode 2 with 16 voices, which puts the limit between 15 and 16.
TEST(AudioStart, FifteenHardwareVoicesNeverRunInModeTwo) {
  FakeSoundScope scope;
  scope.fake().config = Device(15, true, 4);
  gGameOptions.audio.mode = 2;
  Audio_CheckEaxMode();
  EXPECT_EQ(gGameOptions.audio.mode, 0);

  // Even asked for mode 2 directly, the start-up and the restart fall back to plain stereo.
  for (bool restart : {false, true}) {
    // Clearing the record on each pass makes the call counts below belong to one start only.
    scope.fake().calls.clear();
    // The mode has to be set again because Audio_CheckEaxMode has already changed it to 0, and the
    // start-up must meet a real request for mode 2.
    gGameOptions.audio.mode = 2;
    if (restart)
      Audio_Restart(2);
    else
      Audio_Init();
    const SndConfig& set = scope.fake().lastSet;
    EXPECT_EQ(set.eax, 0) << restart;
    EXPECT_EQ(set.speakerbuffers, 0) << restart;
    EXPECT_EQ(set.kindcount, 1) << restart;
    EXPECT_EQ(set.kinds[0], 36) << restart;
    EXPECT_EQ(set.channels, 2) << restart;
    EXPECT_EQ(set.banks, 63) << restart;
    EXPECT_EQ(gAudio.eaxActive, 0);
    // Only the restart path asks for the timer service. Both paths initialise the library once
    // with the same size.
    EXPECT_EQ(scope.fake().With("usetimerservice").size(), restart ? 1u : 0u);
    EXPECT_EQ(scope.fake().With("init 409600").size(), 1u) << scope.fake().Joined();
    // Shutting down here lets the restart pass begin from stopped audio, as the first pass did.
    Audio_Shutdown();
  }
}

TEST(AudioStart, SixteenVoicesWithEaxKeepModeTwoAndItsMixing) {
  FakeSoundScope scope;
  // One voice more than in the test above and otherwise the same device, so any difference in the
  // result comes from the voice limit.
  scope.fake().config = Device(16, true, 4);
  gGameOptions.audio.mode = 2;
  Audio_CheckEaxMode();
  EXPECT_EQ(gGameOptions.audio.mode, 2);
  EXPECT_EQ(Audio_IsEaxAvailable(), 1);
  Audio_Init();
  const SndConfig& set = scope.fake().lastSet;
  EXPECT_EQ(set.eax, 1);
  EXPECT_EQ(set.speakerbuffers, 1);
  EXPECT_EQ(set.channels, 4);
  // The order of the kinds is checked as well as the set: the plain start above has 36 in first
  // place, while here it comes second, between the other two.
  ASSERT_EQ(set.kindcount, 3);
  EXPECT_EQ(set.kinds[0], 145);
  EXPECT_EQ(set.kinds[1], 36);
  EXPECT_EQ(set.kinds[2], 146);
  EXPECT_EQ(gAudio.eaxActive, 1);
  Audio_Shutdown();

  // No EAX entry: not offered, and mono asked for gives one channel.
  scope.fake().config = Device(32, false);
  // With 32 hardware voices the count is ample, so the missing EAX entry alone makes the answer 0.
  EXPECT_EQ(Audio_IsEaxAvailable(), 0);
  Audio_Restart(1);
  EXPECT_EQ(scope.fake().lastSet.channels, 1);
  Audio_Shutdown();
}

TEST(AudioStart, ALibraryThatDoesNotStartTurnsAudioOffForGood) {
  FakeSoundScope scope;
  scope.fake().initResult = kSndFailed;
  Audio_Init();
  // A failed start clears both flags: on says that audio is not running, and allowed keeps the
  // later calls from trying again.
  EXPECT_EQ(gAudio.on, 0);
  EXPECT_EQ(gAudio.allowed, 0);
  // The failed start has left its own calls in the record. Once they are gone, an empty list
  // proves that the three calls below never reach the library.
  scope.fake().calls.clear();
  AudioCmn_PlaySound(5, 1, 64, 127, 0);
  Audio_OpenMusicStream();
  EXPECT_EQ(AudioCmn_PlayFeSound(0, 127), 0);
  EXPECT_TRUE(scope.fake().calls.empty()) << scope.fake().Joined();
  Audio_Shutdown();
}

// No sound: the log says once that the client runs silent, and why; again only after the sound
// came back and was lost.
TEST(AudioStart, RunningSilentIsSaidOnceInTheLogWithItsReason) {
  testsupport::TempEnv env;
  // The log is opened ahead of the sound scopes and outlives them all, so one file collects the
  // lines of several starts and failures.
  gNetLog = new cLogStream(env.path("log.txt").c_str(), 1);
  // Flushing comes first because the text is read back from disk. Searching on from at + 1 avoids
  // finding the same line twice, and a last line without a newline is still returned whole, since
  // substr stops at the end of the string.
  auto silentLines = [&] {
    gNetLog->flush();
    const std::string log = testsupport::ReadFile(env.path("log.txt"));
    std::vector<std::string> lines;
    for (size_t at = log.find("Sound: the client runs silent"); at != std::string::npos;
         at = log.find("Sound: the client runs silent", at + 1))
      lines.push_back(log.substr(at, log.find('\n', at) - at));
    return lines;
  };
  {
    // A working start logs nothing. It also puts the said-once state, which outlives a
    // FakeSoundScope, in a known position whatever ran earlier.
    FakeSoundScope scope;
    Audio_Init();  // a device that starts
    Audio_Shutdown();
  }
  EXPECT_TRUE(silentLines().empty());
  {
    FakeSoundScope scope;
    scope.fake().getconfigResult = kSndNotStarted;
    // Three failing attempts in a row, the last through the restart path, may add one line between
    // them.
    Audio_Init();
    Audio_Init();
    Audio_Restart(0);
    EXPECT_EQ(gAudio.on, 0);
  }
  {
    FakeSoundScope scope;
    // The reason differs from the one already logged, yet no line is added: the message is tied to
    // losing the sound, not to each new cause.
    scope.fake().initResult = kSndBusy;
    Audio_Init();
    Audio_Shutdown();
  }
  std::vector<std::string> lines = silentLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no sound driver"), std::string::npos) << lines[0];

  {
    FakeSoundScope scope;
    // This successful start arms the message again. Without it the failure in the next block would
    // stay unlogged.
    Audio_Init();
    Audio_Shutdown();
  }
  {
    FakeSoundScope scope;
    scope.fake().initResult = kSndBusy;
    Audio_Init();
    Audio_Shutdown();
  }
  lines = silentLines();
  // The file still holds the first line, so the total is two and the new reason is in the second.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("the sound device is in use"), std::string::npos) << lines[1];
  delete gNetLog;
  // The pointer is global, so it must be cleared after the delete or later tests would log through
  // a destroyed object.
  gNetLog = nullptr;
}

TEST(AudioStart, TheMusicStreamIsSizedAsAskedAndFreedWhenItFails) {
  FakeSoundScope scope;
  Audio_OpenMusicStream();
  EXPECT_EQ(scope.fake().With("streamsize")[0], "streamsize 1 300");
  EXPECT_EQ(scope.fake().With("streamopen")[0], "streamopen 20 300 205800");
  // 7 is the handle the fake gives out for a stream. The music tests below look for it in the
  // recorded stream calls.
  EXPECT_EQ(gAudioMusic.stream, 7);
  Audio_CloseMusicStream();
  EXPECT_EQ(scope.fake().With("streamclose").size(), 1u);
  // Closing also clears the block pointer, so nothing can reach the stream's memory afterwards.
  EXPECT_EQ(gAudioMusic.streamBlock, nullptr);
}

TEST(AudioVolume, ScalingByCategoryAndSlider) {
  FakeSoundScope scope;
  gGameOptions.audio.volumes[1] = 127;  // the effects slider, category 6
  // The three factors are multiplied and shifted down by 14: 127 x 127 x 127 >> 14 = 125, so even
  // full settings lose a little.
  EXPECT_EQ(AudioCmn_ScaleVolume(127, 6, 127), 125);
  gGameOptions.audio.volumes[1] = 100;
  // 100 x 127 x 100 >> 14 = 77; the fraction is dropped, not rounded.
  EXPECT_EQ(AudioCmn_ScaleVolume(100, 6, 127), 77);
  // Categories outside 1..10 are not scaled.
  EXPECT_EQ(AudioCmn_ScaleVolume(10, 0, 90), 90);
  // 11 is the first number past the last category, and 0 above is the one before the first. Both
  // return the third argument untouched, whatever the first one is.
  EXPECT_EQ(AudioCmn_ScaleVolume(10, 11, 90), 90);
  // Each category reads its own slider.
  struct {
    int category;
    int32_t* slider;
  } const cases[] = {
      {1, &gGameOptions.audio.volumes[5]}, {2, &gGameOptions.audio.volumes[3]}, {3, &gGameOptions.audio.volumes[6]},
      {4, &gGameOptions.audio.menuVolume}, {5, &gGameOptions.audio.volumes[0]}, {6, &gGameOptions.audio.volumes[1]},
      {7, &gGameOptions.audio.volumes[4]}, {8, &gGameOptions.audio.volumes[2]}, {9, &gGameOptions.audio.volumes[7]},
      {10, &gGameOptions.audio.volumes[8]},
  };
  // One slider is zeroed at a time and put back to 100 before the next, so a category that read an
  // earlier row's slider would not give 0.
  for (const auto& c : cases) {
    *c.slider = 0;
    EXPECT_EQ(AudioCmn_ScaleVolume(127, c.category, 127), 0) << c.category;
    *c.slider = 100;
  }
  // Speech only silences every category but 10.
  gAudio.speechOnly = 1;
  EXPECT_EQ(AudioCmn_ScaleVolume(127, 6, 127), 0);
  // Category 10 is still scaled normally under speech only: 127 x 127 x 100 >> 14 = 98.
  EXPECT_EQ(AudioCmn_ScaleVolume(127, 10, 127), 98);
}

TEST(AudioChannels, TheSameSoundOnlyUpdatesUntilItEnds) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  // The arguments are channel, sound, bend, level and direction; 0x4000 appears in the record as
  // az=16384.
  AudioCmn_PlaySound(5, 9, 70, 127, 0x4000);
  ASSERT_EQ(fake.With("playsample").size(), 1u);
  // Channel 5: bank slot 3, module volume 80, category 6 -> 127 x 80 x 100 >> 14 = 62.
  EXPECT_EQ(fake.With("playsample")[0], "playsample bank=-1 sample=9 level=62 bend=70 az=16384 -> 100");

  fake.calls.clear();
  // The fake now reports the sample as still playing, which is the condition for updating it
  // instead of starting it again.
  fake.isdone = 0;
  AudioCmn_PlaySound(5, 9, 60, 100, 0x2000);
  EXPECT_TRUE(fake.With("playsample").empty()) << fake.Joined();
  // The update is scaled like a start: 100 x 80 x 100 >> 14 = 48. It goes to handle 100, the one
  // the first start returned.
  EXPECT_EQ(fake.With("setlevel")[0], "setlevel 100 48");
  EXPECT_EQ(fake.With("setbend")[0], "setbend 100 60");
  EXPECT_EQ(fake.With("setdirection")[0], "setdirection 100 8192 0");

  // Finished: it starts again, then takes the same updates.
  fake.calls.clear();
  fake.isdone = 1;
  AudioCmn_PlaySound(5, 9, 60, 100, 0x2000);
  EXPECT_EQ(fake.With("playsample").size(), 1u);
  // The level goes to 101, the handle of the new start. Using the old handle here would change a
  // sample that has ended.
  EXPECT_EQ(fake.With("setlevel")[0], "setlevel 101 48");

  // Another sound stops the old one first; mono output sends no direction.
  fake.calls.clear();
  gGameOptions.audio.mode = 1;
  fake.isdone = 0;
  // The first call replaces sound 9 with sound 10, giving handle 102. The second finds sound 10
  // still playing and only updates it, with direction 0 in place of 0x2000 because of the mono
  // mode.
  AudioCmn_PlaySound(5, 10, 64, 127, 0x2000);
  AudioCmn_PlaySound(5, 10, 64, 127, 0x2000);
  EXPECT_EQ(fake.With("stop")[0], "stop 101");
  EXPECT_EQ(fake.With("setdirection").back(), "setdirection 102 0 0");
  // Every change is made under the library's lock.
  EXPECT_EQ(fake.With("lock").size(), fake.With("unlock").size());
  // The record was cleared just before these calls, so this shows the lock being taken even ahead
  // of stopping the old sound.
  EXPECT_EQ(fake.calls.front(), "lock");
}

TEST(AudioChannels, StartLevelsAndOneShots) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  // Channel 65 starts silent and fades in over 300 ticks, every time its sound changes.
  for (int sound : {1, 2}) {
    fake.calls.clear();
    AudioCmn_PlaySound(65, sound, 64, 127, 0);
    ASSERT_EQ(fake.With("playsample").size(), 1u);
    EXPECT_NE(fake.With("playsample")[0].find("level=0 "), std::string::npos);
    ASSERT_EQ(fake.With("fade").size(), 1u) << fake.Joined();
    // Only the last two fields are compared, as the handle may differ between passes. In "fade 100
    // 300 62" the search starts four characters before the end, ahead of the last space, and so
    // finds the space before 300.
    EXPECT_EQ(fake.With("fade")[0].substr(fake.With("fade")[0].rfind(' ', fake.With("fade")[0].size() - 4)),
              " 300 62");
  }
  // The skid channels start silent too, with no fade.
  fake.calls.clear();
  AudioCmn_PlaySound(2, 1, 64, 127, 0);
  EXPECT_NE(fake.With("playsample")[0].find("level=0 "), std::string::npos);
  EXPECT_TRUE(fake.With("fade").empty());
  // One-shot channels start a new sound each call at the sample's own pitch, stopping nothing;
  // channel 73 keeps the pitch given.
  fake.calls.clear();
  AudioCmn_PlaySound(72, 4, 20, 127, 0);
  // A repeat of the same sound on a loop channel would only update it; here it has to give a
  // second playsample.
  AudioCmn_PlaySound(72, 4, 20, 127, 0);
  AudioCmn_PlaySound(73, 4, 20, 127, 0);
  const auto played = fake.With("playsample");
  ASSERT_EQ(played.size(), 3u);
  // The caller asked for bend 20, but channel 72 replaces it with 64.
  EXPECT_NE(played[0].find("bend=64"), std::string::npos);
  EXPECT_NE(played[2].find("bend=20"), std::string::npos);
  EXPECT_TRUE(fake.With("stop").empty());
  // All muted: level 0.
  fake.calls.clear();
  AudioCmn_ToggleMute();
  AudioCmn_PlaySound(72, 4, 64, 127, 0);
  EXPECT_NE(fake.With("playsample")[0].find("level=0 "), std::string::npos);
}

TEST(AudioChannels, TheTableBindsSlotsVolumesAndCategories) {
  FakeSoundScope scope;
  struct {
    // Many rows are the ends of a run in which slot and channel rise together: channels 19 to 26
    // use slots 31 to 38, and so do 75 to 82, while 27 goes back to slot 31. An entry shifted by
    // one shows up at an end.
    int channel, slot, volume, category;
  } const rows[] = {{0, 2, 90, 1},   {1, 29, 100, 1}, {19, 31, 110, 2}, {26, 38, 110, 2}, {27, 31, 110, 2},
                    {43, 21, 90, 2}, {50, 28, 90, 2}, {61, 3, 127, 6},  {75, 31, 120, 2}, {82, 38, 120, 2},
                    {84, 0, 127, 1}, {85, 30, 127, 1}};
  for (const auto& r : rows) {
    EXPECT_EQ(gAudioChannels[r.channel].slot, r.slot) << r.channel;
    EXPECT_EQ(gAudioChannels[r.channel].volume, r.volume) << r.channel;
    EXPECT_EQ(gAudioChannels[r.channel].category, r.category) << r.channel;
    // A handle of -1 marks a channel with nothing playing.
    EXPECT_EQ(gAudioChannels[r.channel].handle, -1);
  }
}

TEST(AudioChannels, DistancePlayersAndTheHorn) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  // Horn: 127 x (5625 - d) / 5625 before scaling (channel 1: module volume 100, category 1).
  AudioCmn_PlayHorn(0, 64, 0);
  AudioCmn_PlayHorn(5625, 64, 0);
  const auto levels = fake.With("setlevel");
  // At distance 0 the full 127 goes into the scaling: 127 x 100 x 100 >> 14 = 77.
  EXPECT_NE(fake.With("playsample")[0].find("level=77 "), std::string::npos) << fake.Joined();
  // At the exact edge the factor is 0. The horn is not stopped there; the same handle 100 is
  // turned down to level 0.
  EXPECT_EQ(levels.back(), "setlevel 100 0");
  // Beyond the range a loop channel stops, a one-shot channel plays at 0, and the caller's
  // range leaves one-shot channels alone.
  fake.calls.clear();
  AudioCmn_PlaySound(7, 3, 64, 127, 0);
  AudioCmn_PlayNear(7, 3, 64, 65536, 6000, 0);
  // The loop channel is ended with a fade instead of a stop call, and its handle is dropped at
  // once.
  EXPECT_EQ(fake.With("fade").size(), 1u);
  EXPECT_EQ(gAudioChannels[7].handle, -1);
  fake.calls.clear();
  AudioCmn_PlayNear(72, 3, 64, 65536, 6000, 0);
  EXPECT_EQ(fake.With("playsample").size(), 1u);
  fake.calls.clear();
  AudioCmn_PlayAtDistance(72, 3, 64, 65536, 6000, 0, 5625);
  // 6000 is above the 5625 passed as the range, so the call returns before it even takes the lock.
  EXPECT_TRUE(fake.calls.empty());
  // The pitch factor is 16.16.
  fake.calls.clear();
  AudioCmn_PlayNear(8, 3, 64, 98304, 0, 0);
  // 98304 / 65536 = 1.5, so a bend of 64 becomes 96.
  EXPECT_NE(fake.With("playsample")[0].find("bend=96"), std::string::npos);
}

TEST(AudioMaster, ABackgroundWindowOnlyRemembersTheLevel) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  fake.foreground = 0;
  AudioCmn_SetMasterVolume(50);
  EXPECT_TRUE(fake.With("setmastervolume").empty());
  EXPECT_EQ(AudioCmn_MasterVolume(), 50);
  // The fake still reports a background window here, yet resuming sends the remembered level to
  // the library.
  Audio_Resume();
  EXPECT_EQ(fake.With("setmastervolume").back(), "setmastervolume 50");
  fake.foreground = 1;
  AudioCmn_SetMasterVolume(60);
  EXPECT_EQ(fake.With("setmastervolume").back(), "setmastervolume 60");
  Audio_Pause();
  EXPECT_EQ(fake.With("setmastervolume").back(), "setmastervolume 0");
  // Pausing sends 0 to the library but leaves the remembered level alone, so a later resume has 60
  // to return to.
  EXPECT_EQ(AudioCmn_MasterVolume(), 60);
}

TEST(AudioMusic, StartingWhileMusicPlaysStartsNothing) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  Audio_OpenMusicStream();
  // 0 means that this call started the tune. When music is already playing, the same function
  // returns the current state instead.
  EXPECT_EQ(Audio_PlayTune(100, 3), 0);
  EXPECT_EQ(gAudioMusic.state, kMusicStream);
  EXPECT_EQ(gAudioMusic.tune, 3);
  EXPECT_EQ(fake.With("streamqueuefile").size(), 1u);
  // Queued silent, then faded to the volume x music master >> 7 over 100 ms.
  EXPECT_EQ(fake.With("streamfade")[0], "streamfade 7 1 0");
  // The fade to silence has to come first, or the tune would begin at full level. With a music
  // master of 85 the target is 100 x 85 >> 7 = 66.
  EXPECT_EQ(fake.With("streamfade")[1], "streamfade 7 100 66");
  fake.calls.clear();
  EXPECT_EQ(Audio_StartMusic(100), kMusicStream);
  EXPECT_EQ(Audio_PlayTune(100, 4), kMusicStream);
  EXPECT_TRUE(fake.With("streamqueuefile").empty());
  // Stopping reopens the stream, ready for the next tune.
  Audio_StopMusic();
  EXPECT_EQ(gAudioMusic.state, kMusicStopped);
  EXPECT_EQ(gAudioMusic.tune, -1);
  EXPECT_EQ(fake.With("streamclose").size(), 1u);
  EXPECT_EQ(fake.With("streamopen").size(), 1u);
  // The stop above left a newly opened stream behind, so it still needs closing.
  Audio_CloseMusicStream();
}

TEST(AudioMusic, TheDjDucksOnlyWhenSpeechMaySound) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  Audio_OpenMusicStream();
  // The state is set by hand so that the volume code sees music playing without a tune being
  // queued.
  gAudioMusic.state = kMusicStream;
  gAudioMusic.duck = 4;
  gGameOptions.audio.volumes[6] = 0;  // front-end speech off
  Audio_SetMusicVolume(0, 100);
  EXPECT_EQ(fake.With("streamsetlevel").back(), "streamsetlevel 7 66");
  gGameOptions.audio.volumes[6] = 100;
  Audio_SetMusicVolume(0, 100);
  // With speech audible the duck value of 4 divides the level: 66 / 4 = 16 in whole numbers. The
  // first call kept 66 with the same duck value because the speech slider was 0.
  EXPECT_EQ(fake.With("streamsetlevel").back(), "streamsetlevel 7 16");
  gAudioMusic.state = kMusicStopped;
  Audio_CloseMusicStream();
}

TEST(AudioMusic, TheServiceQueuesTheNextTuneWhenTheStreamRunsDry) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  Audio_OpenMusicStream();
  Audio_PlayTune(100, 3);
  fake.calls.clear();
  // One item is still waiting in the stream, so the service must not queue another tune yet.
  fake.stream.items = 1;
  Audio_UpdateMenuMusic();
  EXPECT_TRUE(fake.With("streamqueuefile").empty());
  fake.stream.items = 0;
  Audio_UpdateMenuMusic();
  EXPECT_EQ(fake.With("streamqueuefile").size(), 1u);
  // The time is checked as a range, from 2000 up to but not including 5000, because no single
  // value is promised.
  EXPECT_GE(gAudioMusic.djTime, 2000);
  EXPECT_LT(gAudioMusic.djTime, 5000);
  EXPECT_EQ(fake.With("streamsetlevel").back(), "streamsetlevel 7 66");
  Audio_StopMusic();
  Audio_CloseMusicStream();
}

TEST(AudioRace, BankNamesBySlotAndLanguage) {
  char name[32];
  // Languages 3 and 5 fall back to the English names. The last row sets both flags to show that
  // the animation wins over the announcer and over the language.
  struct {
    int language;
    bool animation, announcer;
    const char* expected;
  } const countdowns[] = {
      {0, false, false, "cnteng"}, {1, false, false, "cntger"},  {2, false, true, "scntfrn"},
      {3, false, false, "cnteng"}, {5, false, true, "scnteng"},  {1, true, true, "gogirl"},
  };
  for (const auto& c : countdowns) {
    AudioCmn_CountdownBank(name, sizeof name, c.language, c.animation, c.announcer);
    EXPECT_STREQ(name, c.expected) << c.language;
  }
  EXPECT_STREQ(AudioCmn_ChallengeBank(true, true), "sancdrag");
  EXPECT_STREQ(AudioCmn_ChallengeBank(true, false), "santrack");
  EXPECT_STREQ(AudioCmn_ChallengeBank(false, true), "chalspch");
  AudioCmn_AnnouncerBank(name, sizeof name, "07");
  // One leading zero is dropped from "07", while "00" and "12" below keep both digits.
  EXPECT_STREQ(name, "car7.bnk");
  AudioCmn_AnnouncerBank(name, sizeof name, "00");
  EXPECT_STREQ(name, "car00.bnk");
  AudioCmn_AnnouncerBank(name, sizeof name, "12");
  EXPECT_STREQ(name, "car12.bnk");
  EXPECT_EQ(AudioCmn_Range(), 5625);
  // 351 is 5625 / 16 with the fraction dropped.
  EXPECT_EQ(AudioCmn_ShortRange(), 351);
}

TEST(AudioRace, PauseResumeAndEnd) {
  FakeSoundScope scope;
  auto& fake = scope.fake();
  Audio_OpenMusicStream();
  AudioCmn_PlaySound(5, 1, 64, 127, 0);
  AudioCmn_PlaySound(0, 1, 64, 127, 0);
  fake.calls.clear();
  AudioCmn_PauseRaceSounds();
  AudioCmn_PauseRaceSounds();  // once only
  // Two sounds are playing, and pausing them gives one fade and one level change. If the second
  // pause were not ignored, both counts would double.
  EXPECT_EQ(fake.With("fade").size(), 1u);
  EXPECT_EQ(fake.With("setlevel").size(), 1u);
  EXPECT_EQ(fake.With("setmastervolume").back(), "setmastervolume 0");
  EXPECT_EQ(gAudio.raceSoundsPaused, 1);
  fake.calls.clear();
  AudioCmn_PlaySoundScaled(6, 1, 64, 65536, 127, 0);
  // While the race sounds are paused a new sound is refused outright, not started at level 0.
  EXPECT_TRUE(fake.With("playsample").empty());
  AudioCmn_ResumeRaceSounds();
  EXPECT_EQ(fake.With("setmastervolume").back(), "setmastervolume 120");

  fake.calls.clear();
  // All three flags are raised first so that the check below can tell that unloading the race
  // cleared them.
  gAudio.allMuted = gAudio.speechOnly = gAudio.raceMusicMuted = 1;
  AudioCmn_UnloadRace();
  EXPECT_EQ(fake.With("bankremove")[0], "bankremove -1");
  // The volume moves through many calls before it ends at 127, and the exact count catches a
  // changed number of steps even when the final level is right.
  EXPECT_EQ(fake.With("setmastervolume").size(), 129u);
  EXPECT_EQ(fake.With("setmastervolume").back(), "setmastervolume 127");
  EXPECT_EQ(gAudio.allMuted + gAudio.speechOnly + gAudio.raceMusicMuted, 0);
  EXPECT_EQ(gAudioChannels[5].handle, -1);
  Audio_CloseMusicStream();
}

}  // namespace
