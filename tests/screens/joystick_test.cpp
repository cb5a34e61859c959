// Real input: an SDL virtual controller, opened through the SDL input layer on a headless main
// window, moves a button, a hat and an axis into the new-control box, which binds them as the
// controls list then shows them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "cars/control.h"
#include "frontend/cache_fixture.h"
#include "gui/gdialog.h"
#include "gui/gstring.h"
#include "host/input.h"
#include "platform/graph.h"
#include "screens/options.h"
#include "shell/gmesetup.h"
#include "shell/ozinput.h"
#include "support/waituntil.h"

namespace {

class VirtualStick : public Caches {
 protected:
  void SetUp() override {
    Caches::SetUp();
    saved_ = gGameOptions;
    host::SetInputBackend(nullptr);  // SDL's
    window_ = GRAPH_host() == nullptr;
    if (window_) {
      ASSERT_NE(GRAPH_init(800, 600, 0), 0u);
    }
    ASSERT_EQ(host::Input().Open(), host::kInputOk);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 3;
    desc.nbuttons = 8;
    desc.nhats = 1;
    desc.name = "Virtual Pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index_, 0) << SDL_GetError();
    stick_ = SDL_JoystickOpen(index_);
    ASSERT_NE(stick_, nullptr);
    OzInput_Shutdown();
    OzInput_Startup();
    ASSERT_GE(OzInput_GetDeviceCount(), 1);
  }
  void TearDown() override {
    OzInput_Shutdown();
    if (stick_) SDL_JoystickClose(stick_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    if (window_) GRAPH_shutdown();
    gGameOptions = saved_;
    Caches::TearDown();
  }
  // Runs the box's listening loop for the action at that index once the controller shows the
  // movement (so a lost movement fails the test instead of hanging it); the box's result.
  int32_t Listen(int32_t index) {
    if (!testsupport::WaitUntil([] { return (Control_DetectBinding() & 0xFF) != 0; }, 5)) return -1;
    auto* box = new GDialog(page_);
    box->SetUserData(index);
    Options_ListenForControl(box);
    return box->mResult;
  }
  std::string Detail(int32_t index) {
    GString device, detail;
    Options_BindingText(gGameOptions.input.ctrlMap[index], &device, &detail);
    return detail.GetText() ? detail.GetText() : "";
  }
  tGameOptions saved_;
  bool window_ = false;
  int index_ = -1;
  SDL_Joystick* stick_ = nullptr;
};

TEST_F(VirtualStick, AButtonAHatAndAnAxisReachTheNewControlBox) {
  for (uint32_t& code : gGameOptions.input.ctrlMap) code = 0;
  for (int axis = 0; axis < 3; ++axis) SDL_JoystickSetVirtualAxis(stick_, axis, 0);
  // The rests are taken once the controller's reads show the centred axes.
  ASSERT_TRUE(testsupport::WaitUntil(
      [] {
        Control_CaptureRests();
        return Control_DetectBinding() == 0;
      },
      5));

  SDL_JoystickSetVirtualButton(stick_, 2, SDL_PRESSED);
  ASSERT_EQ(Listen(2), 2);
  EXPECT_EQ(gGameOptions.input.ctrlMap[2] & 0xFF, 2u);
  EXPECT_EQ(Detail(2), "C");
  SDL_JoystickSetVirtualButton(stick_, 2, SDL_RELEASED);
  ASSERT_TRUE(testsupport::WaitUntil([] { return Control_DetectBinding() == 0; }, 5)) << std::hex << Control_DetectBinding();

  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_RIGHTUP);
  ASSERT_EQ(Listen(3), 2);
  EXPECT_EQ(gGameOptions.input.ctrlMap[3] & 0xFF, 3u);
  EXPECT_EQ(Detail(3), "NE");
  SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_CENTERED);
  ASSERT_TRUE(testsupport::WaitUntil([] { return Control_DetectBinding() == 0; }, 5));

  SDL_JoystickSetVirtualAxis(stick_, 1, 32767);
  ASSERT_EQ(Listen(4), 2);
  EXPECT_EQ(gGameOptions.input.ctrlMap[4] & 0xFF, 1u);
  EXPECT_EQ(gGameOptions.input.ctrlMap[4] >> 24 & 0xF, 1u) << "the Y axis";
  // The same axis's same movement for another action swaps: the earlier action gets the new one's
  // old code (nothing).
  ASSERT_EQ(Listen(5), 2);
  EXPECT_EQ(gGameOptions.input.ctrlMap[5] & 0xFF, 1u);
  EXPECT_EQ(gGameOptions.input.ctrlMap[4], 0u);
}

}  // namespace
