// End to end on SDL, headless: a key pushed into the main window's thread and an SDL virtual
// wheel's axes reach the race's input ring through the input thread the clock wakes, bound by the
// demo's key maps.
#include <SDL.h>

#include <string>

#include "input_fixture.h"
#include "race/ring.h"
#include "shell/clock.h"
#include "shell/input.h"
#include "shell/keymap.h"
#include "support/paths.h"

namespace {

using EndToEnd = inputtest::Controls;

TEST_F(EndToEnd, AKeyAndAVirtualWheelReachTheRing) {
  host::SetInputBackend(nullptr);  // SDL's
  ASSERT_EQ(host::Input().Open(), host::kInputOk);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_WHEEL;
  desc.naxes = 3;
  desc.nbuttons = 6;
  desc.name = "Virtual Wheel";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr);

  OzInput_Startup();
  ASSERT_EQ(OzInput_GetDeviceCount(), 1);
  EXPECT_EQ(OzInput_GetDeviceInfo(0)->classFlags, kOzWheel);
  const std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(Has(log, "    0> Virtual Wheel"));
  EXPECT_TRUE(Has(log, "      (wheel) sub:0"));
  KeyMaps(testsupport::ReadFile(testsupport::BuildDir() + "/demo/Data/Input/default_keymaps.ini"));
  KeyMap_SetDefaults();  // the wheel's section, the clutch from the keyboard's

  GmeSetup_Set32(kRsOnline, 0);
  Input_Setup();
  Ring_Install();
  Ring_Init();
  Ring_Reset();
  for (int i = 0; i < 4; ++i) Ring_Pop();
  tThread thread;
  ASSERT_NE(Clock_StartInputThread(&thread), nullptr);
  Clock_Start();

  SDL_JoystickSetVirtualAxis(joystick, 0, 32767);   // full right
  SDL_JoystickSetVirtualAxis(joystick, 1, 32767);   // the gas pedal down
  SDL_JoystickSetVirtualAxis(joystick, 2, -32768);  // the brake up
  Key(SDL_SCANCODE_Q, 16, true);
  tControlSample s{};
  // Each fourth timer tick wakes the input thread; the race takes what it pushed.
  const bool reached = testsupport::WaitUntil([&] {
    const int32_t before = gSysKeyMaskCount.load();
    for (int i = 0; i < 4; ++i) Clock_TimerTick();
    if (!testsupport::WaitUntil([&] { return gSysKeyMaskCount.load() != before; }, 2)) return false;
    Ring_Pop();
    Ring_GetCurrent(&s);
    return s.steering == 127 && s.gas == 255 && s.brake == 0 && (s.flags & kCtlClutch);
  });
  EXPECT_TRUE(reached) << int{s.steering} << " " << int{s.gas} << " " << int{s.flags};
  EXPECT_EQ(s.flags & (kCtlSteerDigital | kCtlGasDigital | kCtlBrakeDigital), 0);
  Key(SDL_SCANCODE_Q, 16, false);

  Clock_Stop();
  Clock_EndInputThread(&thread);
  Input_SetRingHooks(nullptr);
  OzInput_Shutdown();
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  host::Input().Close();
}

}  // namespace
