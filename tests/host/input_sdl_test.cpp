// The device layer's SDL backend, headless: an SDL virtual controller and pushed pointer events
// read through the layer's devices, with their formats, acquisition, properties and loss.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host/input.h"
#include "host/registry.h"
#include "support/tempenv.h"

namespace {

using namespace host;

// Opens the shared input layer before each test and closes it afterwards. Attach fills the members
// below for the test that wants a controller, and the mouse test leaves them at their defaults.
class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Input().Open(), kInputOk); }
  void TearDown() override { Input().Close(); }

  // Attaches a virtual controller; its id in the layer's list, 0 when it is not listed.
  uint32_t Attach(const char* name, SDL_JoystickType type, int axes, int buttons, int hats) {
    // Zeroed first, so the fields not set here, the callbacks among them, stay empty. SDL checks
    // the version to know which layout it was given.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(type);
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name;
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ < 0) return 0;
    // The test holds its own handle because SDL's calls for moving virtual axes, hats and buttons
    // take an open joystick. The layer's device is created separately from the returned id.
    joystick_ = SDL_JoystickOpen(index_);
    for (const DeviceDesc& d : Input().Devices())
      if (d.productName == name) {
        kind_ = d.kind;
        return d.id;
      }
    return 0;
  }
  // The handle is closed before the device is detached and then cleared, so no later call can use
  // it.
  void Detach() {
    if (joystick_) SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(index_);
  }
  JoystickState Read(InputDevice& d) {
    JoystickState s{};
    // Any non-negative code counts as success for Poll, while GetState has to return exactly
    // kInputOk. Both are EXPECTs, so after a failure the caller still gets a state and the test
    // goes on.
    EXPECT_GE(d.Poll(), 0);
    EXPECT_EQ(d.GetState(&s, sizeof s), kInputOk);
    return s;
  }

  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  JoystickKind kind_ = JoystickKind::Unknown;
};

TEST_F(SdlInputTest, AVirtualControllerReadsAsAJoystick) {
  uint32_t id = Attach("Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 3, 1);
  ASSERT_NE(id, 0u) << SDL_GetError();
  EXPECT_EQ(kind_, JoystickKind::Gamepad);
  std::unique_ptr<InputDevice> d;
  ASSERT_EQ(Input().CreateDevice(id, &d), kInputOk);
  JoystickState s{};
  // The calls before acquisition have an order: without a data format the device is not
  // initialized, and with one it is merely not acquired.
  EXPECT_EQ(d->GetState(&s, sizeof s), kInputNotInitialized);
  EXPECT_EQ(d->SetDataFormat(DataFormat::Mouse), kInputInvalidParam);
  ASSERT_EQ(d->SetDataFormat(DataFormat::Joystick), kInputOk);
  EXPECT_EQ(d->GetState(&s, sizeof s), kInputNotAcquired);
  // The size is judged ahead of the acquisition: the device is still unacquired here, yet the
  // wrong size is what gets reported.
  EXPECT_EQ(d->GetState(&s, 16), kInputInvalidParam);
  ASSERT_EQ(d->Acquire(), kInputOk);
  // Acquiring twice is harmless and has its own code, so callers must not take everything but
  // kInputOk for a failure.
  EXPECT_EQ(d->Acquire(), kInputNoEffect);

  DeviceCaps caps;
  ASSERT_EQ(d->GetCaps(&caps), kInputOk);
  EXPECT_EQ(caps.axes, 4);
  EXPECT_EQ(caps.buttons, 3);
  EXPECT_EQ(caps.povs, 1);
  EXPECT_FALSE(caps.forceFeedback);
  struct Object {
    uint32_t offset;
    const char* name;  // null: none there
  };
  // Offsets address fields of the joystick state. Axes take four bytes each, so the fourth one
  // sits at 12 and 16 is the first axis missing. The only hat is at 32. Buttons take one byte each
  // from 48, so the third is at 50 and 51 is empty. Offset 2 lies in the middle of the X axis,
  // where no object starts.
  for (const Object& o : {Object{0, "X Axis"}, Object{12, "X Rotation"}, Object{16, nullptr}, Object{32, "Hat Switch"},
                          Object{36, nullptr}, Object{50, "Button 3"}, Object{51, nullptr}, Object{2, nullptr}}) {
    ObjectInfo info;
    int32_t r = d->GetObject(o.offset, &info);
    if (o.name) {
      EXPECT_EQ(r, kInputOk) << o.offset;
      EXPECT_EQ(info.name, o.name);
    } else {
      EXPECT_EQ(r, kInputNotFound) << o.offset;
    }
  }

  // Axes come as 0..65535, hats in hundredths of degrees, buttons as 0x80.
  SDL_JoystickSetVirtualAxis(joystick_, 0, -32768);
  // The controller's fourth axis, which the layer reports as `rx`.
  SDL_JoystickSetVirtualAxis(joystick_, 3, 32767);
  SDL_JoystickSetVirtualHat(joystick_, 0, SDL_HAT_LEFT);
  SDL_JoystickSetVirtualButton(joystick_, 2, SDL_PRESSED);
  s = Read(*d);
  // SDL's signed value is shifted up by 32768: -32768 becomes 0, the untouched Y axis at 0 becomes
  // 32768, and 32767 becomes 65535.
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 32768);
  EXPECT_EQ(s.rx, 65535);
  EXPECT_EQ(s.rz, 32767);  // an axis it lacks sits in the middle
  // Left is 270 degrees clockwise from up, hence 27000.
  EXPECT_EQ(s.pov[0], 27000u);
  EXPECT_EQ(s.buttons[2], 0x80);

  // Dead zone and saturation, as shares of the half range about the centre.
  ASSERT_EQ(d->SetProperty(Property::DeadZone, 0, 2000), kInputOk);
  // Shares run up to 10000, as the refused 10001 below shows, so 5000 saturates the axis at offset
  // 4, which is Y, at half its travel. The dead zone of 2000 on X covers a fifth of the half
  // range.
  ASSERT_EQ(d->SetProperty(Property::Saturation, 4, 5000), kInputOk);
  EXPECT_EQ(d->SetProperty(Property::DeadZone, 0, 10001), kInputInvalidParam);
  // Offset 33 falls inside the hat that starts at 32, so there is no object to set.
  EXPECT_EQ(d->SetProperty(Property::DeadZone, 33, 10), kInputNotFound);
  SDL_JoystickSetVirtualAxis(joystick_, 0, 3000);    // inside the dead zone
  SDL_JoystickSetVirtualAxis(joystick_, 1, 16384);   // at half: saturated
  s = Read(*d);
  // 3000 is about 9 percent of the half range and below the 20 percent dead zone, so X reads as
  // centred.
  EXPECT_EQ(s.x, 32767);
  EXPECT_EQ(s.y, 65535);
  // Full deflection still gives the end of the range, so the dead zone doesn't shorten the axis.
  SDL_JoystickSetVirtualAxis(joystick_, 0, 32767);
  EXPECT_EQ(Read(*d).x, 65535);
  // Setting the whole device reaches the X axis that had its own value. The saturation of Y, read
  // back below, is a separate property and stays at 5000.
  ASSERT_EQ(d->SetProperty(Property::DeadZone, kWholeDevice, 0), kInputOk);
  int32_t value = -1;
  ASSERT_EQ(d->GetProperty(Property::DeadZone, 0, &value), kInputOk);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(d->GetProperty(Property::Saturation, 4, &value), kInputOk);
  EXPECT_EQ(value, 5000);
  int32_t lo = -1, hi = -1;
  ASSERT_EQ(d->GetRange(4, &lo, &hi), kInputOk);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 65535);

  // Relative axes report the change since the last read; the mode changes only unacquired.
  EXPECT_EQ(d->SetProperty(Property::AxisMode, kWholeDevice, kAxisRelative), kInputAcquired);
  d->Unacquire();
  ASSERT_EQ(d->SetProperty(Property::AxisMode, kWholeDevice, kAxisRelative), kInputOk);
  ASSERT_EQ(d->Acquire(), kInputOk);
  // The axis is still held at 32767 from before, yet the first read gives 0: changes count from
  // where the axis stood and not from the centre.
  EXPECT_EQ(Read(*d).rx, 0);
  SDL_JoystickSetVirtualAxis(joystick_, 3, 32767 - 1000);
  // 31767 after 32767 is a change of -1000.
  EXPECT_EQ(Read(*d).rx, -1000);

  // No haptics on it: no force feedback.
  std::unique_ptr<InputEffect> effect;
  EXPECT_EQ(d->CreateEffect(EffectType::Constant, EffectDesc{}, &effect), kInputUnsupported);
  EXPECT_EQ(d->SendCommand(FFCommand::Reset), kInputUnsupported);
  EXPECT_FALSE(d->SupportsEffect(EffectType::Square));

  // Unplugged: it is lost, stays lost, and can't be opened again.
  Detach();
  EXPECT_EQ(d->Poll(), kInputLost);
  EXPECT_EQ(d->Acquire(), kInputLost);
  // The loss also ended the acquisition, so GetState reports that instead of the loss.
  EXPECT_EQ(d->GetState(&s, sizeof s), kInputNotAcquired);
  EXPECT_EQ(d->GetCaps(&caps), kInputLost);
  std::unique_ptr<InputDevice> again;
  // The id from the earlier listing no longer leads to a device, and the output pointer stays
  // null.
  EXPECT_EQ(Input().CreateDevice(id, &again), kInputNotFound);
  EXPECT_EQ(again, nullptr);
}

TEST_F(SdlInputTest, TheMouseSumsEventsWhileAcquired) {
  std::unique_ptr<InputDevice> mouse;
  ASSERT_EQ(Input().CreateDevice(kSystemMouseId, &mouse), kInputOk);
  EXPECT_EQ(mouse->SetDataFormat(DataFormat::Joystick), kInputInvalidParam);
  ASSERT_EQ(mouse->SetDataFormat(DataFormat::Mouse), kInputOk);
  // Exclusive needs a window to hold the pointer in.
  EXPECT_EQ(mouse->SetCooperativeLevel(nullptr, true, true), kInputInvalidParam);
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, false, true), kInputOk);
  // Takes the event by value, and SDL copies it into its queue, so the same variable can be pushed
  // repeatedly and changed in between.
  auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 7;
  motion.motion.yrel = -2;
  push(motion);  // before acquiring: not seen
  ASSERT_EQ(mouse->Acquire(), kInputOk);
  push(motion);
  push(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  push(wheel);
  // A flipped wheel reports its amount with the opposite sign, so the same -1 now counts as +1 and
  // cancels the notch before it.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  push(wheel);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_X1;
  push(button);
  MouseState m{};
  ASSERT_EQ(mouse->GetState(&m, sizeof m), kInputOk);
  // Two motions of 7 make 14. The one pushed before Acquire would have made it 21.
  EXPECT_EQ(m.x, 14);
  EXPECT_EQ(m.y, -4);
  EXPECT_EQ(m.z, 0);  // one notch each way
  EXPECT_EQ(m.buttons[3], 0x80);
  EXPECT_EQ(m.buttons[0], 0);
  ASSERT_EQ(mouse->GetState(&m, sizeof m), kInputOk);
  EXPECT_EQ(m.x, 0);  // taken by the last read
  // Motion is used up by a read, but buttons are a state: X1 was pressed and not released, so it
  // stays down in every read from here on.
  EXPECT_EQ(m.buttons[3], 0x80);
  // A click pressed and released between two reads shows as pressed in the first, released after.
  button.button.button = SDL_BUTTON_LEFT;
  push(button);
  button.type = SDL_MOUSEBUTTONUP;
  push(button);
  ASSERT_EQ(mouse->GetState(&m, sizeof m), kInputOk);
  EXPECT_EQ(m.buttons[0], 0x80);
  EXPECT_EQ(m.buttons[3], 0x80);
  ASSERT_EQ(mouse->GetState(&m, sizeof m), kInputOk);
  EXPECT_EQ(m.buttons[0], 0);
  EXPECT_EQ(m.buttons[3], 0x80);
  int32_t granularity = 0;
  ASSERT_EQ(mouse->GetProperty(Property::Granularity, 8, &granularity), kInputOk);
  EXPECT_EQ(granularity, 120);
  ObjectInfo info;
  EXPECT_EQ(mouse->GetObject(kMouseButtonOffset, &info), kInputOk);
  EXPECT_EQ(info.name, "Left Button");
  ASSERT_EQ(mouse->Unacquire(), kInputOk);

  std::unique_ptr<InputDevice> keyboard;
  ASSERT_EQ(Input().CreateDevice(kSystemKeyboardId, &keyboard), kInputOk);
  ASSERT_EQ(keyboard->SetDataFormat(DataFormat::Keyboard), kInputOk);
  ASSERT_EQ(keyboard->Acquire(), kInputOk);
  uint8_t keys[kKeyboardStateSize];
  // A non-zero start value shows that GetState writes the buffer, since with no key pressed each
  // byte must come back as 0.
  keys[0] = 1;
  ASSERT_EQ(keyboard->GetState(keys, sizeof keys), kInputOk);
  EXPECT_TRUE(std::all_of(keys, keys + sizeof keys, [](uint8_t k) { return k == 0; }));
}

// Runs without the fixture, so the input layer is not opened by this test. The first two checks
// give the answers when nothing is set.
TEST(SdlKeyboardType, ASettingTellsTheKeyboard) {
  testsupport::TempEnv env;
  EXPECT_EQ(Input().KeyboardType(0), 4u);
  EXPECT_EQ(Input().KeyboardType(1), 0u);
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, "Control Panel\\Keyboard", "KeyboardType", 7));
  ASSERT_TRUE(RegSetDword(RegRoot::CurrentUser, "Control Panel\\Keyboard", "KeyboardSubType", 0xD02));
  // Asked again after the settings were written, so the answer can't be one remembered from the
  // first call. Argument 0 gives the type and 1 the subtype.
  EXPECT_EQ(Input().KeyboardType(0), 7u);
  EXPECT_EQ(Input().KeyboardType(1), 0xD02u);
}

}  // namespace
