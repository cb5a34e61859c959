// The options dialog as a whole: the copy kept at opening and "<RESET>", the look saved on every
// exit when a favourite number changed, the audio-restart box, the page resets and their actions,
// and the jukebox's station switch heard on the real sound library.
#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "audio/audio.h"
#include "audio/audiocmn.h"
#include "audio/audiohost.h"
#include "audio/tunes.h"
#include "frontend/cache_fixture.h"
#include "frontend/femsgbox.h"
#include "frontend/gameevents.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gscrollbar.h"
#include "gui/gtogglebutton.h"
#include "platform/mem.h"
#include "render/camera.h"
#include "screens/options.h"
#include "shell/gmesetup.h"
#include "support/paths.h"
#include "support/waituntil.h"

namespace boxtest {
// The answer to the boxes the dialog opens (null: the first choice).
inline std::function<int32_t(GUI*, int32_t)> gAnswer2;
}  // namespace boxtest

namespace {

int gRestarts = 0;
int CountRestart(GUI*, int32_t, GEventParam, GEventParam) {
  ++gRestarts;
  return 0;
}

class OptionsDialog : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    if (!MEM_pool(0)) MEM_init(8u << 20);
    saved_ = gGameOptions;
    savedSlot_ = GmeSetup_LocalPlayer();
    savedReset_ = gOptionsReset;
    gOptionsReset = {};
    gRestarts = 0;
    page_->AddHandler(kFeEventAudioRestarted, CountRestart);
    Options_SetEaxProbe([] { return 1; });
  }
  void TearDown() override {
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    Options_SetEaxProbe(nullptr);
    gOptionsReset = savedReset_;
    gGameOptions = saved_;
    GmeSetup_SetLocalPlayer(savedSlot_);
    Caches::TearDown();
  }
  // Opens the dialog; `act` runs once it is on the screen, and the dialog then ends with `result`.
  void Run(std::function<void(GUI*)> act, int32_t result) {
    boxtest::gAnswer = [&, act, result](GUI* box, int32_t style) -> int32_t {
      if (style != 0 || !box->IsA("VOptionsDialog")) return boxtest::gAnswer2 ? boxtest::gAnswer2(box, style) : 2;
      GProcessEvents();
      act(box);
      GProcessEvents();
      return result;
    };
    Options_OpenDialog();
    GProcessEvents();
  }
  // The first descendant of that name.
  static GUI* Find(GUI* root, const char* name) {
    if (!root) return nullptr;
    if (root->mName.EqualsText(name)) return root;
    for (uint32_t i = 0; i < root->GetChildCount(); ++i)
      if (GUI* w = Find(static_cast<GUI*>(root->mChildren.GetAt(i)), name)) return w;
    return nullptr;
  }
  static void ShowTab(GUI* dialog, const char* tab) {
    GUI* button = Find(dialog, tab);
    ASSERT_NE(button, nullptr) << tab;
    button->DispatchEvent(BEVENT_PRESSED, 0, 0);
    GProcessEvents();
  }
  // The real sound library on SDL's disk audio driver, writing to `raw`, every volume full, in
  // output mode 0 (stereo); whether it started.
  static bool StartSoundOnDisk(const std::string& raw) {
    // Another test's restart may have left the library running on the usual driver.
    if (gAudio.on) Audio_Shutdown();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    Audio_SetHost(nullptr);
    auto& a = gGameOptions.audio;
    a = {};
    a.menuVolume = 100;
    for (auto& v : a.volumes) v = 100;
    a.mode = 0;
    Audio_SetDefaults();
    Audio_Init();
    return gAudio.on == 1;
  }
  static void StopSoundOnDisk() {
    Audio_StopMusic();
    Audio_CloseMusicStream();
    Audio_FreeBanks();
    Audio_Shutdown();
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_AUDIODRIVER");
  }
  tGameOptions saved_;
  tPlayerSlot savedSlot_;
  tOptionsResetState savedReset_;
};

TEST_F(OptionsDialog, OpensWithItsPagesAndKeepsChangesOnOkAndCancel) {
  gGameOptions.graphics.carChrome = 0;
  const uint32_t children = page_->GetChildCount();
  Run(
      [&](GUI* d) {
        EXPECT_TRUE(d->IsVisible());
        ShowTab(d, "GraphicsTab");
        auto* chrome = static_cast<GToggleButton*>(Find(d, "CarChrome"));
        ASSERT_NE(chrome, nullptr);
        ASSERT_TRUE(chrome->IsA("GToggleButton"));
        EXPECT_EQ(chrome->GetCurSel(), 0);
        chrome->OnPressed();
        GProcessEvents();
        EXPECT_EQ(gGameOptions.graphics.carChrome, 1);
      },
      3);
  EXPECT_EQ(gGameOptions.graphics.carChrome, 1) << "cancel keeps what the controls changed";
  EXPECT_EQ(page_->GetChildCount(), children) << "the dialog is gone";
}

// RESET puts the whole record back as it was at opening, shows the restart box again when the
// output mode had changed, reads the tune selection back and refreshes every control.
TEST_F(OptionsDialog, ResetRestoresTheKeptOptionsAndRestartsTheAudioWhenTheModeChanged) {
  gGameOptions.audio.mode = 0;
  gGameOptions.graphics.carChrome = 3;
  Run(
      [&](GUI* d) {
        ShowTab(d, "AudioTab");
        auto* mode = static_cast<GComboBox*>(Find(d, "AudioMode"));
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->GetCount(), 3) << "the fake probe offers EAX";
        ASSERT_TRUE(mode->SetCurSel(1));
        mode->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(gGameOptions.audio.mode, 1);
        EXPECT_EQ(gRestarts, 1) << "the box rebuilt the audio and told the page";
        gGameOptions.graphics.carChrome = 5;
        Options_ShownStation = 2;
        Find(d, "<RESET>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(gGameOptions.audio.mode, 0);
        EXPECT_EQ(gGameOptions.graphics.carChrome, 3);
        EXPECT_EQ(gRestarts, 2) << "the old mode needs a restart too";
        EXPECT_EQ(mode->mCurSel, 0) << "the control shows the restored mode";
        EXPECT_EQ(Options_ShownStation, -1) << "the tunes list refills";
        // Without a change RESET still rewrites and refreshes, but restarts nothing.
        mode->SetCurSel(2);
        Find(d, "<RESET>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(mode->mCurSel, 0);
        EXPECT_EQ(gRestarts, 2);
      },
      2);
}

// The tune selection is not in the options record: "<RESET>" reads it back from "tunes.cfg",
// which the dialog wrote when it opened.
TEST_F(OptionsDialog, ResetReadsTheTuneSelectionBackFromTheFileWrittenAtOpening) {
  if (Tunes_Scan() == 0) GTEST_SKIP() << "no tunes in the demo installation";
  int station = 0;
  while (station < Tunes_GetStationCount() && Tunes_CountAvailable(station) == 0) ++station;
  ASSERT_LT(station, Tunes_GetStationCount());
  const int32_t tune = Tunes_GetStationTune(0, station);
  const int was = Tunes_IsSelected(tune, station);
  Run(
      [&](GUI* d) {
        Tunes_ToggleSelected(tune, station);
        ASSERT_NE(Tunes_IsSelected(tune, station), was);
        Find(d, "<RESET>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(Tunes_IsSelected(tune, station), was);
      },
      2);
  Tunes_Free();
}

TEST_F(OptionsDialog, ResetWithoutTheKeptCopyDoesNothing) {
  gGameOptions.graphics.fogmode = 1;
  Run(
      [&](GUI* d) {
        auto* dialog = static_cast<VOptionsDialog*>(d);
        ASSERT_NE(dialog->mKeptOptions, nullptr);
        MEM_free(dialog->mKeptOptions);
        dialog->mKeptOptions = nullptr;
        gGameOptions.graphics.fogmode = 2;
        dialog->RestoreKept();
        EXPECT_EQ(gGameOptions.graphics.fogmode, 2);
      },
      2);
}

TEST_F(OptionsDialog, AChangedNumberIsSavedOnEveryExitCancelIncluded) {
  HoldPersona(3);
  fakedb::gAnswerAtOnce = DB_SUCCESS;  // the server takes the look at once
  Options_ResetCarNumbers(nullptr);
  Run([&](GUI*) { Options_SetCarNumber(3, "42"); }, 3);
  ASSERT_EQ(fakedb::Count("look"), 1) << "cancel saves the changed numbers too";
  EXPECT_EQ(fakedb::gLook.numbers.substr(9, 3), std::string("42\0", 3));
  // Nothing changed: nothing is sent.
  Run([&](GUI*) {}, 2);
  EXPECT_EQ(fakedb::Count("look"), 1);
}

TEST_F(OptionsDialog, ThePageResetButtonAsksThenResetsThePageLastActivated) {
  // Before any tab ran there is nothing to reset and no box.
  Options_ResetToDefaults(nullptr, BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(boxtest::gSeen.empty());

  gGameOptions.input.effectVol[0] = 7;
  gGameOptions.input.tuning[0] = 9;
  gGameOptions.input.mouseDZC = 0.4f;
  gGameOptions.input.numJoy = 0;
  gGameOptions.input.mouseAllow = 0;
  Run(
      [&](GUI* d) {
        ShowTab(d, "ControllerTab");
        ShowTab(d, "ForceTab");
        ShowTab(d, "MouseTab");
        GUI* controller = Find(d, "ControllerPage");
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(gOptionsReset.pageId, controller->mID);
        EXPECT_EQ(gOptionsReset.current, &Options_ResetMouse);
        // The player says No: nothing changes.
        boxtest::gAnswer2 = [](GUI*, int32_t) { return 3; };
        Find(d, "Defaults")->DispatchEvent(BEVENT_PRESSED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(gGameOptions.input.mouseAllow, 0);
        // Yes: only the mouse options, but the whole controller page shows its values again.
        boxtest::gAnswer2 = nullptr;
        auto* force = Find(d, "Collision");
        ASSERT_NE(force, nullptr);
        static_cast<GSliderBar*>(force)->SetPos(200);
        Find(d, "Defaults")->DispatchEvent(BEVENT_PRESSED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(gGameOptions.input.mouseAllow, 1);
        EXPECT_EQ(gGameOptions.input.mouseDZC, 0.1f);
        EXPECT_EQ(gGameOptions.input.effectVol[0], 7u) << "force feedback kept";
        EXPECT_EQ(gGameOptions.input.tuning[0], 9u) << "tuning kept";
        EXPECT_EQ(static_cast<GSliderBar*>(force)->GetPos(), 7) << "the force page was refreshed";
      },
      2);
  auto questions = [] {
    int n = 0;
    for (const auto& seen : boxtest::gSeen) n += seen.style == kFeBoxYesNo;
    return n;
  };
  EXPECT_EQ(questions(), 2);
  // The page went with the dialog: the button finds nothing to reset and asks nothing.
  gGameOptions.input.mouseAllow = 0;
  Options_ResetToDefaults(nullptr, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(gGameOptions.input.mouseAllow, 0);
}

// Each reset action: the options it sets, and the refresh of its page with the page included.
TEST_F(OptionsDialog, TheElevenResetActions) {
  int refreshed = 0;
  auto* page = new GWidget(page_);
  static int* counter = nullptr;
  counter = &refreshed;
  page->AddHandler(QLEVENT_RESETUI, [](GUI*, int32_t, GEventParam, GEventParam) {
    ++*counter;
    return 0;
  });
  auto& o = gGameOptions;
  struct tCase {
    const char* name;
    tOptionsReset action;
    std::function<void()> spoil;
    std::function<bool()> check;
  };
  const tCase cases[] = {
      {"audio", Options_ResetAudio,
       [&] {
         o.audio.menuVolume = 3;
         for (int32_t& v : o.audio.volumes) v = 4;
         o.audio.mode = 0;
       },
       [&] {
         bool all = o.audio.menuVolume == 100 && o.audio.mode == 0;
         for (int32_t v : o.audio.volumes) all = all && v == 100;
         return all;
       }},
      {"tunes", Options_ResetTunes,
       [&] {
         o.audio.stationPlay = o.audio.djSpeech = 0;
         gAudio.cdPlayList[40] = 0;
       },
       [&] { return o.audio.stationPlay == 1 && o.audio.djSpeech == 1 && gAudio.cdPlayList[40] == 1; }},
      {"car numbers", Options_ResetCarNumbers, [&] { Options_SetCarNumber(0, "99"); },
       [&] {
         char n[6][3];
         Options_GetCarNumbers(n);
         return !std::strcmp(n[0], "1") && !std::strcmp(n[5], "6");
       }},
      {"force feedback", Options_ResetForceFeedback, [&] { for (uint32_t& v : o.input.effectVol) v = 1; },
       [&] {
         return o.input.effectVol[0] == 100 && o.input.effectVol[1] == 100 && o.input.effectVol[2] == 50 &&
                o.input.effectVol[3] == 100 && o.input.effectVol[4] == 50;
       }},
      {"tuning", Options_ResetTuning, [&] { for (uint32_t& v : o.input.tuning) v = 1; },
       [&] { return o.input.tuning[0] == 64 && o.input.tuning[1] == 128 && o.input.tuning[2] == 128 && o.input.tuning[3] == 256; }},
      {"mouse", Options_ResetMouse,
       [&] {
         o.input.mouseSensitivity = 0.9f;
         o.input.mouseButtons[0] = o.input.mouseButtons[1] = o.input.mouseButtons[2] = 12;
         o.input.mouseDZC = o.input.mouseDZE = 0.3f;
         o.input.indicator = 0;
         o.input.numJoy = 1;
         o.input.mouseAllow = 1;
       },
       [&] {
         return o.input.mouseSensitivity == 0.5f && o.input.mouseButtons[0] == 0 && o.input.mouseButtons[1] == 1 &&
                o.input.mouseButtons[2] == 5 && o.input.mouseDZC == 0.1f && o.input.mouseDZE == 1.0f &&
                o.input.indicator == 1 && o.input.mouseAllow == 0;
       }},
      {"dead zone", Options_ResetDeadZone,
       [&] {
         Options_CurrentDevice = 15;
         o.input.joy[15].deadZone[7][1] = 9;
         o.input.joy[14].deadZone[0][0] = 9;
       },
       [&] { return o.input.joy[15].deadZone[7][1] == 0 && o.input.joy[14].deadZone[0][0] == 9; }},
      {"controls", Options_ResetControls, [&] { o.input.cpushift = static_cast<teCPUShift>(1); },
       [&] { return o.input.cpushift == 0; }},
      {"graphics", Options_ResetGraphics,
       [&] {
         o.graphics.gamma = 1.4f;
         o.graphics.lensflare = 0;
       },
       [&] { return o.graphics.gamma == 1.0f && o.graphics.lensflare == 1; }},
      {"cameras", Options_ResetCameras,
       [&] {
         for (int32_t& t : o.cameras.types) t = 0;
         o.cameras.drivingCamCurrentSelection = 3;
         gCameraSettings.slot = 2;
       },
       [&] {
         return o.cameras.types[0] == 1 && o.cameras.types[1] == 2 && o.cameras.types[2] == 3 &&
                o.cameras.types[3] == 4 && o.cameras.drivingCamCurrentSelection == 1 && gCameraSettings.slot == 0;
       }},
      {"hud", Options_ResetHud,
       [&] {
         o.hud.bShowHud = 0;
         o.hud.elementShown[5] = 0;
       },
       [&] { return o.hud.bShowHud == 1 && o.hud.elementShown[5] == 1; }},
  };
  for (const tCase& c : cases) {
    c.spoil();
    refreshed = 0;
    c.action(page);
    EXPECT_TRUE(c.check()) << c.name;
    EXPECT_EQ(refreshed, 1) << c.name << ": the page itself reloads";
  }
  EXPECT_EQ(gRestarts, 0) << "stereo already: no restart";
  // The mouse steers by default only without a joystick; the dead zones of a device outside the
  // table are left alone, and the page is still refreshed.
  o.input.numJoy = 0;
  Options_ResetMouse(page);
  EXPECT_EQ(o.input.mouseAllow, 1);
  Options_CurrentDevice = 16;
  o.input.joy[15].deadZone[3][0] = 5;
  refreshed = 0;
  Options_ResetDeadZone(page);
  EXPECT_EQ(o.input.joy[15].deadZone[3][0], 5);
  EXPECT_EQ(refreshed, 1);
  Options_CurrentDevice = 0;
  // Audio in another mode goes back to stereo through the restart box.
  o.audio.mode = 2;
  Options_ResetAudio(page);
  GProcessEvents();
  EXPECT_EQ(o.audio.mode, 0);
  EXPECT_EQ(gRestarts, 1);
  GDestroyWidget(page);
}

// A value of sox's stat report ("Maximum amplitude", "Rough   frequency") of a raw recording of
// SDL's disk audio driver (16-bit samples at 22050 Hz) read as `channels` channels, after sox's
// `effects` (a channel taken, a window cut); -1 when sox could not read it.
double SoxStat(const std::string& raw, int channels, const std::string& effects, const std::string& value) {
  FILE* p = ::popen(("sox -t raw -r 22050 -e signed -b 16 -c " + std::to_string(channels) + " '" + raw +
                     "' -n " + effects + " stat 2>&1")
                        .c_str(),
                    "r");
  if (!p) return -1;
  double found = -1;
  char line[256];
  while (std::fgets(line, sizeof line, p))
    if (std::strncmp(line, value.c_str(), value.size()) == 0 && std::strchr(line, ':'))
      found = std::atof(std::strchr(line, ':') + 1);
  ::pclose(p);
  return found;
}

// The maximum amplitude as a fraction of full scale, the recording read as one channel (which
// keeps the loudest sample).
double SoxMaxAmplitude(const std::string& raw) { return SoxStat(raw, 1, "", "Maximum amplitude"); }

// The real sound library on SDL's disk audio driver: the front end's click is in the recording
// before the player switches the audio mode, and again, on the device the restart opened (mono
// now), after the restart box has rebuilt the sound.
TEST_F(OptionsDialog, AFrontEndClickIsHeardBeforeAndAfterAnAudioModeSwitch) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  const std::string before = env_.path("before.raw"), after = env_.path("after.raw");
  ASSERT_TRUE(StartSoundOnDisk(before));
  AudioCmn_LoadFeBank();  // the demo's: the click is a short tone
  ASSERT_GE(gAudioBanks[0].id, 0);
  Audio_OpenMusicStream();
  // Nothing else plays: whatever is loud in a recording is the click.
  auto heard = [](const std::string& raw) { return [raw] { return SoxMaxAmplitude(raw) > 0.1; }; };
  EXPECT_GE(FePlayFeSound(0), 0);
  EXPECT_TRUE(testsupport::WaitUntil(heard(before), 30)) << SoxMaxAmplitude(before);

  // The device the restart opens writes a file of its own.
  ::setenv("SDL_DISKAUDIOFILE", after.c_str(), 1);
  Run(
      [&](GUI* d) {
        ShowTab(d, "AudioTab");
        auto* mode = static_cast<GComboBox*>(Find(d, "AudioMode"));
        ASSERT_NE(mode, nullptr);
        ASSERT_TRUE(mode->SetCurSel(1));
        mode->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(gGameOptions.audio.mode, 1);
        ASSERT_EQ(gRestarts, 1) << "the restart box ran";
        ASSERT_EQ(gAudio.on, 1);
        EXPECT_GE(gAudioBanks[0].id, 0) << "the front end's bank is back";
        // A fifth of a second of the new device, silent: what sounds next is the click.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return std::filesystem::exists(after) && std::filesystem::file_size(after) > 22050 * 2 / 5; }, 30));
        EXPECT_LT(SoxMaxAmplitude(after), 0.1);
        EXPECT_GE(FePlayFeSound(0), 0);
        EXPECT_TRUE(testsupport::WaitUntil(heard(after), 30)) << SoxMaxAmplitude(after);
      },
      2);
  StopSoundOnDisk();
}


// The first note (Hz) of a demo tune as the demo's sound description makes it ("stream <path>
// <codec> <seconds per note> <Hz>..."), found by the tune file's name; 0 when none describes it.
double FirstNoteOf(const std::string& tunePath) {
  auto name = [](std::string path) {
    path = path.substr(path.find_last_of("/\\") + 1);
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
  };
  std::ifstream in(testsupport::InSource("data/sounds/game.sounds"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what, path, codec;
    double seconds = 0, hz = 0;
    if (words >> what >> path >> codec >> seconds >> hz && what == "stream" && name(path) == name(tunePath)) return hz;
  }
  return 0;
}

// The jukebox on the real sound library and SDL's disk audio driver: a station tab only asks; the
// tunes list's next idle pass stops the old station's tune and starts one of the new station's,
// and sox finds that tune's first note in the recording after the switch, where it was not before.
// The funk station's notes lie below every surf tune's first note. A note is a tone with its
// octave, which sox's rough frequency (from the signal's slope) reads at sqrt(5/2) times the tone.
TEST_F(OptionsDialog, AStationTabSwitchPlaysThatStationsTuneAtTheNextIdle) {
  if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  if (Tunes_Scan() == 0) GTEST_SKIP() << "no tunes in the demo installation";
  // The genre station whose tunes' files are named so.
  auto stationOf = [](const char* prefix) {
    for (int s = 0; s < kTunesStations - 1; ++s) {
      char path[260];
      Tunes_GetPath(path, sizeof path, Tunes_GetStationTune(0, s));
      const char* name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
      if (std::strrchr(name, '/')) name = std::strrchr(name, '/') + 1;
      if (strncasecmp(name, prefix, std::strlen(prefix)) == 0) return s;
    }
    return -1;
  };
  const int from = stationOf("funk"), to = stationOf("surf");
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  // Time passes as the toolkit reads its clock: its idle passes come round.
  boxtest::gTickStep = 1;
  const std::string raw = env_.path("jukebox.raw");
  ASSERT_TRUE(StartSoundOnDisk(raw));
  auto& a = gGameOptions.audio;
  a.station = from;
  Audio_OpenMusicStream();
  Audio_StartMusic(a.menuVolume);
  const int32_t old = gAudioMusic.tune;
  ASSERT_EQ(Tunes_IsSelected(old, from), 1) << "the funk station plays";
  // Seconds of the recording: four bytes a frame.
  auto seconds = [&] { return std::filesystem::exists(raw) ? std::filesystem::file_size(raw) / 4 / 22050.0 : 0.0; };
  auto playing = [&](double until) {
    return testsupport::WaitUntil([&] { GProcessEvents(); return seconds() > until; }, 60);
  };
  ASSERT_TRUE(playing(1.0));

  double switched = 0, note = 0;
  Run(
      [&](GUI* d) {
        ShowTab(d, "TunesTab");
        auto* tab = static_cast<GButton*>(Find(d, ("<STATION" + std::to_string(to) + ">").c_str()));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(Options_ShownStation, from);
        tab->SetCheck(1);
        EXPECT_EQ(a.station, to);
        EXPECT_EQ(gAudioMusic.tune, old) << "nothing switches before the idle pass";
        switched = seconds();
        ASSERT_TRUE(testsupport::WaitUntil([&] { GProcessEvents(); return Options_ShownStation == to; }, 30));
        EXPECT_EQ(Tunes_IsSelected(gAudioMusic.tune, to), 1) << "a surf tune plays";
        note = FirstNoteOf(gAudioMusic.path);
        ASSERT_GT(note, 0.0) << gAudioMusic.path;
        ASSERT_TRUE(playing(switched + 1.0));
      },
      2);
  StopSoundOnDisk();
  Tunes_Free();
  boxtest::gTickStep = 0;
  ASSERT_GT(note, 0.0);

  // Windows of 60 ms side by side, one side: the new tune's first note within 3 %.
  const double pitch = note * std::sqrt(2.5);
  auto heardIn = [&](double start, double end) {
    std::string seen;
    bool found = false;
    for (double at = start; at + 0.06 <= end; at += 0.06) {
      const double f = SoxStat(raw, 2, "remix 1 trim " + std::to_string(at) + " 0.06", "Rough   frequency");
      seen += std::to_string(static_cast<int>(f)) + " ";
      found = found || std::fabs(f - pitch) < pitch * 0.03;
    }
    return std::make_pair(found, seen);
  };
  const auto before = heardIn(switched - 0.6, switched);
  EXPECT_FALSE(before.first) << "the old station's tune: " << before.second;
  EXPECT_GT(SoxStat(raw, 2, "remix 1 trim " + std::to_string(switched - 0.6) + " 0.6", "Maximum amplitude"), 0.05)
      << "the old station's tune is heard";
  // The first note lasts a quarter of a second; the new tune's notes come back only after 1.5 s.
  const auto after = heardIn(switched, switched + 0.9);
  EXPECT_TRUE(after.first) << "looked for " << pitch << " Hz in " << after.second;
}

}  // namespace

namespace {

// The jukebox page as the dialog lays it out: the CD button asks for a disc at the next idle pass
// (the front end's prompt), and the station the player had stays chosen and shown.
TEST_F(OptionsDialog, TheCdButtonKeepsTheChosenStation) {
  FeMsgBox_Install();
  gAudio.on = 0;
  gAudioMusic.source = 0;
  gGameOptions.audio.station = 2;
  Options_ShownStation = -1;
  Run(
      [&](GUI* d) {
        ShowTab(d, "TunesTab");
        GUI* list = Find(d, "Tunes");
        ASSERT_NE(list, nullptr);
        list->DispatchEvent(GEVENT_IDLE, 1, 0);
        GProcessEvents();
        auto* third = static_cast<GButton*>(Find(d, "<STATION2>"));
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->mChecked, 1);
        Find(d, "<CDBUTTON>")->DispatchEvent(BEVENT_PRESSED, 0, 0);
        GProcessEvents();
        EXPECT_EQ(Options_RequestedSource, -1);
        list->DispatchEvent(GEVENT_IDLE, 1, 0);
        GProcessEvents();
        list->DispatchEvent(GEVENT_IDLE, 1, 0);
        EXPECT_EQ(gGameOptions.audio.station, 2);
        EXPECT_EQ(third->mChecked, 1);
      },
      2);
  Audio_SetPromptHooks(nullptr);
}

}  // namespace
