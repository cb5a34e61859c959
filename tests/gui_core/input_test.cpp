// The input devices over the platform's keyboard, mouse and device list, scripted frame by
// frame through the test input backend: the keyboard's state and the main window's key buffer,
// the mouse's relative motion, buttons and wheel, a joystick's hat and buttons, and time by hand.
#include <string>
#include <vector>

#include "gui/ginput.h"
#include "gui/gview.h"
#include "gui/gwidget.h"
#include "gui_core/toolkit_fixture.h"
#include "host/window.h"
#include "platform/graph.h"
#include "platform_input/input_fixture.h"

namespace {

// One recorded event: the receiver's name, the event type and both parameters cut to 32 bits. The
// equality operator lets a test compare a whole frame with a literal list, so an extra, absent or
// misplaced event fails the comparison.
struct Event {
  std::string to;
  int32_t type;
  int32_t a;
  int32_t b;
  bool operator==(const Event& o) const { return to == o.to && type == o.type && a == o.a && b == o.b; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Event. Without it a failed comparison would print raw bytes.
void PrintTo(const Event& e, std::ostream* os) { *os << e.to << ":" << e.type << "(" << e.a << ", " << e.b << ")"; }

// Shared by Probe and RootScrolled, which append to it during delivery. Frame empties it before
// each frame, so it holds one frame's events at most when Frame returns.
std::vector<Event> gEvents;

// Relies on the joystick, key and mouse event numbers lying in one unbroken range. The wheel's
// event is tested by itself, and a type that fails both tests goes on to GUI::HandleEvent
// unrecorded.
bool IsInput(int32_t type) {
  return (type >= GEVENT_JOYDOWN && type <= GEVENT_MOUSEUP) || type == GEVENT_VSCROLL;
}

// Records the input events it gets and handles them, so that none climbs further.
class Probe : public GUI {
 public:
  Probe(GUI* parent, const char* name, uint32_t style = 0) : GUI(parent) {
    SetName(GString(name));
    mStyle = style;
  }
  const char* GetClassName() const override { return "Probe"; }
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override {
    if (!IsInput(type)) return GUI::HandleEvent(type, a, b);
    gEvents.push_back({mName.GetText(), type, static_cast<int32_t>(a), static_cast<int32_t>(b)});
    return 1;
  }
};

// The root is no probe; it records what it is scrolled by.
int RootScrolled(GUI*, int32_t type, GEventParam a, GEventParam b) {
  // The name is written out because the root is a plain GInterface, not a Probe. Returning 1
  // reports the scroll as handled.
  gEvents.push_back({"root", type, static_cast<int32_t>(a), static_cast<int32_t>(b)});
  return 1;
}

// The clock the timer reads through Ticks. It stands still unless Frame or SetUp moves it, which
// makes delays and repeat intervals exact to the tick.
int32_t gTicks = 0;
int32_t Ticks() { return gTicks; }

// Builds the whole input path without real devices: a scripted backend under the platform layer,
// the platform under the toolkit, and two focusable probes side by side. Tests set device states
// with Keys, Mouse, Joystick and Type, then call Frame to see what the widgets got.
class InputTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gEvents.clear();
    inputtest::Reports().clear();
    gTicks = 1000;
    gplat::TIMER_setticksource(Ticks);
    gplat::TIMER_setrate(128);
    gPlatform.report = inputtest::CatchReport;
    gPlatform.width = 800;
    gPlatform.height = 600;
    // The backend and its devices go in before INPUT_init, since a change to the device list shows
    // up only after another INPUT_init, as the joystick test does when it removes the pad.
    host::SetInputBackend(&input_);
    mouse_ = input_.Add(host::DeviceClass::Mouse, "Mouse");
    keyboard_ = input_.Add(host::DeviceClass::Keyboard, "Keyboard");
    joystick_ = input_.Add(host::DeviceClass::Joystick, "Pad", 2, 10, 1);
    // The key buffer is the main window's: the platform starts as the game does.
    ASSERT_NE(GRAPH_init(800, 600, 0), 0u);
    MOUSE_init();
    KEY_init();
    // The state value is an integer, so the function pointer is passed through intptr_t. It gives
    // the keyboard the window's key buffer as its source of characters.
    KEY_setstate(INPUT_STATE_KEYFETCH, reinterpret_cast<intptr_t>(KEY_fetch));
    ASSERT_EQ(INPUT_init(), 1);
    // The mouse is read from its device, as relative motion held within the screen.
    MOUSE_setstate(INPUT_STATE_ACCESSMODE, 6);
    // View and screen have the same size, so co-ordinates map one to one and cursor positions can
    // be compared directly with widget bounds.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));

    root = new GInterface(nullptr);
    root->SetName(GString("root"));
    root->mBounds = GRect(0, 0, 800, 600);
    root->AddHandler(GEVENT_VSCROLL, RootScrolled);
    // GRect takes top, left, width, height. The field therefore covers x 100 to 299 and the other
    // probe x 300 to 499, both at y 100 to 149.
    field = new Probe(root, "field", GS_TAB);
    field->mBounds = GRect(100, 100, 200, 50);
    other = new Probe(root, "other", GS_TAB);
    other->mBounds = GRect(100, 300, 200, 50);
    GUI::Render(root, system_, 0);  // the drawn rectangles the hit test reads
    field->SetFocus();
  }
  // Takes things down in the reverse of SetUp: widgets first, then the devices, the window and
  // last the backend they read from. The report hook stays in place until the shutdowns are done,
  // so anything they report also fails the test. A test may have set root to null already, which
  // delete accepts.
  void TearDown() override {
    delete root;
    INPUT_shutdown();
    KEY_shutdown();
    MOUSE_shutdown();
    GRAPH_shutdown();
    host::SetInputBackend(nullptr);
    gplat::TIMER_setrate(0);
    EXPECT_EQ(inputtest::Reports(), std::vector<std::string>{});
    gPlatform.report = nullptr;
    ToolkitTest::TearDown();
  }

  // One frame `ticks` after the last: the devices run, then the queue is delivered. The input
  // events that arrived, in order.
  std::vector<Event> Frame(int32_t ticks = 1) {
    // Time moves before the handlers run, so a device sees the new tick count in this very frame.
    gTicks += ticks;
    gEvents.clear();
    // The handlers only post events; GProcessEvents then delivers them to the probes. Without the
    // second call the recorded list would stay empty.
    EXPECT_EQ(GRunFrameHandlers(root), GERR_NONE);
    GProcessEvents();
    return gEvents;
  }
  // Scripts the keyboard's table: these key codes down, all others up.
  void Keys(std::initializer_list<int> down) {
    input_.Change(keyboard_, [&](host::TestInput::Device& d) {
      // The table is wiped first, so each call gives the complete set of held keys and Keys({})
      // lets go of all of them.
      std::fill(d.state.begin(), d.state.end(), 0);
      for (int k : down) d.state[static_cast<size_t>(k)] = 0x80;
    });
  }
  // A key press that the window puts in its key buffer (a character with its scan code).
  static void Type(char c, int scan) { GRAPH_dispatch(host::kWmChar, static_cast<uint8_t>(c), 1 | scan << 16, nullptr); }
  // Replaces the whole device state: buttons not listed are up. The motion is relative, so
  // Mouse(-3, 2, 0) moves the cursor 3 left and 2 down from where it was, and dz turns the wheel.
  void Mouse(int dx, int dy, int dz, std::initializer_list<int> buttons = {}) {
    host::MouseState m{dx, dy, dz, {}};
    for (int b : buttons) m.buttons[b] = 0x80;
    input_.SetState(mouse_, m);
  }
  // The hat is an angle in hundredths of a degree, so 0 means up and not idle. To let go of the
  // hat a caller has to pass host::kPovCentred.
  void Joystick(uint32_t hat, std::initializer_list<int> buttons = {}) {
    host::JoystickState s{};
    s.pov[0] = hat;
    for (int b : buttons) s.buttons[b] = 0x80;
    input_.SetState(joystick_, s);
  }

  host::TestInput input_;
  uint32_t mouse_ = 0, keyboard_ = 0, joystick_ = 0;
  GInterface* root = nullptr;
  Probe* field = nullptr;
  Probe* other = nullptr;
};

// --- Keyboard ---

class KeyboardTest : public InputTest {
 protected:
  // The device joins the frame handlers after the platform is up. The fixture keeps a plain
  // pointer for the hook and Update tests and does not delete the device itself.
  void SetUp() override {
    InputTest::SetUp();
    keys = new GKeyboardDevice;
    GAddFrameHandler(keys);
  }
  GKeyboardDevice* keys = nullptr;
};

// The device joins two sources: the key table says which keys are down, and the window's key
// buffer says when a press or repeat happened. A key-down is posted in a frame that finds
// something buffered, and its second parameter holds the repeat count together with the modifier
// bits.
TEST_F(KeyboardTest, TypingACharacterPostsItsCharacterAndItsKey) {
  // Table and buffer are scripted apart, and this line alone would post nothing. Type adds the
  // character, with scan code 30 in bits 16 and up of the message parameter.
  Keys({30});
  Type('a', 30);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_CHAR, 97, 0}, {"field", GEVENT_KEYDOWN, 30, 0}}));
  EXPECT_EQ(keys->GetLastChar(), 'a');
  EXPECT_EQ(Frame(), std::vector<Event>{}) << "held, with nothing in the key buffer";
  Type('a', 30);  // the system's key repeat
  // The count is the number of key-downs already sent for this hold, so the first carried 0 and
  // the repeat carries 1.
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_CHAR, 97, 0}, {"field", GEVENT_KEYDOWN, 30, 1}}));
  Keys({});
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_KEYUP, 30, 0}}));
  EXPECT_EQ(Frame(), std::vector<Event>{});

  // Key 42 is left shift. One buffered character is enough to report both held keys, and the shift
  // bit is present in all three events.
  Keys({42, 30});
  Type('A', 30);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_CHAR, 65, GMOD_LSHIFT},
                                         {"field", GEVENT_KEYDOWN, 30, GMOD_LSHIFT},
                                         {"field", GEVENT_KEYDOWN, 42, GMOD_LSHIFT}}))
      << "every key that is down, in key-code order";
  Keys({});
  // Takes the key-up events for 42 and 30, so that the next check starts with no key remembered as
  // down.
  Frame();
  Keys({20});  // down and up again without a buffered key: nothing to say
  EXPECT_EQ(Frame(), std::vector<Event>{});
  Keys({});
  EXPECT_EQ(Frame(), std::vector<Event>{});
}

// While a widget is modal, a key-down is first shown to it as GEVENT_MODALKEYDOWN and then goes to
// the focus holder as GEVENT_KEYDOWN. The character goes to the focus holder alone.
TEST_F(KeyboardTest, AModalWidgetHearsTheKeyFirstAndTheHookCanTakeIt) {
  auto* dialog = new Probe(root, "dialog");
  root->BroadcastBegin();
  ASSERT_EQ(dialog->Realize(), 1);
  auto* inside = new Probe(dialog, "inside", GS_TAB);
  // Focus is set after Realize, because realizing a widget moves the focus to that widget.
  inside->SetFocus();
  Keys({30});
  Type('a', 30);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"inside", GEVENT_CHAR, 97, 0},
                                         {"dialog", GEVENT_MODALKEYDOWN, 30, 0},
                                         {"inside", GEVENT_KEYDOWN, 30, 0}}));
  // A non-zero result takes the event. This hook takes key-downs and nothing else, so the
  // character still arrives.
  keys->SetKeyHook([](GUI*, int32_t type, int32_t, int32_t) -> int32_t { return type == GEVENT_KEYDOWN; });
  Type('a', 30);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"inside", GEVENT_CHAR, 97, 0}}))
      << "taking the key-down keeps the modal widget's copy back too";
  keys->SetKeyHook(nullptr);
  Type('a', 30);
  // Index 2 follows the character and the modal copy. The count is 2 because the first key-down
  // used 0 and the one the hook took used 1.
  EXPECT_EQ(Frame()[2], (Event{"inside", GEVENT_KEYDOWN, 30, 2})) << "the count grew while the hook took the key";
  dialog->Unrealize();
  GProcessEvents();
}

TEST_F(KeyboardTest, ModifierBitsAndAnUnreadableKeyboard) {
  // The right-hand Ctrl and Alt use the left-hand scan codes plus 128: 29 + 128 = 157 and 56 + 128
  // = 184.
  const std::pair<int, int32_t> modifiers[] = {{42, GMOD_LSHIFT}, {54, GMOD_RSHIFT}, {29, GMOD_LCTRL},
                                               {157, GMOD_RCTRL}, {56, GMOD_LALT},   {184, GMOD_RALT}};
  for (const auto& [key, bit] : modifiers) {
    Keys({key});
    // Modifiers are read from the keyboard on request, with no Frame in between. GGetModifierState
    // below adds the mouse buttons to the same bit set.
    EXPECT_EQ(GGetKeyModifiers(), bit) << key;
  }
  Keys({});
  Mouse(0, 0, 0, {0, 1, 2});
  EXPECT_EQ(GGetModifierState(), GMOD_BUTTON0 | GMOD_BUTTON1 | GMOD_BUTTON2);
  EXPECT_EQ(keys->Update(nullptr), nullptr);
  // Shut down early to leave nothing to read. TearDown calls KEY_shutdown again, so the call must
  // stand being repeated without a report.
  KEY_shutdown();
  EXPECT_EQ(GGetKeyModifiers(), 0);
  EXPECT_EQ(keys->Update(root), nullptr) << "no keyboard to read";
}

// --- Mouse ---

class MouseTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    Mouse(150, 120, 0);  // over the field
    // Reading the state here uses up the move to 150,120 before the device exists. Otherwise the
    // first Frame would report a mouse move where the tests expect a hover.
    MOUSE_getstate(INPUT_STATE_READ);
    GAddFrameHandler(new GMouseDevice);
  }
  // The button presses among the events: (button, double-click bit, count).
  static std::vector<std::string> Presses(const std::vector<Event>& events) {
    // The second parameter of a press packs the repeat count into its low byte and the
    // double-click bit above it. A second press of button 0 with no repeats thus reads "down0
    // double #0".
    std::vector<std::string> out;
    for (const Event& e : events) {
      if (e.type == GEVENT_MOUSEDOWN)
        out.push_back("down" + std::to_string(e.a) + ((e.b & GMOD_DOUBLECLICK) ? " double" : "") + " #" +
                      std::to_string(e.b & 0xFF));
      if (e.type == GEVENT_MOUSEUP) out.push_back("up" + std::to_string(e.a));
    }
    return out;
  }
  // The ticks pass before the new button state is seen, so Press(31, true) means a press 31 ticks
  // after the previous frame.
  std::vector<std::string> Press(int32_t ticks, bool down) {
    // The list type is written out on both sides because a bare braced list cannot be an operand
    // of the conditional operator.
    Mouse(0, 0, 0, down ? std::initializer_list<int>{0} : std::initializer_list<int>{});
    return Presses(Frame(ticks));
  }
};

TEST_F(MouseTest, MovesAndHoversGoToTheWidgetUnderTheCursor) {
  // The hover parameter is the time since the last movement, added up over frames: 5, then 5 + 3 =
  // 8.
  EXPECT_EQ(Frame(5), (std::vector<Event>{{"field", GEVENT_MOUSEHOVER, 5, 0}})) << "no movement since the reset";
  EXPECT_EQ(Frame(3), (std::vector<Event>{{"field", GEVENT_MOUSEHOVER, 8, 0}}));
  EXPECT_EQ(GGetTimeSinceInput(), 8);
  Mouse(-3, 2, 0);
  // The motion is packed with dy in the high 16 bits and dx in the low 16. Here dy 2 gives 0x0002
  // and dx -3 gives 0xFFFD.
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_MOUSEMOVE, 0x0002FFFD, 0}}));
  EXPECT_EQ(GGetCursorPos(), GPoint(147, 122));
  EXPECT_EQ(system_->cursor, 1) << "nobody set a cursor: the default one";
  // Moves the cursor from x 147 to 347, past the field's right edge at 300 and into the other
  // probe.
  Mouse(200, 0, 0);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"other", GEVENT_MOUSEMOVE, 200, 0}}));
  field->SetCapture();
  Mouse(0, 300, 0);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_MOUSEMOVE, 300 << 16, 0}}))
      << "the capture holder gets it wherever the cursor is";
}

// The window runs from the last release, not from the last press, and its end is excluded: 31 and
// 20 ticks after a release still count as a double click, while 32 does not. A double-click press
// can itself be followed by another one.
TEST_F(MouseTest, ADoubleClickAndAThirdPressSoonAfterCarryTheDoubleClickBit) {
  EXPECT_EQ(Press(1, true), (std::vector<std::string>{"down0 #0"}));
  EXPECT_EQ(Press(5, false), (std::vector<std::string>{"up0"}));
  EXPECT_EQ(Press(31, true), (std::vector<std::string>{"down0 double #0"}));
  EXPECT_EQ(Press(5, false), (std::vector<std::string>{"up0"}));
  EXPECT_EQ(Press(20, true), (std::vector<std::string>{"down0 double #0"})) << "within 32 of the second release";
  EXPECT_EQ(Press(5, false), (std::vector<std::string>{"up0"}));
  EXPECT_EQ(Press(32, true), (std::vector<std::string>{"down0 #0"})) << "32 ticks is too late";
  Press(1, false);
  GSetDoubleClickTime(100);
  EXPECT_EQ(Press(60, true), (std::vector<std::string>{"down0 double #0"}));
  // Puts back the 32 ticks the steps above count on.
  GSetDoubleClickTime(32);
}

// The window's own mouse (the client's access mode): a click whose press and release both come
// within one frame, as xdotool's instant click does, still presses and lets go in the frames after.
TEST_F(MouseTest, AClickWithinOneFrameIsPressedThenLetGo) {
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 4), 1);
  // The mode change puts the pointer where the cursor is: the window's motion for that move
  // (no button down) comes through the window's thread, and must not land among the clicks below.
  ASSERT_NE(GRAPH_host(), nullptr);
  ASSERT_TRUE(GRAPH_host()->Settle(20000));
  MOUSE_windowevent(150, 120, 0, 0);
  // Takes the move to 150,120 so that the frames below contain nothing but the clicks.
  Frame();
  // Both reports arrive before the next Frame, so a device that looked only at the current state
  // would see the button up and miss the click. The press is kept for one frame and the release
  // for the one after.
  MOUSE_windowevent(150, 120, 1, 1);
  MOUSE_windowevent(150, 120, 0, 0);
  EXPECT_EQ(Presses(Frame()), (std::vector<std::string>{"down0 #0"}));
  EXPECT_EQ(Presses(Frame()), (std::vector<std::string>{"up0"}));
  EXPECT_EQ(Presses(Frame()), std::vector<std::string>{});
  // A held click as before.
  MOUSE_windowevent(150, 120, 1, 1);
  // The release was seen 1 + 40 = 41 ticks earlier, beyond the 32 of the double-click window, so
  // this press is a plain one.
  EXPECT_EQ(Presses(Frame(40)), (std::vector<std::string>{"down0 #0"}));
  EXPECT_EQ(Presses(Frame()), std::vector<std::string>{});
  MOUSE_windowevent(150, 120, 0, 0);
  EXPECT_EQ(Presses(Frame()), (std::vector<std::string>{"up0"}));
}

// The first repeat comes 48 ticks after the press and later ones every 16. Each is another
// GEVENT_MOUSEDOWN with a higher count, and 47 and 15 ticks show that neither limit fires early.
TEST_F(MouseTest, AHeldButtonRepeatsAfterTheDelayThenAtTheIntervalUpTo255) {
  Press(1, true);
  Mouse(0, 0, 0, {0});
  EXPECT_EQ(Presses(Frame(47)), std::vector<std::string>{});
  EXPECT_EQ(Presses(Frame(1)), (std::vector<std::string>{"down0 #1"}));
  EXPECT_EQ(Presses(Frame(15)), std::vector<std::string>{});
  EXPECT_EQ(Presses(Frame(1)), (std::vector<std::string>{"down0 #2"}));
  EXPECT_EQ(Presses(Frame(16)), (std::vector<std::string>{"down0 #3"}));
  // Starting from 3, another 300 repeats would reach 303. The count stops at 255, so it cannot
  // spill out of its low byte into the flag bits.
  for (int i = 0; i < 300; ++i) Frame(16);
  EXPECT_EQ(Presses(Frame(16)), (std::vector<std::string>{"down0 #255"}));
  // The interval comes first and the delay second. With an interval of 4, a frame of 4 ticks is
  // enough for the next repeat.
  GSetKeyRepeat(4, 8);
  EXPECT_EQ(Presses(Frame(4)), (std::vector<std::string>{"down0 #255"}));
  GSetKeyRepeat(16, 48);
  EXPECT_EQ(Press(1, false), (std::vector<std::string>{"up0"}));
  gplat::TIMER_setrate(0);
  Press(40, true);
  Mouse(0, 0, 0, {0});
  EXPECT_EQ(Presses(Frame(100)), std::vector<std::string>{}) << "no repeats while the timer is stopped";
}

// One notch is 120 wheel units and becomes three scroll events, with 0 for up and 1 for down. They
// go to the focus holder, while the hover in the same frame still goes to the widget under the
// cursor.
TEST_F(MouseTest, OneWheelNotchScrollsTheFocusHolderThreeTimes) {
  Mouse(0, 0, 120);
  const Event up{"field", GEVENT_VSCROLL, 0, 0};
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_MOUSEHOVER, 1, 0}, up, up, up}));
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_MOUSEHOVER, 2, 0}})) << "the wheel was set back";
  other->SetFocus();
  Mouse(0, 0, -120);
  const Event down{"other", GEVENT_VSCROLL, 1, 0};
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_MOUSEHOVER, 3, 0}, down, down, down}));
  root->KillFocus();
  Mouse(0, 0, -120);
  // Only the last event is compared, because the field still gets its hover first.
  EXPECT_EQ(Frame().back(), (Event{"root", GEVENT_VSCROLL, 1, 0})) << "without a focus holder, the root";
}

// --- Joystick ---

TEST_F(InputTest, JoystickControlsAreTheHatThenTheButtonsInTheirOwnOrder) {
  GAddFrameHandler(new GJoystickDevice);
  // A button of -1 means that the hat alone is used.
  struct Control {
    int32_t control;
    uint32_t hat;
    int button;
  };
  // Controls 1 to 4 are hat up, down, right and left. Buttons 0 to 4 map to 7, 6, 9, 5 and 8, and
  // from button 5 on the control is the button number plus 5.
  const Control controls[] = {
      {1, 0, -1}, {2, 18000, -1}, {3, 9000, -1}, {4, 27000, -1}, {5, host::kPovCentred, 3},
      {6, host::kPovCentred, 1}, {7, host::kPovCentred, 0}, {8, host::kPovCentred, 4}, {9, host::kPovCentred, 2},
      {10, host::kPovCentred, 5}, {11, host::kPovCentred, 6}, {12, host::kPovCentred, 7},
      {13, host::kPovCentred, 8}, {14, host::kPovCentred, 9},
  };
  for (const Control& c : controls) {
    if (c.button >= 0)
      Joystick(c.hat, {c.button});
    else
      Joystick(c.hat);
    EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_JOYDOWN, c.control, 0}})) << c.control;
    Joystick(host::kPovCentred);
    // The release carries the number of downs sent during the hold: 1 here, and 3 below after the
    // downs numbered 0, 1 and 2.
    EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_JOYUP, c.control, 1}})) << c.control;
  }
  Joystick(4500);
  EXPECT_EQ(Frame(), std::vector<Event>{}) << "a diagonal is no control";
  Joystick(host::kPovCentred, {0});
  Frame();
  // A held control repeats by the same delay of 48 and interval of 16 as a mouse button.
  EXPECT_EQ(Frame(48), (std::vector<Event>{{"field", GEVENT_JOYDOWN, 7, 1}}));
  EXPECT_EQ(Frame(16), (std::vector<Event>{{"field", GEVENT_JOYDOWN, 7, 2}}));
  Joystick(host::kPovCentred);
  EXPECT_EQ(Frame(), (std::vector<Event>{{"field", GEVENT_JOYUP, 7, 3}}));
  input_.Remove(joystick_);
  INPUT_shutdown();
  ASSERT_EQ(INPUT_init(), 1);
  EXPECT_EQ(Frame(), std::vector<Event>{}) << "without a joystick the device posts nothing";
}

// --- Start-up and shutdown flush the key buffer ---

TEST_F(InputTest, StartUpAndShutdownEmptyTheKeyBuffer) {
  Type('q', 16);
  // The widgets and the system go first, since GShutdown refuses while a widget is alive. The
  // pointers are set to null so that TearDown does not delete the root twice.
  delete root;
  root = nullptr;
  delete system_;
  system_ = nullptr;
  ASSERT_EQ(GShutdown(), 0);
  EXPECT_EQ(GRAPH_peekkey(), 0u);
  // Buffered while the toolkit is stopped, so the empty buffer below can come only from GStartup.
  Type('q', 16);
  ASSERT_EQ(GStartup(1u << 20), 0);
  EXPECT_EQ(GRAPH_peekkey(), 0u);
}

}  // namespace
