// The screen: viewports and the view rectangle, the mode criteria, the video-mode switch as the
// recording driver logs it (with its failures), the display window's clears through the device,
// and the software driver's device against its own clearwindow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "graphics_driver/softgfx.h"
#include "platform/sysabort.h"
#include "race/hudopts.h"
#include "race/hudpasses.h"
#include "race/interim.h"
#include "render/draw.h"
#include "render/hudpasses.h"
#include "render/render.h"
#include "render/render_env.h"
#include "render/screen.h"
#include "shell/gmesetup.h"
#include "shell/platform.h"

namespace {

// width, height, bits, spare, flags (bit 0 usable, bit 1 not offered), pages, depth buffers.
const tVideoModeEntry kModes[] = {
    {640, 480, 16, 0, 1, 3, 3, {}},    // 1
    {800, 600, 16, 0, 1, 3, 3, {}},    // 2
    {1024, 768, 16, 0, 1, 3, 3, {}},   // 3
    {800, 600, 32, 0, 1, 3, 3, {}},    // 4
    {640, 400, 16, 0, 1, 3, 3, {}},    // 5: not 4:3
    {800, 600, 16, 0, 1, 2, 2, {}},    // 6: a repeat of 2
    {960, 720, 16, 0, 3, 3, 3, {}},    // 7: not offered
    {1280, 960, 16, 0, 1, 1, 1, {}},   // 8: one page
};

// Text of the reports caught during a test. SetUp empties it, so the counts the tests check start
// from zero.
std::vector<std::string> gReports;
// Takes the place of the system's report hook, so a test can compare the exact text. A null text
// is kept as an empty string, which still counts as one report.
int CatchReport(const char* text) {
  gReports.push_back(text ? text : "");
  return 0;
}

// Runs the screen code against the recording driver, which is given the mode table above. Modes
// are numbered from 1, so mode n is kModes[n - 1].
class Screen : public rendertest::Test {
 protected:
  void SetUp() override {
    rendertest::Test::SetUp();
    driver_.info.caps = kDriverCapWindowed;
    driver_.info.modes = kModes;
    driver_.info.modeCount = static_cast<int32_t>(std::size(kModes));
    driver_.info.renderLevel = 8;
    // The 16-bit depth decides which modes the enumeration offers, and the size leaves room for an
    // 800 x 600 window. Tests that need another desktop set their own.
    Platform_SetDesktop(1280, 1024, 16);
    gGameOptions.graphics = {};
    gGameOptions.graphics.gamma = 1.0f;
    gScreenModeWords = {2, 2, 0, 0};
    Screen_SetWindowedRequest(0);
    gReports.clear();
    previousHook_ = SYS_getreporthook();
    SYS_setreporthook(CatchReport);
    Hud_Install();  // the mirror's area is the HUD's
  }
  // The report hook, the rectangles and the HUD hooks are globals that outlive the fixture, so
  // they are put back here before the base class takes down the rest.
  void TearDown() override {
    SYS_setreporthook(previousHook_);
    Screen_SetWindowedRequest(0);
    gScreenRect = {0, 0, 800, 600};
    gScreenViewRect = {0, 0, 800, 600};
    Hud_SetHooks(nullptr);
    rendertest::Test::TearDown();
  }
  ReportHook previousHook_ = nullptr;
};

// Size 0 is the whole screen and -1 is half of it in both directions, centred: 640 x 480 becomes
// 320 x 240 at (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120. Wide screen keeps the width and
// two thirds of the height, 320 lines, with (480 - 320) / 2 = 80 above and below.
TEST_F(Screen, ViewportsFollowTheScreenSizeAndWideScreenOptions) {
  gScreenModeWords.current = 1;  // 640 x 480
  struct Case {
    float size;
    int wide;
    Screen_tRect view;
  } cases[] = {
      {-1.0f, 0, {160, 120, 320, 240}},
      {-3.0f, 0, {160, 120, 320, 240}},  // clamped to -1
      {0.0f, 0, {0, 0, 640, 480}},
      {0.5f, 0, {0, 0, 640, 480}},  // clamped to 0
      {0.0f, 1, {0, 80, 640, 320}},
  };
  for (const Case& c : cases) {
    gGameOptions.graphics.screenSizeReduction = c.size;
    gGameOptions.graphics.widescreen = c.wide;
    // The options take effect when the viewports are built, so they are set before this call.
    Screen_SetupViewports();
    const Screen_tRect v = Screen_GetViewPart(&gScreen3DView), p = Screen_GetRect(&gScreen3DView);
    EXPECT_EQ((std::vector<int>{v.x, v.y, v.width, v.height}),
              (std::vector<int>{c.view.x, c.view.y, c.view.width, c.view.height}))
        << c.size << " " << c.wide;
    EXPECT_EQ(p.width, v.width);
  }
  // The front end's record is its own mode's; a mode index past the table stands for 640 x 480.
  EXPECT_EQ(gScreenFrontEndView.view.width, 800);
  // The front end's view follows the requested mode and the 3D view the current one. That is why
  // the front end is still 800 wide above while the current mode is 1.
  gScreenModeWords.requested = 300;
  Screen_SetupViewports();
  EXPECT_EQ(gScreenFrontEndView.view.width, 640);
  EXPECT_EQ(gScreenFrontEndView.proj.height, 480);
}

TEST_F(Screen, MirrorRecordComesFromTheHudsArea) {
  gScreenModeWords.current = 1;
  // The HUD's rectangles have to be built first, because the viewport setup copies the mirror's
  // area from them. Their edges are inclusive: 416 - 224 + 1 = 193 wide and 74 - 8 + 1 = 67 high.
  // The projection is taller than the view and starts 40 lines higher, at -32, so the view shows a
  // band of it.
  Hud_BuildRects(640, 480);  // the mirror: top 8, left 224, bottom 74, right 416
  Screen_SetupViewports();
  const Screen_tRect p = gScreenMirrorView.proj, v = gScreenMirrorView.view;
  EXPECT_EQ((std::vector<int>{p.x, p.y, p.width, p.height}), (std::vector<int>{224, 8 - 40, 193, 120}));
  EXPECT_EQ((std::vector<int>{v.x, v.y, v.width, v.height}), (std::vector<int>{224, 8, 193, 67}));
}

TEST_F(Screen, ViewStepsStayBetweenHalfAndWholeScreen) {
  gScreenModeWords.current = 1;  // c = 16
  gGameOptions.graphics.screenSizeReduction = 0.0f;
  Screen_SetupViewports();
  Screen_StepViewSize(1);  // would be wider than the screen
  EXPECT_EQ(gScreen3DView.view.width, 640);
  // A step takes c = 16 from the width and three quarters of that, 12, from the height, and moves
  // the origin by half of each: 640 x 480 becomes 624 x 468 at (8, 6).
  Screen_StepViewSize(-1);
  EXPECT_EQ((std::vector<int>{gScreen3DView.view.x, gScreen3DView.view.y, gScreen3DView.view.width,
                              gScreen3DView.view.height}),
            (std::vector<int>{8, 6, 624, 468}));
  // From 624, nineteen steps of 16 reach 320, half the screen. The other twenty-one must leave the
  // view as it is.
  for (int i = 0; i < 40; ++i) Screen_StepViewSize(-1);
  EXPECT_EQ(gScreen3DView.proj.width, 320) << "never below half the screen";
  // Wide screen: the view rectangle grows by c / 2 in height.
  gGameOptions.graphics.widescreen = 1;
  // Building the viewports again starts from the options, so the earlier steps are forgotten: the
  // expected heights count down from the full wide-screen 320, 8 for the view and 12 for the
  // projection.
  Screen_SetupViewports();
  Screen_StepViewSize(-1);
  EXPECT_EQ(gScreen3DView.view.height, 320 - 8);
  EXPECT_EQ(gScreen3DView.proj.height, 320 - 12);
}

TEST_F(Screen, ViewRectangleIsClampedToTheScreen) {
  gScreenRect = {0, 0, 800, 600};
  // The origin is pulled to 0, 0 and the size cut to what is left of the screen. The same
  // rectangle goes to the driver as one clip call.
  Screen_SetViewRect(-5, -5, 10000, 10000);
  int x = 1, y = 1, w = 0, h = 0;
  Screen_GetViewRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 800, 600}));
  ASSERT_EQ(driver_.Count("clip"), 1);
  EXPECT_EQ(driver_.Of("clip")[0].args, (std::vector<intptr_t>{0, 0, 800, 600}));
  // An origin beyond the screen is pinned to the last pixel, and the size then shrinks to 1 x 1,
  // so the rectangle does not become empty.
  Screen_SetViewRect(900, 700, 50, 50);
  Screen_GetViewRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{799, 599, 1, 1}));
}

// Modes 2 and 6 both match 800 at 16 bits, and the lower index wins. For 1000, mode 3 is nearest
// at a distance of 24.
TEST_F(Screen, FindModeTakesTheNearestWidthAndTheLowerIndexOnATie) {
  EXPECT_EQ(Screen_FindMode(800, 16), 2);
  EXPECT_EQ(Screen_FindMode(800, 32), 4);
  EXPECT_EQ(Screen_FindMode(1000, 16), 3);
  // Both widths lie 160 from 800, a true tie, so the first entry is taken.
  const tVideoModeEntry tie[] = {{640, 480, 16, 0, 1, 2, 2, {}}, {960, 720, 16, 0, 1, 2, 2, {}}};
  driver_.info.modes = tie;
  driver_.info.modeCount = 2;
  EXPECT_EQ(Screen_FindMode(800, 16), 1);
  EXPECT_TRUE(gReports.empty());
  // This table has no 32-bit entry. The search then answers mode 1 and files a report, so a caller
  // still gets a usable index.
  EXPECT_EQ(Screen_FindMode(800, 32), 1) << "none: mode 1";
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "Internal Error#0 screen(673) ");
}

TEST_F(Screen, EnumerationOffersTheDesktopsDepthInFourToThreeOnce) {
  std::vector<int> offered;
  // The callback is a plain function pointer, so the lambda captures nothing and the vector
  // travels through the context argument.
  Screen_EnumModes([](void* c, int mode, int, int, int, int) { static_cast<std::vector<int>*>(c)->push_back(mode); },
                   &offered);
  EXPECT_EQ(offered, (std::vector<int>{1, 2, 3})) << "not 32-bit, not 5:4... 6 repeats 2, 7 hidden, 8 one page";
  // "includeduplicates" = "1" lets the repeat through; a 16-bit desktop also takes 15-bit modes.
  Platform_SetDesktop(1280, 1024, 32);
  // The callback appends, so the first list has to be emptied before the second run.
  offered.clear();
  Screen_EnumModes([](void* c, int mode, int, int, int, int) { static_cast<std::vector<int>*>(c)->push_back(mode); },
                   &offered);
  EXPECT_EQ(offered, (std::vector<int>{4}));
}

TEST_F(Screen, VideoModeSwitchRunsItsSequence) {
  // With a device on offer the clears are expected in its log instead of the driver's clearwindow.
  driver_.device = true;
  gGameOptions.graphics.windowed = 1;
  gGameOptions.graphics.gamma = 3.0f;
  ASSERT_EQ(Screen_SetVideoMode(2, 1), 1);
  std::vector<std::string> seen;
  for (const auto& c : driver_.calls) {
    // Four states are kept along with the mode calls. Other states may be set during the switch
    // without upsetting the comparison, while the order among these entries is still checked.
    if (c.entry == "setstate" && (c.args[0] == 18 || c.args[0] == 21 || c.args[0] == 46 || c.args[0] == 4))
      seen.push_back("setstate " + std::to_string(c.args[0]) + "=" + std::to_string(c.args[1]));
    if (c.entry == "setvideomode")
      seen.push_back("setvideomode " + std::to_string(c.args[0]) + "," + std::to_string(c.args[1]) + "," +
                     std::to_string(c.args[2]));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"setstate 18=1", "setvideomode 2,2,1", "setvideomode 2,2,1",
                                            "setstate 4=1", "setstate 21=4", "setstate 46=3"}));
  EXPECT_EQ(gScreenModeWords.current, 2);
  EXPECT_EQ((std::vector<int>{gScreenRect.width, gScreenRect.height}), (std::vector<int>{800, 600}));
  EXPECT_EQ(gScreenMainView.view.width, 800);
  EXPECT_EQ(Screen_IsWindowed(), 1);
  // Clears went through the device: the whole view, colour and depth (depth mode 1), black.
  const auto clears = driver_.Of("device.clear");
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears.back().args, (std::vector<intptr_t>{0, 0, 800, 600, 3, static_cast<intptr_t>(0xFF000000u), 1000, 0}));
  EXPECT_EQ(driver_.Count("clearwindow"), 0);
  // Scenes do not nest, so each clear's scene has to be closed again; equal counts show that none
  // is left open.
  EXPECT_EQ(driver_.Count("device.beginScene"), driver_.Count("device.endScene"));
  // The depth buffer alone while window 3 is selected.
  driver_.Clear();
  Display_SelectWindow(3);
  Display_ClearWindow();
  ASSERT_EQ(driver_.Count("device.clear"), 1);
  EXPECT_EQ(driver_.Of("device.clear")[0].args[4], kDeviceClearDepth);
  // A second, unforced call with nothing changed sets nothing.
  driver_.Clear();
  EXPECT_EQ(Screen_SetVideoMode(2, 0), 1);
  EXPECT_EQ(driver_.Count("setvideomode"), 0);
}

TEST_F(Screen, WithoutADeviceClearsGoThroughTheDriver) {
  // Here driver_.device is not set, so the clear takes the other path, the driver's own
  // clearwindow.
  driver_.states[kStateDepthMode] = 1;
  Display_ClearWindow();
  EXPECT_EQ(driver_.Count("clearwindow"), 1);
  EXPECT_EQ(Render_HasNoDirectDevice(), 1);
}

TEST_F(Screen, AModeThatCannotBeSetFallsBackToModeOneOnceThenKeepsThePrevious) {
  // The driver refuses mode 3. It is tried twelve times, one report is filed, and mode 1 is set in
  // its place, with the call still answering 1.
  driver_.failingModes = {3};
  ASSERT_EQ(Screen_SetVideoMode(3, 1), 1);
  int tries = 0;
  for (const auto& c : driver_.Of("setvideomode")) tries += c.args[0] == 3;
  EXPECT_EQ(tries, 12);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "Internal Error#0 screen(957) Failed to set the video mode");
  EXPECT_EQ(driver_.Of("setvideomode").back().args[0], 1);
  EXPECT_EQ(gScreenModeWords.current, 1);

  // The fallback above left mode 1 current. Starting from 2 lets a kept previous mode be told from
  // a fallback to mode 1.
  gScreenModeWords.current = 2;
  driver_.failingModes = {3, 1};
  driver_.Clear();
  EXPECT_EQ(Screen_SetVideoMode(3, 1), 0);
  EXPECT_EQ(gScreenModeWords.current, 2) << "the previous mode stays";
  // Twelve tries for mode 3 and a single one for the fallback, which is not retried.
  EXPECT_EQ(driver_.Count("setvideomode"), 13);
}

TEST_F(Screen, ModeWithoutADepthBufferPerPageFallsBackToModeOne) {
  // Mode 2 has two pages but one depth buffer, so it is passed over although the driver is not
  // told to refuse it. Mode 1 has two of both.
  const tVideoModeEntry modes[] = {{640, 480, 16, 0, 1, 2, 2, {}}, {800, 600, 16, 0, 1, 2, 1, {}}};
  driver_.info.modes = modes;
  driver_.info.modeCount = 2;
  ASSERT_EQ(Screen_SetVideoMode(2, 1), 1);
  EXPECT_EQ(driver_.Of("setvideomode").back().args, (std::vector<intptr_t>{1, 2, 1}));
  EXPECT_EQ(gScreenRect.width, 640);
}

// The answer tells whether the state changed, not which state holds, so asking for the present
// state gives 0. The refusals are set up one at a time, so each 0 has a single cause.
TEST_F(Screen, WindowedSwitchAnswersWhetherItHappened) {
  gScreenModeWords.current = 2;
  driver_.info.caps = 0;
  EXPECT_EQ(Draw_SetWindowed(1), 0) << "the driver cannot run in a window";
  driver_.info.caps = kDriverCapWindowed;
  Platform_SetDesktop(640, 480, 16);
  EXPECT_EQ(Draw_SetWindowed(1), 0) << "800 x 600 does not fit the desktop";
  Platform_SetDesktop(1280, 1024, 16);
  EXPECT_EQ(Draw_SetWindowed(0), 0) << "already full screen";
  EXPECT_EQ(Draw_SetWindowed(1), 1);
  EXPECT_EQ(Screen_IsWindowed(), 1);
  EXPECT_EQ(Draw_SetWindowed(0), 1);
  EXPECT_EQ(Screen_IsWindowed(), 0);
}

// What a switch asks of the widget toolkit: its fetcher's lock held round the whole switch (taken
// before the driver lock), and the pages' 800 x 600 scaled onto the new mode. With nothing
// installed the switch happens all the same.
std::vector<std::string> gToolkit;
// Locks nothing; it records the call so the test can check the order.
void FetcherLock() { gToolkit.push_back("lock"); }
void FetcherUnlock() { gToolkit.push_back("unlock"); }
// The first pair is the size the pages are laid out for, the second the size of the new mode.
void ViewScale(int32_t vw, int32_t vh, int32_t sw, int32_t sh) {
  gToolkit.push_back("scale " + std::to_string(vw) + "x" + std::to_string(vh) + " onto " + std::to_string(sw) +
                     "x" + std::to_string(sh));
}

TEST_F(Screen, ASwitchHoldsTheFetchersLockAndScalesTheToolkit) {
  // Static tables stay valid even if an ASSERT leaves the test before the hooks are taken off
  // below.
  static const tDrawFetcherHooks fetcher = {FetcherLock, FetcherUnlock};
  static const tScreenViewHooks view = {ViewScale};
  Draw_SetFetcherHooks(&fetcher);
  Screen_SetViewHooks(&view);
  gToolkit.clear();
  gScreenModeWords.current = 2;
  EXPECT_EQ(Draw_SetWindowed(1), 1);
  ASSERT_GE(gToolkit.size(), 3u);
  EXPECT_EQ(gToolkit.front(), "lock");
  EXPECT_EQ(gToolkit.back(), "unlock");
  // Equal counts allow the lock to be taken more than once within a switch, as long as every lock
  // is released.
  EXPECT_EQ(std::count(gToolkit.begin(), gToolkit.end(), "lock"), std::count(gToolkit.begin(), gToolkit.end(), "unlock"));
  EXPECT_EQ(std::count(gToolkit.begin(), gToolkit.end(), "scale 800x600 onto 800x600"), 1);

  gToolkit.clear();
  ASSERT_EQ(Screen_SetVideoMode(3, 1), 1);
  EXPECT_EQ(std::count(gToolkit.begin(), gToolkit.end(), "scale 800x600 onto 1024x768"), 1);

  Draw_SetFetcherHooks(nullptr);
  Screen_SetViewHooks(nullptr);
  gToolkit.clear();
  // An answer of 1 also shows that the forced change to mode 3 kept the screen windowed, since
  // asking for the present state would answer 0.
  EXPECT_EQ(Draw_SetWindowed(0), 1);
  EXPECT_EQ(Screen_IsWindowed(), 0);
  EXPECT_TRUE(gToolkit.empty());
}

// The software driver: its device's clear of a rectangle is its clearwindow of the same view.
class SoftDevice : public ::testing::Test {
 protected:
  // The driver hands out its device through a state call: the address of device_ goes in as the
  // value and the driver writes the pointer there. A failed ASSERT here keeps the test body from
  // running with a null device.
  void SetUp() override {
    ASSERT_TRUE(softgfx::Start("softz.so", 32));
    ASSERT_EQ(PELTRO_setstate(kStateDevice, reinterpret_cast<intptr_t>(&device_)), 1);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    REAL_shutdowngraphics();
    PELTRO_loaddriver(nullptr);
    PELTRO_setlog(nullptr);
  }
  // Reads the whole page with a pitch of 800 * 4 = 3200 bytes. The check is an EXPECT because
  // gtest's ASSERT cannot be used in a function that returns a value.
  std::vector<uint32_t> Page() {
    std::vector<uint32_t> pixels(800 * 600);
    EXPECT_EQ(PELTRO_readrect(0, 0, 800, 600, pixels.data(), 800 * 4), 1);
    return pixels;
  }
  // Clearwindow fills the clip rectangle, so the clip is opened to the whole page first. It stays
  // open afterwards, as does the clear colour, so a caller that wants a smaller clip sets it after
  // this call.
  void Fill(uint32_t colour) {
    PELTRO_clip(0, 0, 800, 600);
    PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(colour));
    PELTRO_clearwindow();
  }
  tPeltroDevice* device_ = nullptr;
};

TEST_F(SoftDevice, ClearOfARectangleEqualsClearwindowOfThatView) {
  ASSERT_EQ(device_->version, kPeltroDeviceVersion);
  PELTRO_window(2);
  Fill(0xFF102030u);
  // The clip takes corners, the device's clear a width and height. Both name the same area: 37 to
  // 240 across and 41 to 198 down.
  PELTRO_clip(37, 41, 37 + 203, 41 + 157);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFFC08040u));
  PELTRO_clearwindow();
  const std::vector<uint32_t> expected = Page();
  // The page is painted over first, so a device clear that drew nothing would leave a difference.
  Fill(0xFF102030u);
  PELTRO_clip(37, 41, 37 + 203, 41 + 157);
  ASSERT_EQ(device_->beginScene(), 1);
  EXPECT_EQ(device_->beginScene(), 0) << "scenes do not nest";
  ASSERT_EQ(device_->clear(37, 41, 203, 157, kDeviceClearTarget | kDeviceClearDepth, 0xFFC08040u, 1.0f, 0), 1);
  ASSERT_EQ(device_->endScene(), 1);
  EXPECT_EQ(Page(), expected);
  // With the depth buffer selected, only depth can be cleared: the pixels stay.
  PELTRO_window(3);
  // The call asks for colour as well and still answers 1, but no white may appear on the page.
  EXPECT_EQ(device_->clear(0, 0, 800, 600, kDeviceClearTarget | kDeviceClearDepth, 0xFFFFFFFFu, 1.0f, 0), 1);
  PELTRO_window(2);
  EXPECT_EQ(Page(), expected);
}

TEST_F(SoftDevice, RenderTargetIsATextureDrawnInto) {
  EXPECT_EQ(device_->targetFormat(), kTexArgb8888);
  EXPECT_EQ(device_->checkTargetFormat(kTexArgb8888, 1), 1);
  EXPECT_EQ(device_->checkTargetFormat(kTexIndex8, 0), 0);
  void* target = device_->createTarget(16, 16, kTexArgb8888, 1);
  ASSERT_NE(target, nullptr);
  PELTRO_window(2);
  PELTRO_clip(0, 0, 800, 600);
  ASSERT_EQ(device_->setTarget(target), 1);
  EXPECT_EQ(device_->getTarget(), target);
  PELTRO_setstate(kStateClearColour, static_cast<intptr_t>(0xFF00FF00u));
  PELTRO_clearwindow();  // into the target
  // A null target turns drawing back to the page. Without it the Fill below would clear the
  // texture and lose its green.
  ASSERT_EQ(device_->setTarget(nullptr), 1);
  Fill(0xFF000000u);
  // The target drawn as a texture onto the page.
  EXPECT_EQ(device_->setTexture(0, target), 1);
  // Stage 0 takes the texture; stage 1 is refused.
  EXPECT_EQ(device_->setTexture(1, target), 0);
  // The 16 x 16 target is stretched over the square from 10 to 42. Pixel (20, 20) lies inside and
  // must be green, while (5, 5) lies outside and keeps the black fill.
  tDriverVertex q[4] = {{10, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                        {42, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0},
                        {42, 42, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 1},
                        {10, 42, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1}};
  PELTRO_setstate(kStateModulate, 1);
  PELTRO_drawquad(&q[0], &q[1], &q[2], &q[3]);
  const std::vector<uint32_t> page = Page();
  EXPECT_EQ(page[20 * 800 + 20] & 0xFFFFFFu, 0x00FF00u);
  EXPECT_EQ(page[5 * 800 + 5] & 0xFFFFFFu, 0u);
  EXPECT_EQ(PELTRO_tfree(target), 1);
  float m[16];
  // Left 0, right 256, bottom 256, top 0, near 0, far 1. With bottom below top, y points down: x =
  // 0 maps to -1 and x = 256 to 256 * 2 / 256 - 1 = 1, while y = 0 maps to 1 and y = 256 to -1.
  // The translation sits in elements 12 and 13.
  device_->orthoOffCenterRH(m, 0, 256, 256, 0, 0, 1);
  EXPECT_FLOAT_EQ(m[0], 2.0f / 256);
  EXPECT_FLOAT_EQ(m[5], -2.0f / 256);
  EXPECT_FLOAT_EQ(m[10], -1.0f);
  EXPECT_FLOAT_EQ(m[12], -1.0f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
}

}  // namespace
