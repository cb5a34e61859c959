// The controller page (binding texts, the new-control box's keys, the swap, the dead zones, the
// greyed tabs, the controls list), the jukebox page over a faked music state, the display-mode
// test and the full-screen button.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/tunes.h"
#include "cars/control.h"
#include "frontend/cache_fixture.h"
#include "frontend/femsgbox.h"
#include "frontend/gameevents.h"
#include "frontend/vdeadzone.h"
#include "frontend/vwidgets.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gdialog.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gtext.h"
#include "gui/gtogglebutton.h"
#include "host/inputtest.h"
#include "platform/graph.h"
#include "render/screen.h"
#include "screens/options.h"
#include "shell/gfxmode.h"
#include "shell/gmesetup.h"
#include "shell/ozinput.h"
#include "shell/textsys.h"
#include "shell/paths.h"
#include "host/registry.h"
#include "support/tempenv.h"

namespace {

std::string Str(const GString& s) { return s.GetText() ? s.GetText() : ""; }
// What a text of the table shows (its key where the table has no text).
std::string Txt(const char* key) {
  GString s;
  s.SetTextKey(key);
  return s.GetText() ? s.GetText() : "";
}
std::string Key(const GString& s) {
  const char* k = s.GetTextKey();
  return k ? k : "";
}

class Controller : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    saved_ = gGameOptions;
    savedAudio_ = gAudio;
    savedMusic_ = gAudioMusic;
    gAudio.on = 0;  // no sound library here: music calls return at once
    Options_ShownStation = -1;
    Options_RequestedSource = -1;
    Options_ShownTrackCount = 0;
    Options_TunesBusy = 0;
    Options_CurrentDevice = 0;
  }
  void TearDown() override {
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    Options_SetModeSwitch(nullptr);
    GfxMode_SetSource(nullptr);
    OzInput_Shutdown();
    host::SetInputBackend(nullptr);
    gGameOptions = saved_;
    gAudio = savedAudio_;
    gAudioMusic = savedMusic_;
    Caches::TearDown();
  }
  // A box as the new-control box is: a dialog with the action's index in its user value.
  GDialog* Box(intptr_t index) {
    auto* box = new GDialog(page_);
    box->SetUserData(index);
    return box;
  }
  tGameOptions saved_;
  Audio_tSwitches savedAudio_;
  Audio_tMusic savedMusic_;
  host::TestInput input_;
};

TEST_F(Controller, BindingTextsOfEveryKind) {
  struct tCase {
    uint32_t code;
    std::string device, detail;
  };
  const std::string pov = Txt("kTxtPov");
  const std::vector<tCase> cases = {
      {0x00000000, "-", "-"},                          // no binding
      {0x00000005, "-", "-"},                          // a kind beyond 4
      {0x000000FF, "-", "-"},                          // the kind read signed: -1
      {0x09000001, "???", "???"},                      // axis 9 has no name
      {0x00108001, "X-Axis", Txt("kTxtRight")},        // byte 1 above byte 2
      {0x00801001, "X-Axis", Txt("kTxtLeft")},
      {0x01FF0001, "Y-Axis", Txt("kTxtUp")},           // equal counts as the first
      {0x07000001 | 0x9000, "Throttle 2", Txt("kTxtDown")},
      {0x00000202, Txt("kTxtButton"), "C"},
      {0x00001902, Txt("kTxtButton"), "Z"},            // 25, the last letter
      {0x00001A02, Txt("kTxtButton"), "26"},           // past 'Z': the number, never '['
      {0x00001F02, Txt("kTxtButton"), "31"},
      {0x00000203, pov + " 1", "NE"},                  // hat 0 north-east
      {0x00100003, pov + " 2", "0"},                   // hat 1 centred
      {0x00000903, pov + " 1", "???"},                 // no direction 9
      {0x48004804, Txt("kTxtKeyboard"), TextSys_FindText("kTxtUp", nullptr)},  // scan 72, the up arrow
      {0x00611E04, Txt("kTxtKeyboard"), "A"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    GString device("old"), detail("old");
    EXPECT_EQ(Options_BindingText(c.code, &device, &detail), 1);
    EXPECT_EQ(Str(device), c.device);
    EXPECT_EQ(Str(detail), c.detail);
  }
  // The race's reminder gets the same words.
  std::string a, b;
  Options_BindingTextStrings(0x00000202, &a, &b);
  EXPECT_EQ(a + " " + b, Txt("kTxtButton") + " C");
}

// A key code makes (key << 16) + (scan << 8) + 4; the navigation keys come as scan codes; Escape
// in either ends the box with 3 and leaves the map alone.
TEST_F(Controller, TheBoxBindsKeysAndEscapeCancels) {
  uint32_t* map = gGameOptions.input.ctrlMap;
  for (int i = 0; i < kControlMaps; ++i) map[i] = 0x100 * (i + 1) + 2;  // buttons, none a key
  const std::vector<uint32_t> before(map, map + kControlMaps);

  GDialog* box = Box(2);
  EXPECT_EQ(Options_OnBindingKey(box, GEVENT_CHAR, 'a', 0), 1);
  EXPECT_EQ(box->mResult, 2);
  EXPECT_EQ(map[2], (97u << 16) + (30u << 8) + 4u);

  box = Box(5);
  EXPECT_EQ(Options_OnBindingScan(box, GEVENT_KEYDOWN, 30, 0), 0) << "a letter's scan code waits for its character";
  EXPECT_EQ(box->mResult, 0);
  EXPECT_EQ(Options_OnBindingScan(box, GEVENT_KEYDOWN, 72, 0), 1);
  EXPECT_EQ(box->mResult, 2);
  EXPECT_EQ(map[5], (static_cast<uint32_t>(Control_ScanToKey(72)) << 16) + (72u << 8) + 4u);

  map[2] = before[2];
  map[5] = before[5];
  for (int kind = 0; kind < 2; ++kind) {
    box = Box(3);
    if (kind == 0)
      Options_OnBindingKey(box, GEVENT_CHAR, 27, 0);
    else
      Options_OnBindingScan(box, GEVENT_KEYDOWN, 1, 0);
    EXPECT_EQ(box->mResult, 3) << kind;
    EXPECT_EQ(std::vector<uint32_t>(map, map + kControlMaps), before) << kind;
  }
  // A box that is no action's (index beyond the map) binds nothing but still ends.
  box = Box(24);
  Options_OnBindingKey(box, GEVENT_CHAR, 'b', 0);
  EXPECT_EQ(box->mResult, 2);
  EXPECT_EQ(std::vector<uint32_t>(map, map + kControlMaps), before);
}

TEST_F(Controller, BindingAControlInUseSwapsTheTwoActions) {
  uint32_t* map = gGameOptions.input.ctrlMap;
  for (int i = 0; i < kControlMaps; ++i) map[i] = 0;
  const uint32_t up = 0x48004804, down = 0x50005004, w = 0x00771104;
  map[2] = up;    // accelerate
  map[3] = down;  // brake
  Options_AssignBinding(2, down);
  EXPECT_EQ(map[2], down);
  EXPECT_EQ(map[3], up) << "brake takes accelerate's old key";
  // A control nobody uses moves in without a swap.
  Options_AssignBinding(2, w);
  EXPECT_EQ(map[2], w);
  EXPECT_EQ(map[3], up);
  // The same control again changes nothing.
  Options_AssignBinding(2, w);
  EXPECT_EQ(map[2], w);
  EXPECT_EQ(map[3], up);
}

TEST_F(Controller, TheControlsListShowsActionsWithBindingsThenTheFixedKeys) {
  int n = 0;
  for (const tOptionsChoice* r = Options_ControlActionTable; r->text; ++r) ++n;
  ASSERT_EQ(n, 24);
  EXPECT_STREQ(Options_ControlActionTable[0].text, "kTxtSteerLeft");
  EXPECT_EQ(Options_ControlActionTable[0].value, 1);
  EXPECT_STREQ(Options_ControlActionTable[7].text, "kTxtNitrous");
  EXPECT_EQ(Options_ControlActionTable[7].value, 14);
  EXPECT_STREQ(Options_ControlActionTable[23].text, "kTxtClutch");
  EXPECT_EQ(Options_ControlActionTable[23].value, 15);
  // Every control-map index once.
  std::vector<int> seen(24, 0);
  for (int i = 0; i < 24; ++i) ++seen[Options_ControlActionTable[i].value];
  EXPECT_EQ(seen, std::vector<int>(24, 1));

  uint32_t* map = gGameOptions.input.ctrlMap;
  for (int i = 0; i < kControlMaps; ++i) map[i] = 0;
  map[2] = 0x00000202;  // accelerate: button C
  auto* list = new GListBox(page_);
  Options_InitControlsList(list, GEVENT_BEGIN, 0, 0);
  ASSERT_EQ(list->GetRowCount(), 24 + 13);
  EXPECT_EQ(Key(list->GetItem(2, 0)->mText), "kTxtAccelerate");
  EXPECT_EQ(Str(list->GetItem(2, 1)->mText), Txt("kTxtButton"));
  EXPECT_EQ(Str(list->GetItem(2, 2)->mText), "C");
  EXPECT_EQ(Str(list->GetItem(3, 1)->mText), "-");
  EXPECT_FALSE(list->IsDisabled(2));
  EXPECT_EQ(Key(list->GetItem(24, 0)->mText), "kTxtCameraBack");
  EXPECT_EQ(Key(list->GetItem(24, 2)->mText), "kTxtF1");
  EXPECT_EQ(Key(list->GetItem(36, 0)->mText), "kTxtChat");
  EXPECT_EQ(Key(list->GetItem(36, 1)->mText), "kTxtKeyboard");
  EXPECT_EQ(Key(list->GetItem(36, 2)->mText), "kTxtBackspace");
  for (int r = 24; r < 37; ++r) {
    EXPECT_TRUE(list->IsDisabled(r)) << r;
    EXPECT_EQ(list->GetItem(r, 0)->mData, -1) << r;
  }
  // A reset of the map shows at the next reload, the fixed keys untouched.
  map[2] = 0x00611E04;
  Options_InitControlsList(list, QLEVENT_RESETUI, 0, 0);
  ASSERT_EQ(list->GetRowCount(), 37);
  EXPECT_EQ(Str(list->GetItem(2, 2)->mText), "A");
  EXPECT_EQ(Key(list->GetItem(24, 2)->mText), "kTxtF1");
}

TEST_F(Controller, TabsGreyOutWithoutJoysticksOrForceFeedback) {
  struct tCase {
    int numJoy, numFFB;
    bool joyTab, ffbTab;
  };
  for (const tCase& c : {tCase{0, 0, false, false}, tCase{1, 0, true, false}, tCase{2, 1, true, true}}) {
    gGameOptions.input.numJoy = c.numJoy;
    gGameOptions.input.numFFB = c.numFFB;
    auto* joy = new GTabButton(page_);
    auto* ffb = new GTabButton(page_);
    Options_DisableIfNoJoy(joy, GEVENT_BEGIN, 0, 0);
    Options_DisableIfNoForceController(ffb, GEVENT_BEGIN, 0, 0);
    EXPECT_EQ(joy->IsEnabled() != 0, c.joyTab) << c.numJoy;
    EXPECT_EQ(ffb->IsEnabled() != 0, c.ffbTab) << c.numFFB;
  }
}

// The device combo lists the controllers; a dragged dead zone is stored in percent and sent to
// the controller (the end as a saturation); a reload sends the stored values again.
TEST_F(Controller, DeadZonesAreStoredAndSentForTheChosenDevice) {
  host::SetInputBackend(&input_);
  const uint32_t id = input_.Add(host::DeviceClass::Joystick, "Test Stick", 3, 4, 1, false);
  // Controllers are opened on the main window.
  const bool window = GRAPH_host() == nullptr;
  if (window) {
    ASSERT_NE(GRAPH_init(800, 600, 0), 0u);
  }
  OzInput_Shutdown();
  OzInput_Startup();
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);

  auto* page = new GWidget(page_);
  auto* combo = new VCombo(page);
  (new GListBox(combo))->mName = "<LIST>";
  auto* zone = new VDeadZone(page);
  zone->mAxis = 1;
  zone->AddHandler(QLEVENT_DZONE_CHANGED, Options_DeadZone);  // as the page's description binds it
  auto* missing = new VDeadZone(page);
  missing->mAxis = 5;  // the stick has three axes
  Options_SelectDevice(combo, GEVENT_BEGIN, 0, 0);
  ASSERT_EQ(combo->GetCount(), 1);
  EXPECT_EQ(Str(combo->GetItem(0)->mText), "Test Stick");
  EXPECT_EQ(Options_CurrentDevice, 0);
  EXPECT_TRUE(zone->IsEnabled());
  EXPECT_FALSE(missing->IsEnabled());

  input_.ClearCalls();
  zone->mCenter = 0.125f;  // 12.5 rounds to 13
  zone->mEnd = 0.97f;      // 97 of travel: an end value of 3
  zone->DispatchEvent(QLEVENT_DZONE_CHANGED, 0, 0);
  const tJoyInfo& joy = gGameOptions.input.joy[0];
  EXPECT_EQ(joy.deadZone[1][0], 13);
  EXPECT_EQ(joy.deadZone[1][1], 3);
  const auto sent = input_.Calls("setproperty");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].value, 1300) << "the dead zone in hundredths of a percent";
  EXPECT_EQ(sent[1].value, 9700) << "the end as the saturation";
  (void)id;

  // Reloading sends what is stored and reads it back into the widget.
  zone->mCenter = 0.5f;
  input_.ClearCalls();
  zone->DispatchEvent(QLEVENT_RESETUI, 0, 0);
  EXPECT_EQ(input_.Calls("setproperty").size(), 2u);
  EXPECT_NEAR(zone->mCenter, 0.13f, 1e-5f);
  EXPECT_NEAR(zone->mEnd, 0.97f, 1e-5f);

  // No device at the current index: nothing stored, nothing sent.
  Options_CurrentDevice = 3;
  input_.ClearCalls();
  zone->mCenter = 0.4f;
  zone->DispatchEvent(QLEVENT_DZONE_CHANGED, 0, 0);
  EXPECT_EQ(joy.deadZone[1][0], 13);
  EXPECT_TRUE(input_.Calls("setproperty").empty());
  OzInput_Shutdown();
  if (window) GRAPH_shutdown();
}

// Bindings the box makes (set-1 scan codes, extended keys with 0x80, codes with the top bit set)
// go into options.ini as numbers that Python's configparser reads back unchanged, and come back
// from the file with the same texts.
TEST_F(Controller, SavedBindingsReadBackUnchangedAndShowTheSame) {
  testsupport::TempEnv env;
  host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", env.dir());
  ASSERT_EQ(Paths_Init(), 0);
  std::filesystem::create_directories(env.path("SaveData"));
  uint32_t* map = gGameOptions.input.ctrlMap;
  const std::vector<uint32_t> codes = {0x00771104u, 0x5000D004u, 0x00001A02u, 0x00000203u,
                                       0x01FF0001u, 0x90FF0001u, 0x48004804u, 0u};
  for (int i = 0; i < kControlMaps; ++i) map[i] = codes[i % codes.size()];
  std::vector<std::string> shown;
  for (int i = 0; i < kControlMaps; ++i) {
    GString a, b;
    Options_BindingText(map[i], &a, &b);
    shown.push_back(Str(a) + "|" + Str(b));
  }
  GmeSetup_WriteOptionsFile();

  const std::string script = env.path("check.py");
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fprintf(f,
                 "import configparser\n"
                 "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
                 "c.optionxform = str\n"
                 "c.read(r'%s')\n"
                 "print(' '.join(str(int(c['input']['ctrlMap_%%d' %% i]) & 0xffffffff) for i in range(24)))\n",
                 env.path("SaveData/options.ini").c_str());
    std::fclose(f);
  }
  std::string out;
  if (FILE* p = ::popen(("/usr/bin/python3 " + script + " 2>&1").c_str(), "r")) {
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  std::ostringstream expected;
  for (int i = 0; i < kControlMaps; ++i) expected << (i ? " " : "") << map[i];
  EXPECT_EQ(out, expected.str() + "\n");

  for (int i = 0; i < kControlMaps; ++i) map[i] = 0x5A5A5A5Au;
  GmeSetup_ReadOptionsFile();
  for (int i = 0; i < kControlMaps; ++i) {
    EXPECT_EQ(map[i], codes[i % codes.size()]) << i;
    GString a, b;
    Options_BindingText(map[i], &a, &b);
    EXPECT_EQ(Str(a) + "|" + Str(b), shown[i]) << i;
  }
}

// ---- Jukebox ----

class JukeboxPage : public Controller {
 protected:
  void SetUp() override {
    Controller::SetUp();
    page = new GWidget(page_);
    for (int s = 0; s < 5; ++s) {
      auto* tab = new GTabButton(page);
      tab->mName.Format("<STATION%d>", s);
      tab->mButtonStyle = BS_RADIO;
      tab->mBounds = GRect(10 + 40 * s, 10, 90, 28);
      tab->AddHandler(BEVENT_CHECKED, Options_StationButtonPressed);
    }
    userCd = new GTabButton(page);
    userCd->mName = "<USERCD>";
    userCd->mButtonStyle = BS_RADIO;
    userCd->mBounds = GRect(510, 12, 90, 28);
    userCd->AddHandler(BEVENT_CHECKED, Options_StationButtonPressed);
    cdButton = new GButton(page);
    cdButton->mName = "<CDBUTTON>";
    cdButton->mBounds = GRect(400, 60, 180, 30);
    arrow = new GWidget(page);
    arrow->mName = "<ARROW>";
    arrow->mBounds = GRect(10, 40, 90, 10);
    list = new GListBox(page);
  }
  GButton* Station(int s) { return static_cast<GButton*>(page->FindChild(("<STATION" + std::to_string(s) + ">").c_str())); }
  void Idle() { Options_TunesListIdle(list, GEVENT_IDLE, 0, 0); }
  GWidget* page = nullptr;
  GTabButton* userCd = nullptr;
  GButton* cdButton = nullptr;
  GWidget* arrow = nullptr;
  GListBox* list = nullptr;
};

TEST_F(JukeboxPage, ACdListsItsTracksCheckedByTheirPlayFlags) {
  gAudioMusic.source = 1;
  gAudio.cdTrackCount = 12;
  for (int i = 0; i < 99; ++i) gAudio.cdPlayList[i] = i % 3 != 1;
  Options_TunesListUpdateUI(list, GEVENT_INITIALUPDATE, 0, 0);
  ASSERT_EQ(list->GetRowCount(), 12);
  for (int r = 0; r < 12; ++r) {
    EXPECT_EQ(Str(list->GetItem(r, 0)->mText), "track " + std::to_string(r + 1));
    EXPECT_EQ(list->GetItem(r, 0)->mData, r + 1);
    EXPECT_EQ((list->GetItem(r, 0)->mFlags & LIF_CHECKED) != 0, r % 3 != 1) << r;
  }
  EXPECT_EQ(userCd->mChecked, 1);
  EXPECT_EQ(Options_RequestedSource, 1);
  EXPECT_EQ(Options_ShownTrackCount, 12);
  // A check box switches its track out of play.
  Options_TuneCheckChanged(list, LEVENT_CHECKED, 0, 0);
  EXPECT_EQ(gAudio.cdPlayList[0], 0);
  // A new disc with more tracks refills at the next idle pass.
  gAudio.cdTrackCount = 14;
  Idle();
  EXPECT_EQ(list->GetRowCount(), 14);
  EXPECT_EQ(Options_ShownTrackCount, 14);
}

// A station tab only asks; the next idle pass switches the shown station and refills.
TEST_F(JukeboxPage, AStationTabSwitchesAtTheNextIdlePass) {
  gAudioMusic.source = 0;
  gGameOptions.audio.station = 0;
  Options_TunesListUpdateUI(list, GEVENT_INITIALUPDATE, 0, 0);
  EXPECT_EQ(Station(0)->mChecked, 1);
  EXPECT_EQ(Options_ShownStation, 0);
  Station(2)->SetCheck(1);
  EXPECT_EQ(gGameOptions.audio.station, 2);
  EXPECT_EQ(Options_RequestedSource, 0);
  EXPECT_EQ(Options_ShownStation, 0) << "nothing switches before the idle pass";
  EXPECT_EQ(arrow->mBounds.top, Station(2)->mBounds.top - 1);
  EXPECT_EQ(arrow->mBounds.left, 40);
  Idle();
  EXPECT_EQ(Options_ShownStation, 2);
  // "<RESET>" forces a refill and a restart at the next idle pass.
  Options_ShownStation = -1;
  Idle();
  EXPECT_EQ(Options_ShownStation, 2);
  // A tab whose name reads no station moves the arrow and asks for nothing.
  auto* odd = new GTabButton(page);
  odd->mName = "<STATION9>";
  odd->mBounds = GRect(300, 10, 90, 28);
  Options_RequestedSource = 0;
  Options_StationButtonPressed(odd, BEVENT_CHECKED, 1, 0);
  EXPECT_EQ(gGameOptions.audio.station, 2);
  EXPECT_EQ(arrow->mBounds.top, 299);
  // An unchecking tab does nothing.
  Options_StationButtonPressed(Station(4), BEVENT_CHECKED, 0, 0);
  EXPECT_EQ(gGameOptions.audio.station, 2);
}

// The CD button always asks again: on this machine the disc prompt shows, the music stays the
// streamed tunes and the page asks for nothing more (no endless prompting).
TEST_F(JukeboxPage, TheCdButtonStopsAndAsksThenStaysOnStreamedTunes) {
  FeMsgBox_Install();  // the disc prompt is the front end's box, as in the game
  gAudioMusic.source = 0;
  gGameOptions.audio.station = 2;
  Options_TunesListUpdateUI(list, GEVENT_INITIALUPDATE, 0, 0);
  Options_CDaudioButtonPressed(cdButton, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Options_RequestedSource, -1);
  EXPECT_EQ(arrow->mBounds.top, 399);
  boxtest::gSeen.clear();
  Idle();
  EXPECT_GE(boxtest::gSeen.size(), 1u) << "the disc prompt";
  EXPECT_EQ(gAudioMusic.source, 0);
  EXPECT_EQ(Options_RequestedSource, 0);
  EXPECT_EQ(Options_TunesBusy, 0);
  EXPECT_EQ(gGameOptions.audio.station, 2) << "the station stays";
  EXPECT_EQ(Station(2)->mChecked, 1);
  const size_t prompts = boxtest::gSeen.size();
  Idle();
  EXPECT_EQ(boxtest::gSeen.size(), prompts) << "asked once per press";
  // A button of another name does nothing.
  auto* other = new GButton(page);
  other->mName = "<OTHER>";
  Options_CDaudioButtonPressed(other, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Options_RequestedSource, 0);
  // While the switch runs (busy) the idle pass does nothing.
  Options_RequestedSource = -1;
  Options_TunesBusy = 1;
  boxtest::gSeen.clear();
  Idle();
  EXPECT_TRUE(boxtest::gSeen.empty());
  Audio_SetPromptHooks(nullptr);
}

TEST_F(JukeboxPage, ATuneChosenWithNoMusicPlayingDoesNotStartIt) {
  gAudio.on = 1;  // the music would start if asked
  gAudioMusic.state = kMusicStopped;
  list->SetItem(GListItem("a tune", 7), 0, 0);
  list->SelectItem(0, 1);
  Options_SelectedTuneChanged(list, LEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(gAudioMusic.state, kMusicStopped);
  EXPECT_NE(gAudioMusic.tune, 7);
  gAudio.on = 0;
}

// ---- Display mode and full screen ----

std::vector<std::pair<int, int>> gSwitches;
int RecordSwitch(int mode, int force) {
  gSwitches.emplace_back(mode, force);
  return 1;
}
void ThreeModes(GfxModeReport report, void* context) {
  report(context, 10, 640, 480, 32, 1);
  report(context, 11, 800, 600, 32, 1);
  report(context, 12, 1024, 768, 32, 1);
}

class DisplayMode : public Controller {
 protected:
  void SetUp() override {
    Controller::SetUp();
    GfxMode_SetSource(ThreeModes);
    Options_SetModeSwitch(RecordSwitch);
    gSwitches.clear();
    savedWords_ = gScreenModeWords;
    gScreenModeWords.current = 11;
    gGameOptions.graphics.graphicsModeIndex = 0;
    combo = new VCombo(page_);
    auto* rows = new GListBox(combo);
    rows->mName = "<LIST>";
    combo->AddHandler(GEVENT_BEGIN, Options_Graphics_ScreenMode);
    combo->AddHandler(QLEVENT_RESETUI, Options_Graphics_ScreenMode);
    combo->DispatchEvent(GEVENT_BEGIN, 0, 0);
    boxtest::gSeen.clear();
  }
  void TearDown() override {
    gScreenModeWords = savedWords_;
    Controller::TearDown();
  }
  void Choose(int row) {
    ASSERT_TRUE(combo->SetCurSel(row));
    combo->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  }
  tScreenModeWords savedWords_{};
  VCombo* combo = nullptr;
};

TEST_F(DisplayMode, TheModeInUseIsStoredWithoutABox) {
  ASSERT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(Str(combo->GetItem(1)->mText), "800 x 600 (32 bpp) ");
  EXPECT_EQ(combo->mCurSel, 0);
  Choose(1);
  EXPECT_TRUE(boxtest::gSeen.empty());
  EXPECT_TRUE(gSwitches.empty());
  EXPECT_EQ(gGameOptions.graphics.graphicsModeIndex, 1);
  EXPECT_EQ(gGameOptions.graphics.desiredWindowWidth, 800);
}

TEST_F(DisplayMode, TestedAndConfirmedIsStoredAndNoReselectsTheStoredRow) {
  // Yes to the test, the test screen, Yes to keeping it.
  Choose(2);
  ASSERT_EQ(gSwitches.size(), 2u);
  EXPECT_EQ(gSwitches[0], std::make_pair(12, 1)) << "the new mode, forced";
  EXPECT_EQ(gSwitches[1], std::make_pair(11, 0)) << "back to the mode in use";
  ASSERT_EQ(boxtest::gSeen.size(), 3u) << "question, test screen, confirmation";
  EXPECT_EQ(boxtest::gSeen[0].text, Txt("kTxtAboutToTextGFX"));
  EXPECT_EQ(boxtest::gSeen[2].text, Txt("kTxtGFXModeConfirm"));
  EXPECT_EQ(gGameOptions.graphics.graphicsModeIndex, 2);

  // No at the confirmation: the stored row comes back.
  boxtest::gSeen.clear();
  gSwitches.clear();
  boxtest::gAnswer = [](GUI*, int32_t style) { return style == 4 && boxtest::gSeen.size() == 3 ? 3 : 2; };
  Choose(0);
  EXPECT_EQ(gSwitches.size(), 2u);
  EXPECT_EQ(gGameOptions.graphics.graphicsModeIndex, 2);
  EXPECT_EQ(combo->mCurSel, 2);

  // No at the first question: no switch at all.
  boxtest::gSeen.clear();
  gSwitches.clear();
  boxtest::gAnswer = [](GUI*, int32_t) { return 3; };
  Choose(0);
  EXPECT_TRUE(gSwitches.empty());
  EXPECT_EQ(combo->mCurSel, 2);
  boxtest::gAnswer = nullptr;
}

TEST_F(DisplayMode, AStoredIndexTheComboRefusesFallsBackToRowZero) {
  gGameOptions.graphics.graphicsModeIndex = 9;
  combo->DispatchEvent(QLEVENT_RESETUI, 0, 0);
  EXPECT_EQ(gGameOptions.graphics.graphicsModeIndex, 0);
  EXPECT_EQ(combo->mCurSel, 0);
}

TEST_F(DisplayMode, TheFullScreenButtonFollowsASwitchMadeElsewhere) {
  auto* button = new GButton(page_);
  button->mButtonStyle = BS_CHECK;
  gGameOptions.graphics.windowed = 1;
  button->AddHandler(GEVENT_BEGIN, Options_FullScreen);
  button->DispatchEvent(GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(button->mChecked, 0);
  gGameOptions.graphics.windowed = 0;  // Alt+Enter
  button->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(button->mChecked, 1);
}

}  // namespace
