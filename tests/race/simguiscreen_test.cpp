// The hot keys, chat entry and reminder on the race screen built from the demo installation's
// layouts: the keys travel as the keyboard device delivers them (to the focus holder, else the
// interface), and the chat field's handler is the one the layout binds by name. Also the widgets'
// text over the race's own picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/dtex.h"
#include "graphics/font.h"
#include "graphics_driver/softgfx.h"
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "frontend/fepages.h"
#include "host/registry.h"
#include "online/chat.h"
#include "online/chatfilter.h"
#include "online/session.h"
#include "race/harness.h"
#include "race/simgui.h"
#include "race/simguikeys.h"
#include "render/draw.h"
#include "render/texfont.h"
#include "support/paths.h"
#include "support/refimage.h"
#include "shell/paths.h"

namespace racetest {
namespace {

int32_t gTicks = 0;
int32_t NextTick() { return ++gTicks; }

std::vector<std::string> gRoomSent;
void CaptureRoomChat(cTQN_Room*, const char* text, const int32_t*, int) { gRoomSent.emplace_back(text); }

class SimGuiScreen : public RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    ASSERT_TRUE(softgfx::Start());
    host::RegSetString(host::RegRoot::LocalMachine, kAppPathsKey, "Path", testsupport::BuildDir() + "/demo");
    ASSERT_EQ(Paths_Init(), 0);
    gplat::TIMER_setrate(128);
    gTicks = 1000;
    gplat::TIMER_setticksource(NextTick);
    Mouse_SetAllowed(1);
    Chat_Init();
    ChatFilter_SetEnabled(0);  // a filter the demo's player saved would hold lines on its thread
    gRoomSent.clear();
    gChatTransport.roomChat = CaptureRoomChat;
    gLoadAbortKind = 0;
    SimGUI_Create();
    ASSERT_EQ(gLoadAbortKind, 0);
    ASSERT_NE(gSimInterface, nullptr);
    Input_SetMouseSteering(1);
  }
  void TearDown() override {
    SimGUI_Destroy();
    Chat_Shutdown();
    Chat_ResetTransport();
    Mouse_SetAllowed(0);
    gReplayRace = 0;
    gplat::TIMER_setticksource(nullptr);
    softgfx::Stop();
    RaceHarness::TearDown();
  }
  static GUI* Find(const char* parent, const char* child = nullptr) {
    GUI* at = gSimInterface->FindChild(parent);
    return at && child ? at->FindChild(child) : at;
  }
  static bool Shown(GUI* w) { return w && w->IsVisible() && w->IsEnabled(); }
  // The three chat lines painted where the layout puts them, over a plain ground, against a
  // reference picture of the race's folder.
  static void ExpectChatLinesPicture(GUI* const (&lines)[3], const char* reference) {
    DTEX_enable();
    Draw_CreateLock();
    TexFont_InstallDriver();
    TexFont_Init();
    const GColor ground(0xFF202020u);
    gSimSystem->BeginFrame();
    gSimSystem->FillRect(GRect(0, 0, 800, 600), &ground, 1);
    for (GUI* l : lines) {
      gSimSystem->PushOrigin(l->GetExtent());
      l->Paint(gSimSystem);
      gSimSystem->PopOrigin();
    }
    gSimSystem->EndFrame();
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    TexFont_Shutdown();
    FONT_setdriver(nullptr);
    DTEX_disable();
    Draw_DestroyLock();
    const GRect box = GVirtualToScreenRect(GRect(390, 0, 520, 80));  // top, left, width, height
    std::vector<uint32_t> part;
    for (int32_t y = box.top; y < box.top + box.height; ++y)
      for (int32_t x = box.left; x < box.left + box.width; ++x) part.push_back(page[size_t(y) * 800 + size_t(x)] | 0xFF000000u);
    refimage::ExpectMatches(testsupport::InSource((std::string(RACE_REF_DIR "/") + reference).c_str()), part, box.width, box.height);
  }
  // A key-down as the keyboard device posts it: to the focus holder, else to the interface.
  static void Key(int32_t key, int32_t flags = 0) {
    GUI* to = GGetFocus() ? GGetFocus() : gSimInterface;
    to->DispatchEvent(GEVENT_KEYDOWN, key, flags);
  }
  // The race events waiting for the interface, taken out of the queue.
  static std::vector<int> RaceEvents() {
    std::vector<int> codes;
    int32_t type = 0;
    GEventParam a = 0, b = 0;
    while (gSimInterface->PeekEvent(type, a, b, QLEVENT_RACEEVENT, QLEVENT_RACEEVENT, 1)) codes.push_back(int(a));
    return codes;
  }
};

TEST_F(SimGuiScreen, ChatOpensOnBackspaceSendsOnEnterAndEscClosesItWithoutPausing) {
  GUI* panel = Find("<CHAT_OUT>");
  GUI* field = Find("<CHAT_OUT>", "<CHAT>");
  ASSERT_NE(field, nullptr);
  ASSERT_FALSE(Shown(panel));

  Key(kSimKeyBackspace);
  EXPECT_TRUE(Shown(panel));
  EXPECT_EQ(GGetFocus(), field);
  EXPECT_EQ(SimGUI_IsChatShown(), 1);
  EXPECT_FALSE(Input_IsMouseSteeringActive());

  field->SetText(GString("good race"));
  Key(kSimKeyEnter);
  GProcessEvents();
  ASSERT_FALSE(gRoomSent.empty());
  EXPECT_EQ(gRoomSent.back(), "good race");
  EXPECT_TRUE(Shown(panel));
  EXPECT_EQ(field->GetText().GetLength(), 0);

  Key(kSimKeyEsc);
  EXPECT_EQ(RaceEvents(), std::vector<int>{});  // the field had the key, not the race
  // The field's cancel, delivered alone: a full pass of the queue would also tick the interface,
  // whose cursor rules take the mouse while the race is not running modally.
  int32_t type = 0;
  GEventParam a = 0, b = 0;
  ASSERT_TRUE(field->PeekEvent(type, a, b, WEVENT_CANCEL, WEVENT_CANCEL, 1));
  field->DispatchEvent(type, a, b);
  EXPECT_FALSE(Shown(panel));
  EXPECT_EQ(SimGUI_IsChatShown(), 0);
  EXPECT_TRUE(Input_IsMouseSteeringActive());

  // With the chat closed Esc pauses again.
  if (GGetFocus()) GGetFocus()->KillFocus();
  Key(kSimKeyEsc);
  EXPECT_EQ(RaceEvents(), std::vector<int>{1});
}

TEST_F(SimGuiScreen, ThePauseMenusCamerasTabGivesTheCameraKeys) {
  gGameState = 4;
  SimGUI_ShowPause();
  auto* cameras = static_cast<GButton*>(Find("<PAUSE>", "<TAB_CAMERAS>"));
  auto* hud = static_cast<GButton*>(Find("<PAUSE>", "<TAB_HUD>"));
  ASSERT_NE(cameras, nullptr);
  ASSERT_NE(hud, nullptr);
  cameras->mChecked = 0;
  hud->mChecked = 1;
  SimGUI_tKeyState state = SimGUI_CurrentKeyState();
  EXPECT_TRUE(state.pauseShown);
  EXPECT_FALSE(state.camerasTab);
  EXPECT_EQ(SimGUI_KeyAction(64, 0, state).action, 18);

  hud->mChecked = 0;
  cameras->mChecked = 1;
  state = SimGUI_CurrentKeyState();
  EXPECT_TRUE(state.camerasTab);
  EXPECT_EQ(SimGUI_KeyAction(64, 0, state).action, 15);

  // F7 on the cameras tab puts the pause panel away, and brings it back.
  ASSERT_TRUE(Shown(Find("<PAUSE>")));
  Key(65);
  EXPECT_FALSE(Shown(Find("<PAUSE>")));
  Key(65);
  EXPECT_TRUE(Shown(Find("<PAUSE>")));
}

// The race rules show the reminder before the start only while the HUD option lets them.
TEST_F(SimGuiScreen, TheReminderIsFilledAtEachRunAndNeverShownWithControlTipsHidden) {
  SimGUI_RaceRunStart();
  auto* list = static_cast<GListBox*>(Find("<REMINDER>", "<CONTROLLIST>"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetRowCount(), 8);
  EXPECT_FALSE(Shown(Find("<REMINDER>")));

  GmeSetup_Set32(kRsRaceType, 1);
  GmeSetup_Set32(kRsTrackId, 1);
  RaceRules_Install();
  RaceRulesCreate();
  ASSERT_NE(gRaceRules, nullptr);
  RaceRules_ResetForRun();
  for (const int hide : {1, 0}) {
    gGameOptions.hud.bHideControlTips = hide;
    SimGUI_HideReminder();
    gRaceTicks = 0;
    for (int tick = 0; tick < 8; ++tick) RaceRules_Tick();
    EXPECT_EQ(SimGUI_IsReminderShown(), hide ? 0 : 1) << hide;
    EXPECT_EQ(Shown(Find("<REMINDER>")), hide == 0) << hide;
  }
  RaceRulesDestroy();
  gGameOptions.hud.bHideControlTips = 0;
}

// The race's picture is the interface's own paint, drawn under the widgets; whatever states the
// world's drawing leaves, a text drawn over it must come out as the front end draws it (readable
// letters, not the glyphs' whole quads).
TEST_F(SimGuiScreen, TextOverTheRacePictureDrawsAsTheFrontEndDrawsIt) {
  const GRect box(200, 150, 400, 60);  // top, left, width, height
  const GColor ground(0xFF102040u), ink(0xFFC0C0C0u);
  const GRect s = GVirtualToScreenRect(box);
  // The game's fonts on its own font driver, over managed textures and the driver lock, as the
  // game's start leaves them.
  DTEX_enable();
  Draw_CreateLock();
  TexFont_InstallDriver();
  TexFont_Init();
  auto frame = [&](bool racePicture) {
    gSimSystem->BeginFrame();
    if (racePicture) gSimInterface->Paint(gSimSystem);
    gSimSystem->FillRect(box, &ground, 1);
    gSimSystem->SelectFont(gSimSystem->FindFont("Body"));
    gSimSystem->DrawText(GString("Accelerate: Up Arrow"), box.left + 10, box.top + 15, &ink, nullptr);
    gSimSystem->EndFrame();
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    std::vector<uint32_t> inside;
    for (int32_t y = s.top; y < s.top + s.height; ++y)
      for (int32_t x = s.left; x < s.left + s.width; ++x)
        inside.push_back(page[size_t(y) * 800 + size_t(x)] & 0xFFFFFFu);
    return inside;
  };
  const std::vector<uint32_t> frontEnd = frame(false), race = frame(true);
  TexFont_Shutdown();
  FONT_setdriver(nullptr);
  DTEX_disable();
  Draw_DestroyLock();
  // The front end's letters stand on the ground: some pixels are the text's, most the ground's.
  const auto grounds = std::count(frontEnd.begin(), frontEnd.end(), ground.GetValueWord() & 0xFFFFFFu);
  ASSERT_GT(grounds, int64_t(frontEnd.size() * 3 / 4));
  ASSERT_LT(grounds, int64_t(frontEnd.size()));
  size_t differing = 0;
  for (size_t i = 0; i < race.size(); ++i) differing += race[i] != frontEnd[i];
  EXPECT_EQ(differing, 0u) << "of " << race.size() << " pixels";
}

// The three chat lines: a server line and a player's line reach "<CHAT_LINE0>" and
// "<CHAT_LINE1>" once a second, red and pale yellow; ten seconds after it appeared a line fades
// and is cleared when its alpha reaches 0.
TEST_F(SimGuiScreen, ChatLinesShowTheNewestInColourAndFadeAfterTenSeconds) {
  GUI* lines[3] = {Find("<CHAT_LINE0>"), Find("<CHAT_LINE1>"), Find("<CHAT_LINE2>")};
  for (GUI* l : lines) ASSERT_NE(l, nullptr);
  gChatTransport.pollIncoming = nullptr;
  Chat_Receive("Admin", 1, "Race starts in one minute", 0, 0);
  Chat_Receive("Rival", 5002, "nice car", 1, 0);
  auto idle = [&](int32_t ticks) {
    for (GUI* l : lines) l->DispatchEvent(GEVENT_IDLE, ticks, 0);
  };
  idle(100);  // under a second: nothing yet
  EXPECT_EQ(lines[0]->GetText().GetLength(), 0);
  idle(29);
  EXPECT_STREQ(lines[0]->GetText().GetText(), "Server:  Race starts in one minute");
  EXPECT_EQ(lines[0]->mColor, kChatColourServer);
  idle(129);
  EXPECT_STREQ(lines[0]->GetText().GetText(), "Rival:  nice car");
  EXPECT_EQ(lines[0]->mColor, kChatColourPlayer);
  EXPECT_STREQ(lines[1]->GetText().GetText(), "Server:  Race starts in one minute");
  EXPECT_EQ(lines[1]->mColor, kChatColourServer);
  EXPECT_EQ(lines[2]->GetText().GetLength(), 0);

  // The picture: the lines where the layout puts them, over a plain ground.
  ExpectChatLinesPicture(lines, "chat_lines.png");

  // Ten seconds after it appeared the newest line starts to fade, a tick of alpha per tick.
  idle(128 * 9);
  EXPECT_EQ(lines[0]->mColor >> 24, 0xFFu);
  idle(128);
  EXPECT_EQ(lines[0]->mColor >> 24, 0xFFu - 128u);
  idle(128);
  EXPECT_EQ(lines[0]->mColor >> 24, 0u);
  EXPECT_GT(lines[0]->GetText().GetLength(), 0);
  idle(1);
  EXPECT_EQ(lines[0]->GetText().GetLength(), 0);
  EXPECT_EQ(lines[1]->GetText().GetLength(), 0);  // the older line went before it
}

// A race started from a room: what the lobby and the room told the player on the way (the notices
// the join leaves in the main list, tests/screens' LobbyJoin pins them) come up on the chat lines
// one a second, red, the newest on "<CHAT_LINE0>".
TEST_F(SimGuiScreen, TheLobbysAndTheRoomsNoticesComeUpOneASecondInRed) {
  GUI* lines[3] = {Find("<CHAT_LINE0>"), Find("<CHAT_LINE1>"), Find("<CHAT_LINE2>")};
  for (GUI* l : lines) ASSERT_NE(l, nullptr);
  gChatTransport.pollIncoming = nullptr;
  const char* const notices[] = {"Connecting to Street...", "Connected to Street.", "Connecting to Demo Race...",
                                 "Connected to Demo Race."};
  for (const char* n : notices) FePostChatNotice(n, 0);
  auto idle = [&](int32_t ticks) {
    for (GUI* l : lines) l->DispatchEvent(GEVENT_IDLE, ticks, 0);
  };
  for (size_t second = 0; second < std::size(notices); ++second) {
    idle(64);
    idle(65);  // past the second: the next one
    EXPECT_EQ(std::string(lines[0]->GetText().GetText() ? lines[0]->GetText().GetText() : ""),
              std::string(":  ") + notices[second]);
    EXPECT_EQ(lines[0]->mColor, kChatColourServer);
  }
  EXPECT_STREQ(lines[1]->GetText().GetText(), ":  Connecting to Demo Race...");
  EXPECT_STREQ(lines[2]->GetText().GetText(), ":  Connected to Street.");
  for (GUI* l : lines) EXPECT_EQ(l->mColor, kChatColourServer);

  ExpectChatLinesPicture(lines, "chat_notices.png");
}

}  // namespace
}  // namespace racetest
