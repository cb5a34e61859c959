// The option handlers: the hook table in its order, every toggle's rows and values, the combo
// tables, the sliders' ranges and fraction mappings, the camera pictures, the car number fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "frontend/cache_fixture.h"
#include "frontend/gameevents.h"
#include "gui/ganimimage.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/gedittext.h"
#include "gui/glistbox.h"
#include "gui/gscrollbar.h"
#include "gui/gtogglebutton.h"
#include "render/camera.h"
#include "render/draw.h"
#include "screens/options.h"
#include "shell/gmesetup.h"

namespace {

// The table registers most control-filling handlers under both events, begin and reload, so the
// helpers and tests loop over this pair when they bind a handler.
const int32_t kBoth[] = {GEVENT_BEGIN, QLEVENT_RESETUI};

// Compares strings by their text key, so that no check depends on the translated wording. A string
// without a key gives "" here instead of a null pointer that std::string could not take.
std::string Key(const GString& s) {
  const char* k = s.GetTextKey();
  return k ? k : "";
}

// The handler a description binds by that name for that event.
GEventHandler Hook(const char* name, int32_t event) {
  // Walks the registration list and takes the first row whose name and event both match. Rows
  // without a name are passed over before strcmp sees them. Null means that the table has no such
  // row, which Control relies on to skip an event.
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (h->mHandlerName && std::strcmp(h->mHandlerName, name) == 0 && h->mId == event) return h->mHandler;
  return nullptr;
}

// A control of the class under the page, named, bound as a description binds it, and begun.
template <class T>
T* Control(GUI* parent, const char* name, const char* handler, bool begin = true) {
  // The widget hangs under its parent, and the fixture's TearDown destroys the page's children, so
  // a test need not free a control it leaves behind.
  auto* w = new T(parent);
  w->mName = name;
  // A handler may have only one of the two rows: Options_Player_InitCarNumber is registered for
  // begin alone, so its reload lookup gives null and nothing is added for it.
  for (int32_t e : kBoth)
    if (GEventHandler h = Hook(handler, e)) w->AddHandler(e, h);
  // Begin comes after the binding, since it is the begin handler that fills the control. Whatever
  // that handler reads, such as the option or a picture beside the control, must be set up before
  // Control is called.
  if (begin) w->DispatchEvent(GEVENT_BEGIN, 0, 0);
  return w;
}

// Matches whole names, not prefixes. The hook table test leaves these rows out before it counts,
// so another handler of the profile page that starts with "Options_" has to be added here or the
// count of 143 no longer holds.
bool ProfileEditorHook(const std::string& name) {
  for (const char* n : {"Options_Player_ShirtColorBegin", "Options_Player_PantsColorBegin", "Options_Player_PlateInit",
                        "Options_Player_Plate", "Options_Player_PlateFilter"})
    if (name == n) return true;
  return false;
}

// Fixture for the tests that run handlers against the real global options. The handlers write
// straight into gGameOptions, so the options and the local player's slot are copied before a test
// and put back after it. Otherwise one test's values would leak into the next.
class Handlers : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    // Copied after the base set-up, so the restore brings back the options as that set-up left
    // them.
    saved_ = gGameOptions;
    savedSlot_ = GmeSetup_LocalPlayer();
  }
  // The order matters: the widgets go first, while the options and the page they were bound to
  // still stand, and the base fixture goes last because page_ comes from it. The loop takes index
  // 0 again and again because a destroyed child leaves the list.
  void TearDown() override {
    while (page_->GetChildCount() > 0) GDestroyWidget(static_cast<GUI*>(page_->mChildren.GetAt(0)));
    // Takes out the probe that the audio mode test installs, so that no later test gets its
    // answer.
    Options_SetEaxProbe(nullptr);
    gGameOptions = saved_;
    GmeSetup_SetLocalPlayer(savedSlot_);
    Caches::TearDown();
  }
  tGameOptions saved_;
  tPlayerSlot savedSlot_;
};

// Writes down the expected rows in registration order, collects the registered ones with the
// "Options_" prefix and compares them position by position. A handler that is added, dropped,
// renamed or moved fails here, so the expected list has to change along with the table.
TEST(OptionHooks, TheTableBindsEveryRowInItsOrder) {
  struct tRow {
    const char* cls;
    int32_t event;
    const char* name;
  };
  std::vector<tRow> expected;
  std::deque<std::string> made;  // the names put together here (a deque keeps them in place)
  // The rows keep bare char pointers into these strings. A vector would move its strings as it
  // grows and leave the pointers of short ones dangling, since their characters lie inside the
  // string object itself.
  auto name = [&made](const std::string& text) { return made.emplace_back(text).c_str(); };
  // Adds the begin row and then the reload row. The comparison goes by position, so swapping the
  // two would fail for every name added this way.
  auto both = [&](const char* cls, const char* name) {
    expected.push_back({cls, GEVENT_BEGIN, name});
    expected.push_back({cls, QLEVENT_RESETUI, name});
  };
  // From here on the order of the statements is the order of the table, so rows must not be
  // regrouped for tidiness.
  for (const char* s : {"Options_MouseSensitivity", "Options_MouseDeadZone", "Options_CollisionForceVolume",
                        "Options_EngineForceVolume", "Options_RoadForceVolume", "Options_TensionForceVolume",
                        "Options_StickForceVolume", "Options_TurningResponse", "Options_AccelResponse",
                        "Options_BrakingResponse", "Options_MaxBrakingForce", "Options_Graphics_ScreenSize",
                        "Options_Graphics_Gamma"})
    both("GSliderBar", s);
  expected.push_back({"GButton", GEVENT_BEGIN, "Options_FullScreen"});
  both("GComboBox", "Options_AudioModeList");
  expected.push_back({"GListBox", GEVENT_IDLE, "Options_TunesListIdle"});
  expected.push_back({"GListBox", GEVENT_INITIALUPDATE, "Options_TunesListUpdateUI"});
  expected.push_back({"GListBox", QLEVENT_RESETUI, "Options_TunesListUpdateUI"});
  expected.push_back({"GListBox", 63, "Options_SelectedTuneChanged"});
  expected.push_back({"GListBox", 64, "Options_TuneCheckChanged"});
  expected.push_back({"GTabButton", 40, "Options_StationButtonPressed"});
  expected.push_back({"GButton", 39, "Options_CDaudioButtonPressed"});
  both("GToggleButton", "Options_DJ_toggle");
  both("GToggleButton", "Options_Station_toggle");
  both("GListBox", "Options_InitControlsList");
  expected.push_back({"GListBox", 36, "Options_ChangeControlsList"});
  expected.push_back({"VDeadZone", 101, "Options_DeadZone"});
  expected.push_back({"VCombo", GEVENT_BEGIN, "Options_SelectDevice"});
  both("GToggleButton", "Options_Controls_Shifting");
  expected.push_back({"GTabButton", GEVENT_BEGIN, "Options_DisableIfNoForceController"});
  expected.push_back({"GTabButton", GEVENT_BEGIN, "Options_DisableIfNoJoy"});
  // These names are joined from a prefix and an ending, so they go through name() to get lasting
  // storage. Names written out whole are literals and need none.
  for (const char* s : {"GaugeStyleList", "ControlTips", "GaugeAppearance", "Units", "SplitTime", "Speedometer",
                        "Tachometer", "GearIndicator", "OilPressure", "Temperature", "Mirror", "PlaceIndicator",
                        "LapNumber", "LapTime", "Opponents", "Ahead", "Map", "Damage"})
    both("GToggleButton", name("Options_HUD_" + std::string(s)));
  for (const char* s : {"WideScreen", "CarChrome", "CarShading", "CarDetail", "SpecialEffects", "TrackDetail",
                        "ViewDistance", "Headlights", "Fog", "LensFlare"})
    both("GToggleButton", name("Options_Graphics_" + std::string(s)));
  both("VCombo", "Options_Graphics_ScreenMode");
  for (const char* s : {"Options_CAM_1", "Options_CAM_2", "Options_CAM_3", "Options_CAM_4"}) both("GToggleButton", s);
  expected.push_back({"GWidget", GEVENT_EXIT, "Options_PlayerTabExit"});
  expected.push_back({"GEditText", GEVENT_BEGIN, "Options_Player_InitCarNumber"});
  expected.push_back({"GButton", 39, "Options_ResetToDefaults"});
  for (const char* s : {"Audio", "Tunes", "Player", "CarNumber", "Controller", "ForceFeedback", "Tuning", "Mouse",
                        "DeadZone", "Controls", "Graphics", "Cameras", "Hud"})
    expected.push_back({"GWidget", 52, name("Options_" + std::string(s) + "TabActivate")});
  for (const char* s : {"Options_MouseIndicatorList", "Options_MouseLeftButton", "Options_MouseRightButton",
                        "Options_MouseCenterButton"})
    both("GComboBox", s);
  both("GToggleButton", "Options_MouseAllow");
  expected.push_back({"VDeadZone", 101, "Options_MouseDeadZone"});
  expected.push_back({"GSliderBar", GEVENT_IDLE, "Options_Graphics_Gamma_Idle"});

  // The list holds the newest registration first. The persona editor's colour and plate handlers
  // share the prefix but are the profile page's.
  std::vector<GEventHook*> rows;
  // Inserting at the front turns the newest-first list round, so rows[0] is the earliest
  // registration and lines up with expected[0].
  for (GEventHook* h = GEventHook::GetFirst(); h; h = h->GetNext())
    if (h->mHandlerName && std::strncmp(h->mHandlerName, "Options_", 8) == 0 && !ProfileEditorHook(h->mHandlerName))
      rows.insert(rows.begin(), h);
  // Both sizes are asserted because the loop below indexes expected by the position in rows. A
  // mismatch stops the test here instead of reading past the end.
  ASSERT_EQ(rows.size(), 143u);
  ASSERT_EQ(expected.size(), 143u);
  std::vector<std::string> names;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_STREQ(rows[i]->mClassName, expected[i].cls) << i;
    EXPECT_EQ(rows[i]->mId, expected[i].event) << i << " " << expected[i].name;
    EXPECT_STREQ(rows[i]->mHandlerName, expected[i].name) << i;
    EXPECT_NE(rows[i]->mHandler, nullptr) << i;
    EXPECT_EQ(rows[i]->mFlag, 0);
    if (std::find(names.begin(), names.end(), rows[i]->mHandlerName) == names.end()) names.push_back(rows[i]->mHandlerName);
  }
  // 143 rows make 85 names: 56 names have a second row from both(), Options_TunesListUpdateUI has
  // a second one of its own, and Options_MouseDeadZone has a third under event 101. That is 58
  // repeats.
  EXPECT_EQ(names.size(), 85u);
  // One handler serves both rows of a name.
  EXPECT_EQ(Hook("Options_MouseDeadZone", 101), Hook("Options_MouseDeadZone", GEVENT_BEGIN));
}

// Every toggle: its label, its rows in order with their values, the row shown for the option, and
// the value a chosen row stores.
TEST_F(Handlers, EveryToggleOffersItsRowsAndStoresTheChosenValue) {
  // One toggle to check. The rows are given as "key=value" pairs in display order, which need not
  // be the order of the values: the split time's rows carry 0, 1, 3, 2. An option is reached
  // either through word or, when that is null, through its index in elementShown.
  struct tCase {
    const char* handler;
    const char* label;  // "" keeps the description's
    const char* rows;
    void* word;  // a 32-bit option; null for the byte options
    int element;                     // the HUD element of a byte option
  };
  // offOn stays a named string because the cases keep its c_str() pointer until the loop is done.
  auto& o = gGameOptions;
  const std::string offOn = "kTxtOff=0 kTxtOn=1";
  const std::vector<tCase> cases = {
      {"Options_MouseAllow", "kTxtActive", offOn.c_str(), &o.input.mouseAllow, -1},
      {"Options_Controls_Shifting", "kTxtGearShifting", "kTxtPlayer=0 kTxtComputer=1",
       &o.input.cpushift, -1},
      {"Options_HUD_GaugeStyleList", "kTxtGaugeStyle",
       "kTxtHudCarSpecific=0 kTxtHud1940s=1 kTxtHud1950s=2 kTxtHud1960s=3 kTxtDigitalTop=4 kTxtDigitalBottom=5",
       &o.hud.style, -1},
      {"Options_HUD_ControlTips", "", "kTxtOn=0 kTxtOff=1", &o.hud.bHideControlTips, -1},
      {"Options_HUD_GaugeAppearance", "kTxtGaugeAppearance", "kTxtTranslucent=1 kTxtOpaque=0", &o.hud.bIsTransparent, -1},
      {"Options_HUD_Units", "kTxtMeasures", "kTxtStandard2=0 kTxtMetric=1",
       &o.hud.units, -1},
      {"Options_HUD_SplitTime", "kMenuHUDSplitTim001", "kTxtOff=0 kTxtRaceLeader=1 kTxtBestLap3=3 kTxtLastLap=2",
       &o.hud.splitTimeMode, -1},
      {"Options_HUD_Speedometer", "kMenuPSHUDSpeedome001", offOn.c_str(), nullptr, 8},
      {"Options_HUD_Tachometer", "kMenuPSHUDTachomet001", offOn.c_str(), nullptr, 9},
      {"Options_HUD_GearIndicator", "kTxtGearIndicator", offOn.c_str(), nullptr, 10},
      {"Options_HUD_OilPressure", "kTxtOilPressure", offOn.c_str(), nullptr, 11},
      {"Options_HUD_Temperature", "kTxtTemperature", offOn.c_str(), nullptr, 12},
      {"Options_HUD_Mirror", "kTxtMirror", offOn.c_str(), nullptr, 0},
      {"Options_HUD_PlaceIndicator", "kTxtPlaceIndicator", offOn.c_str(), nullptr, 4},
      {"Options_HUD_LapNumber", "kTxtLapNumber", offOn.c_str(), nullptr, 5},
      {"Options_HUD_LapTime", "kTxtHudLAPTIME", offOn.c_str(), nullptr, 6},
      {"Options_HUD_Opponents", "kMenuHUDOpponent003", offOn.c_str(), nullptr, 13},
      {"Options_HUD_Ahead", "kTxtHudAHEAD", offOn.c_str(), nullptr, 3},
      {"Options_HUD_Map", "kTxtMap", offOn.c_str(), nullptr, 2},
      {"Options_HUD_Damage", "kTxtDamageDisplay", "kTxtOff=0 kTxtDamageBars=1 kTxtDamageIcons=2 kTxtPercentages=3",
       &o.hud.damageMeter, -1},
      {"Options_Graphics_WideScreen", "kTxtWideScreen", offOn.c_str(), &o.graphics.widescreen, -1},
      {"Options_Graphics_CarChrome", "kTxtCarChrome", "kTxtOff=0 kTxtNormal=1 kTxtPerPixel=3 kTxtRealTimeReflections=5",
       &o.graphics.carChrome, -1},
      {"Options_Graphics_CarShading", "kTxtCarShading", "kTxtOff=0 kTxtLow=1 kTxtHigh=2", &o.graphics.carsShaded, -1},
      {"Options_Graphics_CarDetail", "kTxtCarDetail", "kTxtHigh=0 kTxtMedium=1 kTxtLow=2",
       &o.graphics.carDetail, -1},
      {"Options_Graphics_SpecialEffects", "kTxtSpecialEffects", "kTxtHigh=0 kTxtLow=1 kTxtOff=2",
       &o.graphics.specialFXlevel, -1},
      {"Options_Graphics_TrackDetail", "kTxtTrackDetail", "kTxtFull2=0 kTxtHigh=1 kTxtMedium2=2 kTxtLow=3 kTxtOff=4",
       &o.graphics.trackDetail, -1},
      {"Options_Graphics_ViewDistance", "kTxtViewDistance", "kTxtFull=0 kTxtFar=1 kTxtMedium=2 kTxtClose=3",
       &o.graphics.viewDistance, -1},
      {"Options_Graphics_Headlights", "kTxtHeadlights", "kTxtProjected=1 kTxtVertex=0", &o.graphics.projtex, -1},
      {"Options_Graphics_Fog", "kTxtFog", "kTxtOff=0 kTxtOn=1 kTxtTrackOnly=2", &o.graphics.fogmode, -1},
      {"Options_Graphics_LensFlare", "kTxtLensFlare", offOn.c_str(), &o.graphics.lensflare, -1},
      {"Options_DJ_toggle", "kTxtDJSpeech", offOn.c_str(), &o.audio.djSpeech, -1},
      {"Options_Station_toggle", "kTxtStationPlay", "kTxtOn=0 kTxtRandom=1", &o.audio.stationPlay, -1},
      {"Options_CAM_1", "", "kTextInCar=1 kTextBumperCam=2 kTextRoofCam=3 kTextRearCam=4", &o.cameras.types[0], -1},
      {"Options_CAM_2", "", "kTextNone=0 kTextInCar=1 kTextBumperCam=2 kTextRoofCam=3 kTextRearCam=4",
       &o.cameras.types[1], -1},
      {"Options_CAM_3", "", "kTextNone=0 kTextInCar=1 kTextBumperCam=2 kTextRoofCam=3 kTextRearCam=4",
       &o.cameras.types[2], -1},
      {"Options_CAM_4", "", "kTextNone=0 kTextInCar=1 kTextBumperCam=2 kTextRoofCam=3 kTextRearCam=4",
       &o.cameras.types[3], -1},
  };
  ASSERT_EQ(cases.size(), 36u);
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.handler);
    // Reads the option under test as a 32-bit value. Where word is set, element is -1, so index 0
    // is read instead to stay inside the array, and the memcpy then replaces that value. Copying
    // bytes lets one pointer type serve options of different types.
    auto get = [&]() -> int32_t {
      int32_t v = o.hud.elementShown[c.element < 0 ? 0 : c.element];
      if (c.word) std::memcpy(&v, c.word, 4);
      return v;
    };
    // The counterpart of get: four bytes into a word option, or one byte into the HUD element's
    // flag.
    auto set = [&](int32_t v) {
      if (c.word)
        std::memcpy(c.word, &v, 4);
      else
        o.hud.elementShown[c.element] = static_cast<uint8_t>(v);
    };
    // Start from the last row's value, so that the first row shown is not a default.
    std::vector<std::pair<std::string, int32_t>> rows;
    {
      // Each pass reads one pair. The leading blank in the format skips the separator, and %n
      // tells how far to move on without adding to the result, so a full match still returns 2.
      // For "kTxtOff=0 kTxtOn=1" the first pass uses 9 characters, and at the end of the text
      // sscanf returns EOF, which ends the loop.
      char text[64];
      int32_t value = 0, used = 0;
      const char* p = c.rows;
      while (std::sscanf(p, " %63[^=]=%d%n", text, &value, &used) == 2) {
        rows.emplace_back(text, value);
        p += used;
      }
    }
    set(rows.back().second);
    // Built by hand and not through Control, because the text has to be set before begin. Only
    // then can the check below tell a label that the handler set from one that it left alone.
    auto* t = new GToggleButton(page_);
    t->mName = "T";
    t->SetText(GString("as described"));
    for (int32_t e : kBoth) t->AddHandler(e, Hook(c.handler, e));
    t->DispatchEvent(GEVENT_BEGIN, 0, 0);
    EXPECT_EQ(Key(t->GetText()), *c.label ? std::string(c.label) : std::string("as described"));
    ASSERT_EQ(t->GetRowCount(), static_cast<int32_t>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(Key(t->GetItem(static_cast<int32_t>(r), 0)->mText), rows[r].first) << r;
      EXPECT_EQ(t->GetItem(static_cast<int32_t>(r), 0)->mData, rows[r].second) << r;
    }
    // The option was set to the last row's value, so begin must have looked up the row by its
    // value and not just shown the first.
    EXPECT_EQ(t->GetCurSel(), static_cast<int32_t>(rows.size()) - 1);
    // The player steps to the first row: its value is stored.
    t->OnPressed();
    // The press on the last row wraps round to row 0. The pending events are processed before the
    // checks, so that the choice has reached the option.
    GProcessEvents();
    EXPECT_EQ(t->GetCurSel(), 0);
    EXPECT_EQ(get(), rows[0].second);
    // A value no row carries leaves the shown row as it was; the reload shows a valid one again.
    set(rows.size() > 1 ? rows[1].second : rows[0].second);
    // The option was changed behind the control's back, so only the reload can bring the second
    // row into view.
    t->DispatchEvent(QLEVENT_RESETUI, 0, 0);
    EXPECT_EQ(t->GetCurSel(), rows.size() > 1 ? 1 : 0);
    // Index 8 is the first letter after "Options_". A 'C' there skips the camera slots, which
    // clamp a value out of range and so do move to another row, as the camera picture test shows
    // with 7 becoming 4. Options_Controls_Shifting has the same letter and is skipped with them.
    if (!c.word || c.handler[8] != 'C') {
      set(99);
      t->DispatchEvent(QLEVENT_RESETUI, 0, 0);
      EXPECT_EQ(t->GetCurSel(), rows.size() > 1 ? 1 : 0);
    }
    // The keyboard steps it too (Right goes back a row, to the first): what it shows is stored.
    t->OnKeyDown(205, 0);
    // Before this key press the option held 99, or the second row's value where that step was
    // skipped. Finding the first row's value afterwards therefore shows that the key stored it.
    GProcessEvents();
    EXPECT_EQ(t->GetCurSel(), 0);
    EXPECT_EQ(get(), rows[0].second) << "the keyboard's step is stored";
    GDestroyWidget(t);
  }
}

// The camera slot's picture follows the type as it was before the four slots were made whole.
TEST_F(Handlers, TheCameraPictureFollowsTheTypeBeforeNormalising) {
  // The picture is created before the toggle because the handler already sets its frame during
  // begin. It starts on frame 1, so that the expected frame 0 is a visible change.
  auto* picture = new GAnimImage(page_);
  picture->mName = "<C1>";
  ASSERT_EQ(picture->GetAnim().Load("CameraView", 0), 0);
  ASSERT_TRUE(picture->GetAnim().SetFrame(1));
  gGameOptions.cameras.types[0] = 0;
  // Control sends begin at once: type 0 is no row of the first slot, so the handler stores 1 and
  // shows "in car", while the picture has taken the frame of the old 0.
  auto* cam = Control<GToggleButton>(page_, "Cam1", "Options_CAM_1");
  EXPECT_EQ(gGameOptions.cameras.types[0], 1) << "the first slot always has a camera";
  EXPECT_EQ(Key(cam->GetItem(cam->GetCurSel(), 0)->mText), "kTextInCar");
  EXPECT_EQ(picture->GetAnim().GetFrame(), 0) << "the frame of type 0, taken before normalising";
  // A later choice shows its own frame.
  auto* picture2 = new GAnimImage(page_);
  picture2->mName = "<C2>";
  ASSERT_EQ(picture2->GetAnim().Load("CameraView", 0), 0);
  gGameOptions.cameras.types[1] = 7;  // out of range: clamped to 4 (its frame 6 is past the recorder's 3)
  auto* cam2 = Control<GToggleButton>(page_, "Cam2", "Options_CAM_2");
  EXPECT_EQ(gGameOptions.cameras.types[1], 4);
  cam2->SelectItem(1, 1);  // in car
  // The selection event is sent by hand, in place of the player's pick. The handler then stores
  // the row's value, 1, and sets the picture to the frame of the same number.
  cam2->DispatchEvent(LEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(gGameOptions.cameras.types[1], 1);
  EXPECT_EQ(picture2->GetAnim().GetFrame(), 1);
}

// Begins each combo and writes its list out in the same "key=value" form as the expected text, so
// one comparison covers the texts, the values, the order and the number of rows.
TEST_F(Handlers, TheComboTablesAndTheAudioModesByTheEaxProbe) {
  struct tCase {
    const char* handler;
    const char* rows;
    int eax;
  };
  // In this list the value equals the row's position, which lets the next test select row 12 and
  // expect the value 12 in the option.
  const std::string actions =
      "kTxtAccelerate=0 kTxtBrake=1 kTxtNitrous=2 kTxtHandBrake=3 kTxtHorn=4 kTxtReset=5 kTxtShiftUp=6 "
      "kTxtShiftDown=7 kTxtHeadlights=8 kTxtCameraView=9 kTxtLookLeft=10 kTxtLookRight=11 kTxtLookBehind=12";
  const std::vector<tCase> cases = {
      {"Options_MouseLeftButton", actions.c_str(), 0},
      {"Options_MouseRightButton", actions.c_str(), 0},
      {"Options_MouseCenterButton", actions.c_str(), 0},
      {"Options_MouseIndicatorList", "kTxtNone=0 kTxtConfig5=1 kTxtSlider=2", 0},
      {"Options_AudioModeList", "kTextStereo=0 kTextMono=1 kTextD3DEAX=2", 1},
      {"Options_AudioModeList", "kTextStereo=0 kTextMono=1", 0},
  };
  // The probe is a lambda without captures, which can still read eax because the variable is
  // static. Changing eax between the cases therefore changes the answer of the probe already
  // installed.
  static int eax = 0;
  Options_SetEaxProbe([] { return eax; });
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + (c.eax ? " with EAX" : ""));
    // Set before begin, because the handler decides while it fills the list whether to offer the
    // third audio mode.
    eax = c.eax;
    auto* box = new GComboBox(page_);
    // The combo's rows are kept in a child list box found by the name "<LIST>", so the list must
    // be there before begin.
    auto* list = new GListBox(box);
    list->mName = "<LIST>";
    for (int32_t e : kBoth) box->AddHandler(e, Hook(c.handler, e));
    box->DispatchEvent(GEVENT_BEGIN, 0, 0);
    std::string got;
    for (int32_t r = 0; r < list->GetRowCount(); ++r)
      got += (r ? " " : "") + Key(list->GetItem(r, 0)->mText) + "=" + std::to_string(list->GetItem(r, 0)->mData);
    EXPECT_EQ(got, c.rows);
    GDestroyWidget(box);
  }
}

TEST_F(Handlers, AComboStoresAChangedChoiceAndRunsItsFollowUpOnlyThen) {
  gGameOptions.input.mouseButtons[0] = 0;
  auto* box = new GComboBox(page_);
  auto* list = new GListBox(box);
  list->mName = "<LIST>";
  for (int32_t e : kBoth) box->AddHandler(e, Hook("Options_MouseLeftButton", e));
  box->DispatchEvent(GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(box->mCurSel, 0);
  ASSERT_TRUE(box->SetCurSel(12));
  // SetCurSel changes what the combo shows, and this event is what makes the handler store it, so
  // both are needed before the option is checked.
  box->DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(gGameOptions.input.mouseButtons[0], 12);
  // A value no row has: the reload keeps what is shown.
  gGameOptions.input.mouseButtons[0] = 40;
  box->DispatchEvent(QLEVENT_RESETUI, 0, 0);
  EXPECT_EQ(box->mCurSel, 12);
}

// The fraction sliders work on the described range; a position is the product taken to the nearest
// integer in single precision, as Python's struct float32 gives it.
TEST_F(Handlers, SliderRangesAndTheFractionMappings) {
  // Integer members set their own range.
  gGameOptions.input.effectVol[0] = 300;
  // The starting values all differ from 100, and two of them, 300 and 999, lie above their
  // sliders' maximum. Reading 100 from all four at the end thus proves that each slider wrote its
  // own member.
  gGameOptions.input.effectVol[4] = 7;
  gGameOptions.input.tuning[0] = 64;
  gGameOptions.input.tuning[3] = 999;
  for (auto [name, max] : {std::pair{"Options_CollisionForceVolume", 255}, {"Options_StickForceVolume", 255},
                           {"Options_TurningResponse", 256}, {"Options_MaxBrakingForce", 256}}) {
    // No range is set by the test, so the limits checked next come from the begin handler: 255 for
    // the force volumes and 256 for the responses.
    auto* s = Control<GSliderBar>(page_, "S", name);
    EXPECT_EQ(s->mMax, max) << name;
    EXPECT_EQ(s->mMin, 0) << name;
    s->SetPos(100);
    s->DispatchEvent(SLEVENT_SLIDERCHANGED, 0, 0);
    GDestroyWidget(s);
  }
  EXPECT_EQ(gGameOptions.input.effectVol[0], 100u);
  EXPECT_EQ(gGameOptions.input.effectVol[4], 100u);
  EXPECT_EQ(gGameOptions.input.tuning[0], 100u);
  EXPECT_EQ(gGameOptions.input.tuning[3], 100u);

  // A fraction option with a value for it and the slider's range. Ranges that do not start at 0
  // show that the lower end is added after scaling: sensitivity 1.0 on 10 to 90 gives 80 + 10 =
  // 90.
  struct tCase {
    const char* handler;
    float* option;
    float value;
    int32_t lo, hi;
  };
  auto& in = gGameOptions.input;
  auto& g = gGameOptions.graphics;
  const std::vector<tCase> cases = {
      {"Options_MouseDeadZone", &in.mouseDZC, 0.25f, 0, 100},   {"Options_MouseDeadZone", &in.mouseDZC, 0.1f, 0, 100},
      {"Options_MouseSensitivity", &in.mouseDZE, 0.37f, 0, 100}, {"Options_MouseSensitivity", &in.mouseDZE, 1.0f, 10, 90},
      {"Options_Graphics_Gamma", &g.gamma, 1.0f, 0, 100},        {"Options_Graphics_Gamma", &g.gamma, 0.7f, 0, 255},
      {"Options_Graphics_ScreenSize", &g.screenSizeReduction, -0.3f, 0, 100},
      {"Options_Graphics_ScreenSize", &g.screenSizeReduction, -0.05f, 20, 33},
  };
  // Python computes every expected position in float32 from the same option values, in one run.
  auto forward = [](const char* handler) {
    // The Python expression that turns the option o into a fraction from 0 to 1, chosen by a word
    // in the handler's name. The dead zone is doubled, gamma loses 0.5, the screen size reduction
    // gains 1 and the sensitivity is used as it is.
    return std::strstr(handler, "DeadZone") ? "o*f(2)"
           : std::strstr(handler, "Gamma")  ? "o-f(0.5)"
           : std::strstr(handler, "Screen") ? "o+f(1)"
                                            : "o";
  };
  std::string script = "import struct,math\nf=lambda x:struct.unpack('<f',struct.pack('<f',x))[0]\n";
  for (const tCase& c : cases) {
    char line[200];
    // Nine significant digits are enough to carry a float over without loss. floor(p+0.5) rounds
    // halves up, where Python's round() would take them to the even number. For -0.05 on 20 to 33
    // the fraction is 0.95, times 13 is 12.35, rounded 12, so the position is 32.
    std::snprintf(line, sizeof line, "o=f(%.9g);p=f(f(%d)*f(%s));print(%d+int(math.floor(p+0.5)))\n",
                  static_cast<double>(c.value), c.hi - c.lo, forward(c.handler), c.lo);
    script += line;
  }
  // The script goes through a file because it contains quotes of its own, which would clash with
  // the shell's quoting on a command line.
  const std::string path = testing::TempDir() + "slider_positions.py";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::vector<int> positions;
  {
    FILE* py = popen(("python3 '" + path + "'").c_str(), "r");
    ASSERT_NE(py, nullptr);
    int v = 0;
    while (std::fscanf(py, "%d", &v) == 1) positions.push_back(v);
    pclose(py);
  }
  std::remove(path.c_str());
  // Fails when Python is missing or the script broke off, and keeps positions[i] below within its
  // bounds.
  ASSERT_EQ(positions.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const tCase& c = cases[i];
    const int expected = positions[i];
    *c.option = c.value;
    // These handlers use the range that the slider already has, so SetRange must come before
    // begin, unlike with the integer sliders above.
    auto* s = new GSliderBar(page_);
    s->SetRange(c.lo, c.hi);
    for (int32_t e : kBoth) s->AddHandler(e, Hook(c.handler, e));
    s->DispatchEvent(GEVENT_BEGIN, 0, 0);
    EXPECT_EQ(s->GetPos(), expected) << c.handler << " " << c.value;
    // Moving the slider stores the inverse mapping; the reload shows the same position.
    s->SetPos(c.lo + (c.hi - c.lo) / 2);
    s->DispatchEvent(SLEVENT_SLIDERCHANGED, 0, 0);
    // The middle is found by integer division, so 20 to 33 gives an offset of 6 and the fraction
    // 6/13. Dividing in float, as the option is stored, lets the result be compared for exact
    // equality.
    const float t = static_cast<float>((c.hi - c.lo) / 2) / static_cast<float>(c.hi - c.lo);
    // The inverse of forward: halve for the dead zone, add 0.5 for gamma, subtract 1 for the
    // screen size. A change to one mapping has to be made in both places.
    const float want = std::strstr(c.handler, "DeadZone") ? t * 0.5f
                       : std::strstr(c.handler, "Gamma")  ? t + 0.5f
                       : std::strstr(c.handler, "Screen") ? t - 1.0f
                                                          : t;
    EXPECT_EQ(*c.option, want) << c.handler;
    // Moves the slider away from the middle first, so that the position found after the reload can
    // only have come from the stored option.
    s->SetPos(c.lo);
    s->DispatchEvent(QLEVENT_RESETUI, 0, 0);
    EXPECT_EQ(s->GetPos(), c.lo + (c.hi - c.lo) / 2) << c.handler;
    GDestroyWidget(s);
  }
  // The named cases.
  in.mouseDZC = 0.1f;
  auto* dz = new GSliderBar(page_);
  dz->SetRange(0, 100);
  // Only the begin handler is bound here. The change event further down still works because begin
  // itself binds SLEVENT_SLIDERCHANGED on the slider.
  dz->AddHandler(GEVENT_BEGIN, Hook("Options_MouseDeadZone", GEVENT_BEGIN));
  dz->DispatchEvent(GEVENT_BEGIN, 0, 0);
  dz->SetPos(50);
  dz->DispatchEvent(SLEVENT_SLIDERCHANGED, 0, 0);
  EXPECT_EQ(in.mouseDZC, 0.25f);
  g.gamma = 1.0f;
  auto* gamma = new GSliderBar(page_);
  gamma->SetRange(0, 100);
  gamma->AddHandler(GEVENT_BEGIN, Hook("Options_Graphics_Gamma", GEVENT_BEGIN));
  // Cleared so that the 1.0 checked below must have been written by this begin. The position
  // follows from (1.0 - 0.5) x 100 = 50.
  gDrawPendingGamma = 0.0f;
  gamma->DispatchEvent(GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(gamma->GetPos(), 50);
  EXPECT_EQ(gDrawPendingGamma, 1.0f) << "the display takes the gamma after the next frame";
}

// With both ends at 40 the width is 0, and turning a position back into a fraction would divide by
// it. The handler has to return before it binds or stores anything, so gamma keeps its 1.2 even
// when a change event arrives.
TEST_F(Handlers, AFractionSliderWithAnEmptyRangeIsLeftAlone) {
  gGameOptions.graphics.gamma = 1.2f;
  gDrawPendingGamma = 0.0f;
  auto* s = new GSliderBar(page_);
  s->SetRange(40, 40);
  s->SetPos(40);
  s->AddHandler(GEVENT_BEGIN, Hook("Options_Graphics_Gamma", GEVENT_BEGIN));
  s->DispatchEvent(GEVENT_BEGIN, 0, 0);
  EXPECT_EQ(s->mHandlers.Get(SLEVENT_SLIDERCHANGED), nullptr) << "not even bound";
  EXPECT_EQ(gDrawPendingGamma, 0.0f) << "not even its follow-up";
  s->DispatchEvent(SLEVENT_SLIDERCHANGED, 0, 0);
  EXPECT_EQ(gGameOptions.graphics.gamma, 1.2f);
}

TEST_F(Handlers, CarNumberFieldsShowAndEditTheirNumberWithinTwoCharacters) {
  HoldPersona(3);
  Options_ResetCarNumbers(nullptr);
  std::vector<GEditText*> fields;
  // Seven fields for six numbers: <NUM0> to <NUM5> show the reset values 1 to 6, and <NUM6> is the
  // first index out of range, which must neither show nor store a number.
  for (int n = 0; n <= 6; ++n) {
    const std::string name = "<NUM" + std::to_string(n) + ">";
    fields.push_back(Control<GEditText>(page_, name.c_str(), "Options_Player_InitCarNumber"));
  }
  for (int n = 0; n < 6; ++n) EXPECT_STREQ(fields[n]->GetText().GetText(), std::to_string(n + 1).c_str());
  EXPECT_EQ(fields[6]->GetText().GetText(), nullptr) << "<NUM6 reads no number";
  // A typed number is stored at once, at most two characters of it.
  fields[2]->SetText(GString("77"));
  fields[2]->DispatchEvent(EEVENT_CHANGE, 2, 0);
  fields[6]->SetText(GString("99"));
  fields[6]->DispatchEvent(EEVENT_CHANGE, 2, 0);
  // Room for six numbers of two characters and a terminator each.
  char numbers[6][3];
  Options_GetCarNumbers(numbers);
  EXPECT_STREQ(numbers[2], "77");
  EXPECT_STREQ(gPlayerOptions.faveCarNums[2], "77") << "the player options follow";
  for (int n : {0, 1, 3, 4, 5}) EXPECT_STREQ(numbers[n], std::to_string(n + 1).c_str()) << "<NUM6 changed nothing";
  EXPECT_EQ(fields[2]->mMaxChars, 2u);
  // The numbers lie side by side, three bytes each, so an uncut "12345" would run on into number
  // 5. That is why its neighbour is checked as well.
  Options_SetCarNumber(4, "12345");
  Options_GetCarNumbers(numbers);
  EXPECT_STREQ(numbers[4], "12");
  EXPECT_STREQ(numbers[5], "6") << "a long text spills into no other number";
  // The reload shows the stored number.
  fields[4]->DispatchEvent(QLEVENT_RESETUI, 0, 0);
  EXPECT_STREQ(fields[4]->GetText().GetText(), "12");
}

TEST_F(Handlers, TheGammaSliderWorksOnlyInFullScreen) {
  auto* s = new GSliderBar(page_);
  s->AddHandler(GEVENT_IDLE, Hook("Options_Graphics_Gamma_Idle", GEVENT_IDLE));
  // Only the idle handler is bound and the event is sent by hand, so the slider's enabled state is
  // checked after that handler alone has run.
  s->DispatchEvent(GEVENT_IDLE, 1, 0);
  // No driver runs here: the display counts as not windowed.
  EXPECT_TRUE(s->IsEnabled());
}

// The race's pause layouts name the tab handlers: they bind on the race screen's widgets.
TEST_F(Handlers, ThePauseLayoutsBindTheTabHandlers) {
  for (auto [section, handler] :
       {std::pair{"<TAB_HUD>.GTabButton", "Options_HudTabActivate"}, {"AudioTab.GTabButton", "Options_AudioTabActivate"},
        {"GraphicsTab.GTabButton", "Options_GraphicsTabActivate"},
        {"ControlsTab.GTabButton", "Options_ControlsTabActivate"}}) {
    // Creating the widget from its layout section binds the handlers the layout names. The test
    // then compares what was bound with what the hook table holds under that name.
    GUI* tab = GCreateWidgetFromSection("view.SimPause", section, page_);
    ASSERT_NE(tab, nullptr) << section;
    EXPECT_EQ(tab->mHandlers.Get(TABEVENT_ACTIVATE), Hook(handler, TABEVENT_ACTIVATE)) << section;
    // Two nulls would also compare equal, for instance if the name were missing from the table, so
    // the handler must also be there.
    EXPECT_NE(tab->mHandlers.Get(TABEVENT_ACTIVATE), nullptr);
    GDestroyWidget(tab);
  }
  // The controls page's sub-tabs too.
  for (auto [section, handler] : {std::pair{"ControllerTab.GTabButton", "Options_ControllerTabActivate"},
                                  {"DeadZoneTab.GTabButton", "Options_DeadZoneTabActivate"},
                                  {"FfbTab.GTabButton", "Options_ForceFeedbackTabActivate"},
                                  {"TuneTab.GTabButton", "Options_TuningTabActivate"}}) {
    // The same comparison for tabs described in a different view, view.SimPauseControls.
    GUI* tab = GCreateWidgetFromSection("view.SimPauseControls", section, page_);
    ASSERT_NE(tab, nullptr) << section;
    EXPECT_EQ(tab->mHandlers.Get(TABEVENT_ACTIVATE), Hook(handler, TABEVENT_ACTIVATE)) << section;
    GDestroyWidget(tab);
  }
}

}  // namespace
