// The mouse, keyboard and device-list modules over the scripted backend: their selectors and
// reports, defaults, record layouts, the mouse's modes and range, the key tables, and devices that
// fail or vanish.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "input_fixture.h"
#include "platform/graph.h"

namespace {

using inputtest::Scripted;

class Devices : public Scripted {
 protected:
  void SetUp() override {
    Scripted::SetUp();
    mouse_ = input_.Add(host::DeviceClass::Mouse, "Mouse");
    keyboard_ = input_.Add(host::DeviceClass::Keyboard, "Keyboard");
  }
  // Starts the mouse and keyboard as the platform start-up does.
  void Start() {
    ASSERT_EQ(MOUSE_init(), 1);
    ASSERT_EQ(KEY_init(), 1);
  }
  tMouseState Read() { return *reinterpret_cast<tMouseState*>(MOUSE_getstate(INPUT_STATE_READ)); }
  void Move(int dx, int dy, int dz = 0, uint8_t left = 0) {
    input_.SetState(mouse_, host::MouseState{dx, dy, dz, {left, 0, 0, 0}});
  }
  void Hold(const std::vector<int>& scans) {
    uint8_t keys[256] = {};
    for (int s : scans) keys[s] = 0x80;
    input_.Change(keyboard_, [&](host::TestInput::Device& d) { d.state.assign(keys, keys + 256); });
  }

  uint32_t mouse_ = 0, keyboard_ = 0;
};

TEST_F(Devices, EachModuleTakesItsOwnSelectorsAndReportsTheRest) {
  Start();
  ASSERT_EQ(INPUT_init(), 1);
  for (int s : {3, 4, 5, 7, 8, 9}) EXPECT_EQ(MOUSE_setstate(s, MOUSE_getstate(s >= 7 ? s : 7)), 1) << s;
  for (int s : {2, 6, 7, 8, 9}) EXPECT_NE(MOUSE_getstate(s), 0) << s;
  for (int s : {0, 1, 2, 6, 10}) EXPECT_EQ(MOUSE_setstate(s, 0), 0) << s;
  for (int s : {0, 1, 3, 4, 5, 10}) EXPECT_EQ(MOUSE_getstate(s), 0) << s;
  std::vector<std::string> expected(5, "[MOUSE] - Invalid setstate\n");
  expected.insert(expected.end(), 6, "[MOUSE] - Invalid getstate\n");
  EXPECT_EQ(TakeReports(), expected);

  EXPECT_EQ(KEY_setstate(INPUT_STATE_BUFFERSIZE, 32), 1);
  EXPECT_EQ(KEY_setstate(INPUT_STATE_KEYFETCH, 0), 1);
  EXPECT_NE(KEY_getstate(INPUT_STATE_ABOUT), 0);
  EXPECT_NE(KEY_getstate(INPUT_STATE_READ), 0);
  EXPECT_EQ(KEY_setstate(INPUT_STATE_X, 0), 0);
  EXPECT_EQ(KEY_getstate(INPUT_STATE_ACCESSMODE), 0);
  EXPECT_EQ(KEY_getstate(-3), 0);
  EXPECT_EQ(TakeReports(), (std::vector<std::string>{"[KEY] - Invalid setstate\n", "[KEY] - Invalid getstate (7)\n",
                                                     "[KEY] - Invalid getstate (-3)\n"}));

  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 2);
  EXPECT_NE(INPUT_getstate(0, INPUT_STATE_ABOUT), 0);
  EXPECT_NE(INPUT_getstate(0, INPUT_STATE_READ), 0);
  EXPECT_EQ(INPUT_setstate(0, INPUT_STATE_COORDMODE, 2), 1);
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COORDMODE), 2);
  EXPECT_EQ(INPUT_setstate(0, INPUT_STATE_COORDMODE, 0), 1);
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COORDMODE), 3);
  EXPECT_EQ(INPUT_setstate(1, INPUT_STATE_X, 0), 0);
  EXPECT_EQ(INPUT_getstate(1, INPUT_STATE_CLAMP), 0);
  EXPECT_EQ(TakeReports(),
            (std::vector<std::string>{"[INPUT] - Invalid setstate (3)\n", "[INPUT] - Invalid getstate (9)\n"}));

  // The device routines beside the state pair.
  input_.ClearCalls();
  EXPECT_EQ(INPUT_setbuffersize(0, 16), 1);
  EXPECT_EQ(INPUT_setcooplevel(0, 5), 1);
  EXPECT_TRUE(input_.Snapshot(mouse_).exclusive);
  EXPECT_EQ(INPUT_setcooplevel(0, 6), 1);
  EXPECT_FALSE(input_.Snapshot(mouse_).exclusive);
  input_.Change(mouse_, [](host::TestInput::Device& d) { d.properties[{host::Property::Granularity, 8}] = 120; });
  EXPECT_EQ(INPUT_getgranularity(0, 8), 120);
  input_.Script(mouse_, "getproperty", {host::kInputUnsupported});
  EXPECT_EQ(INPUT_getgranularity(0, 8), 1);
  EXPECT_EQ(INPUT_getgranularity(5, 8), 1);
  EXPECT_EQ(INPUT_setbuffersize(5, 16), 0);
  auto sizes = input_.Calls("setproperty");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].property, host::Property::BufferSize);
  EXPECT_EQ(sizes[0].value, 16);

  // An index at or beyond the count, or below 0, gives 0 and says nothing.
  for (int index : {2, 31, 32, -1})
    for (int s : {1, 2, 6, 8, 99}) EXPECT_EQ(INPUT_getstate(index, s), 0);
  EXPECT_EQ(INPUT_setstate(2, 99, 0), 0);
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(Devices, StartUpDefaults) {
  Start();
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), 4);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_COORDMODE), 2);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_CLAMP), 1);
  int32_t r[6];
  MOUSE_getrange(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
  // The range is the screen's pixels: an 800 x 600 screen ends at 799 and 599, not one past.
  EXPECT_EQ(std::vector<int32_t>(r, r + 6), (std::vector<int32_t>{0, 0, 0, 799, 599, 1200}));
  MOUSE_getrange(nullptr, nullptr, nullptr, &r[0], nullptr, nullptr);
  EXPECT_EQ(r[0], 799);
  // The mouse device is made relative, the keyboard shared and in the foreground.
  auto mouse = input_.Snapshot(mouse_);
  EXPECT_EQ((mouse.properties[{host::Property::AxisMode, host::kWholeDevice}]), host::kAxisRelative);
  EXPECT_EQ(input_.Snapshot(keyboard_).format, host::DataFormat::Keyboard);
  EXPECT_FALSE(input_.Snapshot(keyboard_).exclusive);
  // The key buffer holds 32.
  for (int i = 0; i < 40; ++i) GRAPH_dispatch(host::kWmChar, 'a', 1, nullptr);
  int held = 0;
  while (GRAPH_getkey()) ++held;
  EXPECT_EQ(held, 32);
  EXPECT_EQ(gPlatform.mouseState, 1u);
  EXPECT_EQ(gPlatform.keyboardState, 1u);
}

TEST_F(Devices, RecordsAreATypeWordAndTheDevicesState) {
  uint32_t joy = input_.Add(host::DeviceClass::Joystick, "Stick", 2, 4, 1);
  Start();
  ASSERT_EQ(INPUT_init(), 1);
  ASSERT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 3);
  Move(5, -3, 120, 0x80);
  Hold({0x1E, 0x9D});
  host::JoystickState js{};
  js.x = 0;
  js.y = 65535;
  js.pov[0] = 9000;
  js.buttons[2] = 0x80;
  input_.SetState(joy, js);

  static_assert(offsetof(tInputState, data) == 4);
  auto* m = reinterpret_cast<tInputState*>(INPUT_getstate(0, INPUT_STATE_READ));
  auto* k = reinterpret_cast<tInputState*>(INPUT_getstate(1, INPUT_STATE_READ));
  auto* j = reinterpret_cast<tInputState*>(INPUT_getstate(2, INPUT_STATE_READ));
  ASSERT_TRUE(m && k && j);
  EXPECT_EQ(m->type, INPUT_TYPE_MOUSE);
  host::MouseState ms;
  std::memcpy(&ms, m->data, sizeof ms);
  EXPECT_EQ(ms.x, 5);
  EXPECT_EQ(ms.y, -3);
  EXPECT_EQ(ms.z, 120);
  EXPECT_EQ(ms.buttons[0], 0x80);
  EXPECT_EQ(k->type, INPUT_TYPE_KEYBOARD);
  EXPECT_EQ(k->data[0x1E], 0x80);
  EXPECT_EQ(k->data[0x9D], 0x80);
  EXPECT_EQ(k->data[0x1F], 0);
  EXPECT_EQ(j->type, INPUT_TYPE_JOYSTICK);
  host::JoystickState got;
  std::memcpy(&got, j->data, sizeof got);
  EXPECT_EQ(got.x, 0);
  EXPECT_EQ(got.y, 65535);
  EXPECT_EQ(got.pov[0], 9000u);
  EXPECT_EQ(j->data[48 + 2], 0x80);
  // Each read asks for the state's own size.
  auto reads = input_.Calls("getstate");
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[reads.size() - 3].value, 16);
  EXPECT_EQ(reads[reads.size() - 2].value, 256);
  EXPECT_EQ(reads[reads.size() - 1].value, 80);

  // The mouse and keyboard modules' own records.
  tMouseState mouse = Read();
  EXPECT_EQ(mouse.type, INPUT_TYPE_MOUSE);
  auto* keys = reinterpret_cast<tKeyState*>(KEY_getstate(INPUT_STATE_READ));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->type, 0);
  EXPECT_EQ(keys->keys[0x1E], 0x80);
}

TEST_F(Devices, InformationRecordsHoldMasksAndBoundedNames) {
  std::string longName(1000, 'n');
  uint32_t joy = input_.Add(host::DeviceClass::Joystick, longName, 3, 5, 2, true);
  uint32_t gappy = input_.Add(host::DeviceClass::Joystick, "", 2, 0, 0);
  // Two axes, the second at z: the search finds x and z and stops.
  input_.Change(gappy, [](host::TestInput::Device& d) {
    d.objects.erase(4);
    d.objects[8] = {"Z"};
    d.objects[12] = {"Rx"};
  });
  Start();
  ASSERT_EQ(INPUT_init(), 1);
  auto* info = reinterpret_cast<tInputInfo*>(INPUT_getstate(2, INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type, 0x10104u);
  EXPECT_EQ(info->flags, kInputAttached | kInputForceFeedback);
  EXPECT_EQ(info->axisMask, 0x7u);
  EXPECT_EQ(info->buttonMask, 0x1Fu);
  EXPECT_EQ(info->povMask, 0x3u);
  EXPECT_EQ(std::string(info->instanceName), longName.substr(0, 259));
  EXPECT_EQ(std::string(info->productName), longName.substr(0, 259));
  info = reinterpret_cast<tInputInfo*>(INPUT_getstate(3, INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->axisMask, 0x5u);
  EXPECT_EQ(info->instanceName[0], 0);

  info = reinterpret_cast<tInputInfo*>(MOUSE_getstate(INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type & 0xFF, static_cast<uint32_t>(INPUT_TYPE_MOUSE));
  EXPECT_EQ(info->axisMask, 0x7u);
  EXPECT_EQ(info->buttonMask, 0xFu);
  info = reinterpret_cast<tInputInfo*>(KEY_getstate(INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->type & 0xFF, static_cast<uint32_t>(INPUT_TYPE_KEYBOARD));
  EXPECT_EQ(info->buttonMask, 0u);

  // A failing device gives no record, and the next one starts from zero.
  input_.Script(joy, "getcaps", {host::kInputLost});
  EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_ABOUT), 0);
  EXPECT_TRUE(TakeReports().empty());

  tMouseButtonInfo button;
  EXPECT_EQ(MOUSE_getbuttoninfo(1, &button), 1);
  EXPECT_EQ(button.pressed, 128);
  EXPECT_STREQ(button.name, "Button 1");
  EXPECT_EQ(MOUSE_getbuttoninfo(7, &button), 0);
  EXPECT_STREQ(button.name, "");
}

TEST_F(Devices, DevicesThatFailOrVanishGiveZeroesNeverACrash) {
  input_.Add(host::DeviceClass::Joystick, "Gone before it opened");
  uint32_t shy = input_.Add(host::DeviceClass::Joystick, "Refuses its level");
  uint32_t later = input_.Add(host::DeviceClass::Joystick, "Gone after");
  Start();
  input_.Script(0, "open", {host::kInputFailed});
  EXPECT_EQ(INPUT_init(), 0);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{"INPUT_init - Error initializing\n"});
  // Listed, then gone when it is opened; a device whose level is refused is not counted.
  input_.Script(0, "createdevice", {0, 0, host::kInputNotFound});
  input_.Script(shy, "setcooperativelevel", {host::kInputFailed});
  ASSERT_EQ(INPUT_init(), 1);
  ASSERT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 3);  // mouse, keyboard, "Gone after"
  EXPECT_EQ(INPUT_init(), 1);                           // already started

  input_.Remove(later);
  auto* j = reinterpret_cast<tInputState*>(INPUT_getstate(2, INPUT_STATE_READ));
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->type, INPUT_TYPE_JOYSTICK);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(j->data[i], 0) << i;
  EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_ABOUT), 0);
  EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_COORDMODE), 0);
  EXPECT_TRUE(TakeReports().empty());

  // A read that lost its device acquires it and reads again once.
  input_.ClearCalls();
  input_.Script(mouse_, "getstate", {host::kInputNotAcquired});
  Move(0, 0, 0, 0x80);
  MOUSE_setstate(INPUT_STATE_ACCESSMODE, 6);
  EXPECT_NE(Read().buttons[0], 0);
  std::vector<std::string> ops;
  for (auto& c : input_.Calls())
    if (c.device == mouse_) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"setcooperativelevel", "poll", "acquire", "poll", "getstate", "acquire",
                                           "getstate"}));
}

TEST_F(Devices, RelativeMotionStopsAtTheRangeUnlessClampingIsOff) {
  Start();
  input_.cursorX = 400;
  input_.cursorY = 300;
  MOUSE_init();  // a second start puts the position at the pointer again
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 6), 1);
  MOUSE_setrange(0, 0, 0, 799, 599, 1200);
  struct Step {
    int dx, dy, dz;
    int32_t x, y, z;
  };
  const Step clamped[] = {
      {300, 200, 120, 700, 500, 120}, {300, 200, -480, 799, 599, 0}, {-900, -900, 2000, 0, 0, 1200}};
  for (const Step& s : clamped) {
    Move(s.dx, s.dy, s.dz);
    tMouseState m = Read();
    EXPECT_EQ(m.x, s.x);
    EXPECT_EQ(m.y, s.y);
    EXPECT_EQ(m.z, s.z);
  }
  MOUSE_setstate(INPUT_STATE_CLAMP, 0);
  Move(-50, 700, 100);
  tMouseState m = Read();
  EXPECT_EQ(m.x, -50);
  EXPECT_EQ(m.y, 700);
  EXPECT_EQ(m.z, 1300);
  // Coordinate mode 3 takes the device's values as they come.
  MOUSE_setstate(INPUT_STATE_COORDMODE, 3);
  Move(7, 8, 9);
  m = Read();
  EXPECT_EQ(m.x, 7);
  EXPECT_EQ(m.y, 8);
  EXPECT_EQ(m.z, 9);
}

TEST_F(Devices, AHeldLeftButtonReadsInEveryMode) {
  Start();
  MOUSE_windowevent(10, 20, 1, 1);
  EXPECT_NE(Read().buttons[0], 0);
  EXPECT_EQ(Read().buttons[1], 0);
  for (int mode : {5, 6}) {
    input_.ClearCalls();
    ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, mode), 1);
    auto levels = input_.Calls("setcooperativelevel");
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back().value, mode == 5 ? 1 : 0);  // 5 is exclusive
    Move(0, 0, 0, 0x80);
    EXPECT_NE(Read().buttons[0], 0) << mode;
    Move(0, 0, 0, 0);
    EXPECT_EQ(Read().buttons[0], 0) << mode;
  }
  // Back in mode 4 the device is let go and the window's buttons count again.
  input_.ClearCalls();
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 4), 1);
  EXPECT_EQ(input_.Calls("unacquire").size(), 1u);
  EXPECT_FALSE(input_.Snapshot(mouse_).acquired);
  EXPECT_NE(Read().buttons[0], 0);
}

TEST_F(Devices, WindowModeClampsPositionSumsTheWheelAndReportsClicks) {
  static std::vector<int> clicks;
  clicks.clear();
  gPlatform.mouseCallback = [](int buttons) {
    clicks.push_back(buttons);
    return 0;
  };
  Start();
  MOUSE_windowevent(900, -20, 0, 0);
  tMouseState m = Read();
  EXPECT_EQ(m.x, 799);
  EXPECT_EQ(m.y, 0);
  MOUSE_windowevent(30, 40, 2, 1);
  MOUSE_windowevent(31, 40, 2, 0);
  MOUSE_windowevent(31, 40, 0, 0);
  EXPECT_EQ(clicks, std::vector<int>{2});
  m = Read();
  EXPECT_EQ(m.x, 31);
  EXPECT_EQ(m.y, 40);
  // The wheel messages' high words add up; clamping holds them in 0..1200.
  for (int i = 0; i < 3; ++i) GRAPH_dispatch(host::kWmMouseWheel, uintptr_t{120} << 16, 0, nullptr);
  EXPECT_EQ(Read().z, 360);
  GRAPH_dispatch(host::kWmMouseWheel, static_cast<uintptr_t>(static_cast<uint16_t>(-1200)) << 16, 0, nullptr);
  EXPECT_EQ(Read().z, 0);
  MOUSE_setstate(INPUT_STATE_CLAMP, 0);
  GRAPH_dispatch(host::kWmMouseWheel, static_cast<uintptr_t>(static_cast<uint16_t>(-240)) << 16, 0, nullptr);
  EXPECT_EQ(Read().z, -240);
  // Setting the position holds it in the window range; a smaller range clamps it again.
  MOUSE_setstate(INPUT_STATE_X, 5000);
  MOUSE_setstate(INPUT_STATE_Y, 77);
  m = Read();
  EXPECT_EQ(m.x, 799);
  EXPECT_EQ(m.y, 77);
  MOUSE_setrange(0, 0, 0, 640, 480, 255);
  EXPECT_EQ(Read().x, 640);
}

// A click whose press and release both come between two reads (xdotool's instant click, a quick
// hand within a slow frame) reads as down once in the next read of every thread that reads the
// mouse, then as up; a press before a thread's first read is not that thread's.
TEST_F(Devices, AClickBetweenTwoReadsShowsOnceInEachReadingThread) {
  Start();
  MOUSE_windowevent(50, 60, 0, 0);
  EXPECT_EQ(Read().buttons[0], 0);
  // Another reading thread (the race's input thread reads the mouse beside the menus): its first
  // read, then two more once the main thread has clicked and read.
  std::atomic<int> otherFirst{-1}, otherSecond{-1}, otherThird{-1};
  std::atomic<bool> go{false};
  std::thread other([&] {
    otherFirst = Read().buttons[0];
    while (!go) std::this_thread::yield();
    otherSecond = Read().buttons[0];
    otherThird = Read().buttons[0];
  });
  while (otherFirst == -1) std::this_thread::yield();
  struct Case {
    int buttons;  // the pressed button's bit
    int index;    // its place in the record
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{4, 2}}) {
    MOUSE_windowevent(50, 60, c.buttons, 1);
    MOUSE_windowevent(50, 60, 0, 0);
    tMouseState m = Read();
    EXPECT_NE(m.buttons[c.index], 0) << c.index;
    EXPECT_EQ(Read().buttons[c.index], 0) << "seen once: " << c.index;
  }
  // Two clicks before a read still read as one press; a held button reads down throughout.
  MOUSE_windowevent(50, 60, 1, 1);
  MOUSE_windowevent(50, 60, 0, 0);
  MOUSE_windowevent(50, 60, 1, 1);
  MOUSE_windowevent(50, 60, 0, 0);
  go = true;
  other.join();
  EXPECT_EQ(otherFirst, 0);
  EXPECT_NE(otherSecond, 0) << "the main thread's reads did not take it from this one";
  EXPECT_EQ(otherThird, 0);
  EXPECT_NE(Read().buttons[0], 0);
  EXPECT_EQ(Read().buttons[0], 0);
  MOUSE_windowevent(50, 60, 1, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NE(Read().buttons[0], 0);
  MOUSE_windowevent(50, 60, 0, 0);
  EXPECT_EQ(Read().buttons[0], 0);
}

TEST_F(Devices, AccessModesWithoutAMouseDevice) {
  host::TestInput bare;  // no mouse at all
  host::SetInputBackend(&bare);
  EXPECT_EQ(MOUSE_init(), 0);
  MOUSE_windowevent(10, 10, 0, 0);
  EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 5), 1);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), 5);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ABOUT), 0);
  EXPECT_EQ(TakeReports(),
            (std::vector<std::string>{"MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as "
                                      "Direct Input was not initialized correctly\n",
                                      "MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n"}));
  // A read in a device mode without the device leaves the record as it was.
  MOUSE_setstate(INPUT_STATE_Z, 33);
  tMouseState m = Read();
  EXPECT_EQ(m.z, 33);
  EXPECT_EQ(KEY_init(), 0);
  EXPECT_EQ(KEY_getstate(INPUT_STATE_READ), 0);
  EXPECT_EQ(KEY_getstate(INPUT_STATE_ABOUT), 0);
  inputtest::StopAll();
  EXPECT_EQ(bare.Opens(), 0);
  host::SetInputBackend(&input_);
}

TEST_F(Devices, ALevelRefusedWhileAcquiredIsSetAgainAfterLettingGo) {
  Start();
  input_.Script(mouse_, "setcooperativelevel", {host::kInputAcquired});
  input_.ClearCalls();
  EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 5), 1);
  std::vector<std::string> ops;
  for (auto& c : input_.Calls()) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"setcooperativelevel", "unacquire", "setcooperativelevel", "acquire"}));
  EXPECT_TRUE(input_.Snapshot(mouse_).exclusive);
  // Unchanged: nothing is sent.
  input_.ClearCalls();
  EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 5), 1);
  EXPECT_TRUE(input_.Calls().empty());
}

TEST_F(Devices, KeyTablesByModifier) {
  Start();
  struct Case {
    std::vector<int> held;
    int scan;
    int code;
  };
  const Case cases[] = {
      {{}, 30, 'a'},           {{0x2A}, 3, '@'},        {{0x36}, 30, 'A'},       {{0x1D}, 30, 1},
      {{0x9D}, 30, 1},         {{0x38}, 16, 0x1000},    {{0xB8}, 16, 0x1000},    {{}, 59, 0x3B00},
      {{}, 71, 0x4700},        {{}, 87, 0x8700},        {{0x2A}, 59, 0x5400},    {{0x38, 0x1D}, 30, 0x1E00},
      {{}, 90, 0},             {{}, 91, 0},             {{}, 127, 0},            {{}, -1, 0},
  };
  for (const Case& c : cases) {
    Hold(c.held);
    EXPECT_EQ(KEY_scantocode(c.scan), c.code) << "scan " << c.scan;
  }
  Hold({});
  // Caps Lock flips its flag and gives nothing; the Caps Lock table follows it.
  int before = KEY_capslock();
  EXPECT_EQ(KEY_scantocode(58), 0);
  EXPECT_NE(KEY_capslock(), before);
  EXPECT_EQ(KEY_scantocode(30), before ? 'a' : 'A');
  EXPECT_EQ(KEY_scantocode(2), '1');
  EXPECT_EQ(KEY_scantocode(58), 0);
  EXPECT_EQ(KEY_capslock(), before);

  struct Back {
    int code, scan;
  };
  const Back back[] = {{0x3B00, 59}, {'a', 30},    {'A', 30},   {'@', 3},    {1, 30},
                       {0x1000, 16}, {0x4700, 71}, {0x8800, 88}, {0x0200, 0}, {0, 0}};
  for (const Back& b : back) EXPECT_EQ(KEY_codetoscan(b.code), b.scan) << std::hex << b.code;
}

TEST_F(Devices, CtrlEscapeEndsTheProgramOnlyWhenAsked) {
  Start();
  Hold({0x1D});
  EXPECT_EQ(KEY_scantocode(1), 0x1B);
  KEY_setctrlescexit(1);
  EXPECT_EXIT(KEY_scantocode(1), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(KEY_scantocode(30), 1);  // other keys go on
  KEY_setctrlescexit(0);
}

TEST_F(Devices, JapaneseKeyboardsRemapTheirScanCodes) {
  Start();
  input_.keyboardType = 4;
  KEY_checklayout();
  GRAPH_dispatch(host::kWmKeyDown, 0, 1 | 0x0D << 16, nullptr);
  EXPECT_TRUE(KEY_isdown(0x0D));
  GRAPH_dispatch(host::kWmKeyUp, 0, 1 | 0x0D << 16, nullptr);
  for (uint32_t sub : {0xD01u, 0xD04u}) {
    input_.keyboardType = 7;
    input_.keyboardSubType = sub;
    KEY_checklayout();
    GRAPH_dispatch(host::kWmKeyDown, 0, 1 | 0x0D << 16, nullptr);
    EXPECT_TRUE(KEY_isdown(0x2B)) << sub;
    EXPECT_FALSE(KEY_isdown(0x0D));
    GRAPH_dispatch(host::kWmKeyUp, 0, 1 | 0x0D << 16, nullptr);
    GRAPH_setremap(nullptr);
  }
  input_.keyboardSubType = 0xD05;
  KEY_checklayout();
  GRAPH_dispatch(host::kWmKeyDown, 0, 1 | 0x0D << 16, nullptr);
  EXPECT_TRUE(KEY_isdown(0x0D));
  GRAPH_clearkeydown();
}

TEST_F(Devices, WithoutAWindowKeysComeFromTheConsoleOnly) {
  Start();
  KEY_setstate(INPUT_STATE_KEYFETCH, reinterpret_cast<intptr_t>(KEY_fetch));
  GRAPH_dispatch(host::kWmChar, 'q', 1, nullptr);
  // No window: the fetch routine is not asked and the window's buffer keeps its key. The test's
  // standard input is no terminal, so the console has none.
  EXPECT_EQ(KEY_getkey(), 0);
  EXPECT_EQ(KEY_peekkey(), 0);
  EXPECT_EQ(KEY_getrawkey(), 0);
  EXPECT_EQ(GRAPH_getkey() & 0xFFFF, static_cast<uint32_t>('q'));
}

}  // namespace
