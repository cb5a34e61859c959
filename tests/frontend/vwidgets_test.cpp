// The game's registered widget classes made by name from a description file with their kind-of
// chains; the blinking button, the stepping combo box, the progress bar's clip, the navigation
// frame's dimming and attention sounds, the user list's model and the tactile mouse.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audiocmn.h"
#include "frontend/feinterface.h"
#include "frontend/vdisplay.h"
#include "frontend/vgridview.h"
#include "frontend/vparticle.h"
#include "frontend/vtooltip.h"
#include "frontend/vwidgets.h"
#include "gui/gclass.h"
#include "gui/gdialog.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "gui_widgets/widgets_fixture.h"
#include "shell/gmesetup.h"
#include "shell/ozinput.h"

namespace {

using widgets::NewRoot;

// --- Registration and kind-of chains ---

struct Kind {
  // Used three ways: to match the registered class, as the class part of the section in the page
  // file, and as what GetClassName must return.
  const char* name;
  const char* parent;  // the registered parent; null for none
  // Not derived from the parent: the chain may name classes the registration leaves out. VAnim is
  // registered under GWidget yet answers to GImage, and VPartView answers to VDBCAR.
  std::vector<const char*> chain;
};
// The registered classes in registration order, each with the names its IsA answers.
const std::vector<Kind> kRegistered = {
    {"VToolTip", "GToolTip", {"VToolTip", "GToolTip", "GWidget", "GUI"}},
    {"VProgressBar", "GStaticImage", {"VProgressBar", "GStaticImage", "GImage", "GWidget", "GUI"}},
    {"FEInterface", "GInterface", {"FEInterface", "VInterface", "GInterface", "GUI"}},
    {"VLFrame", "GWidget", {"VLFrame", "GWidget", "GUI"}},
    {"VCombo", "GComboBox", {"VCombo", "GComboBox", "GWidget", "GUI"}},
    {"VGridView", "GScrollView", {"VGridView", "GScrollView", "GWidget", "GUI"}},
    {"VHyperText", "GText", {"VHyperText", "GText", "GWidget", "GUI"}},
    {"VCashRegister", "GWidget", {"VCashRegister", "GWidget", "GUI"}},
    {"VGraph", "GWidget", {"VGraph", "GWidget", "GUI"}},
    {"VButton", "GButton", {"VButton", "GButton", "GWidget", "GUI"}},
    {"VParticle", nullptr, {"VParticle", "GUI"}},
    {"VDeadZone", "GWidget", {"VDeadZone", "GWidget", "GUI"}},
    {"VPlateImage", "GStaticImage", {"VPlateImage", "GStaticImage", "GImage", "GWidget", "GUI"}},
    {"VTrackSpline", "GWidget", {"VTrackSpline", "GWidget", "GUI"}},
    {"VCamera", "GWidget", {"VCamera", "GWidget", "GUI"}},
    {"VAnim", "GWidget", {"VAnim", "GImage", "GWidget", "GUI"}},
    {"VAvatar", "VAnim", {"VAvatar", "VAnim", "GImage", "GWidget", "GUI"}},
    {"VPartView", "GWidget", {"VPartView", "VDBCAR", "GWidget", "GUI"}},
};
// Names no widget of these classes answers to.
const std::vector<const char*> kStrangers = {"GDialog", "GListBox", "VTicker", "VDBCAR", "GEditText", "VCar"};

class Registry : public widgets::Test {};

// Walks the class list from newest to oldest and puts each match at the front, so the result reads
// oldest first, like the table. Classes outside the table are passed over, so further
// registrations do not disturb the test.
TEST_F(Registry, TheGameClassesAreRegisteredInOrderWithTheirParents) {
  std::vector<std::string> order;
  for (GClassInfo* c = GClassInfo::GetFirst(); c; c = c->GetNext()) {
    for (const Kind& k : kRegistered) {
      if (std::string(c->mName) != k.name) continue;
      order.insert(order.begin(), k.name);  // the list holds the newest first
      if (k.parent)
        EXPECT_STREQ(c->mParentName, k.parent) << k.name;
      else
        EXPECT_EQ(c->mParentName, nullptr) << k.name;
    }
  }
  // Whole vectors are compared, so a missing class, one registered twice and a changed order all
  // fail here.
  std::vector<std::string> expected;
  for (const Kind& k : kRegistered) expected.push_back(k.name);
  EXPECT_EQ(order, expected);
  for (const char* absent : {"VTqnUserList"})
    EXPECT_EQ(GClassInfo::Create(absent, nullptr), nullptr) << absent << " is not registered here";
}

// Builds one page from two files: System/GInterface.gui describes the FEInterface page and its
// CHILDREN key leads to Screens/Kinds.gui, which holds a section such as "[VButtonChild.VButton]"
// for each other class. The widgets are then found again by the name before the dot.
TEST_F(Registry, APageFromAFileMakesEveryClassByNameAndEachAnswersItsChain) {
  std::string children;
  for (const Kind& k : kRegistered)
    if (std::string(k.name) != "FEInterface")
      children += std::string("[") + k.name + "Child." + k.name + "]\nGUI.mBounds=[0, 0] 50, 20\n\n";
  WriteFile("Screens/Kinds.gui", children);
  // CHILDREN spells the path with a backslash although the file was written with a slash; the load
  // depends on both reaching the same file.
  WriteFile("System/GInterface.gui", "[Kinds.FEInterface]\nCHILDREN=Screens\\Kinds.gui\nGUI.mBounds=[0, 0] 800, 600\n");

  GUI* page = GCreateInterface(GString("Kinds"), GString("FEInterface"));
  ASSERT_NE(page, nullptr);
  for (const Kind& k : kRegistered) {
    // FEInterface is the page itself and has no child section, so it is checked directly instead
    // of being looked up.
    GUI* w = std::string(k.name) == "FEInterface" ? page : page->FindChild((std::string(k.name) + "Child").c_str());
    ASSERT_NE(w, nullptr) << k.name;
    EXPECT_STREQ(w->GetClassName(), k.name);
    for (const char* name : k.chain) EXPECT_TRUE(w->IsA(name)) << k.name << " is a " << name;
    for (const char* name : kStrangers) {
      // The chains hold C strings, so the text has to be compared; std::find would compare
      // addresses. The search is needed because a stranger can belong to one chain: VDBCAR is in
      // VPartView's.
      const bool inChain = std::find_if(k.chain.begin(), k.chain.end(),
                                        [&](const char* c) { return std::strcmp(c, name) == 0; }) != k.chain.end();
      if (!inChain) {
        EXPECT_FALSE(w->IsA(name)) << k.name << " is no " << name;
      }
    }
  }
  delete page;
}

TEST_F(Registry, TheUnregisteredUserListAnswersItsChainAndItsModelIsTheList) {
  // Held through its GListModel base on purpose, so that the delete below goes through that base.
  // The static_cast adjusts the pointer should the base not lie at the start of the object.
  GListModel* model = new VTqnUserList(nullptr);
  auto* list = static_cast<VTqnUserList*>(model);
  for (const char* name : {"VTqnUserList", "GListBox", "GWidget", "GUI"}) EXPECT_TRUE(list->IsA(name)) << name;
  EXPECT_FALSE(list->IsA("VPitList"));
  EXPECT_EQ(list->GetSelectedUser(), nullptr);
  delete model;  // destroying the model destroys the list: the toolkit's count of live widgets says so
  EXPECT_EQ(GGetWidgetCount(), 0);
}

// --- VButton ---

class ButtonTest : public widgets::Test {
 protected:
  // The timer rate turns Flash's seconds into ticks: at 128 a second, 1.0 is 128 ticks and 0.5 is
  // 64. The tick counts in the tests below hold only at this rate.
  void SetUp() override {
    widgets::Test::SetUp();
    gplat::TIMER_setrate(128);
    root = NewRoot();
    button = new VButton(root);
    button->mBounds = GRect(10, 10, 100, 20);
  }
  // The widgets go before the base fixture is torn down, and the timer rate, which outlives the
  // fixture, is put back to 0 for the tests that follow.
  void TearDown() override {
    delete root;
    gplat::TIMER_setrate(0);
    widgets::Test::TearDown();
  }
  TestWidget* root = nullptr;
  VButton* button = nullptr;
};

// Two blinks last 128 + 64 + 128 = 320 ticks: dark at 128, lit at 192, over at 320. The count
// drops as a lit time ends, and no dark time follows the last one.
TEST_F(ButtonTest, BlinksLitFirstThenDarkForTheCountGiven) {
  button->Flash(2, 1.0f, 0.5f);  // 128 ticks lit, 64 dark
  EXPECT_TRUE(button->IsFlashing());
  EXPECT_EQ(button->GetState(), BSTATE_FOCUS) << "lit first";
  button->OnTick(127);
  EXPECT_EQ(button->GetState(), BSTATE_FOCUS);
  button->OnTick(1);
  EXPECT_EQ(button->GetState(), 0) << "dark once the lit time is up";
  EXPECT_EQ(button->mFlashCount, 1);
  button->OnTick(63);
  EXPECT_EQ(button->GetState(), 0);
  button->OnTick(1);
  EXPECT_EQ(button->GetState(), BSTATE_FOCUS) << "lit again after the dark time";
  button->OnTick(128);
  EXPECT_FALSE(button->IsFlashing()) << "the second blink was the last";
  EXPECT_EQ(button->GetState(), 0) << "back to the button's own state";
}

TEST_F(ButtonTest, MinusOneBlinksForEverAndZeroStopsAtOnce) {
  button->Flash(-1, 0.25f, 0.125f);
  // A cycle is 32 ticks lit and 16 dark, so these 8000 ticks cover 166 whole cycles and 32 ticks
  // more.
  for (int i = 0; i < 1000; ++i) button->OnTick(8);
  EXPECT_TRUE(button->IsFlashing());
  button->mButtonStyle = BS_CHECK;
  button->mChecked = 1;
  // Flash on a button already blinking starts a new lit time. The old cycle stood at the start of
  // its dark time, so had it gone on, the button would be lit again 32 ticks later, not dark.
  button->Flash(-1, 0.25f, 0.125f);
  button->OnTick(32);  // the lit quarter second is over
  EXPECT_EQ(button->GetState(), 0) << "while blinking the blink decides, not the check";
  button->Flash(0, 1.0f, 0.5f);
  EXPECT_FALSE(button->IsFlashing());
  EXPECT_EQ(button->GetState(), BSTATE_DOWN) << "stopped: the checked button's own state";
  EXPECT_EQ(button->mFlashPhase, 0);
}

// The first half checks that a script name that finds nothing does not stop the check button from
// toggling. The second half takes the script key through Load and Save.
TEST_F(ButtonTest, APressWithAnUnknownScriptStillPressesAndTheScriptKeyRoundTrips) {
  button->mScriptUID = GString("NoSuchScript");
  button->mButtonStyle = BS_CHECK;
  button->OnPressed();
  EXPECT_EQ(button->mChecked, 1);

  WriteFile("b.gui", "[B.VButton]\nVButton.mScriptUID=Intro\n");
  GPropertyFile file("b.gui");
  file.SelectSection("B.VButton");
  VButton loaded(nullptr);
  loaded.Load(file);
  EXPECT_STREQ(loaded.mScriptUID.GetText(), "Intro");
  // Saved under another section than the one loaded, so the value read back can only have come
  // from Save.
  file.SelectSection("C.VButton");
  loaded.Save(file);
  EXPECT_STREQ(file.GetValue("VButton.mScriptUID").GetText(), "Intro");
}

// --- VCombo ---

std::vector<std::string> gComboEvents;
// Notes the event's type and the selection at the moment the handler runs, as in "65 sel 1". The
// cast requires that it be attached to VCombo boxes alone.
int NoteCombo(GUI* w, int32_t type, GEventParam, GEventParam) {
  gComboEvents.push_back(std::to_string(type) + " sel " + std::to_string(static_cast<VCombo*>(w)->mCurSel));
  return 0;
}

class ComboTest : public widgets::Test {
 protected:
  // The event record is a global, so it is emptied for each test. The two equal rectangles keep
  // page and screen co-ordinates the same.
  void SetUp() override {
    widgets::Test::SetUp();
    gComboEvents.clear();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
  }
  void TearDown() override {
    delete root;
    widgets::Test::TearDown();
  }
  // Rows are enabled unless their text begins with "-".
  VCombo* NewCombo(const std::vector<const char*>& rows, bool toggle = false) {
    // The list and the toggle are added before BroadcastBegin runs; a test that adds further parts
    // afterwards has to call InitParts, as the title's test does.
    auto* box = new VCombo(root);
    box->SetName(GString("combo"));
    box->mStyle |= GS_TAB;
    box->mLayout = 0;  // placed by hand: no shrinking around the title
    box->mBounds = GRect(100, 100, 150, 20);
    auto* list = new GListBox(box);
    list->SetName(GString("<LIST>"));
    list->mStyle |= GS_NOTIFY | GS_NOCLIP;
    list->mListStyle = LS_DROPDOWN;
    // GRect takes the top first, then left, width and height: the list opens 20 below the box's
    // top, just under its 20 high row, and the toggle further down sits at left 150, at the box's
    // right edge.
    list->mBounds = GRect(20, 0, 150, 60);
    if (toggle) {
      auto* t = new GButton(box);
      t->SetName(GString("<TOGGLE>"));
      t->mStyle |= GS_NOTIFY;
      t->mBounds = GRect(0, 150, 20, 20);
    }
    // The last argument disables the row. The dash stays in its text, so "-a" is both the row's
    // caption and its mark.
    for (const char* r : rows) box->AddString(GString(r), 0, r[0] == '-');
    box->AddHandler(CBEVENT_SELCHANGED, NoteCombo);
    box->BroadcastBegin();
    return box;
  }
  // Lets pending events run, then hands over the record and leaves it empty through the swap, so
  // each call returns only what came since the one before. Tests also call it just to discard the
  // events of their own set-up.
  std::vector<std::string> Heard() {
    for (int i = 0; i < 3; ++i) GProcessEvents();
    std::vector<std::string> out;
    out.swap(gComboEvents);
    return out;
  }
  TestWidget* root = nullptr;
};

TEST_F(ComboTest, EnterAndLeftStepForwardAndRightStepsBackSkippingDisabledRowsAndWrapping) {
  VCombo* box = NewCombo({"-a", "b", "-c", "d", "-e"});
  Heard();
  struct Step {
    int32_t key;
    int32_t from;
    int32_t to;
  };
  // Only rows 1 and 3 are enabled. Enter from 3 passes 4, wraps, passes 0 and lands on 1; Right
  // from 1 passes 0, wraps, passes 4 and lands on 3. With nothing selected, Enter enters from the
  // top (1) and Right from the bottom (3).
  const Step steps[] = {
      {kVKeyEnter, -1, 1}, {kVKeyEnter, 1, 3}, {kVKeyEnter, 3, 1}, {kVKeyLeft, 3, 1},
      {kVKeyRight, 3, 1},  {kVKeyRight, 1, 3}, {kVKeyRight, -1, 3},
  };
  for (const Step& s : steps) {
    // The start is written straight into the field instead of through SetCurSel, so the single
    // event expected below belongs to the key.
    box->mCurSel = s.from;
    EXPECT_EQ(box->OnKeyDown(s.key, 0), 1);
    EXPECT_EQ(box->mCurSel, s.to) << "key " << s.key << " from " << s.from;
    EXPECT_EQ(Heard(), std::vector<std::string>{"65 sel " + std::to_string(s.to)});
  }
}

TEST_F(ComboTest, AnOpenListSwallowsTheStepKeysAndOtherKeysGoToTheBox) {
  VCombo* box = NewCombo({"a", "b", "c"});
  box->SetCurSel(0);
  box->ShowList(1);
  ASSERT_TRUE(box->IsListShown());
  Heard();
  // The keys report 1, handled, even though the selection stays at 0; once the list is closed the
  // same Enter moves it to 1.
  for (int32_t key : {kVKeyEnter, kVKeyLeft, kVKeyRight}) EXPECT_EQ(box->OnKeyDown(key, 0), 1);
  EXPECT_EQ(box->mCurSel, 0);
  EXPECT_EQ(Heard(), std::vector<std::string>{});
  box->ShowList(0);
  EXPECT_EQ(box->OnKeyDown(kVKeyEnter, 0), 1);
  EXPECT_EQ(box->mCurSel, 1);
}

// The key goes to the first box, yet the second box's list must close. The first box still makes
// its step, from no selection to row 0.
TEST_F(ComboTest, StepsCloseAnotherBoxsOpenListFirst) {
  VCombo* a = NewCombo({"a", "b"});
  VCombo* b = NewCombo({"x", "y"});
  b->ShowList(1);
  ASSERT_TRUE(b->IsListShown());
  a->OnKeyDown(kVKeyEnter, 0);
  EXPECT_FALSE(b->IsListShown());
  EXPECT_EQ(a->mCurSel, 0);
}

// Two cases that look alike but differ: with rows that are all disabled the search ends without a
// choice and the change event is still sent, with -1; with no rows at all the key counts as
// handled and no event goes out.
TEST_F(ComboTest, WithEveryRowDisabledNothingIsSelectedButThePageHearsAndAnEmptyBoxSwallows) {
  VCombo* box = NewCombo({"-a", "-b"});
  Heard();
  EXPECT_EQ(box->OnKeyDown(kVKeyEnter, 0), 1);
  EXPECT_EQ(box->mCurSel, -1);
  EXPECT_EQ(Heard(), std::vector<std::string>{"65 sel -1"});

  VCombo* empty = NewCombo({});
  Heard();
  EXPECT_EQ(empty->OnKeyDown(kVKeyRight, 0), 1);
  EXPECT_EQ(Heard(), std::vector<std::string>{}) << "no rows: swallowed without an event";
}

TEST_F(ComboTest, TheTogglePartStepsToTheNextEnabledRowOrBackToRowZero) {
  VCombo* box = NewCombo({"a", "-b", "c"}, true);
  GUI* toggle = box->FindChild("<TOGGLE>");
  ASSERT_NE(toggle, nullptr);
  Heard();
  // Presses the toggle by sending its event by hand. From -1 the box goes to 0, then past the
  // disabled row 1 to 2, then to 0; the focus goes to the box, not to the toggle that was pressed.
  toggle->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(box->mCurSel, 0);
  EXPECT_EQ(GGetFocusId(), box->mID);
  toggle->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(box->mCurSel, 2);
  toggle->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(box->mCurSel, 0) << "none after the last: row 0";
  // Heard is called once for all three presses. The handler reads the selection when it runs, so
  // 0, 2, 0 shows that each event was delivered before the next press; late delivery would read 0
  // three times.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"65 sel 0", "65 sel 2", "65 sel 0"}));
}

TEST_F(ComboTest, TheTitleTakesTheStateColourAndItsPlaceAndTheDisabledPartStandsInForTheBox) {
  VCombo* box = NewCombo({"a", "b"}, true);
  auto* title = new GText(box);
  title->SetName(GString("<TITLE>"));
  title->mBounds = GRect(3, 0, 40, 10);
  auto* disabled = new GText(box);
  disabled->SetName(GString("<DISABLED>"));
  // The title and the disabled part were added after NewCombo had set the box up, so the box has
  // to look for its parts again.
  box->InitParts();
  box->mTitle = GString("Gears");
  box->mTitleOffsetX = -5;
  box->SetCurSel(1);

  box->UpdateLayout(system_);
  EXPECT_STREQ(title->GetText().GetText(), "Gears");
  EXPECT_EQ(title->mColor, 0xFF0000C0u + CLRS_NORMAL);
  // The title's left edge takes the offset while its top stays at 3, the first value of its GRect.
  EXPECT_EQ(title->mBounds.left, -5);
  EXPECT_EQ(title->mBounds.top, 3) << "the top is kept";
  EXPECT_TRUE(disabled->mStyle & GS_HIDE);

  box->mQLStyle = QLS_RIGHTTITLE;
  box->Enable(0);
  box->UpdateLayout(system_);
  EXPECT_EQ(title->mColor, 0xFF0000C0u + CLRS_DISABLED);
  EXPECT_EQ(title->mTextStyle, static_cast<uint32_t>(TS_RIGHT));
  // With the title on the right, the offset marks its right edge: -5 less the width of 40 gives
  // -45.
  EXPECT_EQ(title->mBounds.left, -45) << "the right edge at the offset";
  EXPECT_FALSE(disabled->mStyle & GS_HIDE);
  EXPECT_STREQ(disabled->GetText().GetText(), "b");
  EXPECT_TRUE(box->FindChild("<TOGGLE>")->mStyle & GS_HIDE) << "the other parts hide";
  EXPECT_TRUE(box->FindChild("<TOGGLE>")->mStyle & GS_DISABLE) << "the toggle follows the box";
  EXPECT_FALSE(title->mStyle & GS_HIDE);

  box->mTitle = GString("");
  box->Enable(1);
  box->UpdateLayout(system_);
  EXPECT_TRUE(title->mStyle & GS_HIDE);
  EXPECT_TRUE(disabled->mStyle & GS_HIDE);
  EXPECT_FALSE(box->FindChild("<TOGGLE>")->mStyle & GS_HIDE);
}

// --- VProgressBar ---

// Notes the clip each shape is drawn inside.
class ClipNotingSystem : public widgets::MeasuringSystem {
 public:
  // The clip is read before the shape is passed on, while the one the widget pushed is still in
  // force.
  void DrawShape(int32_t shape, const GRect& r, const GColor* c, int32_t mode) override {
    const GRect clip = GetClip();
    Note("shape in " + widgets::Rect(clip));
    MeasuringSystem::DrawShape(shape, r, c, mode);
  }
};

class ProgressTest : public widgets::Test {
 protected:
  // Replaces the base fixture's drawing system with one that notes clips. The new one has to be
  // made current before any widget exists; clip_ and system_ point to the same object, so it must
  // not be deleted through both.
  void SetUp() override {
    widgets::Test::SetUp();
    delete system_;
    clip_ = new ClipNotingSystem;
    system_ = clip_;
    system_->MakeCurrent();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    bar = new VProgressBar(root);
    // Top 50, left 100, 200 wide and 10 high; the noted clips give x first, hence "100,50" in the
    // expected lines.
    bar->mBounds = GRect(50, 100, 200, 10);
    bar->mShape.Load("bar");
  }
  void TearDown() override {
    delete root;
    widgets::Test::TearDown();
  }
  // Draws the tree once and keeps the lines that begin with "shape in"; rfind with position 0
  // matches only at the start of a line.
  std::vector<std::string> Shapes() {
    GUI::Render(root, system_, 0);
    std::vector<std::string> out;
    for (const std::string& s : Log())
      if (s.rfind("shape in", 0) == 0) out.push_back(s);
    return out;
  }
  ClipNotingSystem* clip_ = nullptr;
  TestWidget* root = nullptr;
  VProgressBar* bar = nullptr;
};

TEST_F(ProgressTest, OnlyTheFilledPartShowsAndTheFractionIsClampedAndKept) {
  EXPECT_FLOAT_EQ(bar->mFraction, 0.5f);
  struct Case {
    float fraction;
    float kept;
    std::vector<std::string> shapes;
  };
  // The clip's width is the fraction of 200: 0.5 gives 100 and 0.6 gives 120. 1.7 is cut to 1 and
  // shows the full 200; -0.3 is raised to 0 and nothing is drawn.
  const Case cases[] = {
      {0.5f, 0.5f, {"shape in 100,50 100x10"}},
      {0.6f, 0.6f, {"shape in 100,50 120x10"}},
      {1.7f, 1.0f, {"shape in 100,50 200x10"}},
      {-0.3f, 0.0f, {}},
  };
  for (const Case& c : cases) {
    bar->mFraction = c.fraction;
    EXPECT_EQ(Shapes(), c.shapes) << c.fraction;
    // Read after the drawing: the clamped fraction is written back to the field, so 1.7 has become
    // 1.0.
    EXPECT_FLOAT_EQ(bar->mFraction, c.kept);
    EXPECT_EQ(system_->GetClipDepth(), 0u) << "every clip pushed is popped";
  }
}

// --- VLFrame ---

std::vector<std::pair<int, int>> gSounds;
// Stands in for the sound player through gFeSoundHook, so the test sees the sound's number and
// volume and nothing is played.
int RecordSound(int sound, int volume) {
  gSounds.emplace_back(sound, volume);
  return 1;
}

class FrameTest : public widgets::Test {
 protected:
  void SetUp() override {
    widgets::Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    gSounds.clear();
    gFeSoundHook = RecordSound;
    root = NewRoot();
    root->mStyle = GS_MODAL;
    frame = new VLFrame(root);
    frame->mBounds = GRect(0, 0, 800, 600);
  }
  // The hook is a global: it gets the real player back so that later tests do not record into this
  // list.
  void TearDown() override {
    gFeSoundHook = AudioCmn_PlayFeSound;
    delete root;
    widgets::Test::TearDown();
  }
  std::vector<std::string> Fills() {
    GUI::Render(root, system_, 0);
    std::vector<std::string> out;
    for (const std::string& s : Log())
      if (s.rfind("fill", 0) == 0) out.push_back(s);
    return out;
  }
  TestWidget* root = nullptr;
  VLFrame* frame = nullptr;
};

// The dialog is the root's child, not the frame's: the frame dims for whichever dialog is modal.
// The fill covers the frame's whole 800 x 600, not the dialog's 200 x 100, and takes the dialog's
// colour.
TEST_F(FrameTest, DimsOnlyUnderAModalDialogWhoseColourIsSet) {
  EXPECT_EQ(Fills(), std::vector<std::string>{}) << "no dialog";

  auto* dialog = new GDialog(root);
  dialog->mBounds = GRect(200, 300, 200, 100);
  int ok = 0;
  GModalPush(dialog, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Fills(), std::vector<std::string>{}) << "a dialog without a colour of its own";
  dialog->mColor = 0x80000000u;
  EXPECT_EQ(Fills(), std::vector<std::string>{"fill 0,0 800x600 80000000"});
  // Only the modal state is removed; the dialog remains in the tree with its colour set, so the
  // dimming depends on both conditions.
  GModalRemove(dialog);
  EXPECT_EQ(Fills(), std::vector<std::string>{}) << "no longer modal";
}

TEST_F(FrameTest, PlaysEachPendingAttentionSoundOnceClubsContactsThenTrade) {
  gGameOptions.audio.volumes[1] = 90;  // the effects volume
  gGameOptions.audio.sfxLevel = 0;     // not the front end's
  // Set after the fixture has made its frame, because a new frame clears these globals. They are
  // named here in another order than the sounds come: 57 for the clubs, 55 for the contacts, 56
  // for the trade.
  gVLFrameTradeFlag = gVLFrameClubsFlag = gVLFrameContactsFlag = kVAttentionPending;
  frame->OnTick(1);
  EXPECT_EQ(gSounds, (std::vector<std::pair<int, int>>{{57, 90}, {55, 90}, {56, 90}}));
  // The move from pending to played is what keeps the next tick silent; a flag set to pending
  // again, as the contacts' is below, sounds once more and alone.
  EXPECT_EQ(gVLFrameTradeFlag, kVAttentionPlayed);
  EXPECT_EQ(gVLFrameClubsFlag, kVAttentionPlayed);
  EXPECT_EQ(gVLFrameContactsFlag, kVAttentionPlayed);
  gSounds.clear();
  frame->OnTick(1);
  EXPECT_TRUE(gSounds.empty()) << "played once";

  gVLFrameContactsFlag = kVAttentionPending;
  frame->OnTick(1);
  EXPECT_EQ(gSounds, (std::vector<std::pair<int, int>>{{55, 90}}));

  VLFrame another(nullptr);
  EXPECT_EQ(gVLFrameTradeFlag, kVAttentionNone) << "a new frame clears the flags";
  EXPECT_EQ(another.OnMouseDown(0, 0), 0);
  EXPECT_EQ(another.OnSetCursor(system_), 0);
}

// --- FeTactileMouse ---

std::vector<int> gEffects;
void RecordEffect(int kind) { gEffects.push_back(kind); }

class TactileTest : public widgets::Test {
 protected:
  // Three widgets side by side, each 100 wide and 20 high: the button from x 0, the link from 100,
  // the plain one from 200. Below y 20 there is only the root.
  void SetUp() override {
    widgets::Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    gEffects.clear();
    FeTactileMouse::sEffect = RecordEffect;
    root = NewRoot();
    root->mStyle = GS_MODAL;
    button = new VButton(root);
    button->mBounds = GRect(0, 0, 100, 20);
    link = new VHyperText(root);
    link->mBounds = GRect(0, 100, 100, 20);
    plain = new GWidget(root);
    plain->mBounds = GRect(0, 200, 100, 20);
    GUI::Render(root, system_, 0);
  }
  void TearDown() override {
    FeTactileMouse::sEffect = OzInput_PlayMouseEffect;
    delete root;
    widgets::Test::TearDown();
  }
  // The pointer has to be placed first, since the tracking is run by hand and works from where the
  // pointer then stands.
  void MoveTo(int32_t x, int32_t y) {
    GSetCursorPos(GPoint(x, y));
    mouse.TrackWidget(root);
  }
  FeTactileMouse mouse;
  TestWidget* root = nullptr;
  VButton* button = nullptr;
  VHyperText* link = nullptr;
  GWidget* plain = nullptr;
};

// The tracker remembers the last button or link by its id and plays only when that changes. The
// root and the plain widget reset it to 0, which is why the link, entered a second time, plays
// again.
TEST_F(TactileTest, EachEnteredButtonOrLinkPlaysItsEffectOnce) {
  MoveTo(10, 5);
  MoveTo(20, 8);
  EXPECT_EQ(gEffects, std::vector<int>{kOzMouseEffectButton}) << "moving inside the button plays nothing more";
  MoveTo(150, 5);
  MoveTo(160, 5);
  EXPECT_EQ(gEffects, (std::vector<int>{kOzMouseEffectButton, kOzMouseEffectHyperLink}));
  MoveTo(250, 105);  // over the root alone: of another kind
  EXPECT_EQ(mouse.mLastId, 0u);
  MoveTo(250, 5);
  EXPECT_EQ(mouse.mLastId, 0u) << "a plain widget is not remembered";
  MoveTo(150, 5);
  EXPECT_EQ(gEffects, (std::vector<int>{kOzMouseEffectButton, kOzMouseEffectHyperLink, kOzMouseEffectHyperLink}))
      << "entered again after leaving";
}

}  // namespace
