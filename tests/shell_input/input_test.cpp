// The race's controls: the input tick's control sample from keys, axes and the steering mouse,
// events once per press, the system-key masks, the samples the car takes, and the key tests.
#include <atomic>
#include <string>

#include "graphics/set3d.h"
#include "graphics/winstate.h"
#include "input_fixture.h"
#include "race/ring.h"
#include "race/sim.h"
#include "shell/input.h"
#include "shell/keymap.h"

namespace {

class InputTest : public inputtest::Controls {
 protected:
  void SetUp() override {
    Controls::SetUp();
    KEY_init();   // the input critical section, under which the window-mode mouse is kept
    MOUSE_init();
    gGameOptions.input.mouseAllow = 0;
    gGameOptions.input.mouseDZC = 0.1f;
    gGameOptions.input.mouseDZE = 1.0f;
    for (int b = 0; b < 3; ++b) gGameOptions.input.mouseButtons[b] = b == 2 ? 5 : b;
    KeyMap_SetDefaults();  // no file: the built-in keys
    gGameOptions.input.mouseAllow = 0;
    GmeSetup_Set32(kRsMirrored, 0);
    GmeSetup_Set32(kRsOnline, 0);
    Ring_Install();
    Ring_Init();
  }
  void TearDown() override {
    Input_SetRingHooks(nullptr);
    gRaceInputHold = 0;
    KEY_shutdown();
    Controls::TearDown();
  }

  // Waits until the window thread has moved the pointer where the game last put it and has taken
  // in the moves: the move event of an earlier warp, coming in later, would put it back. An empty
  // queue proves nothing (the thread may hold an event it took, or a warp not yet made). It hands
  // on posted messages after each pass over its events, after the calls asked before them: once
  // a first has come every warp asked before it is made, once a second has come the moves those
  // warps queued are taken in.
  static void SettleMouse() {
    host::WindowThread* window = GRAPH_host();
    ASSERT_NE(window, nullptr);
    static std::atomic<int> marks{0};
    constexpr uint32_t kMark = 0x8000 + 0x4D4B;  // a private message number
    GRAPH_addmsghandler(kMark, [](tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t*) {
      ++marks;
      return 1;
    });
    for (int pass = 0; pass < 2; ++pass) {
      const int before = marks.load();
      window->Post(kMark, 0, 0);
      ASSERT_TRUE(testsupport::WaitUntil([&] { return marks.load() > before; }));
    }
    GRAPH_addmsghandler(kMark, nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([] {
      int x = 0;
      SDL_GetMouseState(&x, nullptr);
      return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION) == 0 &&
             x == reinterpret_cast<const tMouseState*>(MOUSE_getstate(INPUT_STATE_READ))->x;
    }));
  }
  static void MouseX(int x) {
    MOUSE_setstate(INPUT_STATE_X, x);
    SettleMouse();
  }

  // One input tick, and the sample it pushed as the race takes it.
  static tControlSample Tick() {
    Ring_Reset();
    for (int i = 0; i < 4; ++i) Ring_Pop();  // the four empty records a race starts with
    Input_Tick();
    Ring_Pop();
    tControlSample s;
    Ring_GetCurrent(&s);
    return s;
  }
};

TEST_F(InputTest, KeysSteerDigitallyAndTogetherCancel) {
  Input_Setup();
  Key(SDL_SCANCODE_LEFT, 0x4B, true);
  tControlSample s = Tick();
  EXPECT_EQ(s.steering, -127);
  EXPECT_EQ(s.flags, kCtlSteerDigital | kCtlGasDigital | kCtlBrakeDigital);
  Key(SDL_SCANCODE_RIGHT, 0x4D, true);
  s = Tick();
  EXPECT_EQ(s.steering, 0);
  EXPECT_TRUE(s.flags & kCtlSteerDigital);
  Key(SDL_SCANCODE_LEFT, 0x4B, false);
  Key(SDL_SCANCODE_UP, 0x48, true);
  Key(SDL_SCANCODE_SPACE, 57, true);
  s = Tick();
  EXPECT_EQ(s.steering, 127);
  EXPECT_EQ(s.gas, 255);
  EXPECT_EQ(s.brake, 0);
  EXPECT_TRUE(s.flags & kCtlHandbrake);
  Key(SDL_SCANCODE_RIGHT, 0x4D, false);
  Key(SDL_SCANCODE_UP, 0x48, false);
  Key(SDL_SCANCODE_SPACE, 57, false);

  // On a mirrored race the key bound to Left steers right.
  GmeSetup_Set32(kRsMirrored, 1);
  Input_Setup();
  Key(SDL_SCANCODE_LEFT, 0x4B, true);
  EXPECT_EQ(Tick().steering, 127);
  Key(SDL_SCANCODE_LEFT, 0x4B, false);
}

TEST_F(InputTest, AnAxisOnBothSteeringSlotsSteersAcrossItsWholeRange) {
  uint32_t id = AddController("Wheel", host::JoystickKind::Wheel, 0, 3, 4, 0);
  OzInput_Startup();
  KeyMap_Current()[kActLeft] = 0x007F0001u;   // AXIS:0,ML
  KeyMap_Current()[kActRight] = 0x0080FF01u;  // AXIS:0,MH
  KeyMap_Current()[kActGas] = 1u << 24 | 0x00FF00u | kCodeAxis;
  Input_Setup();
  Tick();  // the first read acquires the wheel
  const struct {
    int32_t x;
    int steering;
  } cases[] = {{0, -127}, {16384, -63}, {32767, 0}, {49152, 64}, {65535, 127}};
  for (const auto& c : cases) {
    Stick(id, [&](host::JoystickState& j) {
      j.x = c.x;
      j.y = 65535;
    });
    tControlSample s = Tick();
    EXPECT_EQ(s.steering, c.steering) << c.x;
    EXPECT_EQ(s.gas, 255);
    EXPECT_EQ(s.flags, kCtlBrakeDigital) << "steering and gas are axes";
  }
}

TEST_F(InputTest, AnEventFiresOncePerPress) {
  Input_Setup();
  Key(SDL_SCANCODE_R, 19, true);
  EXPECT_EQ(Tick().event, kEventReset);
  EXPECT_EQ(Tick().event, kEventNone);
  Key(SDL_SCANCODE_3, 4, true);
  EXPECT_EQ(Tick().event, kEventGear1 + 2) << "a newly pressed event behind a held one";
  Key(SDL_SCANCODE_R, 19, false);
  Key(SDL_SCANCODE_3, 4, false);
  EXPECT_EQ(Tick().event, kEventNone);
  Key(SDL_SCANCODE_R, 19, true);
  Key(SDL_SCANCODE_A, 30, true);
  EXPECT_EQ(Tick().event, kEventReset) << "the first in slot order";
  EXPECT_EQ(Tick().event, kEventShiftUp);
  Key(SDL_SCANCODE_R, 19, false);
  Key(SDL_SCANCODE_A, 30, false);
}

TEST_F(InputTest, TheMouseSteersFromTheCentreOfTheScreen) {
  gGameOptions.input.mouseAllow = 1;
  Input_Setup();  // a screen 800 wide: centre 400, dead zone 40, full lock 400
  EXPECT_EQ(Input_IsMouseSteering(), 1);
  const struct {
    int x;
    int steering;
  } cases[] = {{220, -49}, {400, 0}, {430, 0}, {600, 56}, {799, 126}, {0, -127}};  // 799: the window's right edge
  for (const auto& c : cases) {
    MouseX(c.x);
    tControlSample s = Tick();
    EXPECT_EQ(s.steering, c.steering) << c.x;
    EXPECT_EQ((s.flags & kCtlSteerDigital) != 0, c.steering == 0) << c.x;
  }
  EXPECT_EQ(Input_MouseSteeringMoved(), 60);

  // A steering key wins and puts the mouse back at the centre.
  MouseX(220);
  Key(SDL_SCANCODE_RIGHT, 0x4D, true);
  EXPECT_EQ(Tick().steering, 127);
  Key(SDL_SCANCODE_RIGHT, 0x4D, false);
  SettleMouse();
  EXPECT_EQ(reinterpret_cast<tMouseState*>(MOUSE_getstate(INPUT_STATE_READ))->x, 400);

  // Buttons by their actions: left gas, right brake, middle the reset event.
  MOUSE_windowevent(400, 300, 0x1 | 0x4, 1);
  tControlSample s = Tick();
  EXPECT_EQ(s.gas, 255);
  EXPECT_EQ(s.brake, 0);
  EXPECT_EQ(s.event, kEventReset);
  // Held: once, though no key holds the reset event's latch.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Tick().event, kEventNone) << i;
  EXPECT_EQ(Input_MouseActionDown(kMouseGas), 1);
  MOUSE_windowevent(400, 300, 0, 1);
  Tick();
  EXPECT_EQ(Input_MouseActionDown(kMouseGas), 0);

  // Not under the pause menu, nor in a replay.
  gGameState = 4;
  EXPECT_EQ(Input_IsMouseSteering(), 0);
  gGameState = 3;
  Input_SetMouseSteering(0);
  EXPECT_EQ(Input_IsMouseSteering(), 0);
  EXPECT_EQ(Input_IsMouseSteeringEnabled(), 1);
  EXPECT_EQ(Input_IsMouseSteeringActive(), 0);
  MouseX(220);
  EXPECT_EQ(Tick().steering, 0);
}

TEST_F(InputTest, MouseDeadZoneAndFullLockComeFromFractionsOfHalfTheScreen) {
  gGameOptions.input.mouseAllow = 1;
  Input_Setup();
  Mouse_SetDeadZone(0.5f, 0.5f);  // dead zone 200, full lock 300
  const struct {
    int x;
    int steering;
  } cases[] = {{600, 0}, {650, 63}, {700, 127}, {750, 127}};
  for (const auto& c : cases) {
    MouseX(c.x);
    EXPECT_EQ(Tick().steering, c.steering) << c.x;
  }
  SettleMouse();
  EXPECT_EQ(reinterpret_cast<tMouseState*>(MOUSE_getstate(INPUT_STATE_READ))->x, 700) << "held within full lock";
  Mouse_SetDeadZone(1.0f, 0.0f);  // a dead zone reaching full lock is pulled inside it
  MouseX(0);  // full lock on the right, 800, is past the window's edge
  EXPECT_EQ(Tick().steering, -127);
}

TEST_F(InputTest, SystemKeysReachTheMaskRingOneAhead) {
  Input_Setup();
  gSysKeyMaskCount = 0;
  gKeySamplesRead = 1;
  Key(SDL_SCANCODE_ESCAPE, 1, true);
  Key(SDL_SCANCODE_C, 46, true);
  Tick();
  EXPECT_EQ(gSysKeyMaskCount.load(), 1);
  EXPECT_EQ(gSysKeyMasks[1].load(), 1u | 1u << 28);
  EXPECT_EQ(Input_TestAction(28, 1), 1);
  EXPECT_EQ(Input_EscapeHeld(), 1);
  Tick();
  gKeySamplesRead = 2;
  EXPECT_EQ(Input_TestAction(28, 0), 1);
  EXPECT_EQ(Input_TestAction(28, 1), 0) << "held since the mask before";
  Key(SDL_SCANCODE_ESCAPE, 1, false);
  Key(SDL_SCANCODE_C, 46, false);
  Key(SDL_SCANCODE_F5, 0x3F, true);
  Tick();
  gKeySamplesRead = 3;
  EXPECT_EQ(gSysKeyMasks[3].load(), 1u << 8 | 1u << 19 | 1u << 20);
  Key(SDL_SCANCODE_F5, 0x3F, false);
  Input_MarkSeen(5);
  EXPECT_EQ(Input_TestAction(5, 1), 0);
  EXPECT_EQ(Input_TestAction(5, 0), 1);
}

TEST_F(InputTest, TheCarTakesEachEventOnceAndNothingWhileHeld) {
  Input_Setup();
  Key(SDL_SCANCODE_A, 30, true);
  Tick();
  Key(SDL_SCANCODE_A, 30, false);
  Key(SDL_SCANCODE_UP, 0x48, true);
  Input_ReadLocal();
  EXPECT_EQ(gLocalInput.event, kEventShiftUp);
  EXPECT_EQ(Input_StepGear(2, 8), 3);
  EXPECT_EQ(Input_StepGear(7, 8), 7);
  EXPECT_EQ(Input_StepGear3(1), 2);
  Input_ReadLocal();  // the same sample again
  EXPECT_EQ(gLocalInput.event, kEventNone);
  EXPECT_EQ(Input_StepGear(2, 8), 2);
  Tick();
  gRaceInputHold = 1;
  Input_ReadLocal();
  EXPECT_EQ(gLocalInput.gas, 0);
  gRaceInputHold = 0;
  Input_ReadLocal();
  EXPECT_EQ(gLocalInput.gas, 255);
  Key(SDL_SCANCODE_UP, 0x48, false);

  // A replay is driven from its recording: nothing is pushed.
  Ring_Reset();
  for (int i = 0; i < 4; ++i) Ring_Pop();
  gReplayRace = 1;
  Input_Tick();
  EXPECT_EQ(Ring_IsEmpty(), 1);
  gReplayRace = 0;
}

TEST_F(InputTest, KeyPressedOnItsEdgeAndRepeatedAfterADelay) {
  EXPECT_EQ(Input_KeyPressed(30, 1), 0);
  EXPECT_EQ(Input_KeyRepeat(30, 1000, 1000), 0);
  Key(SDL_SCANCODE_A, 30, true);
  EXPECT_NE(Input_KeyPressed(30, 0), 0);
  EXPECT_EQ(Input_KeyPressed(30, 1), 1);
  EXPECT_EQ(Input_KeyPressed(30, 1), 0);
  EXPECT_EQ(Input_KeyRepeat(30, 1000, 1000), 1);
  EXPECT_EQ(Input_KeyRepeat(30, 1000, 1000), 0);
  Key(SDL_SCANCODE_A, 30, false);
  EXPECT_EQ(Input_KeyPressed(30, 1), 0);
  Key(SDL_SCANCODE_A, 30, true);
  EXPECT_EQ(Input_KeyPressed(30, 1), 1);
  Key(SDL_SCANCODE_A, 30, false);
}

TEST_F(InputTest, TheCursorIsHeldInTheClientAreaAndLetGo) {
  host::WindowThread* window = GRAPH_host();
  host::ScreenRect client;
  ASSERT_EQ(Window_ClientRect(&client), 1);
  EXPECT_EQ(client.right - client.left, 800);
  host::ScreenRect wide{client.left - 50, client.top + 10, client.right + 50, client.bottom};
  Window_ConfineCursor(&wide);
  host::ScreenRect held;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return window->MouseConfinement(&held); }));
  EXPECT_EQ(held.left, 0);
  EXPECT_EQ(held.top, 10);
  EXPECT_EQ(held.right, 800);
  EXPECT_EQ(held.bottom, 600);
  Window_ConfineCursor(nullptr);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !window->MouseConfinement(nullptr); }));

  // Mouse steering holds it in a window in front.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return window->Focused(); }));
  gGameOptions.input.mouseAllow = 1;
  Input_Setup();
  // The display runs in a window: what the driver answers for its windowed state.
  const PELTRO_getstate_t savedGetState = PELTRO_getstate;
  PELTRO_getstate = [](int32_t state) -> intptr_t { return state == kStateWindowed ? 1 : 0; };
  Input_ClipMouse();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return window->MouseConfinement(&held); }));
  EXPECT_EQ(held.left, 0);
  EXPECT_EQ(held.right, 800);
  Input_SetMouseSteering(0);
  Input_ClipMouse();  // no longer steering: let go
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !window->MouseConfinement(nullptr); }));
  Input_SetMouseSteering(1);
  Input_ClipMouse();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return window->MouseConfinement(nullptr); }));
  Input_ReleaseMouseClip();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !window->MouseConfinement(nullptr); }));
  PELTRO_getstate = savedGetState;
}

}  // namespace
