// Toggle, tab and spin buttons: the toggle's steps by press and by Left/Right (Left forward),
// its tag part; a tab strip showing and hiding views with their activate events, loading a
// view's children once; the spin button's steps, range, held speed and buddy, and their keys.
#include <string>
#include <vector>

#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gplatform.h"
#include "gui/gstatictext.h"
#include "gui/gtogglebutton.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// Key codes as GEVENT_KEYDOWN takes them in its first parameter.
constexpr int32_t kLeft = 203, kRight = 205, kReturn = 28;

// The clock of these tests: it stands still unless a test moves it, so every elapsed time is exact
// and no test waits.
int32_t gTicks = 1000;
int32_t Ticks() { return gTicks; }

std::vector<std::string> gEvents;
// Notes an event as name, type and both parameters, for example "spin 45(5,6)". The type stays a
// number, so the expected strings hold numbers too. A widget without a name appears as "?".
int Note(GUI* w, int32_t type, GEventParam a, GEventParam b) {
  gEvents.push_back(std::string(w->mName.GetText() ? w->mName.GetText() : "?") + " " + std::to_string(type) + "(" +
                    std::to_string(a) + "," + std::to_string(b) + ")");
  return 0;
}

class StepTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gEvents.clear();
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
    // 128 ticks make a second, so 32 ticks are a quarter of one, a value that floats hold exactly.
    gplat::TIMER_setrate(128);
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
    root->SetName(GString("root"));
  }
  void TearDown() override {
    delete root;
    gplat::TIMER_setrate(0);
    Test::TearDown();
  }
  std::vector<std::string> Heard() {
    // Several passes, because an event handled in one pass can queue another for the next.
    for (int i = 0; i < 3; ++i) GProcessEvents();
    std::vector<std::string> out;
    // Swapping empties the log, so each call gives only what was heard since the last one.
    out.swap(gEvents);
    return out;
  }
  TestWidget* root = nullptr;
};

// --- Toggle ---

class ToggleTest : public StepTest {
 protected:
  // Rows named r0.. with the given ones disabled, row `current` selected.
  GToggleButton* NewToggle(int rows, std::vector<int> disabled, int current) {
    auto* t = new GToggleButton(root);
    t->SetName(GString("t"));
    t->mBounds = GRect(10, 10, 100, 20);
    for (int r = 0; r < rows; ++r) t->AddItem(GListItem(("r" + std::to_string(r)).c_str()));
    for (int r : disabled) t->SetItemDisabled(r, true);
    // The first selection is made before the handlers are added, so a report it sends at once is
    // not noted. A negative number leaves the toggle without a current row.
    if (current >= 0) t->SelectItem(current, 1);
    // WEVENT_ACCEPT is listened for although no case expects it: this is how a toggle that wrongly
    // accepted would be noticed.
    for (int32_t e : {int32_t{LEVENT_SELCHANGED}, int32_t{CBEVENT_SELCHANGED}, int32_t{WEVENT_ACCEPT}}) t->AddHandler(e, Note);
    t->BroadcastBegin();
    return t;
  }
};

TEST_F(ToggleTest, PressesAndArrowKeysStepThroughEnabledRows) {
  // 'p' a press, 'L' Left, 'R' Right, 'E' Return.
  struct Case {
    const char* what;
    int rows;
    std::vector<int> disabled;
    int current;
    const char* steps;
    int32_t row;
    std::vector<std::string> heard;
  };
  // The search goes on past disabled rows and round the ends. From row 3 of 4 with row 0 disabled,
  // a press passes 0 and takes 1; from row 0 with row 3 disabled, Right passes 3 and takes 2. With
  // no enabled row it has to end without a result. A change by press or Return is heard as type
  // 63, one by an arrow key as type 65.
  const Case cases[] = {
      {"a press at the last row wraps to the first", 3, {}, 2, "p", 0, {"t 63(0,0)"}},
      {"a press steps over disabled rows", 4, {1, 2}, 0, "p", 3, {"t 63(0,0)"}},
      {"a press wraps to the first enabled row", 4, {0}, 3, "p", 1, {"t 63(0,0)"}},
      {"all rows disabled: nothing", 3, {0, 1, 2}, -1, "p", -1, {}},
      {"no rows: nothing", 0, {}, -1, "pLR", -1, {}},
      {"the only enabled row stays, unreported", 3, {0, 2}, 1, "p", 1, {}},
      {"Return presses", 3, {}, 0, "E", 1, {"t 63(0,0)"}},
      {"Left steps forward", 3, {}, 0, "L", 1, {"t 65(0,0)"}},
      {"Left wraps to the first", 3, {}, 2, "L", 0, {"t 65(0,0)"}},
      {"Right steps backward", 3, {}, 2, "R", 1, {"t 65(0,0)"}},
      {"Right wraps to the last enabled", 4, {3}, 0, "R", 2, {"t 65(0,0)"}},
      {"without a current row a press takes the first", 3, {}, -1, "p", 0, {"t 63(0,0)"}},
  };
  for (const Case& c : cases) {
    GToggleButton* t = NewToggle(c.rows, c.disabled, c.current);
    t->mChecked = 0;
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'p': t->DispatchEvent(BEVENT_PRESSED, 0, 0); break;
        // The arrow keys count as handled even when there is no row to step to.
        case 'L': EXPECT_EQ(t->DispatchEvent(GEVENT_KEYDOWN, kLeft, 0), 1) << c.what; break;
        case 'R': EXPECT_EQ(t->DispatchEvent(GEVENT_KEYDOWN, kRight, 0), 1) << c.what; break;
        case 'E': t->DispatchEvent(GEVENT_KEYDOWN, kReturn, 0); break;
      }
    }
    EXPECT_EQ(t->GetCurSel(), c.row) << c.what;
    EXPECT_EQ(Heard(), c.heard) << c.what << " (no accept, no check)";
    EXPECT_EQ(t->mChecked, 0) << c.what;
    // Destroyed after its events are read, so that no two toggles named t stand under the root at
    // once.
    GDestroyWidget(t);
  }
}

TEST_F(ToggleTest, TheTagShowsTheCurrentRowInTheStateColour) {
  GToggleButton* t = NewToggle(2, {}, 1);
  auto* tag = new GText(t);
  // The toggle finds this part by its name, so the name is set before the first render.
  tag->SetName(GString("<TAG>"));
  tag->BroadcastBegin();
  GUI::Render(root, system_, 0);
  EXPECT_STREQ(tag->GetText().GetText(), "r1");
  EXPECT_FALSE(tag->TestStyle(GS_HIDE, 0));
  // The fixture's colours are a base plus the number of the state, so the sum tells which state's
  // colour was taken.
  EXPECT_EQ(tag->mColor, 0xFF0000C0u + CLRS_NORMAL);
  // The flag makes the toggle one that can take the focus; the focus colour is only seen on the
  // render after that.
  t->mStyle |= GS_TAB;
  t->SetFocus();
  GUI::Render(root, system_, 0);
  EXPECT_EQ(tag->mColor, 0xFF0000C0u + CLRS_FOCUS);
  t->Enable(0);
  GUI::Render(root, system_, 0);
  EXPECT_EQ(tag->mColor, 0xFF0000C0u + CLRS_DISABLED);
  t->RemoveAll();
  GUI::Render(root, system_, 0);
  EXPECT_TRUE(tag->TestStyle(GS_HIDE, 0)) << "no current row hides the tag";
}

// --- Tabs ---

class TabTest : public StepTest {
 protected:
  void SetUp() override {
    StepTest::SetUp();
    WriteFile("tabview.gui", "[Inside.GText]\nGUI.mBounds=[0, 0] 100, 20\nGUI.mText=inside\n");
    // Both views start hidden and disabled, so a view that is shown was shown by its tab. TabA is
    // checked by default, and only TabB has a file to load its view's children from.
    WriteFile("tabs.gui",
              "[ViewA.GWidget]\nGUI.mBounds=[40, 0] 300, 200\nGUI.mStyle=GS_HIDE|GS_DISABLE\n"
              "[ViewB.GWidget]\nGUI.mBounds=[40, 0] 300, 200\nGUI.mStyle=GS_HIDE|GS_DISABLE\n"
              "[TabA.GTabButton]\nGUI.mBounds=[0, 0] 80, 30\n"
              "GButton.mButtonStyle=BS_RADIO|BS_AUTOBUTTON|BS_DEFAULTCHECK\nGButton.mRadioGroup=1\n"
              "GTabButton.mTabView=ViewA\nGTabButtom.mTabButtonStyle=TBS_BRINGTOTOP\n"
              "[TabB.GTabButton]\nGUI.mBounds=[0, 80] 80, 30\n"
              "GButton.mButtonStyle=BS_RADIO|BS_AUTOBUTTON\nGButton.mRadioGroup=1\n"
              "GTabButton.mTabView=ViewB\nGTabButton.mDynamicLoad=tabview.gui\n"
              "[Self.GTabButton]\nGTabButton.mTabView=Self\n"
              "[Plain.GTabButton]\n");
    root->SetChildrenFile(GString("tabs.gui"));
    root->CreateChildren(1);
    // The name is cleared once the children exist, which leaves the root no file to load a second
    // time.
    root->SetChildrenFile(GString());
    // Added before the tree begins, because the tabs send their first activate events at that
    // moment.
    for (const char* n : {"ViewA", "ViewB"}) root->FindChild(n)->AddHandler(TABEVENT_ACTIVATE, Note);
    root->BroadcastBegin();
    a = static_cast<GTabButton*>(root->FindChild("TabA"));
    b = static_cast<GTabButton*>(root->FindChild("TabB"));
    viewA = root->FindChild("ViewA");
    viewB = root->FindChild("ViewB");
  }
  GTabButton* a = nullptr;
  GTabButton* b = nullptr;
  GUI* viewA = nullptr;
  GUI* viewB = nullptr;
};

TEST_F(TabTest, AStripShowsTheCheckedTabsViewAndLoadsAViewOnce) {
  // Begun: the checked tab shows its view, the other hides its own (unloaded) one.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"ViewA 52(1,0)", "ViewB 52(0,0)"}));
  EXPECT_FALSE(viewA->TestStyle(GS_HIDE | GS_DISABLE, 1));
  EXPECT_TRUE(viewB->TestStyle(GS_HIDE | GS_DISABLE, 0));
  EXPECT_EQ(viewB->GetChildCount(), 0u);
  EXPECT_EQ(root->GetTopChild(), a) << "TBS_BRINGTOTOP raised the checked tab";

  // One press gives two events in a fixed order: the old view is told to hide (0) before the new
  // one is told to show (1).
  b->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"ViewA 52(0,0)", "ViewB 52(1,0)"}));
  EXPECT_EQ(a->mChecked, 0);
  EXPECT_TRUE(viewA->TestStyle(GS_HIDE | GS_DISABLE, 0));
  EXPECT_FALSE(viewB->TestStyle(GS_HIDE | GS_DISABLE, 1));
  ASSERT_EQ(viewB->GetChildCount(), 1u) << "loaded from its file at the first showing";
  GUI* inside = viewB->FindChild("Inside");
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(inside->IsInitialized());
  // The view's file name is gone after the load, so a later showing finds nothing to load.
  EXPECT_EQ(viewB->GetChildrenFileName(), nullptr);

  // Back and forth: the loaded children stay, nothing loads again.
  a->DispatchEvent(BEVENT_PRESSED, 0, 0);
  b->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(viewB->GetChildCount(), 1u);
  // The same pointer, not just the same count: the child was kept and not made again.
  EXPECT_EQ(viewB->FindChild("Inside"), inside);
}

TEST_F(TabTest, KeysAndDefaults) {
  auto* self = static_cast<GTabButton*>(root->FindChild("Self"));
  auto* plain = static_cast<GTabButton*>(root->FindChild("Plain"));
  EXPECT_EQ(a->mTabButtonStyle, TBS_BRINGTOTOP) << "read under its misspelt key";
  EXPECT_EQ(self->mTabView.GetLength(), 0) << "a button is not its own view";
  EXPECT_EQ(plain->mButtonStyle, 0u) << "loaded without the key: style 0";
  // Built in code without a parent, to set the constructor's style against the 0 that a loaded
  // button gets.
  GTabButton code(nullptr);
  EXPECT_EQ(code.mButtonStyle, BS_RADIO | BS_AUTOBUTTON);

  // Naming a view that does not exist keeps the old one.
  Heard();
  a->SetTabView(GString("Nowhere"));
  EXPECT_STREQ(a->mTabView.GetText(), "ViewA");
  a->SetTabView(GString("ViewB"));
  EXPECT_STREQ(a->mTabView.GetText(), "ViewB");
  // Two reports for two calls, both showings: the unknown name shows the kept ViewA again, the
  // second call shows ViewB. ViewA is not told to hide.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"ViewA 52(1,0)", "ViewB 52(1,0)"}));

  WriteFile("saved.gui", "[TabA.GTabButton]\n");
  {
    // The inner block closes the file before it is opened again, so the checks below read what was
    // written and not what is held in memory.
    GPropertyFile file("saved.gui");
    file.SelectSection("TabA.GTabButton");
    // TabB is saved into a section named after TabA; Save writes to the selected section, whatever
    // the widget is called. TabB has no style bits, so that key is left out.
    b->Save(file);
  }
  GPropertyFile file("saved.gui");
  file.SelectSection("TabA.GTabButton");
  EXPECT_EQ(file.GetValue("GTabButtom.mTabButtonStyle").GetLength(), 0);
  EXPECT_STREQ(file.GetValue("GTabButton.mTabView").GetText(), "ViewB");
  EXPECT_STREQ(file.GetValue("GTabButton.mDynamicLoad").GetText(), "tabview.gui");
}

// --- Spin ---

class SpinTest : public StepTest {
 protected:
  void SetUp() override {
    StepTest::SetUp();
    buddy = new TestWidget(root);
    buddy->SetName(GString("buddy"));
    // This buddy is never set on the spin button, so events under its name would mean that reports
    // go astray.
    buddy->AddHandler(SPEVENT_CHANGED, Note);
    spin = new GSpinButton(root);
    spin->SetName(GString("spin"));
    spin->mBounds = GRect(100, 100, 20, 40);
    spin->AddHandler(SPEVENT_CHANGED, Note);
    // The parts are found by name, one above the other in the button's 20 by 40. They have to
    // exist before the tree begins.
    up = NewPart("<UP>", 0);
    down = NewPart("<DOWN>", 20);
    root->BroadcastBegin();
    // Far away from the button, so that neither part starts with the mouse over it.
    GSetCursorPos(GPoint(500, 500));
  }
  GButton* NewPart(const char* name, int32_t top) {
    auto* b = new GButton(spin);
    b->SetName(GString(name));
    b->mStyle |= GS_NOTIFY;
    b->mBounds = GRect(top, 0, 20, 20);
    return b;
  }
  // Holds a part down as the player does: the mouse over it, pressed, captured.
  void Hold(GButton* part) {
    // The layout comes first, since the mouse position is worked out from the part's place on the
    // screen. One pixel in from the corner is inside the part.
    GUI::Render(root, system_, GRENDER_LAYOUT);
    const GRect r = part->ClientToScreenRect(part->GetClientRect());
    GSetCursorPos(GPoint(r.left + 1, r.top + 1));
    part->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  }
  void Release(GButton* part) { part->DispatchEvent(GEVENT_MOUSEUP, 0, 0); }
  // One idle pass `ticks` after the last.
  void Pass(int32_t ticks) {
    gTicks += ticks;
    GProcessEvents();
  }
  TestWidget* buddy = nullptr;
  GSpinButton* spin = nullptr;
  GButton* up = nullptr;
  GButton* down = nullptr;
};

TEST_F(SpinTest, PressesStepByOneWithinTheRange) {
  struct Case {
    const char* what;
    int32_t min, max, start;
    const char* presses;  // 'u' up, 'd' down
    int32_t value;
    std::vector<std::string> heard;
  };
  // A report carries the old and the new value, in that order. A press at the end of the range
  // changes nothing and so sends nothing.
  const Case cases[] = {
      {"up", 0, 100, 5, "u", 6, {"spin 45(5,6)"}},
      {"down", 0, 100, 5, "dd", 3, {"spin 45(5,4)", "spin 45(4,3)"}},
      {"up at the top reports nothing", 0, 100, 100, "u", 100, {}},
      {"down at the bottom reports nothing", -3, 4, -3, "d", -3, {}},
      {"a range of one value", 7, 7, 7, "ud", 7, {}},
  };
  for (const Case& c : cases) {
    spin->SetRange(c.min, c.max);
    spin->SetPos(c.start);
    gEvents.clear();
    for (const char* p = c.presses; *p; ++p) (*p == 'u' ? up : down)->DispatchEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(spin->mValue, c.value) << c.what;
    // Read without running the queue: the reports are sent during the press itself.
    EXPECT_EQ(gEvents, c.heard) << c.what;
  }
}

TEST_F(SpinTest, RangeAndPositionAreClampedWithoutReports) {
  spin->SetPos(500);
  EXPECT_EQ(spin->mValue, 100);
  // A maximum below the minimum is raised to it, so the range becomes the single value 10, and
  // both mValue and mPos follow.
  spin->SetRange(10, 5);
  EXPECT_EQ(spin->mMin, 10);
  EXPECT_EQ(spin->mMax, 10);
  EXPECT_EQ(spin->mValue, 10);
  // mPos is the exact position and mValue the whole number shown. They must be moved together, or
  // a held part would run on from an old place.
  EXPECT_EQ(spin->mPos, 10.0f);
  spin->SetRange(-5, 5);
  spin->SetPos(-100);
  EXPECT_EQ(spin->mValue, -5);
  EXPECT_TRUE(gEvents.empty());
  GSpinButton code(nullptr);
  EXPECT_EQ(code.mMin, 0);
  EXPECT_EQ(code.mMax, 100);
  EXPECT_EQ(code.mAccel, 100);
  EXPECT_TRUE(code.TestStyle(GS_NOTIFY | GS_NOFOCUS, 0));
  EXPECT_FALSE(code.TestStyle(GS_TAB, 1));
}

TEST_F(SpinTest, HeldPartRunsFasterAndStopsAtTheEndAndOnRelease) {
  // 128 Hz; accel 4 values/s/s; passes of a quarter second (32 ticks).
  spin->mAccel = 4;
  spin->SetRange(0, 6);
  spin->SetPos(0);
  // A pass before the press, so that the time counted while holding starts here.
  Pass(1);
  Hold(up);
  Pass(32);  // the part reports its down state after the spin button's idle: speed 4/s from here
  EXPECT_EQ(spin->mValue, 0);
  EXPECT_FLOAT_EQ(spin->mSpeed, 4.0f);
  Pass(32);  // 0 + 1 = 1, then the speed grows by a quarter of 4
  EXPECT_EQ(spin->mValue, 1);
  EXPECT_FLOAT_EQ(spin->mSpeed, 5.0f);
  Pass(32);  // 1 + 1.25 = 2.25 -> 2
  EXPECT_EQ(spin->mValue, 2);
  EXPECT_FLOAT_EQ(spin->mPos, 2.25f);
  Pass(32);  // 2.25 + 1.5 = 3.75 -> 4
  EXPECT_EQ(spin->mValue, 4);
  // Half a second at the speed of 7 reached by now: 4, 5, 6 and 7 after the passes so far. The
  // position would be 7.25 and is set to the end of the range itself.
  Pass(64);  // 3.75 + 3.5 -> limited to 6
  EXPECT_EQ(spin->mValue, 6);
  EXPECT_EQ(spin->mPos, 6.0f);
  Release(up);
  Pass(32);
  EXPECT_EQ(spin->mSpeed, 0.0f);
  // Taken after the pass that ended the run, so the next pass must change nothing at all.
  const int32_t after = spin->mValue;
  Pass(32);
  EXPECT_EQ(spin->mValue, after) << "released, it stays";
}

TEST_F(SpinTest, RoundingHalvesToEven) {
  struct Case {
    float pos;
    int32_t value;
  };
  // Down from a position with a half: the step lands on x.5 exactly.
  const Case cases[] = {{2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {-1.5f, -2}};
  for (const Case& c : cases) {
    spin->SetRange(-10, 10);
    spin->SetPos(0);
    // Written directly, because SetPos takes whole values and a fraction is needed here. Quarters
    // and halves are exact in a float, so the tick lands on the half and not beside it.
    spin->mPos = c.pos + 0.25f;  // 0.25 s at -1/s brings it to pos
    Hold(down);
    // Set by hand after the part is down, so that the distance of this one tick is known: 32 ticks
    // at -1 a second are -0.25.
    spin->mSpeed = -1.0f;
    spin->OnTick(32);
    EXPECT_EQ(spin->mValue, c.value) << c.pos;
    Release(down);
  }
}

TEST_F(SpinTest, TheBuddyHearsTheChangesAndKeysRoundTrip) {
  WriteFile("spin.gui",
            "[Field.GText]\n"
            "[Spin.GSpinButton]\nGSpinButton.mMin=1\nGSpinButton.mMax=9\nGSpinButton.mBuddy=Field\n"
            "[Bare.GSpinButton]\n");
  auto* page = new TestWidget(root);
  page->SetName(GString("page"));
  page->SetChildrenFile(GString("spin.gui"));
  page->CreateChildren(1);
  page->SetChildrenFile(GString());
  auto* loaded = static_cast<GSpinButton*>(page->FindChild("Spin"));
  auto* bare = static_cast<GSpinButton*>(page->FindChild("Bare"));
  GUI* field = page->FindChild("Field");
  ASSERT_TRUE(loaded && bare && field);
  EXPECT_EQ(bare->mMax, 0) << "without the key the file's default holds, not the code's";
  // The file names the buddy, while the widget keeps the ID of the sibling with that name.
  EXPECT_EQ(loaded->mBuddyId, field->mID);
  // The file gives no value, so the button starts at its minimum.
  EXPECT_EQ(loaded->mValue, 1) << "clamped into the range";
  auto* plus = new GButton(loaded);
  plus->SetName(GString("<UP>"));
  plus->mStyle |= GS_NOTIFY;
  field->AddHandler(SPEVENT_CHANGED, Note);
  loaded->AddHandler(SPEVENT_CHANGED, Note);
  // Begun only when the added part and both handlers are in place.
  page->BroadcastBegin();
  gEvents.clear();
  plus->DispatchEvent(BEVENT_PRESSED, 0, 0);
  // With a buddy set, the report goes to the buddy alone; the button's own handler hears nothing.
  EXPECT_EQ(gEvents, std::vector<std::string>{"Field 45(1,2)"});

  WriteFile("saved.gui", "[Spin.GSpinButton]\n");
  {
    GPropertyFile file("saved.gui");
    file.SelectSection("Spin.GSpinButton");
    loaded->Save(file);
  }
  GPropertyFile file("saved.gui");
  file.SelectSection("Spin.GSpinButton");
  // Saved as a name again, not as the ID. A value equal to the file's default, like the
  // acceleration below, gets no key.
  EXPECT_STREQ(file.GetValue("GSpinButton.mBuddy").GetText(), "Field");
  EXPECT_STREQ(file.GetValue("GSpinButton.mMax").GetText(), "9");
  EXPECT_EQ(file.GetValue("GSpinButton.mAccel").GetLength(), 0);
}

}  // namespace
}  // namespace widgets
