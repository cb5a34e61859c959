// The in-race chat entry, the controls reminder and the default tool tip on a root built like the
// race's layout: "<CHAT_OUT>" with its field "<CHAT>", "<REMINDER>" with its list "<CONTROLLIST>".
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/gedittext.h"
#include "gui/gini.h"
#include "gui/glistbox.h"
#include "gui/gstring.h"
#include "gui/gtext.h"
#include "gui/gtooltip.h"
#include "online/chat.h"
#include "online/session.h"
#include "screens/options.h"
#include "race/harness.h"
#include "race/simguichat.h"
#include "race/simguikeys.h"
#include "shell/keymap.h"
#include "support/paths.h"

namespace {

// The game's texts the reminder's labels use.
class Texts : public GTextProvider {
 public:
  // Only these eight ids have a text, one per row of the reminder. They are stored without a
  // colon, so the "Accelerate:" expected in the list shows that the code filling it adds the
  // colon.
  std::map<int32_t, std::string> texts{{348, "Accelerate"}, {349, "Brake"},      {346, "Steer Left"},
                                       {347, "Steer Right"}, {352, "Shift Up"},  {353, "Shift Down"},
                                       {350, "Hand Brake"},  {361, "Reset Car"}};
  // The pointer points into the map's own string, so it stays valid only while that entry is left
  // unchanged. An unknown id gives null, which GetTextLength turns into 0.
  const char* GetText(int32_t id) override {
    auto it = texts.find(id);
    return it == texts.end() ? nullptr : it->second.c_str();
  }
  int32_t FindTextId(const char*) override { return 0; }
  int32_t GetTextLength(int32_t id) override {
    const char* t = GetText(id);
    return t ? static_cast<int32_t>(std::strlen(t)) : 0;
  }
  const char* GetTextName(int32_t) override { return nullptr; }
  int32_t GetLanguageCount() override { return 1; }
  void SetLanguage(int32_t) override {}
  GString& GetLanguageName(GString& out, int32_t) override { return out; }
  int32_t GetLanguage() override { return 0; }
  void EnumTexts(GEnumTextsCallback, void*) override {}
};

// Either bit alone is enough to count as not shown, so a panel passes only when both the hide and
// the disable bit have been cleared.
bool Shown(const GUI* w) { return !(w->mStyle & (GS_HIDE | GS_DISABLE)); }

// What the chat sent to the room.
std::vector<std::string> gRoomSent;
// The transport takes a plain function, which cannot reach the fixture, so the lines go into a
// global that SetUp empties before each test.
void CaptureRoomChat(cTQN_Room*, const char* text, const int32_t*, int) { gRoomSent.emplace_back(text); }

// Each test starts with both panels hidden, mouse steering on and the room chat redirected to
// gRoomSent. The tests then drive the panels through the SimGUI calls or through events sent to
// the field, and read the result from style bits, focus and the two shown flags.
class SimGuiPanels : public racetest::RaceHarness {
 protected:
  void SetUp() override {
    RaceHarness::SetUp();
    Chat_Init();
    gRoomSent.clear();
    gChatTransport.roomChat = CaptureRoomChat;
    StartRoot();
    chatPanel_ = Panel("<CHAT_OUT>");
    field_ = new GEditText(chatPanel_);
    field_->mName = "<CHAT>";
    // The handler has to be attached before BroadcastBegin below, because GEVENT_BEGIN is the
    // event it waits for.
    field_->AddHandler(GEVENT_BEGIN, Chat_InSim);  // as the layout binds it by name
    reminder_ = Panel("<REMINDER>");
    list_ = new GListBox(reminder_);
    list_->mName = "<CONTROLLIST>";
    other_ = new GEditText(root_);  // somewhere else the focus can go
    other_->mName = "other";
    root_->BroadcastBegin();
    gSimChatShown = gSimReminderShown = 0;
    // Mouse steering has to be active at the start, or the check that opening the chat frees the
    // mouse would pass without the chat doing anything.
    Mouse_SetAllowed(1);
    Input_SetMouseSteering(1);
    // The provider is a member of the fixture, so TearDown takes it out again before the object it
    // points to is gone.
    GSetTextProvider(&texts_);
  }
  void TearDown() override {
    Chat_Shutdown();
    Chat_ResetTransport();
    GSetTextProvider(nullptr);
    gSimChatShown = gSimReminderShown = 0;
    Mouse_SetAllowed(0);
    RaceHarness::TearDown();
  }
  GUI* Panel(const char* name) {
    auto* panel = new GWidget(root_);
    panel->mName = name;
    // Both bits are set, so a panel that is later shown must have had both removed.
    panel->mStyle |= GS_HIDE | GS_DISABLE;
    return panel;
  }
  std::string Cell(int row, int column) {
    const GListItem* item = list_->GetItem(row, column);
    // A missing cell and a cell without text both read as "", so a wrong row shows up as a failed
    // comparison and not as a null access.
    return item && item->mText.GetText() ? item->mText.GetText() : "";
  }

  Texts texts_;
  GUI* chatPanel_ = nullptr;
  GEditText* field_ = nullptr;
  GUI* reminder_ = nullptr;
  GListBox* list_ = nullptr;
  GEditText* other_ = nullptr;
};

TEST_F(SimGuiPanels, BackspaceOpensTheChatWithTheFocusAndTheMouseFreed) {
  // A result of 1 means the key was used up here, and 0 means it goes on to the widgets.
  EXPECT_EQ(SimGUI_OnKey(kSimKeyBackspace, 0), 1);
  EXPECT_EQ(gSimChatShown, 1);
  EXPECT_TRUE(Shown(chatPanel_));
  EXPECT_EQ(GGetFocus(), field_);
  EXPECT_FALSE(Input_IsMouseSteeringActive());
  // While it is open the hot keys are off: Esc goes to the field.
  EXPECT_EQ(SimGUI_OnKey(kSimKeyEsc, 0), 0);
}

TEST_F(SimGuiPanels, AcceptSendsAtMost119CharactersAndKeepsTheChatOpen) {
  SimGUI_ShowChat();
  const std::string line(150, 'x');
  // With 150 characters the line is over the limit, so the last 31 must be missing from what is
  // sent.
  field_->SetText(GString(line.c_str()));
  field_->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  ASSERT_EQ(gRoomSent.size(), 1u);
  EXPECT_EQ(gRoomSent[0], std::string(119, 'x'));
  // Room chat is not echoed: the room sends it back.
  EXPECT_EQ(Chat_LineCount(kChatMain), 0);
  EXPECT_EQ(field_->GetText().GetLength(), 0);
  EXPECT_EQ(gSimChatShown, 1);
  EXPECT_TRUE(Shown(chatPanel_));

  // An empty line sends nothing.
  field_->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  EXPECT_EQ(gRoomSent.size(), 1u);
}

TEST_F(SimGuiPanels, CancelOrFocusLossClosesTheChatAndGivesTheMouseBack) {
  for (const bool cancel : {true, false}) {
    // The second pass also checks that the chat can be opened again after a cancel. The focus must
    // be on the field at that point, since otherwise moving it to the other widget would not be a
    // loss for the field.
    SimGUI_ShowChat();
    ASSERT_EQ(GGetFocus(), field_);
    field_->SetText(GString("half a line"));
    if (cancel)
      field_->DispatchEvent(WEVENT_CANCEL, 0, 0);
    else
      other_->SetFocus();
    EXPECT_EQ(gSimChatShown, 0) << cancel;
    EXPECT_FALSE(Shown(chatPanel_)) << cancel;
    EXPECT_EQ(field_->GetText().GetLength(), 0) << cancel;
    EXPECT_TRUE(Input_IsMouseSteeringActive()) << cancel;
  }
}

TEST_F(SimGuiPanels, ReminderListsTheEightDrivingKeys) {
  uint32_t* keyMap = KeyMap_Current();
  // A code of 0 means unbound. With the whole map cleared, only the three actions set below have a
  // key, whatever the map held before.
  for (int i = 0; i < kKeyMapActions; ++i) keyMap[i] = 0;
  keyMap[kActGas] = KeyMap_ParseBinding("KEY:Up");
  keyMap[kActBrake] = KeyMap_ParseBinding("KEY:Down");
  keyMap[kActReset] = KeyMap_ParseBinding("KEY:R");
  // This row must be gone after the fill. If the list were only appended to, it would have 9 rows
  // and not 8.
  list_->AddItem(GListItem("stale"));

  SimGUI_FillControlList();
  ASSERT_EQ(list_->GetRowCount(), 8);
  const char* labels[] = {"Accelerate:", "Brake:",    "Steer Left:", "Steer Right:",
                          "Shift Up:",   "Shift Down:", "Hand Brake:", "Reset Car:"};
  for (int row = 0; row < 8; ++row) EXPECT_EQ(Cell(row, 0), labels[row]) << row;
  // The options page's two texts, the device and the key, as the controls list shows them.
  auto texts = [](uint32_t code) {
    std::string device, detail;
    Options_BindingTextStrings(code, &device, &detail);
    return device + " " + detail;
  };
  EXPECT_EQ(Cell(0, 1), texts(keyMap[kActGas]));
  EXPECT_EQ(Cell(1, 1), texts(keyMap[kActBrake]));
  EXPECT_EQ(Cell(7, 1), texts(keyMap[kActReset]));
  // The comparisons above build their expected text with the same options function, so this one
  // checks separately that the key's name really appears.
  EXPECT_NE(Cell(7, 1).find(" R"), std::string::npos);
  EXPECT_EQ(Cell(2, 1), "- -");  // unbound
  // Filling leaves the panel as it was.
  EXPECT_FALSE(Shown(reminder_));

  SimGUI_ShowReminder();
  EXPECT_TRUE(Shown(reminder_));
  EXPECT_EQ(SimGUI_IsReminderShown(), 1);
  SimGUI_HideReminder();
  EXPECT_FALSE(Shown(reminder_));
  EXPECT_EQ(SimGUI_IsReminderShown(), 0);
}

TEST_F(SimGuiPanels, PanelsTheLayoutLacksAreLeftAlone) {
  // The children go with their panels, so the fixture's pointers must not be used from here on.
  // The test reads only the global flags and the steering state.
  GDestroyWidget(chatPanel_);
  GDestroyWidget(reminder_);
  SimGUI_ShowChat();
  SimGUI_ShowReminder();
  SimGUI_FillControlList();
  EXPECT_EQ(gSimChatShown, 0);
  EXPECT_EQ(gSimReminderShown, 0);
  EXPECT_TRUE(Input_IsMouseSteeringActive());
}

TEST_F(SimGuiPanels, DefaultToolTipIsAddedOnlyWhereNoneExists) {
  auto count = [&] {
    int n = 0;
    // Only direct children of the root are looked at, and IsA also accepts derived classes, so a
    // VToolTip counts as a GToolTip.
    for (uint32_t i = 0; i < root_->GetChildCount(); ++i) n += root_->GetChild(i, GORDER_ID)->IsA("GToolTip");
    return n;
  };
  // The description comes from the demo data's file.
  GSetDescriptionPath((testsupport::SourceDir() + "/data/gui/").c_str());
  SimGUI_AddDefaultToolTip();
  GSetDescriptionPath(nullptr);
  ASSERT_EQ(count(), 1);
  GUI* tip = root_->FindChild("<DEFAULT_TOOLTIP>");
  ASSERT_NE(tip, nullptr);
  EXPECT_STREQ(tip->GetClassName(), "VToolTip");
  EXPECT_TRUE(tip->IsA("GToolTip"));
  EXPECT_TRUE(tip->mStyle & GS_HIDE);  // read from its section of scn.deftooltip
  EXPECT_FLOAT_EQ(static_cast<GToolTip*>(tip)->mShowTime, 6.0f);
  SimGUI_AddDefaultToolTip();
  EXPECT_EQ(count(), 1);

  // A layout with a tool tip of its own keeps it.
  GDestroyWidget(tip);
  // The tip has a different name from the default one, so the call below must recognise it by its
  // class and not by looking up "<DEFAULT_TOOLTIP>".
  auto* own = new GToolTip(root_);
  own->mName = "mine";
  SimGUI_AddDefaultToolTip();
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(root_->FindChild("<DEFAULT_TOOLTIP>"), nullptr);
}

// The fixture above attaches Chat_InSim by hand, so only this test covers the registration that
// lets a layout find it by name. The names are compared by content, and all three parts must match
// on the same hook.
TEST(SimGuiChatHook, TheFieldBindsTheChatHandlerByName) {
  bool found = false;
  for (GEventHook* hook = GEventHook::GetFirst(); hook; hook = hook->GetNext())
    found |= std::string(hook->mHandlerName) == "Chat_InSim" && std::string(hook->mEventName) == "GEVENT_BEGIN" &&
             hook->mHandler == &Chat_InSim;
  EXPECT_TRUE(found);
}

}  // namespace
