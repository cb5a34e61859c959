// The push button: every way of pressing it, checks and radio groups among siblings, its state
// bits, the state images with their fall-back order and the text part's colour, the grey parts
// it builds, and its description-file keys.
#include <cstring>
#include <string>
#include <vector>

#include "gui/gbutton.h"
#include "gui/gimage.h"
#include "gui/gstatictext.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// One log shared by the whole file, with entries such as "r2 39(0)": widget name, event number,
// first argument. Tests clear it just before the step they check, because set-up calls such as
// SetCheck write to it too.
std::vector<std::string> gEvents;

// The second event argument is dropped, so the expected strings carry one number. A null name
// becomes "?", since building a std::string from a null pointer is undefined.
int Heard(GUI* w, int32_t type, GEventParam a, GEventParam) {
  gEvents.push_back(std::string(w->mName.GetText() ? w->mName.GetText() : "?") + " " + std::to_string(type) + "(" +
                    std::to_string(a) + ")");
  return 0;  // the button's own handling still runs
}

class ButtonTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gEvents.clear();
    root = NewRoot();
    root->mStyle = GS_MODAL;
  }
  // The root goes before the base fixture is torn down, the reverse of the order in SetUp. Tests
  // that destroy no buttons themselves leave them to this delete.
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // The parent defaults to the root, so buttons made without one are siblings, which the radio
  // group rules depend on. Handlers are attached here, so any press, check, accept or state change
  // from now on reaches the log.
  GButton* NewButton(const char* name, uint32_t style = 0, int32_t group = 0, GUI* parent = nullptr) {
    auto* b = new GButton(parent ? parent : root);
    b->SetName(GString(name));
    b->mButtonStyle = style;
    b->mRadioGroup = group;
    // GRect takes top, left, width, height: the button covers x 100 to 180 and y 100 to 120.
    b->mBounds = GRect(100, 100, 80, 20);
    // The casts give the braced list one element type; enumerators of different enums could not be
    // deduced together.
    for (int32_t e : {int32_t{BEVENT_PRESSED}, int32_t{BEVENT_CHECKED}, int32_t{WEVENT_ACCEPT}, int32_t{BEVENT_STATECHANGED}}) b->AddHandler(e, Heard);
    return b;
  }
  // Called after a button is placed and before steps that depend on where the cursor is.
  void Draw() { GUI::Render(root, system_, 0); }
  // Counts log entries of BEVENT_PRESSED, which is logged as 39. The leading space and the bracket
  // keep numbers such as 139 or 390 from matching; each comparison adds 0 or 1.
  int Presses() {
    int n = 0;
    for (auto& e : gEvents) n += e.find(" 39(") != std::string::npos;
    return n;
  }
  // x 120 and y 110 fall inside the bounds NewButton gives; 400, 400 falls outside them on both
  // axes.
  static void CursorIn() { GSetCursorPos(GPoint(120, 110)); }
  static void CursorOut() { GSetCursorPos(GPoint(400, 400)); }
  TestWidget* root = nullptr;
};

TEST_F(ButtonTest, EveryWayOfPressing) {
  // Steps: 'i' cursor in, 'o' cursor out, digits a mouse-down of the first button with that
  // repeat count, 'u' its mouse-up, 'r' a right-button down, 'R' Return, 'P' Return repeated,
  // 'J' the joystick's accept, 'K' it repeated.
  struct Case {
    const char* what;
    uint32_t style;
    const char* steps;
    int presses;
  };
  // Under BS_REPEAT "i012u" presses at 0, 1 and 2 and not at the mouse-up, which makes 3. In
  // "i0o1iu" the repeat arrives with the cursor outside, so just the first down counts, and coming
  // back before the mouse-up adds nothing.
  const Case cases[] = {
      {"a click inside presses once", 0, "i0u", 1},
      {"let go outside, the press is cancelled", 0, "i0ou", 0},
      {"back inside before letting go counts", 0, "i0oiu", 1},
      {"held, a plain button does not repeat", 0, "i0123u", 1},
      {"another mouse button presses nothing", 0, "iru", 0},
      {"repeat: at the down and at every repeat, never at the up", BS_REPEAT, "i012u", 3},
      {"repeat: a repeat outside presses nothing", BS_REPEAT, "i0o1iu", 1},
      {"auto: at the down only", BS_AUTOBUTTON, "i01u", 1},
      {"auto: pressed even where the cursor is not", BS_AUTOBUTTON, "o0u", 1},
      {"Return", 0, "R", 1},
      {"Return held presses once", 0, "RPP", 1},
      {"Return held repeats under BS_REPEAT", BS_REPEAT, "RPP", 3},
      {"the joystick's accept", 0, "JK", 1},
      {"the joystick's accept repeated under BS_REPEAT", BS_REPEAT, "JK", 2},
  };
  for (const Case& c : cases) {
    // A new button per case keeps focus, capture and the pressed state of one case out of the
    // next.
    GButton* b = NewButton("b", c.style);
    Draw();
    gEvents.clear();
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'i': CursorIn(); break;
        case 'o': CursorOut(); break;
        case 'u': b->DispatchEvent(GEVENT_MOUSEUP, 0, 0); break;
        // The first argument is the mouse button: 1 here, 0 for the digit steps and the mouse-up.
        case 'r': b->DispatchEvent(GEVENT_MOUSEDOWN, 1, 0); break;
        case 'R': b->DispatchEvent(GEVENT_KEYDOWN, 28, 0); break;
        case 'P': b->DispatchEvent(GEVENT_KEYDOWN, 28, 1); break;
        case 'J': b->DispatchEvent(GEVENT_JOYDOWN, 5, 0); break;
        case 'K': b->DispatchEvent(GEVENT_JOYDOWN, 5, 1); break;
        // A digit becomes the repeat count: '0' is the first down, '2' the second repeat.
        default: b->DispatchEvent(GEVENT_MOUSEDOWN, 0, *s - '0'); break;
      }
    }
    EXPECT_EQ(Presses(), c.presses) << c.what;
    // BS_AUTOBUTTON presses without taking focus or capture. The zero focus also relies on the
    // destroy at the end of earlier cases, whose mouse presses had taken the focus.
    if (c.style == BS_AUTOBUTTON) {
      EXPECT_EQ(GGetFocusId(), 0u) << c.what;
      EXPECT_EQ(GGetCaptureId(), 0u) << c.what;
    }
    EXPECT_EQ(GGetCaptureId(), 0u) << c.what << ": the capture ends with the mouse-up";
    GDestroyWidget(b);
  }
}

TEST_F(ButtonTest, APressTakesFocusAndCaptureAndLosingTheFocusLetsGo) {
  GButton* b = NewButton("b");
  GButton* other = NewButton("other");
  Draw();
  CursorIn();
  b->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(GGetFocusId(), b->mID);
  EXPECT_EQ(GGetCaptureId(), b->mID);
  // The down bit needs both the capture and the cursor over the button. Moving the cursor away
  // drops it while focus and capture stay.
  EXPECT_EQ(b->GetState(), BSTATE_DOWN | BSTATE_FOCUS);
  CursorOut();
  EXPECT_EQ(b->GetState(), BSTATE_FOCUS) << "down only while the cursor is over it";
  // Focus moving to a sibling has to release the capture by itself, with no mouse-up in between.
  // The mouse-up that follows then belongs to no press.
  other->SetFocus();
  EXPECT_EQ(GGetCaptureId(), 0u);
  b->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Presses(), 0);
}

// r1 and r2 share parent, group and BS_RADIO. The other three differ from them in exactly one of
// these: r3 in its group, check in its style, cousin in its parent.
TEST_F(ButtonTest, RadioGroupsAmongSiblings) {
  GButton* r1 = NewButton("r1", BS_RADIO, 1);
  GButton* r2 = NewButton("r2", BS_RADIO, 1);
  GButton* r3 = NewButton("r3", BS_RADIO, 2);
  GButton* check = NewButton("check", BS_CHECK, 1);
  auto* elsewhere = new TestWidget(root);
  GButton* cousin = NewButton("cousin", BS_RADIO, 1, elsewhere);
  // These four can be checked together because none of them clears another; r1 must still be on
  // when r2 is pressed, or its "40(0)" would not be logged.
  for (GButton* b : {r1, r3, check, cousin}) b->SetCheck(1);
  gEvents.clear();

  // Sending BEVENT_PRESSED directly runs the button's reaction to a press without mouse, cursor or
  // capture. The log then reads press (39), r1 off (40), r2 on (40), accept (36).
  r2->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(r2->mChecked, 1);
  EXPECT_EQ(r1->mChecked, 0) << "same group, radio: cleared";
  EXPECT_EQ(r3->mChecked, 1) << "another group";
  EXPECT_EQ(check->mChecked, 1) << "not a radio button";
  EXPECT_EQ(cousin->mChecked, 1) << "not a sibling";
  EXPECT_EQ(gEvents, (std::vector<std::string>{"r2 39(0)", "r1 40(0)", "r2 40(1)", "r2 36(0)"}))
      << "the others are cleared before the button reports its own check, then accept";

  gEvents.clear();
  r2->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(r2->mChecked, 1) << "a radio button stays checked when pressed again";
  r1->SetCheck(1);
  // Cleared a second time because checking r1 has just turned r2 off and logged both changes.
  gEvents.clear();
  r1->SetCheck(0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"r1 40(0)"})) << "clearing touches no sibling";

  // Group 3 has no other member, so what is seen here is the toggle alone: 0 to 1 to 0.
  GButton* toggle = NewButton("toggle", BS_RADIO | BS_CHECK, 3);
  toggle->DispatchEvent(BEVENT_PRESSED, 0, 0);
  toggle->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(toggle->mChecked, 0) << "with both flags a press toggles";

  GButton* plain = NewButton("plain");
  gEvents.clear();
  plain->SetCheck(1);
  EXPECT_EQ(plain->mChecked, 0);
  EXPECT_TRUE(gEvents.empty()) << "a button that does not check dispatches nothing";
  // The event forms of reading and setting the check. r3 is still on from the start of the test,
  // as no press in group 1 reached it.
  EXPECT_EQ(r3->DispatchEvent(BEVENT_GETCHECK, 0, 0), 1);
  r3->DispatchEvent(BEVENT_SETCHECK, 0, 0);
  EXPECT_EQ(r3->mChecked, 0);
}

TEST_F(ButtonTest, StateBits) {
  auto* panel = new TestWidget(root);
  panel->mStyle = GS_TAB;
  panel->mBounds = GRect(0, 0, 400, 400);
  GButton* b = NewButton("b", BS_INHERITSTATE, 0, panel);
  Draw();
  CursorIn();
  // Capturing directly, not through a mouse-down, leaves the focus alone, so the state is the down
  // bit by itself.
  b->SetCapture();
  EXPECT_EQ(b->GetState(), BSTATE_DOWN);
  // The capture is still held and the cursor is still inside, yet the disabled bit replaces the
  // down bit.
  b->mStyle |= GS_DISABLE;
  EXPECT_EQ(b->DispatchEvent(BEVENT_GETSTATE, 0, 0), BSTATE_DISABLED) << "disabled while holding the capture: not down";
  b->mStyle &= ~GS_DISABLE;
  b->ReleaseCapture();
  panel->SetFocus();
  EXPECT_EQ(b->GetState(), BSTATE_FOCUS) << "the parent's focus counts as its own";
  // With BS_INHERITSTATE both parent conditions arrive together: the panel is disabled and still
  // has the focus.
  panel->mStyle |= GS_DISABLE;
  EXPECT_EQ(b->GetState(), BSTATE_DISABLED | BSTATE_FOCUS);
  // The panel is unchanged; taking the style away is enough to bring the state back to 0.
  b->mButtonStyle = 0;
  EXPECT_EQ(b->GetState(), 0);
}

TEST_F(ButtonTest, StateImagesFallBackInOrder) {
  // Parts: U up, D down, F focus, G focus-down, X disable, Y disable-down.
  struct Case {
    const char* parts;
    // "down" is set through mChecked, so no cursor or capture is involved.
    bool down, focus, disabled;
    const char* shown;
  };
  // A combined state tries its own part first and then gives up one condition at a time. Down and
  // disabled looks for Y, then D, then X: "UDFGX" shows <DOWN> and "UX" shows <DISABLE>. Down and
  // focused looks for G, D, F and U, so "UFX" shows <FOCUS>.
  const Case cases[] = {
      {"UDFGXY", false, false, false, "<UP>"},       {"UDFGXY", true, false, false, "<DOWN>"},
      {"UDFGXY", true, true, false, "<FOCUSDOWN>"},  {"UDFGX", true, false, true, "<DOWN>"},
      {"UDFGXY", true, false, true, "<DISABLEDOWN>"}, {"UFX", true, true, false, "<FOCUS>"},
      {"UX", true, false, true, "<DISABLE>"},        {"U", true, true, false, "<UP>"},
      {"UDFX", false, true, false, "<FOCUS>"},       {"UDX", false, false, true, "<DISABLE>"},
  };
  const char* names[] = {"<UP>", "<DOWN>", "<FOCUS>", "<FOCUSDOWN>", "<DISABLE>", "<DISABLEDOWN>"};
  // Runs parallel to names: letter i stands for names[i], so the two must keep the same order.
  const char letters[] = "UDFGXY";
  for (const Case& c : cases) {
    GButton* b = NewButton("b", BS_CHECK);
    for (int i = 0; i < 6; ++i) {
      if (!std::strchr(c.parts, letters[i])) continue;
      auto* part = new GImageBox(b);
      part->SetName(GString(names[i]));
    }
    auto* text = new GText(b);
    text->SetName(GString("<TEXT>"));
    // The begin comes after the parts are added, so they are in place when it runs.
    b->BroadcastBegin();
    b->mChecked = c.down;
    if (c.focus) b->SetFocus();
    if (c.disabled) b->mStyle |= GS_DISABLE;
    gEvents.clear();
    b->DispatchEvent(GEVENT_IDLE, 1, 0);
    // Visible part names are joined, so two parts showing at once fail the comparison as surely as
    // none.
    std::string shown;
    for (const char* n : names) {
      GUI* part = b->FindChild(n);
      if (part && !(part->mStyle & GS_HIDE)) shown += n;
    }
    EXPECT_EQ(shown, c.shown) << c.parts << " down " << c.down << " focus " << c.focus << " disabled " << c.disabled;
    // The text colour has its own order: down, then focus, then disabled, then normal. It is a
    // CLRS offset added to the base 0xFF0000C0, so a button both down and disabled uses
    // CLRS_SELECTED.
    const uint32_t expected = 0xFF0000C0u + (c.down ? CLRS_SELECTED : c.focus ? CLRS_FOCUS : c.disabled ? CLRS_DISABLED
                                                                                                      : CLRS_NORMAL);
    EXPECT_EQ(text->mColor, expected);
    // An assertion that stops the test, because the next check reads gEvents[0].
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0], "b 44(" + std::to_string(b->GetState()) + ")");
    gEvents.clear();
    b->DispatchEvent(GEVENT_IDLE, 1, 0);
    EXPECT_TRUE(gEvents.empty()) << "only a change is shown";
    GDestroyWidget(b);
  }
}

// The state counts as shown only once a system is current. Until then mLastState is not brought up
// to date, so each idle finds the same difference and reports it again.
TEST_F(ButtonTest, WithoutASystemTheChangeIsReportedUntilItCanBeShown) {
  GButton* b = NewButton("b", BS_CHECK);
  b->BroadcastBegin();
  b->SetCheck(1);
  system_->ReleaseCurrent();
  gEvents.clear();
  b->DispatchEvent(GEVENT_IDLE, 1, 0);
  b->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"b 44(1)", "b 44(1)"}));
  system_->MakeCurrent();
  // The log is not cleared here: two reports from before, one from this idle and none from the
  // next make 3.
  b->DispatchEvent(GEVENT_IDLE, 1, 0);
  b->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_EQ(gEvents.size(), 3u);
  EXPECT_EQ(b->mLastState, 1);
}

TEST_F(ButtonTest, AGreyButtonBuildsItsParts) {
  GButton* b = NewButton("b", BS_GREYBUTTON);
  // The begin of a grey button removes LAYOUT_SHRINKTOFIT and leaves the other layout flag alone.
  b->mLayout = LAYOUT_SHRINKTOFIT | LAYOUT_LEFT;
  b->SetText(GString("OK"));
  b->BroadcastBegin();
  EXPECT_EQ(b->mLayout, static_cast<uint32_t>(LAYOUT_LEFT));
  struct Part {
    const char* name;
    int32_t z;
    uint32_t boxStyle, color;
  };
  // Four boxes are built with z-orders falling from 5 to 2. Only <DOWN> is etched; the raised ones
  // differ from each other in colour.
  for (const Part& p : {Part{"<UP>", 5, IBS_BUTTON, 0xFF909090u}, Part{"<DISABLE>", 4, IBS_BUTTON, 0xFF909090u},
                        Part{"<FOCUS>", 3, IBS_BUTTON, 0xFFA0A0A0u}, Part{"<DOWN>", 2, IBS_ETCHED, 0xFF7F7F7Fu}}) {
    auto* box = static_cast<GImageBox*>(b->FindChild(p.name));
    ASSERT_NE(box, nullptr) << p.name;
    EXPECT_TRUE(box->IsA("GImageBox"));
    EXPECT_EQ(box->mZOrder, p.z) << p.name;
    EXPECT_EQ(box->mBoxStyle, p.boxStyle) << p.name;
    EXPECT_EQ(box->mColor, p.color) << p.name;
    EXPECT_EQ(box->mStyle, 0x23u) << p.name;
    EXPECT_EQ(box->mLayout, static_cast<uint32_t>(LAYOUT_SIZETOPARENT)) << p.name;
  }
  auto* text = static_cast<GText*>(b->FindChild("<TEXT>"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->mTextStyle, static_cast<uint32_t>(TS_CENTER | TS_VCENTER));
  EXPECT_EQ(Rect(text->mBounds), "0,0 80x20");
  // A zero id means that no such part exists: a grey button gets neither a focus-down image nor an
  // icon.
  EXPECT_EQ(b->mPartIds[GButton::kFocusDown], 0u);
  EXPECT_EQ(b->mPartIds[GButton::kIcon], 0u);
  b->UpdateLayout(system_);
  EXPECT_STREQ(text->GetText().GetText(), "OK") << "the layout pass copies the button's text";
  // The first idle picks the image for state 0, showing <UP> and hiding <DOWN>.
  b->DispatchEvent(GEVENT_IDLE, 1, 0);
  EXPECT_FALSE(b->FindChild("<UP>")->mStyle & GS_HIDE);
  EXPECT_TRUE(b->FindChild("<DOWN>")->mStyle & GS_HIDE);
}

TEST_F(ButtonTest, LoadingReadsItsKeysAndCanCheckIt) {
  GButton* b = NewButton("b");
  EXPECT_EQ(b->mStyle & (GS_DISABLE | GS_HIDE | GS_TAB), GS_TAB);
  // -1 equals no real state, so the first idle of a new button reports and shows its state even
  // when that state is 0.
  EXPECT_EQ(b->mLastState, -1);
  {
    GPropertyFile f(WriteFile("button.gui", "[B.GButton]\nGButton.mButtonStyle=BS_RADIO|BS_DEFAULTCHECK\n"
                                            "GButton.mRadioGroup=4\n").c_str());
    f.SelectSection("B.GButton");
    b->Load(f);
  }
  EXPECT_EQ(b->mButtonStyle, static_cast<uint32_t>(BS_RADIO | BS_DEFAULTCHECK));
  EXPECT_EQ(b->mRadioGroup, 4);
  // BS_DEFAULTCHECK takes effect during the load: the file holds no key for the check itself.
  EXPECT_EQ(b->mChecked, 1);
  {
    GPropertyFile f("button-out.gui");
    f.SelectSection("B.GButton");
    b->Save(f);
    // Flags are written back by name, joined with "|", in the form the load accepts.
    EXPECT_EQ(std::string(f.GetValue("GButton.mButtonStyle").GetText()), "BS_RADIO|BS_DEFAULTCHECK");
    EXPECT_EQ(std::string(f.GetValue("GButton.mRadioGroup").GetText()), "4");
  }
}

}  // namespace
}  // namespace widgets
