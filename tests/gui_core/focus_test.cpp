// Tab-order navigation through groups and modal widgets, the root's keys and joystick controls
// without a focus holder, the focus step of a mouse press, and the mouse target.
#include <string>
#include <vector>

#include "gui/ginput.h"
#include "gui/gview.h"
#include "gui/gwidget.h"
#include "gui_core/toolkit_fixture.h"

namespace {

// The parent owns the new widget, so callers need not delete it. The style is assigned whole and
// replaces whatever the constructor set.
TestWidget* Make(GUI* parent, const char* name, uint32_t style, int32_t tabOrder = 0) {
  auto* w = new TestWidget(parent);
  w->SetName(GString(name));
  w->mStyle = style;
  w->SetTabOrder(tabOrder);
  return w;
}

std::string FocusName() {
  GUI* w = GGetFocus();
  return w ? w->mName.GetText() : "none";
}

// root (an interface, so GS_MODAL)
//   a, group [g1, g2], skipped (no focus), off (disabled), c      in tab order
class FocusTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // A 1:1 scale makes cursor positions and widget coordinates the same numbers, whatever scale
    // an earlier test left behind.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = new GInterface(nullptr);
    root->SetName(GString("root"));
    root->mBounds = GRect(0, 0, 800, 600);
    a = Make(root, "a", GS_TAB, 1);
    group = Make(root, "group", GS_TABWINDOW, 2);
    g1 = Make(group, "g1", GS_TAB, 1);
    g2 = Make(group, "g2", GS_TAB, 2);
    // No pointer is kept to this widget or the next: they are there to be passed over, and root
    // frees them.
    Make(root, "skipped", GS_TAB | GS_NOFOCUS, 3);
    Make(root, "off", GS_TAB | GS_DISABLE, 4);
    c = Make(root, "c", GS_TAB, 5);
  }
  void TearDown() override {
    delete root;
    ToolkitTest::TearDown();
  }
  // The holders met by pressing Tab (or Shift+Tab) n times from the current one.
  std::vector<std::string> Walk(int n, bool back = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; ++i) {
      // Some widget must hold the focus before Walk is called, as the pointer is used at once. It
      // is fetched anew on each round, so every step starts where the last one ended.
      GUI* from = GGetFocus();
      back ? from->FocusPrevious() : from->FocusNext();
      seen.push_back(FocusName());
    }
    return seen;
  }

  GInterface* root;
  TestWidget *a, *group, *g1, *g2, *c;
};

TEST_F(FocusTest, TabVisitsGroupsAndWrapsInsideTheModalWidget) {
  a->SetFocus();
  EXPECT_EQ(Walk(6), (std::vector<std::string>{"group", "g1", "g2", "c", "a", "group"}))
      << "a group takes the focus itself first, leaves to the stop after it, and the root wraps";
  c->SetFocus();
  // Going back also meets the group itself first; the next step back enters it at its last stop,
  // g2.
  EXPECT_EQ(Walk(2, true), (std::vector<std::string>{"group", "g2"}));
  a->SetFocus();
  EXPECT_EQ(Walk(1, true), (std::vector<std::string>{"c"})) << "Shift+Tab wraps to the last stop";
}

TEST_F(FocusTest, TabInsideAModalChildStaysInIt) {
  // Modal and a child of root at once: the walk has to wrap between ok and cancel and must not go
  // on to root's own stops.
  auto* dialog = Make(root, "dialog", GS_MODAL, 6);
  auto* ok = Make(dialog, "ok", GS_TAB, 1);
  auto* cancel = Make(dialog, "cancel", GS_TAB, 2);
  cancel->SetFocus();
  EXPECT_EQ(Walk(2), (std::vector<std::string>{"ok", "cancel"}));
  ok->SetFocus();
  EXPECT_EQ(Walk(1, true), (std::vector<std::string>{"cancel"}));
  dialog->FocusNext();
  EXPECT_EQ(FocusName(), "ok") << "from the modal widget itself: its first stop";
}

TEST_F(FocusTest, TheRootGivesTheFocusByKeyOrJoystickOnlyWhileNobodyHasIt) {
  struct Case {
    int32_t type;
    int32_t code;
    const char* expected;
  };
  // Codes 15 and 208 and joystick down start at the first stop, a; code 200 and joystick up start
  // at the last, c. Code 30 gives nobody the focus, yet the dispatch still returns 1.
  const Case cases[] = {
      {GEVENT_KEYDOWN, 15, "a"},  {GEVENT_KEYDOWN, 208, "a"}, {GEVENT_KEYDOWN, 200, "c"},
      {GEVENT_KEYDOWN, 30, "none"}, {GEVENT_JOYDOWN, GJOY_DOWN, "a"}, {GEVENT_JOYDOWN, GJOY_UP, "c"},
  };
  for (const Case& k : cases) {
    // Each row must start without a holder, or the focus given by the previous row would stay.
    root->KillFocus();
    EXPECT_EQ(root->DispatchEvent(k.type, k.code, 0), 1);
    EXPECT_EQ(FocusName(), k.expected) << k.type << " " << k.code;
  }
  g1->SetFocus();
  // The same code gave the focus to c in the table above, so g1 staying put shows that the holder
  // made the difference.
  root->DispatchEvent(GEVENT_KEYDOWN, 200, 0);
  EXPECT_EQ(FocusName(), "g1") << "a holder keeps the focus";
}

TEST_F(FocusTest, MousePressFocusesTheFirstStopOfAGroupButNotOnRepeats) {
  // The panel has no GS_TAB itself but holds a stop, so a first press (second parameter 0) hands
  // the focus to that stop.
  auto* panel = Make(root, "panel", 0, 7);
  Make(panel, "field", GS_TAB, 1);
  a->SetFocus();
  EXPECT_EQ(panel->DispatchEvent(GEVENT_MOUSEDOWN, 0, 1), 0) << "a repeat (count 1) moves nothing";
  EXPECT_EQ(FocusName(), "a");
  EXPECT_EQ(panel->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
  EXPECT_EQ(FocusName(), "field");
  EXPECT_EQ(panel->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
  EXPECT_EQ(FocusName(), "field") << "the focus is inside already";
  auto* bare = Make(root, "bare", 0, 8);
  bare->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(FocusName(), "bare") << "without a stop inside, the widget itself";
}

TEST_F(FocusTest, AModalRunKeepsTheFocusInsideAndVisibilityDoesNotMatter) {
  // Made without GS_MODAL: here it is Realize that makes the dialog modal, and Unrealize ends that
  // again.
  auto* dialog = Make(root, "dialog", 0, 6);
  auto* field = Make(dialog, "field", GS_TAB, 1);
  root->BroadcastBegin();
  ASSERT_EQ(dialog->Realize(), 1);
  field->SetFocus();
  // SetFocus returns the holder from before the call, so a refused move returns field and leaves
  // it in place.
  EXPECT_EQ(a->SetFocus(), field) << "outside the modal widget: nothing changes";
  EXPECT_EQ(FocusName(), "field");
  EXPECT_EQ(root->FocusTabWindow(), 0u) << "no stop of the root lies inside the modal widget";
  field->Show(0);
  // Puts the focus on the dialog first, so that the hidden field has to win it back and SetFocus
  // returns dialog as the former holder.
  dialog->SetFocus();
  EXPECT_EQ(field->SetFocus(), dialog);
  EXPECT_EQ(FocusName(), "field") << "a hidden widget takes the focus";
  // Ends the modal run and lets pending events run before the fixture deletes the tree.
  dialog->Unrealize();
  GProcessEvents();
}

TEST_F(FocusTest, TheMouseTargetIsTheCaptureElseTheDeepestHitInsideTheModalWidget) {
  a->mBounds = GRect(10, 10, 50, 50);
  auto* dialog = Make(root, "dialog", GS_MODAL, 6);
  dialog->mBounds = GRect(300, 300, 100, 100);
  // A lower z value lies nearer the top, so the dialog is above its siblings, which keep their
  // default.
  dialog->SetZOrder(-1);
  auto* button = Make(dialog, "button", GS_TAB, 1);
  button->mBounds = GRect(10, 10, 20, 20);
  GUI::Render(root, system_, 0);

  GSetCursorPos(GPoint(20, 20));
  EXPECT_EQ(GFindMouseTarget(root), dialog->mID) << "a modal child answers for the whole view";
  // Child bounds count from the parent's corner: the button covers 310 to 330 on both axes, so 315
  // hits it.
  GSetCursorPos(GPoint(315, 315));
  EXPECT_EQ(GFindMouseTarget(root), button->mID);
  // Without the modal style the dialog answers just for its own area, and the point (20, 20)
  // reaches a, which spans 10 to 60.
  dialog->mStyle &= ~GS_MODAL;
  GSetCursorPos(GPoint(20, 20));
  EXPECT_EQ(GFindMouseTarget(root), a->mID);
  GSetCursorPos(GPoint(700, 20));
  EXPECT_EQ(GFindMouseTarget(root), root->mID);
  // The cursor is still at (700, 20), far from the button, so capture alone explains the answer.
  button->SetCapture();
  EXPECT_EQ(GFindMouseTarget(root), button->mID) << "the capture holder, wherever the cursor is";
  button->ReleaseCapture();
  EXPECT_EQ(GFindMouseTarget(nullptr), 0u);
}

}  // namespace
