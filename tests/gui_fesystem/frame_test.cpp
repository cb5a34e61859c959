// The front-end system's frame, primitives, commands and caret, against the recording driver.
#include <bit>
#include <cmath>
#include <cstring>

#include "audio/speech.h"
#include "platform/math.h"
#include "fe_fixture.h"
#include "graphics/loadshp.h"
#include "platform/thread.h"
#include "render/trsproj.h"

namespace fetest {
namespace {

// The driver entries of one frame of an empty widget, in order, without the state words that
// only the render-state cache decides.
std::vector<std::string> Entries(const recdriver::RecordingDriver& d) {
  std::vector<std::string> out;
  // Order is kept and repeats stay in, so positions in the result can be compared; setstate calls
  // are kept too.
  for (const auto& c : d.calls)
    if (c.entry != "getstate" && c.entry != "settexture") out.push_back(c.entry);
  return out;
}

TEST_F(Test, FrameStartPresentsTheLastFrameThenClearsUnderTheLockAndEndsWithTheCursorKindReset) {
  Plain root;
  root.mBounds = GRect(0, 0, 800, 600);
  // A kind other than 1 goes in first, so the check at the end passes only if the frame itself
  // changed it.
  system_->SetCursor(5);
  const int speech = Speech_ServiceRuns();
  system_->DrawWidgetTree(&root);
  EXPECT_EQ(Speech_ServiceRuns(), speech + 1);
  const std::vector<std::string> entries = Entries(driver_);
  // Present (sync, flip), whole-screen view, window 2, the clear; nothing else draws.
  auto at = [&](const std::string& e) {
    // Gives the position of the first such entry, or entries.size() when there is none, so
    // pageflip is checked against the size before its order is tested.
    return std::find(entries.begin(), entries.end(), e) - entries.begin();
  };
  ASSERT_LT(at("pageflip"), static_cast<long>(entries.size()));
  EXPECT_LT(at("sync"), at("pageflip"));
  EXPECT_LT(at("pageflip"), at("clip"));
  EXPECT_LT(at("clip"), at("window"));
  EXPECT_LT(at("window"), at("clearwindow"));
  const auto clips = driver_.Of("clip");
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips[0].args, (std::vector<intptr_t>{0, 0, 800, 600}));
  // Every write of the clear colour overwrites this flag, so the last write decides, and it stays
  // false if no write is made.
  bool clearColour = false;
  for (const auto& c : driver_.Of("setstate"))
    if (c.args[0] == kStateClearColour) clearColour = c.args[1] == static_cast<intptr_t>(0xff000000u);
  EXPECT_TRUE(clearColour);
  EXPECT_EQ(system_->GetCursor(), 1) << "a frame sets the cursor back to the arrow";
}

TEST_F(Test, WhileTheDriverIsLockedNothingIsDrawnButTheAudioServiceRuns) {
  Plain root;
  const int speech = Speech_ServiceRuns();
  SYS_setdriverlocked(1);
  system_->DrawWidgetTree(&root);
  // The lock is lifted before the checks, so the fixture's Stop runs with the driver unlocked.
  SYS_setdriverlocked(0);
  EXPECT_EQ(Speech_ServiceRuns(), speech + 1);
  // SetUp clears the recording after Start, so anything found here would come from the locked
  // frame.
  EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(Test, ScreenPrimitivesSitInFrontAndAnOutlineEndsOnItsLastPixel) {
  const GColor red(0xffff0000u);
  system_->FillRect(GRect(20, 10, 50, 30), &red, 1);
  ASSERT_FALSE(driver_.drawn.empty());
  for (const auto& p : driver_.drawn)
    for (const tDriverVertex& v : p.v) {
      // The bit patterns are compared instead of the float values, so even a difference in the
      // last place fails.
      EXPECT_EQ(std::bit_cast<uint32_t>(v.z), 0x3f7fff00u);
      EXPECT_EQ(std::bit_cast<uint32_t>(v.w), 0x37800080u);
    }
  driver_.Clear();
  // GRect takes top, left, width, height, and a last argument of 0 draws the outline. The last
  // pixels are therefore x = 10 + 10 - 1 = 19 and y = 20 + 30 - 1 = 49.
  system_->FillRect(GRect(20, 10, 10, 30), &red, 0);
  // Four edges: the top runs x 10 to 19, the right stands at x 19.
  ASSERT_EQ(driver_.drawn.size(), 4u);
  EXPECT_EQ(driver_.drawn[0].v[0].x, 10.0f);
  EXPECT_EQ(driver_.drawn[0].v[1].x, 19.0f);
  EXPECT_EQ(driver_.drawn[1].v[0].x, 19.0f);
  EXPECT_EQ(driver_.drawn[1].v[1].x, 19.0f);
  EXPECT_EQ(driver_.drawn[1].v[1].y, 49.0f);
}

TEST_F(Test, TheViewRectangleIsSetOnlyWhenTheClipChanges) {
  const GColor c(0xff00ff00u);
  system_->PushClip(GRect(100, 100, 200, 100));
  system_->FillRect(GRect(100, 100, 10, 10), &c, 1);
  system_->DrawLine(GPoint(100, 100), GPoint(200, 150), &c, &c);
  // The fill and the line are drawn under the same clip, so the second of them must not set the
  // view again.
  EXPECT_EQ(ClipCalls(), 1);
  // This clip does not overlap the outer one, and drawing under it must still cost exactly one
  // more view call.
  system_->PushClip(GRect(0, 0, 50, 50));
  system_->FillRect(GRect(0, 0, 10, 10), &c, 1);
  EXPECT_EQ(ClipCalls(), 2);
  system_->PopClip();
  system_->PopClip();
  // An empty clip draws nothing.
  driver_.Clear();
  system_->PushClip(GRect(0, 0, 0, 0));
  system_->FillRect(GRect(0, 0, 10, 10), &c, 1);
  EXPECT_TRUE(driver_.drawn.empty());
  // Command 1's result follows the current clip: 0 while the empty one is on top, 1 once it is
  // popped.
  EXPECT_EQ(system_->Command(1, 0, 0), 0);
  system_->PopClip();
  EXPECT_EQ(system_->Command(1, 0, 0), 1);
}

TEST_F(Test, CommandsSetTheProjectionAndRenewAShapesPicture) {
  // The projection's scale is half the width over the tangent of half the field of view.
  EXPECT_EQ(system_->Command(2, 0, 0), 1);
  EXPECT_NEAR(gProjScaleX, 400.0f, 0.01f) << "0 degrees means 90";
  EXPECT_FLOAT_EQ(gProjCentreX, 400.0f);
  GRect area(10, 20, 100, 100);
  // The rectangle travels as a pointer in the integer argument. Its left is 20 and its width 100,
  // so the centre is 20 + 50 = 70 and the scale 50 / tan(30 degrees), about 86.6.
  EXPECT_EQ(system_->Command(2, reinterpret_cast<intptr_t>(&area), 60), 1);
  EXPECT_NEAR(gProjScaleX, 50.0f / std::tan(3.14159265f / 6.0f), 0.01f);
  EXPECT_FLOAT_EQ(gProjCentreX, 70.0f);
  EXPECT_EQ(system_->Command(99, 0, 0), 0);

  // The two pictures differ in size, so the size read back later tells which one the shape holds.
  uint8_t* small = SHAPE_alloc(8, 8, 32, kMemHigh);
  uint8_t* large = SHAPE_alloc(40, 20, 32, kMemHigh);
  ASSERT_TRUE(small && large);
  const int32_t shape = system_->CreateShape(small, "renewed");
  ASSERT_NE(shape, 0);
  // A null picture and an id that is not this shape's are both refused with 0 before the valid
  // call is tried.
  EXPECT_EQ(system_->Command(4, shape, 0), 0);
  EXPECT_EQ(system_->Command(4, shape + 400, reinterpret_cast<intptr_t>(large)), 0);
  EXPECT_EQ(system_->Command(4, shape, reinterpret_cast<intptr_t>(large)), 1);
  GRect source;
  ASSERT_EQ(system_->GetShapeSize(shape, &source, nullptr), 1);
  EXPECT_EQ(source.width, 40);
  EXPECT_EQ(source.height, 20);
  // The shape is released before either picture is freed, an order that holds whether or not the
  // shape still refers to their memory.
  system_->ReleaseShape(shape);
  MEM_free(small);
  MEM_free(large);
}

TEST_F(Test, TheCaretIsHiddenOneBlinkTimeAndShownTwo) {
  // 530 ms at 128 ticks a second: 68 ticks.
  EXPECT_EQ(system_->IsCaretHidden(), 1);
  gTicks += 67;
  EXPECT_EQ(system_->IsCaretHidden(), 1);
  gTicks += 1;
  EXPECT_EQ(system_->IsCaretHidden(), 0);
  gTicks += 135;
  EXPECT_EQ(system_->IsCaretHidden(), 0);
  gTicks += 1;
  EXPECT_EQ(system_->IsCaretHidden(), 1);
  // A rate of 0 stops the blinking, and the running system must pick it up. The queries come at
  // ticks 1204, 1304 and 1404; at the old rate the last two would fall in the shown phase, 1272
  // through 1407.
  host::RegSetString(host::RegRoot::CurrentUser, "Control Panel\\Desktop", "CursorBlinkRate", "0");
  for (int i = 0; i < 3; ++i, gTicks += 100) EXPECT_EQ(system_->IsCaretHidden(), 1);
}

TEST_F(Test, ConstructionTakesTextureBoundsAndLineWidthFromTheDriver) {
  // The driver's values must be in place before each FESystem below is constructed, since its
  // constructor takes them over.
  driver_.states[16] = 0;
  driver_.info.minTextureWidth = 64;
  driver_.info.minTextureHeight = 16;
  driver_.info.maxTextureWidth = 2048;
  driver_.info.maxTextureHeight = 1024;
  FESystem bounded;
  EXPECT_EQ(bounded.GetLineWidth(1), 1) << "a line is at least a pixel wide";
  EXPECT_EQ(bounded.GetMinTextureSize(), 64);
  // The driver's limits are not passed on unchanged: a maximum of 2048 by 1024 becomes 512, and
  // below a minimum of 8 by 16 becomes 32. A maximum width of 128 stays 128.
  EXPECT_EQ(bounded.GetMaxTextureSize(), 512);
  driver_.states[16] = 3;
  driver_.info.minTextureWidth = 8;
  driver_.info.maxTextureWidth = 128;
  FESystem thick;
  EXPECT_EQ(thick.GetLineWidth(0), 3);
  EXPECT_EQ(thick.GetMinTextureSize(), 32);
  EXPECT_EQ(thick.GetMaxTextureSize(), 128);
}

}  // namespace
}  // namespace fetest

namespace fetest {
namespace {

// The texts' draws: one mesh per draw call (quads of one texture), lines apart.
struct TextDraws {
  // Runs parallel to meshColour: the same index in both means the same draw, in drawing order.
  std::vector<float> meshX;  // the first vertex's x of each mesh draw
  std::vector<uint32_t> meshColour;
  int lines = 0;
};

TextDraws Draws(const recdriver::RecordingDriver& d) {
  TextDraws out;
  for (const auto& p : d.drawn) {
    if (p.entry == "drawline") {
      // Lines are only counted, so underline and strike-out do not shift the mesh indexes the
      // tests rely on.
      ++out.lines;
    } else if (!p.v.empty()) {
      out.meshX.push_back(p.v[0].x);
      out.meshColour.push_back(p.v[0].colour);
    }
  }
  return out;
}

TEST_F(Test, TextStylesDrawShadowBoldAndLines) {
  // The half alpha shows whether the shadow takes over the text's alpha: its expected colour is
  // 0x80000000, not opaque black.
  const GColor white(0x80ffffffu);
  GRect bounds;
  system_->SelectFont(system_->FindFont("Body"));
  system_->DrawText(GString(""), 10, 10, &white, &bounds);
  EXPECT_TRUE(driver_.drawn.empty());
  system_->DrawText(GString("Plain"), 100, 50, &white, &bounds);
  const TextDraws plain = Draws(driver_);
  ASSERT_EQ(plain.meshX.size(), 1u);
  EXPECT_EQ(plain.lines, 0);
  EXPECT_GE(bounds.left, 99);
  EXPECT_GT(bounds.width, 20);

  // Drop shadow: black of the text's alpha 0.75 pixel down and right, the text 0.75 up and left.
  driver_.Clear();
  // _Arial16 cannot be made bold at creation; a definition sets any style.
  const int32_t styledFont = system_->CreateFont(0, 1, 0, 1, 1, 1, "_Arial16", "Styled", 0);
  // Starts at 1 so that the 0 expected below must have been written by GetFontInfo.
  int bold = 1;
  system_->GetFontInfo(styledFont, nullptr, &bold, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(bold, 0);
  ASSERT_EQ(system_->DefineFont(styledFont, 0, 1, 0, 1, 1, 1, "_Arial16"), 1);
  system_->SelectFont(styledFont);
  system_->DrawText(GString("Plain"), 100, 50, &white, nullptr);
  const TextDraws styled = Draws(driver_);
  ASSERT_EQ(styled.meshX.size(), 3u) << "shadow, text, and the text again for bold";
  EXPECT_EQ(styled.meshColour[0], 0x80000000u);
  // The shadow sits at +0.75 and the text at -0.75, so they lie 1.5 apart whatever offset the
  // first glyph has of its own.
  EXPECT_FLOAT_EQ(styled.meshX[0] - styled.meshX[1], 1.5f);
  EXPECT_EQ(styled.meshX[1], styled.meshX[2]);
  EXPECT_EQ(styled.meshColour[1], 0x80ffffffu);
  EXPECT_EQ(styled.lines, 2) << "strike-out and underline";
  // The driver's state 9 is off around the text only.
  std::vector<intptr_t> nine;
  for (const auto& c : driver_.Of("setstate"))
    if (c.args[0] == 9) nine.push_back(c.args[1]);
  // Exactly one switch off and one back on are expected for the whole call, not a pair for each of
  // the three meshes.
  EXPECT_EQ(nine, (std::vector<intptr_t>{0, 1}));
}

}  // namespace
}  // namespace fetest

namespace fetest {
namespace {

TEST_F(Test, AShapeCrossingTheScreensEdgeIsCutNotDropped) {
  const int32_t shape = system_->LoadShape("[Demo] norm");
  ASSERT_NE(shape, 0);
  const GColor white(0xffffffffu);
  // The top is 580 and the height 40, so uncut the shape would reach y = 620, 20 pixels past the
  // screen.
  system_->DrawShape(shape, GRect(580, 300, 96, 40), &white, 0);
  ASSERT_FALSE(driver_.drawn.empty());
  float bottom = 0;
  for (const auto& p : driver_.drawn)
    for (const tDriverVertex& v : p.v) bottom = std::max(bottom, v.y);
  // A lowest vertex at exactly 600 shows the cut falls on the edge; a dropped shape would already
  // have failed the check for draws above.
  EXPECT_FLOAT_EQ(bottom, 600.0f);
  system_->ReleaseShape(shape);
}

}  // namespace
}  // namespace fetest
