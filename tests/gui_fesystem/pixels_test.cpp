// The front-end system drawing a fixture screen on the software driver: boxes, gradients, text
// styles, shapes and the cursor, against a reference picture; its screenshot is read back by
// netpbm's bmptopnm and must hold the same pixels as the driver's frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fe_fixture.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "host/glcontext.h"
#include "support/paths.h"
#include "support/refimage.h"

namespace fetest {
namespace {

// Paints everything the front end draws with, once per frame.
class Fixture : public GUI {
 public:
  explicit Fixture(GUI* parent = nullptr) : GUI(parent) {}
  const char* GetClassName() const override { return "Fixture"; }
  void Paint(GSystem* s) override {
    const GColor black(0xff000000u), white(0xffffffffu), red(0xffe03020u), blue(0xff2040e0u), green(0xff30c050u),
        clear(0x00000000u), half(0x80ffff00u);
    s->FillRectGradient(GRect(20, 20, 360, 120), &red, &blue, &green, &black, 1);
    s->FillRect(GRect(20, 20, 360, 120), &white, 0);
    s->FillRect(GRect(160, 20, 360, 60), &half, 1);
    s->DrawLine(GPoint(20, 300), GPoint(380, 400), &red, &green);
    const char* fonts[] = {"Body", "BodyBold", "Title", "Fixed"};
    for (int i = 0; i < 4; ++i) {
      s->SelectFont(s->FindFont(fonts[i]));
      s->DrawText(GString("The quick brown fox 0123"), 420, 30 + 40 * i, &white, nullptr);
    }
    s->SelectFont(mStyled);
    s->DrawText(GString("Struck, underlined, slanted"), 420, 200, &white, nullptr);
    s->SelectFont(0);
    s->DrawText(GString("Default font"), 420, 240, &white, nullptr);
    s->DrawShape(mNormal, GRect(420, 300, 96, 32), &white, 0);
    s->DrawShape(mNormal, GRect(480, 300, 192, 64), &white, 1);
    s->DrawShape(mNormal, GRect(420, 380, 96, 32), &clear, 0);  // alpha 0: nothing
    const float start[2] = {0, 0}, end[2] = {3, 2};
    s->DrawShapeRect(mTile, GRect(20, 420, 96, 64), &white, start, end, 0);
    const GPoint corners[4] = {GPoint(200, 430), GPoint(330, 450), GPoint(310, 560), GPoint(180, 540)};
    s->DrawShapeEx(mNormal, corners, &white, 0);
    s->PushClip(GRect(450, 420, 120, 40));
    s->FillRect(GRect(400, 400, 300, 100), &green, 1);
    s->PopClip();
  }
  int32_t mNormal = 0, mTile = 0, mStyled = 0;
};

using Pixels = SoftTest;

TEST_F(Pixels, TheFixtureScreenMatchesItsReferenceAndItsScreenshotReadsBackThroughNetpbm) {
  system_->FlushCaches();  // loads the cursors
  Fixture screen;
  screen.mBounds = GRect(0, 0, 800, 600);
  screen.mNormal = system_->LoadShape("[Demo] norm");
  screen.mTile = system_->LoadShape("[Demo] tile");
  screen.mStyled = system_->CreateFont(0, 0, 0, 1, 0, 1, "_Times12", "Styled", 0);
  ASSERT_EQ(system_->DefineFont(screen.mStyled, 0, 0, 1, 1, 0, 1, "_Times12"), 1);
  ASSERT_NE(screen.mNormal, 0);
  ASSERT_NE(screen.mTile, 0);
  GSetCursorPos(GPoint(700, 500));
  // Far past any frame step an earlier test remembered: the arrow shows its frame 1.
  gTicks += 100000;

  system_->DrawWidgetTree(&screen);
  // The frame sits on the hidden page until the next frame starts.
  const std::vector<uint32_t> frame = softgfx::ReadPage(2);
  refimage::ExpectMatches(testsupport::SourceDir() + "/tests/gui_fesystem/ref/fixture.png", frame, 800, 600);

  // The screenshot is taken at the next frame's start, of the frame drawn last.
  const std::string shot = Path("shot");
  system_->SaveScreenshot(shot.c_str(), nullptr);
  system_->DrawWidgetTree(&screen);
  ASSERT_TRUE(std::filesystem::exists(shot + ".bmp"));
  const std::string command = "bmptopnm -quiet '" + shot + ".bmp' > '" + shot + ".ppm'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "netpbm's bmptopnm (scripts/setup.sh installs it)";
  FILE* f = std::fopen((shot + ".ppm").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int w = 0, h = 0, max = 0;
  ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &w, &h, &max), 3);
  std::fgetc(f);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size());
  std::fclose(f);
  int differing = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint32_t c = (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    differing += c != (frame[i] & 0xFFFFFF);
  }
  EXPECT_EQ(differing, 0);
}

// Draws one shape where it is told, for a frame at a time.
class OneShape : public GUI {
 public:
  OneShape() : GUI(nullptr) {}
  const char* GetClassName() const override { return "OneShape"; }
  void Paint(GSystem* s) override {
    const GColor white(0xffffffffu);
    s->DrawShape(shape, at, &white, 0);
  }
  int32_t shape = 0;
  GRect at;
};

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The front end on a named driver; the OpenGL one is skipped where no context can be made.
class OnDriver : public ::testing::TestWithParam<const char*>, public Installation {
 protected:
  void SetUp() override {
    std::string why;
    if (std::string(GetParam()) == "glz.so" && !host::GlAvailable(&why))
      GTEST_SKIP() << "no OpenGL 3.3 context can be made here (" << why << ")";
    ASSERT_TRUE(softgfx::Start(GetParam()));
    started_ = true;
    Start();
  }
  void TearDown() override {
    if (!started_) return;
    Stop();
    softgfx::Stop();
  }
  bool started_ = false;
};

// The arrow of the demo's cursor file, drawn with its tip (the hot spot) at the cursor position:
// its left edge runs straight down from there and its body fills the space to the slanted edge,
// in every frame of its pulse; nothing is drawn above or left of the tip.
TEST_P(OnDriver, TheArrowCursorPointsWithItsTipAtTheCursor) {
  system_->FlushCaches();  // loads the cursors
  Plain screen;
  screen.mBounds = GRect(0, 0, 800, 600);
  const GPoint p(400, 300);
  GSetCursorPos(p);
  auto bright = [](uint32_t c) { return Channel(c, 16) > 0xB0 && Channel(c, 8) > 0xB0 && Channel(c, 0) > 0xB0; };
  for (int frame = 0; frame < 4; ++frame) {
    gTicks += 100000;  // the next frame of the pulse
    system_->DrawWidgetTree(&screen);
    const std::vector<uint32_t> page = softgfx::ReadPage(2);
    auto at = [&](int x, int y) { return page[static_cast<size_t>(p.y + y) * 800 + p.x + x]; };
    for (int y = 1; y <= 14; ++y) EXPECT_TRUE(bright(at(0, y))) << "left edge, row " << y << ", frame " << frame;
    for (int x = 0; x <= 8; ++x) EXPECT_TRUE(bright(at(x, 10))) << "body, column " << x << ", frame " << frame;
    EXPECT_FALSE(bright(at(9, 2))) << "right of the slanted edge";
    for (int d = -20; d <= 20; ++d) {
      EXPECT_FALSE(bright(at(d, -2))) << "above the tip, " << d;
      EXPECT_FALSE(bright(at(-2, d))) << "left of the tip, " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cursor, OnDriver, ::testing::Values("softz.so", "glz.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// A shape partly off the screen is cut at the edge and reaches the driver as a fan: the part on
// the screen shows the pixels the same shape shows there when it is drawn whole.
TEST_F(Pixels, AShapeCrossingEachScreenEdgeDrawsItsVisiblePart) {
  OneShape screen;
  screen.mBounds = GRect(0, 0, 800, 600);
  screen.shape = system_->LoadShape("[Demo] norm");
  ASSERT_NE(screen.shape, 0);
  const GRect whole(300, 300, 96, 32);
  screen.at = whole;
  system_->DrawWidgetTree(&screen);
  const std::vector<uint32_t> ref = softgfx::ReadPage(2);

  const struct {
    const char* edge;
    GRect at;  // top, left, width, height
  } cases[] = {
      {"left", GRect(300, -40, 96, 32)},
      {"top", GRect(-13, 300, 96, 32)},
      {"right", GRect(300, 751, 96, 32)},
      {"bottom", GRect(583, 300, 96, 32)},
      {"top left corner", GRect(-10, -30, 96, 32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    screen.at = c.at;
    system_->DrawWidgetTree(&screen);
    const std::vector<uint32_t> frame = softgfx::ReadPage(2);
    int visible = 0, lit = 0, differing = 0, outside = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) {
        const uint32_t got = frame[static_cast<size_t>(y) * 800 + x];
        const int sx = x - c.at.left, sy = y - c.at.top;
        if (sx < 0 || sy < 0 || sx >= c.at.width || sy >= c.at.height) {
          outside += (got & 0xFFFFFF) != 0;
          continue;
        }
        ++visible;
        lit += (got & 0xFFFFFF) != 0;
        // The half-pixel offsets may land a cut edge's sample on the neighbouring texel.
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const int rx = std::clamp(sx + dx, 0, c.at.width - 1);
            const int ry = std::clamp(sy + dy, 0, c.at.height - 1);
            const uint32_t want = ref[static_cast<size_t>(whole.top + ry) * 800 + whole.left + rx];
            near = true;
            for (int shift : {0, 8, 16})
              if (std::abs(Channel(got, shift) - Channel(want, shift)) > 8) near = false;
          }
        differing += !near;
      }
    ASSERT_GT(visible, 0);
    EXPECT_EQ(lit, visible) << "the visible part is drawn whole";
    EXPECT_EQ(differing, 0) << "with the texels the whole shape shows there";
    EXPECT_EQ(outside, 0);
  }
  system_->ReleaseShape(screen.shape);
}

// A 3D view's depth clear (a camera widget's, command 3) inside a clip: the depth buffer alone.
// The box painted behind the view keeps its colours, and what is painted after the clear still
// reaches the back buffer.
class DepthClear : public GUI {
 public:
  explicit DepthClear(GUI* parent = nullptr) : GUI(parent) {}
  const char* GetClassName() const override { return "DepthClear"; }
  void Paint(GSystem* s) override {
    const GColor red(0xffe03020u), blue(0xff2040e0u);
    // Rectangles are top, left, width, height.
    s->FillRect(GRect(100, 100, 200, 100), &red, 1);
    s->PushClip(GRect(120, 150, 50, 50));
    s->Command(3, 0, 0);
    s->PopClip();
    s->FillRect(GRect(100, 400, 50, 50), &blue, 1);
  }
};

TEST_F(Pixels, ADepthClearLeavesThePaintedPixelsAndTheBackBuffer) {
  DepthClear screen;
  screen.mBounds = GRect(0, 0, 800, 600);
  const int32_t depthMode = gDrawDepthMode;
  gDrawDepthMode = 1;  // as after the scene states of a 3D widget
  system_->DrawWidgetTree(&screen);
  gDrawDepthMode = depthMode;
  const std::vector<uint32_t> frame = softgfx::ReadPage(2);
  auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * 800 + static_cast<size_t>(x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(175, 145), 0xe03020u) << "inside the cleared rectangle";
  EXPECT_EQ(at(120, 110), 0xe03020u);
  EXPECT_EQ(at(425, 125), 0x2040e0u) << "painted after the clear";
}

}  // namespace
}  // namespace fetest
