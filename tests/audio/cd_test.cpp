// CD audio on a scripted back end (the command strings sent, the answers the disc gives, mixer
// lines and drives), and on the machine's back end, which has no drive.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.h"
#include "fake_sound.h"
#include "host/cdaudio.h"
#include "host/registry.h"
#include "shell/gmesetup.h"
#include "shell/paths.h"
#include "support/tempenv.h"

namespace {

// Everything the fake drive knows and records. The back end's functions take no context argument,
// so they all work on one global instance, which SetUp replaces with a fresh one before each test.
struct Script {
  std::vector<std::string> sent;
  std::map<std::string, std::string> answers;
  std::vector<int> lines;  // CD line volume per mixer device; -1: the device has no CD line
  std::string drives;
  char gameDiscDrive = 0;
};
Script gScript;

// The command is logged before its answer is looked up, so queries show up in the sent list too. A
// text with no scripted answer yields an empty string, and every command returns 0; a test steers
// the code through the answers alone.
int Command(const char* text, char* answer, size_t size) {
  gScript.sent.emplace_back(text);
  if (answer && size) {
    const auto it = gScript.answers.find(text);
    std::snprintf(answer, size, "%s", it == gScript.answers.end() ? "" : it->second.c_str());
  }
  return 0;
}
int MixerCount() { return static_cast<int>(gScript.lines.size()); }
// The index is not checked against the size of lines, so callers must stay below MixerCount. For a
// device without a CD line, *v is left untouched.
bool GetVolume(int d, unsigned* v) {
  if (gScript.lines[d] < 0) return false;
  *v = static_cast<unsigned>(gScript.lines[d]);
  return true;
}
// Writes back into the script, so a test can read the resulting level from lines.
bool SetVolume(int d, unsigned v) {
  if (gScript.lines[d] < 0) return false;
  gScript.lines[d] = static_cast<int>(v);
  return true;
}
// Copies the letters without a terminating zero; the returned count is the only sign of where they
// end.
int Drives(char* letters) {
  std::memcpy(letters, gScript.drives.data(), gScript.drives.size());
  return static_cast<int>(gScript.drives.size());
}
// The file asked for is ignored. With gameDiscDrive at its default of 0 no drive letter matches,
// so no drive holds the game disc until a test names one.
bool DiscHolds(char drive, const char*) { return drive == gScript.gameDiscDrive; }
// Filled by position: the order must follow the members of CdBackend.
const host::CdBackend kScripted{Command, MixerCount, GetVolume, SetVolume, Drives, DiscHolds};

class Cd : public ::testing::Test {
 protected:
  // The script is cleared before the back end that reads it goes in, and the registry path is
  // written before Paths_Init runs.
  void SetUp() override {
    gScript = Script{};
    host::CdSetBackend(&kScripted);
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
    ASSERT_EQ(Paths_Init(), 0);
    gGameOptions.audio.musicType = 1;
  }
  void TearDown() override { host::CdSetBackend(nullptr); }
  // Calling this again in mid-test acts as a change of disc. Other answers, such as the one for
  // the mode, stay as they were.
  void Disc(int tracks, const char* ready = "true") {
    gScript.answers["status cdaudio number of tracks"] = std::to_string(tracks);
    gScript.answers["status cdaudio ready"] = ready;
  }
  testsupport::TempEnv env;
  audio_test::FakeSoundScope sound;
};

TEST_F(Cd, PlayingATrackSendsTheCommandsInOrder) {
  Disc(5);
  EXPECT_EQ(Audio_PlayCdTrack(2), kMusicCd);
  // In the tmsf format the positions are track numbers, so "from 2 to 3" ends where track 3 begins
  // and only track 2 is heard. The format must therefore be set before the play command.
  const std::vector<std::string> expected{"open cdaudio", "status cdaudio number of tracks",
                                          "status cdaudio number of tracks", "set cdaudio time format tmsf",
                                          "play cdaudio from 2 to 3"};
  EXPECT_EQ(gScript.sent, expected);
  EXPECT_EQ(gAudio.cdTrack, 2);
  // Already playing: nothing more.
  gScript.sent.clear();
  EXPECT_EQ(Audio_PlayCdTrack(3), kMusicCd);
  EXPECT_TRUE(gScript.sent.empty());
  // The last track plays to the end of the disc.
  gAudioMusic.state = kMusicStopped;
  Audio_PlayCdTrack(5);
  EXPECT_EQ(gScript.sent.back(), "play cdaudio from 5");
  // Stop, door and close.
  gScript.sent.clear();
  Audio_StopCd();
  Audio_CloseCdDoor();
  Audio_CloseCdDevice();
  const std::vector<std::string> rest{"stop cdaudio", "set cdaudio door closed", "close cdaudio"};
  EXPECT_EQ(gScript.sent, rest);
  EXPECT_EQ(gAudioMusic.state, kMusicStopped);
}

TEST_F(Cd, ADiscOfOneTrackDoesNotPlay) {
  Disc(1);
  EXPECT_EQ(Audio_PlayCdTrack(1), 1);
  // rfind with position 0 looks at the start of the string only, so status queries may be sent but
  // no command may begin with "play".
  for (const auto& s : gScript.sent) EXPECT_EQ(s.rfind("play", 0), std::string::npos) << s;
}

TEST_F(Cd, AChangedDiscRestartsThePlayListAtTrackOne) {
  Disc(5);
  gAudio.cdTrackCount = 5;
  gAudio.cdTrack = 2;
  // The list counts from 0: entry 2 is track 3. The stored count equals the disc's 5 tracks, so
  // this is not taken for a new disc.
  gAudio.cdPlayList[2] = 0;
  EXPECT_EQ(Audio_NextCdTrack(), 4);  // track 3 is not listed
  gAudio.cdTrack = 5;
  EXPECT_EQ(Audio_NextCdTrack(), 1);  // wraps
  Disc(7);
  gAudio.cdTrack = 2;
  // Stepping on from track 2 would give 3 or 4; 1 shows that the play list was restarted, because
  // the disc's 7 tracks differ from the stored 5.
  EXPECT_EQ(Audio_NextCdTrack(), 1);
  EXPECT_EQ(gAudio.cdTrackCount, 7);
  // All 99 entries, the most tracks a CD can have, are listed again, including the one cleared
  // above.
  for (int t = 0; t < 99; ++t) EXPECT_EQ(gAudio.cdPlayList[t], 1) << t;
}

TEST_F(Cd, TogglingTheLastListedTrackStopsThePlay) {
  Disc(2);
  Audio_PlayCdTrack(1);
  // Takes track 2 off the list while track 1 plays on. Toggling track 1 next leaves nothing
  // listed, and that stops the music.
  Audio_ToggleCDTrack(2);
  EXPECT_EQ(gAudioMusic.state, kMusicCd);
  gScript.sent.clear();
  Audio_ToggleCDTrack(1);
  EXPECT_EQ(gAudioMusic.state, kMusicStopped);
  ASSERT_FALSE(gScript.sent.empty());
  EXPECT_EQ(gScript.sent.back(), "stop cdaudio");
  // Listing one again starts the music.
  gScript.sent.clear();
  Audio_ToggleCDTrack(2);
  EXPECT_EQ(gAudioMusic.state, kMusicCd);
  EXPECT_EQ(gScript.sent.back(), "play cdaudio from 2");
}

TEST_F(Cd, TheServiceMovesOnWhenTheDiscStops) {
  Disc(3);
  Audio_PlayCdTrack(1);
  // Play commands don't alter the scripted answers, so the mode still reads "stopped" on the
  // second acting call too.
  gScript.answers["status cdaudio mode"] = "stopped";
  // The race's service acts on every 128th call only.
  int acted = 0;
  std::vector<std::string> first;
  // Any 256 consecutive calls hold exactly two acting ones, wherever the service's counter stands
  // at the start. The log is emptied each time, so a non-empty one marks a call that acted.
  for (int i = 0; i < 256; ++i) {
    gScript.sent.clear();
    Audio_ServiceCd(1);
    if (gScript.sent.empty()) continue;
    if (!acted++) first = gScript.sent;
  }
  EXPECT_EQ(acted, 2);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], "status cdaudio ready");
  EXPECT_EQ(first[1], "status cdaudio mode");
  EXPECT_EQ(first.back(), "play cdaudio from 2 to 3");
  // While a disc is awaited the service does nothing.
  gAudioMusic.waitingForDisc = 1;
  gScript.sent.clear();
  for (int i = 0; i < 256; ++i) Audio_ServiceCd(1);
  EXPECT_TRUE(gScript.sent.empty());
}

TEST_F(Cd, TheDiscPromptTexts) {
  // With true as second argument the game disk goes unmentioned; this is the wording the box shows
  // at InstallLevel 2.
  EXPECT_STREQ(Audio_DiscPromptMessage(1, true), "Insert an Audio CD");
  EXPECT_STREQ(Audio_DiscPromptMessage(1, false), "Insert Game disk for Game Music or an Audio CD");
  EXPECT_STREQ(Audio_DiscPromptMessage(2, true), "This CD does not contain valid audio tracks. Insert an Audio CD.");
  EXPECT_STREQ(Audio_DiscPromptMessage(2, false),
               "This CD does not contain valid audio tracks. Insert an Audio CD or Game disk.");
  Audio_SetDiscPromptText();
  EXPECT_STREQ(Audio_PromptLine(0), "Insert Game disk for Game Music");
  EXPECT_STREQ(Audio_PromptLine(1), "or an Audio CD");
  Audio_SetCdUnavailableText();
  EXPECT_STREQ(Audio_PromptLine(0), "CD audio Not Available");
  EXPECT_STREQ(Audio_PromptLine(1), "Full install required for CD audio");
}

TEST_F(Cd, SelectingAnAudioCdPlaysItAndAGameDiscChoosesGameMusic) {
  Disc(4);
  Audio_SelectCdMusic();
  EXPECT_EQ(gGameOptions.audio.musicType, 1);
  EXPECT_EQ(gAudioMusic.state, kMusicCd);
  EXPECT_EQ(gScript.sent.back(), "play cdaudio from 1 to 2");

  Audio_StopCd();
  Disc(1);
  gScript.drives = "DE";
  gScript.gameDiscDrive = 'E';
  EXPECT_EQ(Audio_FindGameDisc(), 1);
  Audio_SelectCdMusic();
  EXPECT_EQ(gGameOptions.audio.musicType, 0);
  // One track on a game disc gives 0. Six tracks give 1 even though drive E still holds the game
  // disc, and a drive that isn't ready gives -1 whatever its track count.
  EXPECT_EQ(Audio_CdSourceKind(), 0);
  Disc(6);
  EXPECT_EQ(Audio_CdSourceKind(), 1);
  Disc(6, "false");
  EXPECT_EQ(Audio_CdSourceKind(), -1);
}

TEST_F(Cd, TheMixersCdLine) {
  // Device 0 has no line and is passed over, while both others are set: 127, the top of the game's
  // scale, becomes 65535, the top of the mixer's.
  gScript.lines = {-1, 0, 0};
  Audio_SetCDVolume(127);
  EXPECT_EQ(gScript.lines[1], 65535);
  EXPECT_EQ(gScript.lines[2], 65535);
  // 1024 would come to about 2 on the scale of 127, so the result can only stem from the last
  // device.
  gScript.lines = {-1, 1024, 65535};
  EXPECT_EQ(Audio_GetCDVolume(), 127);  // the last device with a line
  gScript.lines = {-1};
  EXPECT_EQ(Audio_GetCDVolume(), 0);
}

// The prompt shows in the box the front end installs. A full install asks with two buttons: OK
// tries the disc again, any other answer falls back to game music. Otherwise one button, and the
// disc is tried again whatever the answer.
std::vector<std::pair<int, std::string>> gBoxes;
int gBoxAnswer = 2;
int ShowBox(int32_t style, const char* text) {
  gBoxes.emplace_back(style, text);
  return gBoxAnswer;
}

TEST_F(Cd, ThePromptAsksThroughTheInstalledBox) {
  static const tAudioPromptHooks box = {ShowBox};
  Audio_SetPromptHooks(&box);
  using Shown = std::vector<std::pair<int, std::string>>;
  const char* key = "SOFTWARE\\Ostrelli\\Caldrevo\\1.0";
  // Answer 2 is OK. Style 3 is the two-button box and style 1 the one-button box, so the last
  // row's answer of 3 still leads to the CD.
  struct Case {
    uint32_t level;
    int answer;
    Shown shown;
    int musicType;  // 1: the audio CD was chosen and plays; 0: game music
  } cases[] = {
      {2, 2, {{3, "Insert an Audio CD"}}, 1},
      {2, 3, {{3, "Insert an Audio CD"}}, 0},
      {1, 3, {{1, "Insert Game disk for Game Music or an Audio CD"}}, 1},
  };
  for (const Case& c : cases) {
    host::RegSetDword(host::RegRoot::LocalMachine, key, "InstallLevel", c.level);
    // The disc is in before the question is asked, so a retry finds four tracks and plays.
    Disc(4);
    gBoxes.clear();
    gBoxAnswer = c.answer;
    // Reset for each row, since the second one leaves game music chosen.
    gGameOptions.audio.musicType = 1;
    gAudioMusic.state = kMusicStopped;
    Audio_AskForMusicDisc(1);
    EXPECT_EQ(gBoxes, c.shown) << c.level << " " << c.answer;
    EXPECT_EQ(gGameOptions.audio.musicType, c.musicType) << c.level << " " << c.answer;
    EXPECT_EQ(gAudioMusic.state == kMusicCd, c.musicType == 1) << c.level << " " << c.answer;
    EXPECT_EQ(gAudioMusic.waitingForDisc, 0);
    Audio_StopCd();
    Audio_StopMusic();
  }
  // The hooks outlast the test unless removed, and the next test runs without a box.
  Audio_SetPromptHooks(nullptr);
}

// No drive: asking for CD audio ends in game music after the prompt, on either install.
TEST_F(Cd, TheMachinesLayerEndsInGameMusic) {
  // Replaces the scripted back end that SetUp installed with the machine's own.
  host::CdSetBackend(nullptr);
  for (uint32_t level : {1u, 2u}) {
    host::RegSetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo\\1.0", "InstallLevel", level);
    gGameOptions.audio.musicType = 1;
    gAudioMusic.state = kMusicStopped;
    Audio_AskForMusicDisc(1);
    EXPECT_EQ(gGameOptions.audio.musicType, 0) << level;
    EXPECT_EQ(gAudioMusic.waitingForDisc, 0) << level;
    EXPECT_EQ(Audio_GetCDVolume(), 0);
    // Nothing is checked after this; the call just has to return when there is no CD line to set.
    Audio_SetCDVolume(100);
    Audio_StopMusic();
  }
}

}  // namespace
