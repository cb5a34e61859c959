// The pause menu on the demo layouts (its tabs in a replay, the cameras page, the quit question by
// the kind of race, the resets) and the online race room watch (the keep-alive, a lost room, leaving
// it, the rematch notice and the security alert), with every box answered by a script.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commlib/bytes.h"
#include "commlib/kmessage.h"
#include "db/dbasync.h"
#include "frontend/femsgbox.h"
#include "frontend/fepages.h"
#include "frontend/fetext.h"
#include "frontend/gameevents.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gscrollbar.h"
#include "gui/gtogglebutton.h"
#include "online/gameserver.h"
#include "online/interim.h"
#include "online/session.h"
#include "race/packet.h"
#include "race/pause.h"
#include "race/room.h"
#include "race/simscreen.h"
#include "render/camera.h"

namespace racetest {
namespace {

// What the scripted boxes were asked, and what they answer.
struct tBox {
  // The tests expect style 4 for the quit question and style 1 for the notice of a lost room.
  int32_t style;
  std::string text, title;
};
// Filled in the order the boxes are raised. SetUp empties it, and tests that raise boxes in a loop
// clear it each time round, so gBoxes[0] is the box of the current case.
std::vector<tBox> gBoxes;
// Pause_Quit takes 2 as a yes and 3 as a no, so the default agrees to quit. A test that changes
// this within a loop has to put 2 back itself, as SetUp runs once per test.
int32_t gBoxAnswer = 2;
// Stands in for the player: it notes what the box shows at the moment it is raised and returns at
// once. The texts are copied into strings, so they can be checked after the box has gone.
int32_t AnswerBox(GUI* box, int32_t style) {
  auto text = [&](const char* part) {
    GUI* w = box->FindChild(part);
    // A part that is absent or has no text is recorded as an empty string, because std::string
    // must not be built from a null pointer.
    return std::string(w && w->GetText().GetText() ? w->GetText().GetText() : "");
  };
  gBoxes.push_back({style, text("<TEXT>"), text("<TITLE>")});
  return gBoxAnswer;
}

// Fixture for the pause menu, and the base of the race room fixture: both need the scripted boxes
// and fresh camera settings.
class PauseMenu : public SimScreen {
 protected:
  void SetUp() override {
    SimScreen::SetUp();
    // The cameras page shows its sliders by the selected slot's camera when it is made: every
    // test starts from the settings a new process has, whatever an earlier test chose.
    gCameraSettings = Camera_tSettings{};
    gBoxes.clear();
    gBoxAnswer = 2;
    FeSetBoxAnswerer(AnswerBox);
  }
  void TearDown() override {
    // Removed before the base takes its screens down, the reverse of the order in SetUp.
    FeSetBoxAnswerer(nullptr);
    SimScreen::TearDown();
  }
  // The pause menu of a race (not a replay) with its cameras page made.
  void Paused(std::vector<std::pair<int32_t, int32_t>> answers = {}) {
    Build(std::move(answers));
    // Has to come before the menu is shown: pausing a replay disables the cameras tab, and the
    // page wanted here hangs on that tab.
    gReplayRace = 0;
    SimGUI_ShowPause();
    auto* tab = static_cast<GTabButton*>(Find("<PAUSE>/<TAB_CAMERAS>"));
    ASSERT_NE(tab, nullptr);
    // The widgets inside CamerasPage are looked up only after the tab's view has been shown, as
    // the check that follows relies on the page being made.
    tab->ShowTabView(1);
    ASSERT_NE(Find("<PAUSE>/CamerasPage/Type"), nullptr);
  }
  static GToggleButton* Toggle(const char* name) {
    return static_cast<GToggleButton*>(Find(std::string("<PAUSE>/CamerasPage/") + name));
  }
  static std::vector<std::string> Items(GToggleButton* list) {
    std::vector<std::string> items;
    for (int r = 0; r < list->GetRowCount(); ++r) items.push_back(list->GetItem(r, 0)->mText.GetText());
    return items;
  }
  // Sends the widget the event on which it rereads the settings. A test that writes
  // gCameraSettings directly must call this before looking at the list or slider.
  static void Reset(GUI* w) { w->DispatchEvent(QLEVENT_RESETUI, 0, 0); }
  // The path must name an existing button: the result of Find is used without a null test.
  static bool Checked(const char* path) { return static_cast<GButton*>(Find(path))->mChecked != 0; }
};

TEST_F(PauseMenu, PausingAReplayHidesTheOverlayAndTheVcrAndClosesTheCamerasTab) {
  Build({{kRqSimResults, 1}});
  SimGUI_ShowOverlay();
  SimGUI_ShowVcr();
  // Both must be up beforehand, or finding them hidden after the pause would prove nothing.
  ASSERT_TRUE(gSimOverlayShown && gSimVcrShown);
  ASSERT_TRUE(Checked("<PAUSE>/<TAB_CAMERAS>"));
  SimGUI_ShowPause();
  EXPECT_FALSE(gSimOverlayShown);
  EXPECT_FALSE(gSimVcrShown);
  EXPECT_TRUE(gSimPauseShown && Find("<PAUSE>")->IsVisible());
  EXPECT_FALSE(Checked("<PAUSE>/<TAB_CAMERAS>"));
  EXPECT_FALSE(Find("<PAUSE>/<TAB_CAMERAS>")->IsEnabled());
  EXPECT_TRUE(Checked("<PAUSE>/<TAB_HUD>")) << "the next tab takes the cameras' place";
  // Holds either when there is no car editor or when there is one and it is hidden.
  EXPECT_FALSE(Find("<CAREDITOR>") && Find("<CAREDITOR>")->IsVisible());

  SimGUI_HidePause();
  EXPECT_FALSE(gSimPauseShown);
  // The screens are not built again, only the flag changes, so the tab's return must come from
  // showing the pause menu once more.
  gReplayRace = 0;
  SimGUI_ShowPause();
  EXPECT_TRUE(Find("<PAUSE>/<TAB_CAMERAS>")->IsEnabled()) << "a race may set its cameras";
}

TEST_F(PauseMenu, TheCamerasPageFollowsTheSelectedSlot) {
  Paused();
  // A slot holds a camera type counted from 1, with 0 for none: slot 0 gets the in-car camera and
  // slot 1 is left empty.
  gCameraSettings.slots[0] = 1;
  gCameraSettings.slots[1] = 0;
  gCameraSettings.slot = 0;
  GToggleButton* type = Toggle("Type");
  Reset(type);
  EXPECT_EQ(Items(type), (std::vector<std::string>{"In Car", "Bumper Cam", "Roof Cam", "Rear Cam"}))
      << "slot 0 always has a camera";
  // Slot 0's list has no "None" row, so type 1 sits at row 0. In the other slots "None" takes row
  // 0 and the row equals the type.
  EXPECT_EQ(type->GetCurSel(), 0);

  // Choosing the second slot through its list: it has no camera, so the sliders go.
  GToggleButton* slot = Toggle("Slot");
  Reset(slot);
  EXPECT_EQ(Items(slot), (std::vector<std::string>{"Camera 1", "Camera 2", "Camera 3", "Camera 4"}));
  EXPECT_STREQ(slot->GetText().GetText(), "Choose a camera");
  slot->SelectItem(1, 1);
  // SelectItem is followed by the change event sent by hand, so that the page's handler runs and
  // stores the choice in gCameraSettings.
  slot->DispatchEvent(LEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(gCameraSettings.slot, 1);
  Reset(type);
  EXPECT_EQ(Items(type).front(), "None");
  EXPECT_EQ(type->GetCurSel(), 0);
  GUI* height = Find("<PAUSE>/CamerasPage/<SLIDEHEIGHT>");
  Reset(height);
  EXPECT_FALSE(height->IsVisible());

  // A type for it: the sliders come back with that camera's offsets, within -10..10.
  type->SelectItem(3, 1);  // roof
  type->DispatchEvent(LEVENT_SELCHANGED, 0, 0);
  EXPECT_EQ(gCameraSettings.slots[1], 3);
  // The variant is one less than the type: the roof camera is type 3 in the slot and variant 2 in
  // the view.
  EXPECT_EQ(gCameraSettings.variant, 2);
  Reset(height);
  EXPECT_TRUE(height->IsVisible() && height->IsEnabled());
  auto* slider = static_cast<GSliderBar*>(height);
  EXPECT_EQ(slider->mMin, -10);
  EXPECT_EQ(slider->mMax, 10);
  ExpectPicture(Find("<PAUSE>"), "pause_cameras.png");
}

TEST_F(PauseMenu, TheCameraResetChoosesSlotZeroButViewsFromTheBumper) {
  Paused();
  // The first three slot entries, and the 3 and 2 after the list, all differ from what the reset
  // should leave, so the checks cannot pass on values that were there before.
  gCameraSettings = Camera_tSettings{{2, 0, 0, 4}, 3, 2, {}};
  Pause_Camera_ResetToDefaults(Find("<PAUSE>/CamerasPage/Defaults"), BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(std::vector<int32_t>(gCameraSettings.slots, gCameraSettings.slots + 4),
            (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(gCameraSettings.slot, 0);
  // Slot 0 now holds type 1, the in-car camera, whose variant would be 0. The reset sets variant 1
  // instead, so view and selected slot differ on purpose.
  EXPECT_EQ(gCameraSettings.variant, 1) << "the bumper camera";
  EXPECT_EQ(gGameOptions.cameras.drivingCamCurrentSelection, 1) << "kept in the options";
}

TEST_F(PauseMenu, QuitAsksByTheKindOfRace) {
  const struct {
    std::vector<std::pair<int32_t, int32_t>> answers;
    bool replay;
    const char* text;
    // The events expected after a yes, in the order they are posted. A replay and a race against
    // others leave the room first; a test drive and a time trial only end the race.
    std::vector<int> events;
  } cases[] = {
      {{}, true, "Leave replay and return to Caldrevo?", {kRaceEventLeaveRoom, kRaceEventQuit}},
      {{{kRqTestDrive, 1}}, false, "Are you sure you want to end the test drive?", {kRaceEventOver}},
      {{{kRqTimeTrial, 1}}, false, "Are you sure you want to end this race?", {kRaceEventOver}},
      {{{kRqOtherPlayerHere, 1}}, false, "Are you sure you want to forfeit the race by quitting?",
       {kRaceEventLeaveRoom, kRaceEventOver}},
  };
  for (const auto& c : cases) {
    Build(c.answers);
    gReplayRace = c.replay;
    gBoxes.clear();
    Pause_Quit(Find("<PAUSE>/Quit"), BEVENT_PRESSED, 0, 0);
    ASSERT_EQ(gBoxes.size(), 1u) << c.text;
    EXPECT_EQ(gBoxes[0].style, 4);
    EXPECT_EQ(gBoxes[0].text, c.text);
    // Reading the events must also clear them: the check after the no expects an empty list, not
    // the events of the yes again.
    EXPECT_EQ(PostedRaceEvents(), c.events) << c.text;
    gBoxAnswer = 3;  // no
    Pause_Quit(Find("<PAUSE>/Quit"), BEVENT_PRESSED, 0, 0);
    EXPECT_TRUE(PostedRaceEvents().empty()) << "only a yes quits";
    gBoxAnswer = 2;
    SimGUI_Destroy();
  }
  // A finished car's driver ends the race rather than forfeits it.
  Build({});
  gReplayRace = 0;
  cars_[0].raceData.finishState = kFinishDone;
  cars_[0].carFlags |= kCarRacer;
  gBoxes.clear();
  Pause_Quit(Find("<PAUSE>/Quit"), BEVENT_PRESSED, 0, 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].text, "Are you sure you want to end this race?");
}

// Lies at namespace scope so that the hook below can write it without a capture. The value -1
// stands for no page.
int gResetPage = -1;
TEST_F(PauseMenu, TheControlsResetTakesThePageOfTheFirstNameFound) {
  Paused();
  tFeScreenHooks hooks{};
  hooks.optionsResetControlsPage = [](int page, GUI*) { gResetPage = page; };
  FeSetScreenHooks(&hooks);
  auto* tabs = static_cast<GTabButton*>(Find("<PAUSE>/<TAB_HUD>"));
  GUI* parent = tabs->mParent;
  // The reset looks for the checked tab among the siblings of the pressed button, so any button
  // beside the tabs serves as the sender.
  GUI* button = Find("<PAUSE>/Continue");
  const struct {
    const char* view;
    int page;
  } cases[] = {{"DeadZoneAndControllerView", 0}, {"FfbView", 2}, {"tuneview", 3}, {"MousePage", 4}, {"Other", -1}};
  const GString kept = tabs->mTabView;
  const int32_t wasChecked = tabs->mChecked;
  for (const auto& c : cases) {
    gResetPage = -1;
    // Only the first checked tab among the button's siblings counts.
    for (uint32_t i = 0; i < parent->GetChildCount(); ++i)
      if (parent->GetChild(i, 0)->IsA("GTabButton")) static_cast<GButton*>(parent->GetChild(i, 0))->mChecked = 0;
    // With the others cleared, this one tab plays each page in turn by carrying its view name.
    tabs->mChecked = 1;
    tabs->mTabView = c.view;
    Pause_ResetControlsToDefaults(button, BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(gResetPage, c.page) << c.view;
  }
  tabs->mChecked = 0;
  gResetPage = -1;
  Pause_ResetControlsToDefaults(button, BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gResetPage, -1) << "nothing without a checked tab";
  tabs->mTabView = kept;
  tabs->mChecked = wasChecked;
  // The hooks set above fill in a single entry, so they must not stay in place for later tests.
  Screens_Install();
}

TEST_F(PauseMenu, TheAudioResetPutsEveryVolumeToFull) {
  Paused();
  // Starts away from 100 so that the full volumes can only come from the reset.
  for (int32_t& v : gGameOptions.audio.volumes) v = 20;
  gGameOptions.audio.menuVolume = 5;
  Pause_ResetAudioToDefaults(Find("<PAUSE>/Continue"), BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(gGameOptions.audio.menuVolume, 100);
  for (int32_t v : gGameOptions.audio.volumes) EXPECT_EQ(v, 100);
}

// ---------------------------------------------------------------- the race room

int gKeepAliveAsked = 0, gKeepAlivePosted = 0;
int gInRoom = 1;

class RoomWatch : public PauseMenu {
 protected:
  void SetUp() override {
    PauseMenu::SetUp();
    // The hooks are global. The whole set is kept and three entries are replaced; TearDown puts
    // the set back.
    sinkHooks_ = gOnlineSinkHooks;
    gOnlineSinkHooks.inRaceRoom = [] {
      // The room test is made whenever a keep-alive is offered, so counting it counts the offers,
      // including those after which nothing is sent.
      ++gKeepAliveAsked;
      return 1;
    };
    gOnlineSinkHooks.raceId = [] { return 4321u; };
    gOnlineSinkHooks.postKeepAlive = [](uint32_t) {
      ++gKeepAlivePosted;
      return 1;
    };
    gKeepAliveAsked = gKeepAlivePosted = 0;
    gInRoom = 1;
    tFeScreenHooks hooks{};
    hooks.pitInRaceRoom = [] { return gInRoom; };
    FeSetScreenHooks(&hooks);
    Online_SetRaceServers(&game_, &room_);
    gOnlineRemoval.removed = gOnlineRemoval.roomRemoved = 0;
    gOnlineRemoval.reason = 0;
    // Matches the id the raceId hook gives, and is the race that the rematch test's notices are
    // measured against.
    GmeSetup_Set32(kRsRaceId, 4321);
  }
  void TearDown() override {
    // game_ and room_ die with the fixture, so the global pointers to them are cleared first.
    Online_SetRaceServers(nullptr, nullptr);
    Online_Lobby()->connected = 0;
    gOnlineSinkHooks = sinkHooks_;
    gOnlineRemoval.reason = 0;
    Screens_Install();
    PauseMenu::TearDown();
  }
  // Builds the screens of an online race. With kind 1 the room check watches the connections; with
  // kind 2 it does not. The kind is set before Build, and mOnline is set by hand as if the room
  // had been entered. The pointer returned holds until SimGUI_Destroy.
  SimGUI_cUserInterface* Online(int kind) {
    GmeSetup_Set32(kRsOnline, static_cast<uint32_t>(kind));
    Build({});
    gReplayRace = 0;
    auto* ui = static_cast<SimGUI_cUserInterface*>(gSimInterface);
    ui->mOnline = 1;
    return ui;
  }
  void Connected(bool on) {
    Online_Lobby()->connected = on;
    room_.connected = on;
    game_.connected = on;
  }
  OnlineSinkHooks sinkHooks_{};
  cTQN_GameServer game_;
  cTQN_GameRoomServer room_;
};

TEST_F(RoomWatch, ALostRoomSaysWhyAndEndsTheRun) {
  const struct {
    bool lobby;
    uint32_t reason;
    int32_t text;
    int exit;
  } cases[] = {
      {true, 0x08000000u, 3521, 6},  // removed by an administrator
      {true, 0x00000004u, 3520, 25},
      {false, 0, 2129, 25},  // the connection went and the server said nothing
  };
  for (const auto& c : cases) {
    SimGUI_cUserInterface* ui = Online(1);
    Connected(c.lobby);
    // The game server is down in every case, even with the lobby and the room still up, which is
    // enough for kind 1 to count the room as lost.
    game_.connected = 0;  // the race's game server went away
    gOnlineRemoval.reason = c.reason;
    gBoxes.clear();
    EXPECT_EQ(SimGUI_CheckRoom(), 0);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].style, 1);
    const GString want = FeTextById(c.text);
    EXPECT_EQ(gBoxes[0].text, want.GetText() ? want.GetText() : "") << c.text;
    EXPECT_EQ(gBoxes[0].title, "Caldrevo");
    EXPECT_EQ(ui->mResult, c.exit);
    EXPECT_EQ(ui->mOnline, 0) << "the room was left";
    // The first check cleared mOnline, so the second finds no room to lose and raises no further
    // box.
    EXPECT_EQ(SimGUI_CheckRoom(), 1) << "once";
    SimGUI_Destroy();
  }
}

TEST_F(RoomWatch, AnOnlineRaceWithoutTheRoomTestKeepsAliveEveryFrameAndNeverLosesIt) {
  SimGUI_cUserInterface* ui = Online(2);
  Connected(false);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SimGUI_CheckRoom(), 1);
  EXPECT_EQ(gKeepAliveAsked, 5) << "offered every frame";
  EXPECT_EQ(gKeepAlivePosted, 1) << "sent at most every 900 s";
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(ui->mResult, 0);

  // Kind 1 with every connection up keeps alive too.
  SimGUI_Destroy();
  Online(1);
  Connected(true);
  // Global state, put back to 0 at the end of the test.
  gPacketState = 3;  // the race's game is open
  gKeepAliveAsked = 0;
  EXPECT_EQ(SimGUI_CheckRoom(), 1);
  EXPECT_EQ(gKeepAliveAsked, 1);
  gPacketState = 0;
}

TEST_F(RoomWatch, LeavingTheRoomHappensOnce) {
  // Offline: nothing.
  Build({});
  auto* ui = static_cast<SimGUI_cUserInterface*>(gSimInterface);
  // Set by hand although the race was built offline: its staying 1 shows that the event was
  // ignored.
  ui->mOnline = 1;
  ui->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventLeaveRoom, 0);
  EXPECT_EQ(ui->mOnline, 1);
  SimGUI_Destroy();

  ui = Online(2);
  Connected(true);
  ui->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventLeaveRoom, 0);
  EXPECT_EQ(ui->mOnline, 0);
  ui->mOnline = 0;
  ui->DispatchEvent(QLEVENT_RACEEVENT, kRaceEventLeaveRoom, 0);  // a second time: the field is clear
  EXPECT_EQ(ui->mOnline, 0);
}

// A delivery of 337 items as the database link hands them over: each body of 12 bytes with the
// race id in its third word, and the length the item says it has.
struct Notice {
  explicit Notice(std::vector<std::pair<uint32_t, uint16_t>> raceAndLength) {
    for (const auto& [race, length] : raceAndLength) {
      payloads.emplace_back(12, 0);
      commlib::StoreLE16(payloads.back().data(), 337);
      commlib::StoreLE32(payloads.back().data() + 8, race);
      msgs.push_back(std::make_unique<KMessage>());
      msgs.back()->SetLen(length);
    }
    for (size_t i = 0; i < payloads.size(); ++i) items.push_back(DbAsyncItem{0, msgs[i].get(), payloads[i].data()});
    // Taken once items is full, since a growing vector may move its storage. The delivery points
    // into this object, which must outlive the call it is given to.
    delivery = DbAsyncDelivery{337, static_cast<uint32_t>(items.size()), items.data()};
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<std::unique_ptr<KMessage>> msgs;
  std::vector<DbAsyncItem> items;
  DbAsyncDelivery delivery{};
};

TEST_F(RoomWatch, TheRematchNoticeOfThisRaceStartsItDuringTheResults) {
  Online(2);
  gReplayRace = 1;
  // The id fills bytes 8 to 11, so a notice needs a length of 12. The third one carries the right
  // race but claims 10 bytes, which cuts the id in half.
  Notice notice({{999, 12}, {4321, 12}, {4321, 10}});
  SimGUI_OnRaceAgainNotice(&notice.delivery);
  EXPECT_EQ(notice.items[0].consumed, 0u) << "another race's notice is left for others";
  EXPECT_EQ(notice.items[1].consumed, 1u);
  EXPECT_EQ(notice.items[2].consumed, 0u) << "too short to name a race: its third word is not its own";
  EXPECT_EQ(PostedRaceEvents(), std::vector<int>{kRaceEventRaceAgain});
}

TEST_F(RoomWatch, TheSecurityAlertCancelsTheRace) {
  Online(2);
  gBoxAnswer = 1;
  SimGUI_SecurityAlert();
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].title, "Security Alert!");
  // Compared exactly, so the double spaces and the space at the end are part of the expected text.
  EXPECT_EQ(gBoxes[0].text,
            "This race has been canceled.  No results have been recorded for this race due to possible cheat "
            "violations. This race will be investigated by the QLM Security Team. ");
}

}  // namespace
}  // namespace racetest
