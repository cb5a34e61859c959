// The draw module on the recording driver: the state cache, the three state sets, the scene
// opening and the texture wrappers, the presentation, the textured rectangle and the screen
// colour probe.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "graphics/dtex.h"
#include "graphics/gfxstart.h"
#include "race/sim.h"
#include "render/draw.h"
#include "render/interim.h"
#include "render/render_env.h"
#include "render/view.h"
#include "shell/gmesetup.h"
#include "render/litning.h"

namespace {

using rendertest::Test;
using StateList = std::vector<std::pair<int32_t, intptr_t>>;

class DrawTest : public Test {};

TEST_F(DrawTest, CachedStatesReachTheDriverOnceUntilForgotten) {
  struct Case {
    int32_t id;
    bool reportsDriver;
  };
  for (Case c : {Case{4, true}, Case{14, true}, Case{15, true}, Case{13, false}, Case{21, false}, Case{56, false},
                 Case{57, false}, Case{65, false}, Case{66, false}}) {
    SCOPED_TRACE(c.id);
    driver_.stateAnswers[c.id] = 0;  // the driver refuses: only the first kind passes that on
    driver_.Clear();
    EXPECT_EQ(Draw_SetRenderState(c.id, 7), c.reportsDriver ? 0 : 1);
    EXPECT_EQ(Draw_SetRenderState(c.id, 7), 1);
    EXPECT_EQ(Draw_CachedState(c.id), 7);
    EXPECT_EQ(StateValues(c.id), std::vector<intptr_t>{7});
    Draw_ForgetStateCache();
    EXPECT_EQ(Draw_CachedState(c.id), -1);
    Draw_SetRenderState(c.id, 7);
    EXPECT_EQ(StateValues(c.id).size(), 2u);
    driver_.stateAnswers.erase(c.id);
  }
  // Any other state goes every time and answers what the driver says.
  driver_.Clear();
  driver_.stateAnswers[3] = 0;
  EXPECT_EQ(Draw_SetRenderState(3, 0xFF000000u), 0);
  EXPECT_EQ(Draw_SetRenderState(3, 0xFF000000u), 0);
  EXPECT_EQ(StateValues(3).size(), 2u);
}

TEST_F(DrawTest, TheThreeStateSetsSendTheirSequences) {
  Draw_SetFlatStates();
  EXPECT_EQ(States(), (StateList{{13, 0}, {21, 0}, {56, 0}, {2, 0}, {4, 0}, {6, 1}}));

  driver_.Clear();
  gDrawSceneDepthMode = 1;
  gGameOptions.graphics.fogmode = 1;
  gLitningFlash = 1;
  Draw_SetSceneStates();
  EXPECT_EQ(States(), (StateList{{4, 1}, {57, 1}, {21, 1}, {56, 0}, {2, 0}, {13, 0}, {6, 0}}));
  EXPECT_EQ(gDrawDepthMode, 1);
  EXPECT_EQ(gDrawSceneFog, 1);
  gGameOptions.graphics.fogmode = 0;
  gLitningFlash = 0;

  // Whatever the cache held, the driver sees each toggled pair.
  Draw_SetRenderState(56, 0);
  Draw_SetRenderState(57, 0);
  driver_.Clear();
  Draw_ResetRenderStates();
  EXPECT_EQ(States(),
            (StateList{{13, 0}, {21, 0}, {56, 1}, {56, 0}, {2, 0}, {4, 1}, {4, 0}, {6, 1}, {57, 1}, {57, 0}}));
  EXPECT_EQ(Draw_CachedState(56), 0);
  EXPECT_EQ(Draw_CachedState(4), 0);
  EXPECT_EQ(Draw_CachedState(57), 0);
}

// The only test that asks: the answer is kept for the rest of the run.
TEST_F(DrawTest, State6IsProbedOnceAndRemembered) {
  driver_.stateAnswers[6] = 0;
  EXPECT_EQ(Draw_CanState6Mode2(), 0);
  EXPECT_EQ(States(), (StateList{{6, 2}, {6, 1}}));
  driver_.Clear();
  driver_.stateAnswers.erase(6);
  EXPECT_EQ(Draw_CanState6Mode2(), 0);
  EXPECT_TRUE(States().empty());
}

tDtexTexture* SmallTexture() {
  static const uint32_t kPixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  return Draw_CreateTextureWithData(2, 2, kTexArgb8888, 0, 0, kPixels, nullptr, 0);
}

TEST_F(DrawTest, ATextureOpensTheSceneOnceAndNullNever) {
  tDtexTexture* t = SmallTexture();
  ASSERT_NE(t, nullptr);
  driver_.Clear();
  Draw_SetRenderState(kStateTexture, 0);
  EXPECT_EQ(driver_.Count("sync"), 0);
  EXPECT_FALSE(Draw_IsSceneOpen());

  Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(t));
  EXPECT_TRUE(Draw_IsSceneOpen());
  EXPECT_EQ(driver_.Count("flushwindow"), 1);
  EXPECT_EQ(driver_.Of("sync").at(0).args, std::vector<intptr_t>{0});
  EXPECT_EQ(driver_.Count("talloc"), 1);  // the textures made resident
  EXPECT_EQ(driver_.Count("settexture"), 1);
  Draw_BeginScene();
  EXPECT_EQ(driver_.Count("sync"), 1);

  // A new texture makes every texture resident again at the next scene; an update in the scene
  // does not.
  Draw_UpdateTextureInScene(t, nullptr, nullptr);
  EXPECT_TRUE(Draw_IsSceneOpen());
  tDtexTexture* u = Draw_CreateTexture(4, 4, kTexArgb8888, 0, 1, 2);
  EXPECT_FALSE(Draw_IsSceneOpen());
  Draw_DestroyTexture(u);

  // Without the lock nothing of the opening happens.
  Draw_DestroyLock();
  driver_.Clear();
  Draw_BeginScene();
  Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(t));
  EXPECT_EQ(driver_.Count("sync"), 0);
  EXPECT_FALSE(Draw_IsSceneOpen());
}

TEST_F(DrawTest, TextureWrappersNameTheirTexturesAndPassTheirWords) {
  tDtexTexture* a = Draw_CreateTexture(8, 8, kTexArgb8888, 0, 3, 1);
  tDtexTexture* b = SmallTexture();
  tDtexTexture* c = Draw_AllocTexture(16, 16, kTexRgb565, 0, 0);
  ASSERT_TRUE(a && b && c);
  // "DrwCreat", "DrwCandS" and "DrwTaloc", as far as the manager keeps a name (7 characters).
  EXPECT_STREQ(DTEX_getname(a), "DrwCrea");
  EXPECT_STREQ(DTEX_getname(b), "DrwCand");
  EXPECT_STREQ(DTEX_getname(c), "DrwTalo");
  driver_.Clear();
  Draw_BeginScene();
  bool found = false;
  for (const auto& call : driver_.Of("talloc"))
    found = found || (call.args[0] == 8 && call.args[4] == (3 | (1 << 16)));
  EXPECT_TRUE(found) << "the mip word carries the upper flags in its high half";

  // A texture that cannot be made is not updated.
  driver_.Clear();
  EXPECT_EQ(Draw_CreateTextureWithData(0, 0, kTexArgb8888, 0, 0, "x", nullptr, 0), nullptr);
  EXPECT_EQ(driver_.Count("tupdate"), 0);
}

TEST_F(DrawTest, ReleasingAllTexturesEmptiesTheManagerAndClosesTheScene) {
  tDtexTexture* t = SmallTexture();
  Draw_SetRenderState(kStateTexture, reinterpret_cast<intptr_t>(t));
  ASSERT_TRUE(Draw_IsSceneOpen());
  const uint32_t generation = DTEX_generation();
  Draw_SetRenderState(kStateTexture, 0);
  driver_.Clear();
  Draw_ReleaseAllTextures();
  EXPECT_GT(DTEX_generation(), generation);
  EXPECT_EQ(driver_.Count("treset"), 2);  // the manager's and the draw module's own
  EXPECT_FALSE(Draw_IsSceneOpen());
}

TEST_F(DrawTest, PresentingAFrameFlushesFlipsAndClears) {
  Draw_PresentFrame(1, 1);
  std::vector<std::string> entries;
  for (const auto& c : driver_.calls) entries.push_back(c.entry);
  // The first clear asks the driver once whether it has a device (this one has none).
  EXPECT_EQ(entries, (std::vector<std::string>{"window", "flushwindow", "pageflip", "window", "about", "clearwindow"}));
  driver_.Clear();
  Draw_PresentFrame(0, 0);
  EXPECT_EQ(driver_.Count("pageflip") + driver_.Count("flushwindow"), 0);
  EXPECT_EQ(driver_.Count("clearwindow"), 1);
}

TEST_F(DrawTest, TheMirrorViewWindsTheOtherWayAndClearsItsWindow) {
  tRenderView view;
  view.kind = 1;
  Draw_BeginView(&view);
  EXPECT_EQ(gDrawMirror, 1);
  EXPECT_EQ(driver_.Count("clearwindow"), 1);
  view.kind = 0;
  Draw_BeginView(&view);
  EXPECT_EQ(gDrawMirror, 0);
  EXPECT_EQ(driver_.Count("clearwindow"), 1);
  // In a mirrored world the main view winds the other way and the mirror view turns back.
  GmeSetup_Set32(kRsMirrored, 1);
  Draw_ExecuteRenderList(&view, nullptr);
  EXPECT_EQ(gDrawMirror, 1);
  view.kind = 1;
  Draw_BeginView(&view);
  EXPECT_EQ(gDrawMirror, 0);
  GmeSetup_Set32(kRsMirrored, 0);
}

TEST_F(DrawTest, TheFrameEndCountsTheFrame) {
  const int32_t before = gDrawFrameCount;
  Draw_EndFrame();
  EXPECT_EQ(gDrawFrameCount, before + 1);
}

TEST_F(DrawTest, TheTexturedRectangleKeepsItsTemplateDepthAndShiftsHalfATexel) {
  Draw_TexturedRect(nullptr, 10, 20, 100, 50, 0x80FF0000u, 0.0f);
  ASSERT_EQ(driver_.drawn.size(), 1u);
  const auto& quad = driver_.drawn[0];
  ASSERT_EQ(quad.entry, "drawquad");
  const float xs[4] = {10, 110, 110, 10}, ys[4] = {20, 20, 70, 70}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quad.v[i].x, xs[i]);
    EXPECT_EQ(quad.v[i].y, ys[i]);
    EXPECT_EQ(std::bit_cast<uint32_t>(quad.v[i].z), 0x3F7FFF00u);
    EXPECT_EQ(std::bit_cast<uint32_t>(quad.v[i].w), 0x37800080u);
    EXPECT_EQ(quad.v[i].colour, 0x80FF0000u);
    EXPECT_EQ(quad.v[i].u, us[i]) << "no shift at texture size 0";
    EXPECT_EQ(quad.v[i].v, vs[i]);
  }
  driver_.Clear();
  Draw_TexturedRect(nullptr, 10, 20, 100, 50, 0xFFFFFFFFu, 32.0f);
  EXPECT_EQ(driver_.drawn.at(0).v[0].u, 0.5f / 32.0f);
  EXPECT_EQ(driver_.drawn.at(0).v[2].v, 1.0f + 0.5f / 32.0f);
  // Wholly off the screen, nothing is drawn.
  driver_.Clear();
  Draw_TexturedRect(nullptr, -300, 20, 100, 50, 0xFFFFFFFFu, 0.0f);
  EXPECT_TRUE(driver_.drawn.empty());
}

class ColourProbe : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gGameOptions.graphics.lensflare = 1;
    saved_ = GFX_globals().depth;
  }
  void TearDown() override {
    gGameOptions.graphics.lensflare = 0;
    gRaceTicks = 0;
    GFX_globals().depth = saved_;
    Draw_ClearColourProbe();
    Test::TearDown();
  }
  void Request(float x, float y) {
    gDrawColourProbe.x = x;
    gDrawColourProbe.y = y;
    gDrawColourProbe.request = 1;
    gRaceTicks = 7;
    Draw_ScheduleColourProbe();
  }
  uint32_t Read16(uint16_t pixel) {
    GFX_globals().depth = 16;
    driver_.readBytesPerPixel = 2;
    driver_.readBytes.assign(8, 0);
    for (int i = 0; i < 4; ++i) std::memcpy(&driver_.readBytes[2 * i], &pixel, 2);
    Request(100, 100);
    Draw_ReadColourProbe();
    return gDrawColourProbe.colour;
  }
  int saved_ = 0;
};

TEST_F(ColourProbe, IsDueOnTheEighthTickAndReadsWithinTheScreenOnly) {
  gDrawColourProbe.request = 1;
  gRaceTicks = 6;
  Draw_ScheduleColourProbe();
  EXPECT_EQ(gDrawColourProbe.pending, 0);
  gRaceTicks = 15;
  Draw_ScheduleColourProbe();
  EXPECT_EQ(gDrawColourProbe.pending, 1);
  // Without the lens flares the request goes.
  gGameOptions.graphics.lensflare = 0;
  Draw_ScheduleColourProbe();
  EXPECT_EQ(gDrawColourProbe.request + gDrawColourProbe.pending, 0);
  gGameOptions.graphics.lensflare = 1;

  GFX_globals().depth = 32;
  driver_.readBytes.assign(16, 0x40);
  Request(798, 598);  // width - 2: the block still lies on the screen
  Draw_ReadColourProbe();
  ASSERT_EQ(driver_.Count("readrect"), 1);
  EXPECT_EQ(driver_.Of("readrect")[0].args[0], 798);
  EXPECT_EQ(gDrawColourProbe.colour, 0x404040u);
  EXPECT_EQ(gDrawColourProbe.pending, 0);
  for (auto [x, y] : {std::pair{799.0f, 10.0f}, std::pair{10.0f, 599.0f}, std::pair{-1.0f, 10.0f}}) {
    driver_.Clear();
    Request(x, y);
    Draw_ReadColourProbe();
    EXPECT_EQ(driver_.Count("readrect"), 0) << x << "," << y;
    EXPECT_EQ(gDrawColourProbe.colour, 0u);
  }
  // A failed read gives 0.
  driver_.readAnswer = 0;
  Request(10, 10);
  Draw_ReadColourProbe();
  EXPECT_EQ(gDrawColourProbe.colour, 0u);
}

TEST_F(ColourProbe, SixteenBitGreenTakesItsOwnBits) {
  EXPECT_EQ(Read16(0x07E0), 0x00F800u);  // green alone
  EXPECT_EQ(Read16(0x0800), 0x080000u);  // red's low bit stays out of green
  EXPECT_EQ(Read16(0x001F), 0x0000F8u);
  GFX_globals().depth = 24;
  Request(10, 10);
  Draw_ReadColourProbe();
  EXPECT_EQ(gDrawColourProbe.colour, 0u);
}

}  // namespace
