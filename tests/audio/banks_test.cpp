// Bank files into the slots (missing, truncated, good), volumes.ini as Python's configparser
// writes it, and a front-end click and a tune through the real sound library into SDL's disk
// audio driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/tunes.h"
#include "bankwrite.h"
#include "fake_sound.h"
#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/tempenv.h"
#include "support/waituntil.h"

namespace {

// Builds the smallest useful bank: one sample with one zone holding an 880 Hz sine, so sample 0 is
// its only valid index. A length of 0.1 seconds gives 2205 values at 22050 per second.
bankwrite::Bytes ToneBank(double seconds) {
  bankwrite::Zone zone;
  const auto tone = bankwrite::Sine(880, 22050, static_cast<int>(22050 * seconds), 20000);
  zone.data.push_back(bankwrite::EncodePcm16(tone));
  // The length tag is taken from the tone itself, so it agrees with the data whatever duration was
  // asked for.
  zone.tags.Value(132, 22050).Value(133, static_cast<int32_t>(tone.size())).Value(160, bankwrite::kPcm16);
  bankwrite::Sample sample;
  sample.zones.push_back(zone);
  return bankwrite::WriteBank({sample});
}

class Banks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry entry must exist before Paths_Init runs, since that is how the game's paths are
    // pointed at the temporary directory.
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    ASSERT_EQ(Paths_Init(), 0);
    // The trailing slash matters: the tests append bare file names to this string.
    sfx = env.path("Data/Audio/SFX/");
    std::filesystem::create_directories(sfx);
    std::filesystem::create_directories(env.path("Data/Audio/Music"));
  }
  testsupport::TempEnv env;
  std::string sfx;
};

TEST_F(Banks, AMissingOrTruncatedBankLeavesItsSlotEmpty) {
  audio_test::FakeSoundScope sound;
  // The name is passed without its extension; the files written below end in .bnk and are loaded
  // the same way.
  Audio_LoadBank((sfx + "none").c_str(), 4, 0);
  EXPECT_EQ(gAudioBanks[4].id, -1);
  EXPECT_EQ(gAudioBanks[4].memory, nullptr);

  const bankwrite::Bytes bank = ToneBank(0.1);
  // Half a bank still has its beginning intact, while the 10-byte file below is cut off almost at
  // once. The two cover a late and an early failure of the loader.
  ASSERT_TRUE(bankwrite::WriteFile(sfx + "cut.bnk", bankwrite::Bytes(bank.begin(), bank.begin() + bank.size() / 2)));
  ASSERT_TRUE(bankwrite::WriteFile(sfx + "tiny.bnk", bankwrite::Bytes(bank.begin(), bank.begin() + 10)));
  ASSERT_TRUE(bankwrite::WriteFile(sfx + "good.bnk", bank));
  Audio_LoadBank((sfx + "cut").c_str(), 4, 0);
  Audio_LoadBank((sfx + "tiny").c_str(), 5, 0);
  EXPECT_EQ(gAudioBanks[4].id, -1);
  EXPECT_EQ(gAudioBanks[5].id, -1);
  // Damaged data is turned down before the library is offered it, so no bank has to be removed
  // again.
  EXPECT_TRUE(sound.fake().With("bankadd").empty());

  Audio_LoadBank((sfx + "good").c_str(), 4, 0);
  EXPECT_EQ(gAudioBanks[4].id, 0);
  EXPECT_NE(gAudioBanks[4].memory, nullptr);
  // Loading over a slot removes the bank it held.
  Audio_LoadBank((sfx + "good").c_str(), 4, 0);
  EXPECT_EQ(sound.fake().With("bankremove")[0], "bankremove 0");
  // The fake numbers banks as they are added, so id 1 shows that the slot holds the second load
  // and not the removed bank 0.
  EXPECT_EQ(gAudioBanks[4].id, 1);
  // A channel whose slot is empty plays from bank -1, which sounds nothing.
  AudioCmn_PlaySound(61, 0, 64, 127, 0);  // slot 3
  EXPECT_NE(sound.fake().With("playsample")[0].find("bank=-1 "), std::string::npos);
}

TEST_F(Banks, VolumesIniAsConfigparserWritesIt) {
  audio_test::FakeSoundScope sound;
  // Without a file the loader returns 0 and the channel table keeps its built-in volumes.
  EXPECT_EQ(AudioCmn_LoadVolumes(), 0);
  EXPECT_EQ(gAudioChannels[2].volume, 80);

  // The skip comes after the missing-file checks, so those still run on a machine without Python.
  if (std::system("python3 -c 'import configparser' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  const std::string script = env.path("write.py");
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before it is run.
  std::ofstream(script) << "import configparser, sys\n"
                           "c = configparser.ConfigParser()\n"
                           "c.optionxform = str\n"
                           "c['Volumes'] = {'playerskid': '40', 'boom': '33', 'damage': '21', 'opprev': '99',\n"
                           "                'music': '120', 'speech': '64', 'rain': 'loud', 'fullvol': '500'}\n"
                           "with open(sys.argv[1], 'w') as f: c.write(f)\n";
  ASSERT_EQ(std::system(("python3 " + script + " " + sfx + "volumes.ini").c_str()), 0);
  EXPECT_EQ(AudioCmn_LoadVolumes(), 1);
  // A key can set several channels: boom reaches 55 and 58 and also 72 and 73. Channels 4 and 59
  // lie just past changed ones and hold values that no key in the file gives, which shows that the
  // settings do not spill over.
  struct {
    int channel, volume;
  } const expected[] = {{2, 40},  {3, 40},  {4, 50},  {55, 33}, {58, 33}, {59, 80}, {72, 33}, {73, 33},
                        {63, 21}, {64, 21}, {83, 21}, {75, 99}, {82, 99}, {66, 50}, {69, 127}};
  for (const auto& e : expected) EXPECT_EQ(gAudioChannels[e.channel].volume, e.volume) << e.channel;
  EXPECT_EQ(gAudio.musicMaster, 120);
  EXPECT_EQ(gAudio.speechMaster, 64);
  EXPECT_EQ(gAudio.engineCeiling, 100);
}

// The real library on SDL's disk audio driver: a front-end click reaches the output file.
TEST_F(Banks, AFrontEndClickReachesTheDiskAudioDriver) {
  const std::string out = env.path("out.raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  ASSERT_TRUE(bankwrite::WriteFile(sfx + "fesfx.bnk", ToneBank(0.5)));
  // Clearing the host makes the start-up below use the real library instead of a recording one.
  Audio_SetHost(nullptr);
  gGameOptions.audio = {};
  gGameOptions.audio.menuVolume = 100;
  // A slider at 0 would scale the sound to silence, and nothing would reach the output file.
  for (auto& v : gGameOptions.audio.volumes) v = 100;
  Audio_SetDefaults();
  Audio_Init();
  ASSERT_EQ(gAudio.on, 1);
  Audio_OpenMusicStream();
  EXPECT_GE(gAudioMusic.stream, 0);
  AudioCmn_LoadFeBank();
  ASSERT_GE(gAudioBanks[0].id, 0);
  EXPECT_GE(AudioCmn_PlayFeSound(0, 127), 0);
  // The file is opened afresh on each poll because the driver keeps adding to it. The limit of
  // 2000 is well under the tone's amplitude of 20000, which leaves room for the volume scaling.
  auto loud = [&out] {
    std::ifstream f(out, std::ios::binary);
    int16_t s = 0;
    while (f.read(reinterpret_cast<char*>(&s), sizeof s))
      if (s > 2000 || s < -2000) return true;
    return false;
  };
  EXPECT_TRUE(testsupport::WaitUntil(loud, 30)) << std::filesystem::file_size(out);

  // The start of a tune of the user's station (a tune without a description is on it), streamed
  // while the game's loop services the library.
  const auto tune = bankwrite::Sine(440, 22050, 22050, 20000);
  ASSERT_TRUE(bankwrite::WriteFile(env.path("Data/Audio/Music/demo.asf"),
                                   bankwrite::WriteStream({tune}, bankwrite::kPcm16, 22050, 2048)));
  ASSERT_EQ(Tunes_Scan(), 1);
  gGameOptions.audio.station = 4;
  // The click is already in the file, so its present size is kept and the search for the tune
  // starts from there.
  const auto before = std::filesystem::file_size(out);
  EXPECT_EQ(Audio_StartFrontEndMusic(), 0);
  EXPECT_EQ(gAudioMusic.state, kMusicStream);
  auto tuneHeard = [&] {
    // The wait loop stands in for the game's loop: the library is serviced on each poll so that
    // the stream keeps being fed.
    SND_service();
    std::ifstream f(out, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(before));
    int16_t s = 0;
    while (f.read(reinterpret_cast<char*>(&s), sizeof s))
      if (s > 2000 || s < -2000) return true;
    return false;
  };
  EXPECT_TRUE(testsupport::WaitUntil(tuneHeard, 30));
  // Stopping the music reopens the stream, so the stream is closed only after the stop. The banks
  // are freed while the library is still running.
  Audio_StopMusic();
  Tunes_Free();
  Audio_CloseMusicStream();
  Audio_FreeBanks();
  Audio_Shutdown();
}

}  // namespace
