// The interface clicks on the real sound library: a VAudioFX under a button, SDL's disk
// audio driver writing what is heard, and sox reading the recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "frontend/box_fixture.h"
#include "frontend/vaudio.h"
#include "gui/gbutton.h"
#include "shell/gmesetup.h"
#include "support/waituntil.h"

namespace {

// sox's maximum amplitude of SDL's disk recording (16-bit samples at 22050 Hz) as a fraction of
// full scale; -1 when sox could not read it.
double MaxAmplitude(const std::string& raw) {
  FILE* p = ::popen(("sox -t raw -r 22050 -e signed -b 16 -c 1 '" + raw + "' -n stat 2>&1").c_str(), "r");
  if (!p) return -1;
  double found = -1;
  char line[256];
  while (std::fgets(line, sizeof line, p))
    if (std::strncmp(line, "Maximum amplitude", 17) == 0 && std::strchr(line, ':'))
      found = std::atof(std::strchr(line, ':') + 1);
  ::pclose(p);
  return found;
}

class PageClicks : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    saved_ = gGameOptions.audio;
  }
  void TearDown() override {
    Audio_FreeBanks();
    Audio_Shutdown();
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_AUDIODRIVER");
    gGameOptions.audio = saved_;
    Boxes::TearDown();
  }
  decltype(gGameOptions.audio) saved_{};
};

TEST_F(PageClicks, AButtonPressUnderAnAudioFxIsHeard) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  const std::string raw = env_.path("clicks.raw");
  if (gAudio.on) Audio_Shutdown();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  Audio_SetHost(nullptr);
  auto& a = gGameOptions.audio;
  a = {};
  a.menuVolume = 100;
  for (auto& v : a.volumes) v = 100;
  Audio_SetDefaults();
  Audio_Init();
  ASSERT_EQ(gAudio.on, 1) << "the sound library did not start on the disk driver";
  AudioCmn_LoadFeBank();  // the demo's: sound 0 is a short tone
  ASSERT_GE(gAudioBanks[0].id, 0);

  auto* button = new GButton(page_);
  auto* fx = new VAudioFX(button);  // hears what the button hears
  fx->BroadcastBegin();
  // A fifth of a second of silence first: whatever is loud after the press is the click.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return std::filesystem::exists(raw) && std::filesystem::file_size(raw) > 22050 * 2 / 5; }, 30));
  EXPECT_LT(MaxAmplitude(raw), 0.1);
  button->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return MaxAmplitude(raw) > 0.1; }, 30)) << MaxAmplitude(raw);
  GDestroyWidget(button);
}

}  // namespace
