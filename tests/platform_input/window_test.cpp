// End to end on SDL, headless: events pushed into the main window's thread reach the key fetch,
// the key-down table and the mouse; an SDL virtual joystick reads through the device list.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input_fixture.h"
#include "graphics/realsteps.h"
#include "platform/graph.h"
#include "platform/init.h"
#include "platform/intprt.h"
#include "platform/realsteps.h"
#include "platform/timer.h"

namespace {

template <typename Done>
bool WaitFor(Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The click callback runs on the window's thread.
std::mutex gClicksMutex;
std::vector<int> gClicks;
int NoteClick(int buttons) {
  std::lock_guard<std::mutex> lock(gClicksMutex);
  gClicks.push_back(buttons);
  return 0;
}
std::vector<int> Clicks() {
  std::lock_guard<std::mutex> lock(gClicksMutex);
  return gClicks;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    gPlatform.report = inputtest::CatchReport;
    gPlatform.width = 640;
    gPlatform.height = 480;
    gPlatform.mouseCallback = NoteClick;
    {
      std::lock_guard<std::mutex> lock(gClicksMutex);
      gClicks.clear();
    }
    ASSERT_NE(GRAPH_init(640, 480, 0), 0u);
    // The input steps of the platform start-up, as REAL_init runs them.
    REAL_installsteps();
    REAL_installgraphicssteps();
    RealPendingSteps& steps = REAL_pendingsteps();
    steps.startMouse();
    steps.startKeyboard();
    steps.checkKeyboardLayout();
    steps.installKeyRoutine();
    KEY_flush();
  }
  void TearDown() override {
    inputtest::StopAll();
    GRAPH_shutdown();
    gPlatform.report = nullptr;
    gPlatform.mouseCallback = nullptr;
  }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static void Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    Push(e);
  }
  static void Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    Push(e);
  }
  static void Motion(int x, int y, int dx, int dy, uint32_t buttons = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.motion.state = buttons;
    Push(e);
  }
  static void Button(uint8_t button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }
  static tMouseState Mouse() { return *reinterpret_cast<tMouseState*>(MOUSE_getstate(INPUT_STATE_READ)); }
  static int NextKey() {
    int key = 0;
    WaitFor([&] { return (key = KEY_getkey()) != 0; });
    return key;
  }
};

TEST_F(Window, TheStartUpStepsStartTheMouseAndKeyboard) {
  EXPECT_EQ(gPlatform.mouseState, 1u);
  EXPECT_EQ(gPlatform.keyboardState, 1u);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), 4);
  EXPECT_NE(MOUSE_getstate(INPUT_STATE_ABOUT), 0);
  EXPECT_NE(KEY_getstate(INPUT_STATE_ABOUT), 0);
  // Nothing pressed: SDL's key state reads all up.
  auto* keys = reinterpret_cast<tKeyState*>(KEY_getstate(INPUT_STATE_READ));
  ASSERT_NE(keys, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(keys->keys[i], 0) << i;
  EXPECT_TRUE(inputtest::Reports().empty());
}

TEST_F(Window, KeysReachTheFetchTheKeyDownTableAndTheSubstitution) {
  Key(SDL_SCANCODE_F1, true);
  EXPECT_EQ(NextKey(), 0x3B00);
  EXPECT_TRUE(KEY_isdown(0x3B));
  Key(SDL_SCANCODE_F1, false);
  EXPECT_TRUE(WaitFor([] { return !KEY_isdown(0x3B); }));

  Key(SDL_SCANCODE_A, true);
  Text("a");
  EXPECT_EQ(NextKey(), 'a');
  EXPECT_TRUE(KEY_isdown(30));
  Key(SDL_SCANCODE_A, false);

  Key(SDL_SCANCODE_HOME, true);
  Key(SDL_SCANCODE_HOME, false);
  EXPECT_TRUE(WaitFor([] { return KEY_peekkey() == 0x4700; }));
  EXPECT_EQ(KEY_getrawkey(), 0x4700);

  // A substituted key runs its routine and is swallowed; the next key comes as usual.
  static int ran = 0;
  ran = 0;
  interpretclear();
  ASSERT_EQ(interpretsub(0x3C00, [] { ++ran; }), 1);
  Key(SDL_SCANCODE_F2, true);
  Key(SDL_SCANCODE_F2, false);
  Key(SDL_SCANCODE_Z, true);
  Text("z");
  Key(SDL_SCANCODE_Z, false);
  EXPECT_TRUE(WaitFor([] { return KEY_getkey() == 0 && ran == 1; }));
  EXPECT_EQ(NextKey(), 'z');
  interpretclear();
}

TEST_F(Window, WaitingAndPollingForAKey) {
  ASSERT_EQ(TIMER_init(100), 100u);
  // Nothing comes: the wait ends after its ticks, the poll once the deadline has passed.
  uint32_t start = TIMER_getticks();
  EXPECT_EQ(KEY_waitkey(3), 0);
  EXPECT_GE(TIMER_getticks() - start, 3u);
  TIMER_setdeadline(TIMER_getticks() + 3);
  EXPECT_EQ(KEY_pollkey(), 0);
  EXPECT_TRUE(TIMER_deadlinepassed());
  // A key pushed in the meantime ends them at once.
  Key(SDL_SCANCODE_F3, true);
  EXPECT_EQ(KEY_waitkey(100000), 0x3D00);
  Key(SDL_SCANCODE_F4, true);
  TIMER_setdeadline(TIMER_getticks() + 100000);
  EXPECT_EQ(KEY_pollkey(), 0x3E00);
  TIMER_setdeadline(0);
  TIMER_stop();

  // With the timer stopped its count stands still: the wait still ends, timed by the clock (3
  // ticks at the stopped timer's 100 Hz). A watchdog's key lets a wait that never would go.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    if (!WaitFor([&] { return done.load(); })) Key(SDL_SCANCODE_F5, true);
  });
  const auto began = std::chrono::steady_clock::now();
  const int key = KEY_waitkey(3);
  const auto waited = std::chrono::steady_clock::now() - began;
  done = true;
  watchdog.join();
  EXPECT_EQ(key, 0) << "the wait ended only by the watchdog's key";
  EXPECT_GE(waited, std::chrono::milliseconds(30));
}

TEST_F(Window, PointerEventsReachTheMouse) {
  Motion(100, 50, 100, 50);
  EXPECT_TRUE(WaitFor([] {
    tMouseState m = Mouse();
    return m.x == 100 && m.y == 50;
  }));
  Button(SDL_BUTTON_LEFT, true, 100, 50);
  EXPECT_TRUE(WaitFor([] { return Mouse().buttons[0] != 0; }));
  EXPECT_EQ(Mouse().buttons[1], 0);
  // The button state is set before the click reaches the callback.
  EXPECT_TRUE(WaitFor([] { return !Clicks().empty(); }));
  EXPECT_EQ(Clicks(), std::vector<int>{1});
  Button(SDL_BUTTON_LEFT, false, 100, 50);
  EXPECT_TRUE(WaitFor([] { return Mouse().buttons[0] == 0; }));

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 2;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(wheel);
  EXPECT_TRUE(WaitFor([] { return Mouse().z == 240; }));

  // Outside the window the pointer is held at its last pixel, never one past it.
  Motion(900, 700, 800, 650);
  EXPECT_TRUE(WaitFor([] {
    tMouseState m = Mouse();
    return m.x == 639 && m.y == 479;
  }));
  Motion(640, 480, -260, -220);
  for (int i = 0; i < 20; ++i) {
    tMouseState m = Mouse();
    ASSERT_TRUE(m.x <= 639 && m.y <= 479) << m.x << "," << m.y;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Mode 6: SDL's relative motion, added to the held position.
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 6), 1);
  MOUSE_setstate(INPUT_STATE_X, 300);
  MOUSE_setstate(INPUT_STATE_Y, 200);
  Mouse();  // acquires the device
  Motion(310, 195, 10, -5);
  Button(SDL_BUTTON_RIGHT, true, 310, 195);
  tMouseState m = Mouse();
  EXPECT_EQ(m.x, 310);
  EXPECT_EQ(m.y, 195);
  EXPECT_EQ(m.buttons[1], 0x80);
  Button(SDL_BUTTON_RIGHT, false, 310, 195);
  EXPECT_EQ(Mouse().buttons[1], 0);
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, 4), 1);
}

TEST_F(Window, AVirtualJoystickReadsThroughTheDeviceList) {
  std::string name(300, 'w');
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_WHEEL;
  desc.naxes = 8;
  desc.nbuttons = 6;
  desc.nhats = 1;
  desc.name = name.c_str();
  int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr);

  ASSERT_EQ(INPUT_init(), 1);
  int count = static_cast<int>(INPUT_getstate(0, INPUT_STATE_COUNT));
  int wheel = -1;
  for (int i = 0; i < count; ++i) {
    auto* info = reinterpret_cast<tInputInfo*>(INPUT_getstate(i, INPUT_STATE_ABOUT));
    if (info && (info->type & 0xFF) == INPUT_TYPE_JOYSTICK && info->productName[0] == 'w') wheel = i;
  }
  ASSERT_GE(wheel, 0);
  auto* info = reinterpret_cast<tInputInfo*>(INPUT_getstate(wheel, INPUT_STATE_ABOUT));
  EXPECT_EQ(info->type, 0x10604u);  // a HID joystick of the wheel subtype
  EXPECT_EQ(info->axisMask, 0xFFu);
  EXPECT_EQ(info->buttonMask, 0x3Fu);
  EXPECT_EQ(info->povMask, 0x1u);
  EXPECT_EQ(std::string(info->productName), name.substr(0, 259));

  SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
  SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
  SDL_JoystickSetVirtualAxis(joystick, 2, 0);
  SDL_JoystickSetVirtualAxis(joystick, 7, 16384);
  SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
  SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(joystick, 5, SDL_PRESSED);
  auto* state = reinterpret_cast<tInputState*>(INPUT_getstate(wheel, INPUT_STATE_READ));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->type, INPUT_TYPE_JOYSTICK);
  host::JoystickState js;
  std::memcpy(&js, state->data, sizeof js);
  EXPECT_EQ(js.x, 0);
  EXPECT_EQ(js.y, 65535);
  EXPECT_EQ(js.z, 32768);
  EXPECT_EQ(js.slider[1], 49152);
  EXPECT_EQ(js.pov[0], 4500u);
  EXPECT_EQ(js.pov[1], 0xFFFFu);  // the hats it lacks read centred
  EXPECT_EQ(js.buttons[0], 0x80);
  EXPECT_EQ(js.buttons[1], 0);
  EXPECT_EQ(js.buttons[5], 0x80);
  SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_CENTERED);
  state = reinterpret_cast<tInputState*>(INPUT_getstate(wheel, INPUT_STATE_READ));
  std::memcpy(&js, state->data, sizeof js);
  EXPECT_EQ(js.pov[0], 0xFFFFu);

  // Unplugged between reads: the record reads zero and nothing is reported.
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  state = reinterpret_cast<tInputState*>(INPUT_getstate(wheel, INPUT_STATE_READ));
  ASSERT_NE(state, nullptr);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(state->data[i], 0) << i;
  EXPECT_TRUE(inputtest::Reports().empty());
}

}  // namespace
