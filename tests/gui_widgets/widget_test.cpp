// The common widget: key and joystick navigation by its tab keys, scroll requests that climb to
// the first ancestor that scrolls, accept and cancel, the standard parts its style asks for, and
// its two keys in description files.
#include <string>
#include <vector>

#include "gui/ginput.h"
#include "gui/gscrollbar.h"
#include "gui/gtooltip.h"
#include "gui/gwidget.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// One list shared by all probes, so its order shows which widget heard something first. Entries
// start with the widget's name.
std::vector<std::string> gHeard;

// Records what reaches its virtual operations and what climbs to it.
class Probe : public GWidget {
 public:
  Probe(GUI* parent, const char* name, int scrolls = 0) : GWidget(parent), scrolls_(scrolls) {
    SetName(GString(name));
    // Clears both bits so that the focus can land on a probe.
    mStyle &= ~(GS_DISABLE | GS_HIDE);
  }
  const char* GetClassName() const override { return "Probe"; }
  void OnAccept() override { gHeard.push_back(std::string(mName.GetText()) + " accept"); }
  void OnCancel() override { gHeard.push_back(std::string(mName.GetText()) + " cancel"); }
  void UpdateScrollBars(GScrollBar* bar) override {
    gHeard.push_back(std::string(mName.GetText()) + " bar " + std::to_string(bar->mScrollStyle));
  }
  int ScrollVertical(int32_t step, int32_t b) override { return Scrolled("v", step, b); }
  int ScrollHorizontal(int32_t step, int32_t b) override { return Scrolled("h", step, b); }
  int OnKeyUp(int32_t key, int32_t) override { return 0; }
  // Only the probe named "root" records and swallows key presses. An entry there proves that the
  // key climbed past the widget it was sent to; the others use the common handling under test.
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    if (type == GEVENT_KEYDOWN && mName.EqualsText("root")) {
      gHeard.push_back("root key " + std::to_string(a));
      return 1;
    }
    return GWidget::HandleEvent(type, a, b);
  }

 private:
  int Scrolled(const char* axis, int32_t step, int32_t b) {
    // Returning 0 without a record lets the request climb on to the parent.
    if (!scrolls_) return 0;
    gHeard.push_back(std::string(mName.GetText()) + " " + axis + " " + std::to_string(step) + "," + std::to_string(b));
    return 1;
  }
  int scrolls_;
};

class WidgetTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gHeard.clear();
    root = new Probe(nullptr, "root", 1);
    root->mStyle |= GS_MODAL;
    root->mBounds = GRect(0, 0, 800, 600);
    a = new Probe(root, "a");
    b = new Probe(root, "b");
    c = new Probe(root, "c");
    a->SetTabOrder(1);
    b->SetTabOrder(2);
    c->SetTabOrder(3);
    // Runs once the children and their tab order are in place. Widgets that a test adds later are
    // not covered by this call.
    root->BroadcastBegin();
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  std::string FocusName() { return GGetFocus() ? GGetFocus()->mName.GetText() : "none"; }
  Probe* root = nullptr;
  Probe *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(WidgetTest, KeysMoveTheFocusByTheTabKeys) {
  struct Case {
    const char* what;
    uint32_t tabKeys;
    int32_t key, flags;
    const char* focus;  // after the key, starting on b
    bool climbs;        // the parent heard the key
  };
  // TABKEY_TAB alone covers both directions of Tab, with shift choosing backwards, while each
  // arrow needs its own bit. Ctrl or Alt turns the navigation off, and the key climbs to the root.
  const Case cases[] = {
      {"Tab", TABKEY_ALL, 15, 0, "c", false},
      {"Shift+Tab", TABKEY_ALL, 15, GMOD_LSHIFT, "a", false},
      {"right Shift+Tab", TABKEY_ALL, 15, GMOD_RSHIFT, "a", false},
      {"Ctrl+Tab goes on", TABKEY_ALL, 15, GMOD_LCTRL, "b", true},
      {"Alt+Down goes on", TABKEY_ALL, 208, GMOD_RALT, "b", true},
      {"Up", TABKEY_ALL, 200, 0, "a", false},
      {"Left", TABKEY_ALL, 203, 0, "a", false},
      {"Right", TABKEY_ALL, 205, 0, "c", false},
      {"Down", TABKEY_ALL, 208, 0, "c", false},
      {"Shift+Tab with only the tab key", TABKEY_TAB, 15, GMOD_LSHIFT, "a", false},
      {"Down without its tab key goes on", TABKEY_TAB, 208, 0, "b", true},
      {"Shift+Tab without the tab key goes on", TABKEY_ALL & ~TABKEY_TAB, 15, GMOD_LSHIFT, "b", true},
      {"Left with only the left key", TABKEY_LEFT, 203, 0, "a", false},
      {"another key goes on", TABKEY_ALL, 30, 0, "b", true},
  };
  for (const Case& k : cases) {
    b->mTabKeys = k.tabKeys;
    b->SetFocus();
    // Cleared after the focus change, so that whatever is left in the list comes from the key
    // alone.
    gHeard.clear();
    b->DispatchEvent(GEVENT_KEYDOWN, k.key, k.flags);
    EXPECT_EQ(FocusName(), k.focus) << k.what;
    EXPECT_EQ(!gHeard.empty(), k.climbs) << k.what;
  }
}

TEST_F(WidgetTest, JoystickControlsMoveTheFocus) {
  const struct {
    int32_t control;
    const char* focus;
  } cases[] = {{GJoyControls.previous, "a"}, {GJoyControls.next, "c"}, {GJoyControls.nextAlt, "c"},
               {GJoyControls.previousAlt, "a"}, {GJoyControls.accept, "b"}};
  EXPECT_EQ(GJoyControls.previous, 1);
  EXPECT_EQ(GJoyControls.next, 2);
  EXPECT_EQ(GJoyControls.accept, 5);
  EXPECT_EQ(GJoyControls.cancel, 6);
  EXPECT_EQ(GJoyControls.nextAlt, 3);
  EXPECT_EQ(GJoyControls.previousAlt, 4);
  for (const auto& k : cases) {
    b->SetFocus();
    b->DispatchEvent(GEVENT_JOYDOWN, k.control, 0);
    EXPECT_EQ(FocusName(), k.focus) << "control " << k.control;
  }
}

TEST_F(WidgetTest, ScrollRequestsClimbToTheFirstAncestorThatScrollsButNotPastAModalOne) {
  auto* inner = new Probe(a, "inner");
  // Neither inner nor a scrolls, so both return 0 and the root, two levels up, answers with the
  // step and value unchanged.
  EXPECT_EQ(inner->DispatchEvent(GEVENT_VSCROLL, 4, 17), 1);
  EXPECT_EQ(inner->DispatchEvent(GEVENT_HSCROLL, 1, 2), 1);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"root v 4,17", "root h 1,2"}));
  gHeard.clear();
  a->mStyle |= GS_POPUP;
  EXPECT_EQ(inner->DispatchEvent(GEVENT_VSCROLL, 4, 17), 0);
  // The popup bit is removed first, so that each style is shown to stop the climb on its own. The
  // request then ends unhandled with 0.
  a->mStyle = (a->mStyle & ~GS_POPUP) | GS_MODAL;
  EXPECT_EQ(inner->DispatchEvent(GEVENT_VSCROLL, 4, 17), 0);
  EXPECT_TRUE(gHeard.empty());
}

TEST_F(WidgetTest, AcceptAndCancelReachTheirOperationsAndTheHookPassesThemUp) {
  a->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  a->DispatchEvent(WEVENT_CANCEL, 0, 0);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"a accept", "a cancel"}));
  gHeard.clear();
  {
    // The line with the asterisk ties a named hook to the accept event of this one widget once it
    // is loaded.
    GPropertyFile f(WriteFile("hook.gui", "[A.Probe]\n*WEVENT_ACCEPT=GWidget_ACCEPT_PARENT\n").c_str());
    f.SelectSection("A.Probe");
    a->Load(f);
  }
  a->DispatchEvent(WEVENT_ACCEPT, 0, 0);
  // Runs the queued events before the check, so a hand-over to the parent that is posted and not
  // called directly is counted too.
  GProcessEvents();
  EXPECT_EQ(gHeard, (std::vector<std::string>{"a accept", "root accept"})) << "the widget's own accept still runs";
}

TEST_F(WidgetTest, StandardPartsAreMadeToolTipFirstThenTheBars) {
  auto* w = new Probe(root, "w");
  w->mWidgetStyle = WS_STDHSCROLL | WS_STDVSCROLL | WS_STDTOOLTIP;
  w->mBounds = GRect(10, 10, 200, 100);
  // The parts are made in this call, so the widget style has to be set before it.
  w->BroadcastBegin();
  ASSERT_EQ(w->GetChildCount(), 3u);
  // Children are fetched by ascending id, which here is the order of creation, so the positions
  // tell which part was made first.
  auto* tip = w->GetChild(0, GORDER_ID);
  auto* vbar = w->GetChild(1, GORDER_ID);
  auto* hbar = w->GetChild(2, GORDER_ID);
  ASSERT_TRUE(tip->IsA("GToolTip"));
  ASSERT_TRUE(vbar->IsA("GScrollBar"));
  ASSERT_TRUE(hbar->IsA("GScrollBar"));
  EXPECT_LT(tip->mID, vbar->mID);
  EXPECT_LT(vbar->mID, hbar->mID);
  EXPECT_EQ(static_cast<GScrollBar*>(vbar)->mScrollStyle, 1u);
  // The scroll style tells the bars apart: 1 for the vertical and 3 for the horizontal, the same
  // numbers the probe records at the end.
  EXPECT_EQ(static_cast<GScrollBar*>(hbar)->mScrollStyle, 3u);
  EXPECT_TRUE(tip->mStyle & GS_ABSOLUTE);
  EXPECT_TRUE(tip->mLayout & LAYOUT_SHRINKTOFIT);
  for (GUI* part : {tip, vbar, hbar}) {
    EXPECT_TRUE(part->IsInitialized());
    EXPECT_EQ(part->mName.GetLength(), 0);
  }
  EXPECT_EQ(w->FindToolTipWidget(), tip->mID);
  // The bars' requests reach the owner through the event queue, so nothing is compared until it
  // has run.
  GProcessEvents();
  EXPECT_EQ(gHeard, (std::vector<std::string>{"w bar 1", "w bar 3"})) << "each bar asks its owner for its range";
}

TEST_F(WidgetTest, ItsKeysLoadAndSaveAgainstTheirDefaults) {
  EXPECT_TRUE(a->mStyle & GS_TAB) << "made in code, a widget is a tab stop";
  {
    GPropertyFile f(WriteFile("keys.gui", "[A.Probe]\nGWidget.mTabKeys=TABKEY_TAB\n"
                                          "GWidget.mWidgetStyle=WS_STDTOOLTIP|WS_STDHSCROLL\n").c_str());
    f.SelectSection("A.Probe");
    a->Load(f);
  }
  EXPECT_EQ(a->mTabKeys, TABKEY_TAB);
  EXPECT_EQ(a->mWidgetStyle, WS_STDTOOLTIP | WS_STDHSCROLL);
  EXPECT_FALSE(a->mStyle & GS_TAB) << "loaded without GUI.mStyle, it is not";
  {
    GPropertyFile f("keys-out.gui");
    f.SelectSection("A.Probe");
    // b was never loaded or changed, so both its keys are at their defaults and are left out. It
    // is saved first because a then writes to the same section.
    b->Save(f);
    EXPECT_TRUE(f.GetValue("GWidget.mTabKeys").IsEmpty()) << "31 is the default";
    EXPECT_TRUE(f.GetValue("GWidget.mWidgetStyle").IsEmpty());
    a->Save(f);
    EXPECT_EQ(std::string(f.GetValue("GWidget.mTabKeys").GetText()), "TABKEY_TAB");
    EXPECT_EQ(std::string(f.GetValue("GWidget.mWidgetStyle").GetText()), "WS_STDTOOLTIP|WS_STDHSCROLL");
  }
}

}  // namespace
}  // namespace widgets
