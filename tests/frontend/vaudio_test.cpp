// The sound widgets over recorded audio services: the clicks of VAudioFX, the ambience and speech
// sets, the volume sliders' previews, and the radio's stations, tuner, volume and refusals in CD
// mode.
#include "frontend/vaudio.h"

#include <string>
#include <vector>

#include "audio/audio.h"
#include "frontend/box_fixture.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gtogglebutton.h"
#include "shell/gmesetup.h"

namespace {

// Every recorded service call lands here in call order. Most tests compare the whole list, so one
// extra, missing or swapped call fails them.
std::vector<std::string> gCalls;
// The play service raises this before returning it. SetUp starts it at 100, so a test's first
// sound has handle 101, the number later seen in "stop 101" and "fade 101".
int gHandle = 0;
int gMusicPlaying = 1;
uint32_t gRandom = 0;

void Note(const std::string& s) { gCalls.push_back(s); }
// Filled by position: the lambdas must stand in the order of tVAudioServices' members. The three
// that only answer a question (music playing, the constant 1, the random number) leave no line in
// the log.
const tVAudioServices kRecorded = {
    [](int s, int v) {
      Note("play " + std::to_string(s) + " " + std::to_string(v));
      return ++gHandle;
    },
    [](int r, int v) { Note("musicvol " + std::to_string(r) + " " + std::to_string(v)); },
    [](int v) {
      Note("start " + std::to_string(v));
      return 1;
    },
    [] { Note("stopmusic"); },
    [] { return gMusicPlaying; },
    [] { return 1; },
    [](int h, int l) { Note("level " + std::to_string(h) + " " + std::to_string(l)); },
    [](int h, int t) { Note("fade " + std::to_string(h) + " " + std::to_string(t)); },
    [](int h) { Note("stop " + std::to_string(h)); },
    [] { return gRandom; },
    [](int z) { Note("zone " + std::to_string(z)); },
    [] { Note("update"); },
    [] { Note("stopzone"); },
    [] { Note("dj"); },
    [] { Note("resetdj"); },
    [](int s) { Note("dealer " + std::to_string(s)); },
    [](int t, int k, int) { Note("intro " + std::to_string(t) + " " + std::to_string(k)); },
    [] { Note("cancel"); },
};

class Sounds : public Boxes {
 protected:
  // The two volumes differ on purpose: a logged 90 comes from the effects volume, a 60 from the
  // menu volume.
  void SetUp() override {
    Boxes::SetUp();
    saved_ = gGameOptions.audio;
    VAudio_SetServices(&kRecorded);
    gCalls.clear();
    gHandle = 100;
    gMusicPlaying = 1;
    gRandom = 0;
    gGameOptions.audio.musicType = 0;
    gGameOptions.audio.menuVolume = 60;
    gGameOptions.audio.volumes[1] = 90;
  }
  // The recorded services go and the saved audio settings return before the base fixture is taken
  // down, so later tests don't inherit either.
  void TearDown() override {
    VAudio_SetServices(nullptr);
    gGameOptions.audio = saved_;
    Boxes::TearDown();
  }
  decltype(gGameOptions.audio) saved_{};
};

TEST_F(Sounds, RegisteredNamesAndKinds) {
  const char* names[][3] = {{"VAudioFX", "GAudioEffect", "GAudio"},
                            {"VAmbientAudio", "GWidget", "GUI"},
                            {"VSpeechAudio", "GWidget", "GUI"},
                            {"VRadio", "GWidget", "GUI"},
                            {"VAudioSlider", "GSliderBar", "GWidget"}};
  for (auto& n : names) {
    GUI* w = GClassInfo::Create(n[0], page_);
    ASSERT_NE(w, nullptr) << n[0];
    for (const char* kind : n) EXPECT_TRUE(w->IsA(kind)) << n[0] << " " << kind;
    GDestroyWidget(w);
  }
}

TEST_F(Sounds, ButtonClickPlaysSoundZeroAtTheEffectsVolume) {
  auto* fx = new VAudioFX(page_);
  fx->BroadcastBegin();
  EXPECT_FALSE(fx->IsVisible());
  auto* button = new GButton(page_);
  fx->PlayEffect(button, BEVENT_PRESSED, 0, 0);
  fx->PlayEffect(button, WEVENT_ACCEPT, 0, 0);  // not a button's event
  ASSERT_EQ(gCalls, (std::vector<std::string>{"play 0 90"}));
  fx->mAudioType = 4;  // camera buttons: 48 or 49 by one random bit
  // 3 has its low bit set, which gives 49 rather than 48.
  gRandom = 3;
  fx->PlayEffect(button, BEVENT_PRESSED, 0, 0);
  fx->mAudioType = 5;
  fx->PlayEffect(button, 74, 0, 0);
  EXPECT_EQ(gCalls.back(), "play 50 90");
  // The log isn't cleared in this test, so entry 0 is still the first click and entry 1 the camera
  // button's.
  EXPECT_EQ(gCalls[1], "play 49 90");
  GDestroyWidget(fx);
  GDestroyWidget(button);
}

TEST_F(Sounds, AmbienceAndSpeechByType) {
  const struct {
    uint32_t type;
    const char* zone;
  } zones[] = {{1, "zone 0"}, {2, "zone 14"}, {3, "zone 8"}, {5, "zone 13"}, {6, "zone 16"}};
  // The type is set before BroadcastBegin, and the widget is destroyed before the checks because
  // "stopzone" comes from its end. Only the first two entries and the last are fixed; further
  // calls between them are allowed.
  for (const auto& z : zones) {
    gCalls.clear();
    auto* a = new VAmbientAudio(page_);
    a->mAmbientType = z.type;
    a->BroadcastBegin();
    a->OnTick(1);
    GDestroyWidget(a);
    ASSERT_GE(gCalls.size(), 3u);
    EXPECT_EQ(gCalls.front(), z.zone);
    EXPECT_EQ(gCalls[1], "update");
    EXPECT_EQ(gCalls.back(), "stopzone");
  }
  gCalls.clear();
  auto* s = new VSpeechAudio(page_);
  s->mSpeechType = 8;  // the Cool Cat auctioneer is set 4
  s->BroadcastBegin();
  GDestroyWidget(s);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"dj", "dealer 4", "resetdj"}));
}

TEST_F(Sounds, TunerPositionsPickTheirStation) {
  // Both ends are inclusive and the ranges join without a gap, so all 257 tuner positions from 0
  // to 256 are tried.
  const struct {
    int32_t from, to, station;
  } ranges[] = {{0, 29, 0}, {30, 92, 1}, {93, 154, 2}, {155, 217, 3}, {218, 256, 4}};
  for (const auto& r : ranges)
    for (int32_t t = r.from; t <= r.to; ++t) ASSERT_EQ(VRadio::StationAt(t), r.station) << t;
}

TEST_F(Sounds, RadioRefusesStationsAndTuningInCdMode) {
  auto* radio = new VRadio(page_);
  gGameOptions.audio.musicType = 1;
  gGameOptions.audio.radioTuner = 100;
  EXPECT_EQ(radio->SelectStation(2, 1), 0);
  radio->Tune(3);
  EXPECT_EQ(gGameOptions.audio.radioTuner, 100);
  EXPECT_TRUE(gCalls.empty());
  gGameOptions.audio.musicType = 0;
  // Accepted although tuner 100 already lies in station 2's range (93 to 154): the refusal of a
  // station already shown doesn't go by the tuner position alone. Selecting moves the tuner to the
  // range's upper end, 154.
  EXPECT_EQ(radio->SelectStation(2, 1), 1);
  EXPECT_EQ(gGameOptions.audio.radioTuner, 154);
  EXPECT_EQ(radio->SelectStation(2, 1), 0) << "the station shown already";
  // Stations run from 0 to 4, so 5 is refused.
  EXPECT_EQ(radio->SelectStation(5, 1), 0);
  GDestroyWidget(radio);
}

TEST_F(Sounds, TuningMakesNoiseStopsTheMusicAndClamps) {
  auto* radio = new VRadio(page_);
  // 255 + 3 would be 258; the tuner stops at 256, which is station 4.
  gGameOptions.audio.radioTuner = 255;
  gRandom = 0;
  radio->Tune(3);
  EXPECT_EQ(gGameOptions.audio.radioTuner, 256);
  EXPECT_EQ(gGameOptions.audio.station, 4);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"play 96 60", "stopmusic"}));
  gCalls.clear();
  gRandom = 97;  // a one-shot: 97 + 97 % 7
  radio->Tune(-3);
  // 101 is the handle of the first Tune's noise, stopped before the new one starts. The 103 is a
  // sound number, not a handle: 97 % 7 is 6, and 97 + 6 is 103.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"stop 101", "play 96 60", "stopmusic", "play 103 60"}));
  GDestroyWidget(radio);
}

TEST_F(Sounds, VolumeKnobStepsStopAtTheEnds) {
  auto* radio = new VRadio(page_);
  // The ends are 0 and 127: 1 - 3 gives 0, and 125 + 3 gives 127.
  const struct {
    int32_t start, step, result;
  } cases[] = {{60, -3, 57}, {1, -3, 0}, {0, -3, 0}, {125, 3, 127}, {127, 3, 127}};
  for (const auto& c : cases) {
    gGameOptions.audio.menuVolume = c.start;
    radio->ChangeVolume(c.step);
    EXPECT_EQ(gGameOptions.audio.menuVolume, c.result) << c.start << " " << c.step;
  }
  GDestroyWidget(radio);
}

TEST_F(Sounds, StationButtonRestartsTheMusicOnTheNewStation) {
  auto* radio = new VRadio(page_);
  auto* button = new GToggleButton(radio);
  button->SetName(GString("<STATION3>"));
  radio->BroadcastBegin();
  // Puts the radio on another station first, since pressing the button of the one already shown
  // would be refused.
  radio->SelectStation(0, 1);
  gCalls.clear();
  radio->OnChildNotify(button, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gGameOptions.audio.station, 3);
  EXPECT_EQ(gGameOptions.audio.radioTuner, 217);
  // The music restarts at the menu volume, 60, and the button's click follows at the effects
  // volume, 90.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"stopmusic", "start 60", "play 0 90"}));
  GDestroyWidget(radio);
}

// The previewing id is static, so the sliders share one preview and starting a second must end the
// first.
TEST_F(Sounds, PreviewMovesFromOneSliderToAnother) {
  auto* speech = new VAudioSlider(page_);
  speech->mEffect = 0;  // speech: previews sound 39
  auto* music = new VAudioSlider(page_);
  music->mEffect = 8;  // menu music: previews by the music volume
  gGameOptions.audio.volumes[6] = 40;
  speech->BroadcastBegin();
  music->BroadcastBegin();
  EXPECT_EQ(speech->GetPos(), 40) << "the slider shows its setting";
  gCalls.clear();
  speech->OnMouseMove(GPoint(1, 0), 0);
  EXPECT_EQ(VAudioSlider::GetPreviewingId(), speech->mID);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"play 39 40"}));
  gCalls.clear();
  // SetPos leaves the stored menu volume at 60. The preview therefore opens at 60, takes up the
  // slider's 90 on the next tick, and falls back to 60 when it ends.
  music->SetPos(90);
  music->OnMouseMove(GPoint(1, 0), 0);
  EXPECT_EQ(VAudioSlider::GetPreviewingId(), music->mID);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"fade 101 5", "musicvol 10 60"})) << "the first stops before";
  gCalls.clear();
  music->OnTick(1);  // touched since the last step: the music plays at the slider's level
  EXPECT_EQ(gCalls, (std::vector<std::string>{"musicvol 10 90"}));
  gCalls.clear();
  music->OnTick(1);  // untouched: the preview ends and the menu volume comes back
  EXPECT_EQ(VAudioSlider::GetPreviewingId(), 0u);
  EXPECT_EQ(gCalls.back(), "musicvol 10 60");
  GDestroyWidget(speech);
  GDestroyWidget(music);
}

TEST_F(Sounds, ThePauseMenusSlidersEditTheRaceSettings) {
  // Set before the widget is created, because the slider must already show 33 when GCreateWidget
  // returns.
  gGameOptions.audio.volumes[0] = 33;  // race music
  GUI* w = GCreateWidget(GString("view.SimPauseAudio"), GString("Volume9"), GString("VAudioSlider"), page_);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->IsA("VAudioSlider"));
  auto* slider = static_cast<VAudioSlider*>(w);
  EXPECT_EQ(slider->mEffect, 19u);
  EXPECT_EQ(slider->GetPos(), 33);
  slider->SetPos(70);
  // The test reports the change itself after SetPos; volumes[0] must then hold the new position.
  slider->OnSliderChanged();
  EXPECT_EQ(gGameOptions.audio.volumes[0], 70);
  EXPECT_EQ(VAudioSlider::PreviewSound(19), 0) << "the race's sliders preview nothing";
  GDestroyWidget(w);
}

}  // namespace
