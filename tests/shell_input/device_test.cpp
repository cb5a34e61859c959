// Control codes and their readers: axis spans, buttons, hats and keys, the digital reader with the
// menu keys a controller stands in for, and the poll of the devices the bindings use.
#include <string>

#include "input_fixture.h"

namespace {

using inputtest::Controls;

using DeviceTest = Controls;

constexpr uint32_t AxisCode(int device, int axis, uint32_t a, uint32_t b) {
  return static_cast<uint32_t>(device) << 28 | static_cast<uint32_t>(axis) << 24 | a << 16 | b << 8 | kCodeAxis;
}

TEST(Readers, AxisSpansReadTheAxisByTheirStartAndEnd) {
  struct Case {
    const char* span;
    uint32_t a, b;
    int32_t value;  // the device's 0..65535
    int read;
  };
  const Case cases[] = {
      {"LH", 0x00, 0xFF, 0, 0},        {"LH", 0x00, 0xFF, 32767, 127}, {"LH", 0x00, 0xFF, 65535, 255},
      {"HL", 0xFF, 0x00, 0, 255},      {"HL", 0xFF, 0x00, 65535, 0},   {"MH", 0x80, 0xFF, 32767, 0},
      {"MH", 0x80, 0xFF, 49152, 128},  {"MH", 0x80, 0xFF, 65535, 254}, {"ML", 0x7F, 0x00, 0, 254},
      {"ML", 0x7F, 0x00, 16384, 126},  {"ML", 0x7F, 0x00, 40000, 0},   {"LM", 0x00, 0x7F, 16384, 128},
      {"LM", 0x00, 0x7F, 40000, 255},  {"HM", 0xFF, 0x80, 49152, 126}, {"HM", 0xFF, 0x80, 20000, 255},
      {"A=B", 0x40, 0x40, 0, 0},       {"A=B", 0x40, 0x40, 65535, 0},  {"A=B", 0x40, 0x40, 16384, 0},
      {"steep", 0x01, 0xFF, 65535, 255},  // doubled past the top: held at 255
  };
  Device_Reset();
  for (const Case& c : cases) {
    gJoyState[3].axes[5] = c.value;
    EXPECT_EQ(Device_Read(AxisCode(3, 5, c.a, c.b)), c.read) << c.span << " at " << c.value;
  }
}

TEST(Readers, ButtonsHatsAndCodesOutsideTheTable) {
  Device_Reset();
  gJoyState[2].raw.buttons[31] = 0x80;
  gJoyState[2].povDirection[3] = 7;
  EXPECT_EQ(Device_Read(2u << 28 | 31u << 8 | kCodeButton), 255);
  EXPECT_EQ(Device_Read(2u << 28 | 30u << 8 | kCodeButton), 0);
  EXPECT_EQ(Device_Read(1u << 28 | 31u << 8 | kCodeButton), 0);  // another device
  EXPECT_EQ(Device_Read(2u << 28 | 3u << 20 | 7u << 8 | kCodePov), 255);
  EXPECT_EQ(Device_Read(2u << 28 | 3u << 20 | 6u << 8 | kCodePov), 0);
  // Codes a damaged options file could hold read nothing, and read nothing outside the state.
  EXPECT_EQ(Device_Read(2u << 28 | 40u << 8 | kCodeButton), 0);
  EXPECT_EQ(Device_Read(2u << 28 | 9u << 20 | 7u << 8 | kCodePov), 0);
  EXPECT_EQ(Device_Read(2u << 28 | 12u << 24 | 0xFF00u | kCodeAxis), 0);
  EXPECT_EQ(Device_Read(0x1234567Fu), 0);
  EXPECT_EQ(Device_Read(kCodeDigital), 0);
  EXPECT_EQ(Device_ReadDigital(kCodeDigital), 0);
  EXPECT_EQ(Device_Read(kCodeUnbound), 0);
}

TEST(Readers, TheActiveListKeepsEachDeviceOnce) {
  Device_Reset();
  for (int d : {3, 0, 3, 15, 16, -1, 0}) Device_AddActive(d);
  const uint8_t* list = Device_ActiveList();
  EXPECT_EQ(list[0], 3);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[2], 15);
  EXPECT_EQ(list[3], 0xFF);
  for (int d = 0; d < 20; ++d) Device_AddActive(d);
  int n = 0;
  while (n < 17 && list[n] != 0xFF) ++n;
  EXPECT_EQ(n, 16);
}

TEST_F(DeviceTest, ExtendedKeysShareTheStateOfTheirLowSevenBits) {
  Key(SDL_SCANCODE_UP, 0x48, true);
  EXPECT_EQ(Device_Read(KeyCode(0x4800, 0xC8)), 255);
  EXPECT_EQ(Device_Read(KeyCode(0x4800, 0x48)), 255);
  EXPECT_NE(Device_KeyDown(0xC8), 0);
  EXPECT_EQ(Device_KeyDown(0x1C8), 0);
  EXPECT_EQ(Device_ReadDigital(KeyCode(0x4800, 0xC8)), 255);
  Key(SDL_SCANCODE_UP, 0x48, false);
  EXPECT_EQ(Device_Read(KeyCode(0x4800, 0xC8)), 0);
}

TEST_F(DeviceTest, ADeviceThatFailsToReadReadsCentredAndReleased) {
  Device_Reset();
  Device_AddActive(0);  // bound, but there is no controller 0
  gJoyState[0].raw.buttons[0] = 0x80;
  gJoyState[0].povDirection[0] = 1;
  Device_PollActive();
  EXPECT_EQ(Device_Read(AxisCode(0, 0, 0x00, 0xFF)), 127);
  EXPECT_EQ(Device_Read(AxisCode(0, 7, 0x00, 0xFF)), 127);
  EXPECT_EQ(Device_Read(0u << 8 | kCodeButton), 0);
  EXPECT_EQ(Device_Read(1u << 8 | kCodePov), 0);
  EXPECT_EQ(Device_ReadDigital(AxisCode(0, 0, 0x00, 0xFF)), 0);  // 127 is not past the middle
}

TEST_F(DeviceTest, UnderThePauseMenuAControllerStandsInForTheMenuKeys) {
  uint32_t id = AddController("Pad", host::JoystickKind::Gamepad);
  OzInput_Startup();
  Device_Reset();
  Device_AddActive(0);
  Device_PollActive();  // the first read acquires the controller
  const uint32_t right = KeyCode(0x4D00, 0xCD), enter = KeyCode(13, 0x1C), up = KeyCode(0x4800, 0xC8);
  Stick(id, [](host::JoystickState& j) { j.x = 65535; });

  gGameState = 3;  // racing: the stick is only a stick
  Device_PollActive();
  EXPECT_EQ(gDeviceMenuFlags, 0);
  EXPECT_EQ(Device_ReadDigital(right), 0);

  gGameState = 5;  // halted under the pause menu
  Device_PollActive();
  EXPECT_EQ(gDeviceMenuFlags, kMenuRight);
  EXPECT_EQ(Device_ReadDigital(right), 255);
  EXPECT_EQ(Device_ReadDigital(up), 0);
  EXPECT_EQ(Device_Read(right), 0) << "the plain key reader reads the key alone";

  // A button held over two reads is Enter; a quarter of the range is not yet a direction.
  Stick(id, [](host::JoystickState& j) {
    j.x = 32767 + 16000;
    j.y = 10000;
    j.buttons[0] = 0x80;
  });
  Device_PollActive();
  EXPECT_EQ(gDeviceMenuFlags, kMenuUp);
  Device_PollActive();
  EXPECT_EQ(gDeviceMenuFlags, kMenuUp | kMenuEnter);
  EXPECT_EQ(Device_ReadDigital(enter), 255);

  // Tab held leaves the menus alone.
  Key(SDL_SCANCODE_TAB, 15, true);
  Device_PollActive();
  EXPECT_EQ(gDeviceMenuFlags, 0);
  Key(SDL_SCANCODE_TAB, 15, false);

  gGameState = 3;
  gReplayRace = 1;  // a replay shown
  Device_PollActive();
  EXPECT_EQ(gDeviceMenuFlags, kMenuUp | kMenuEnter);
  gReplayRace = 0;
}

}  // namespace
