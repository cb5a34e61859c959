// The scroll bar and the slider: range and thumb arithmetic with its clamps, the parts laid out
// along the track beside the other bar, presses and thumb drags turned into scroll events for
// the owner, and the slider's positions, steps and track.
#include <string>
#include <vector>

#include "gui/gbutton.h"
#include "gui/ginput.h"
#include "gui/gscrollbar.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// One log shared by both handlers: each delivered event adds one line, and the tests compare the
// whole list, so both the order and the number of events matter. SetUp clears it for each test,
// and the tests clear it again before the action they measure.
std::vector<std::string> gScrolls;

// Writes one line per event, such as "v 4,51": the axis, then the two event parameters. It leaves
// the bar's position alone, so a test that needs the bar to follow a drag calls SetPos itself.
int Scrolled(GUI*, int32_t type, GEventParam a, GEventParam b) {
  gScrolls.push_back(std::string(type == GEVENT_VSCROLL ? "v" : "h") + " " + std::to_string(a) + "," +
                     std::to_string(b));
  return 1;
}
// Reads the position when the event is delivered, not when it was posted, so several changes
// queued together are all logged with the last position.
int SliderChanged(GUI* w, int32_t, GEventParam a, GEventParam) {
  gScrolls.push_back("changed " + std::to_string(static_cast<GSliderBar*>(w)->GetPos()));
  return 0;
}

class ScrollBarTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gScrolls.clear();
    // With the same rectangle on both sides the view is unscaled, so a drag of n screen pixels is
    // n pixels along the track.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
    owner = new TestWidget(root);
    owner->mStyle = 0;
    // The bars' parts are 12 pixels: a vertical track of 200.
    owner->mBounds = GRect(0, 0, 300, 224);
    owner->AddHandler(GEVENT_VSCROLL, Scrolled);
    owner->AddHandler(GEVENT_HSCROLL, Scrolled);
  }
  void TearDown() override {
    // Only the root is deleted here; the owner, bars and sliders are created under it and are not
    // deleted one by one.
    delete root;
    Test::TearDown();
  }
  GScrollBar* NewBar(uint32_t style) {
    auto* bar = new GScrollBar(owner);
    bar->mScrollStyle = style;
    bar->BroadcastBegin();
    return bar;
  }
  // The thumb's start in the owner's co-ordinates along the axis, after a layout.
  int32_t ThumbStart(GScrollBar* bar) {
    bar->LayoutParts();
    GUI* thumb = bar->GetPart(GScrollBar::kThumb);
    return (bar->mScrollStyle & SS_HORZ) ? thumb->mBounds.left : thumb->mBounds.top;
  }
  // Presses the thumb where it lies and drags it by delta pixels along the axis.
  void Drag(GScrollBar* bar, int32_t delta) {
    // The thumb needs its laid-out bounds before ClientToScreen can tell where to grab it, 2
    // pixels inside its corner.
    GUI::Render(root, system_, GRENDER_LAYOUT);
    GUI* thumb = bar->GetPart(GScrollBar::kThumb);
    const GPoint at = thumb->ClientToScreen(GPoint(2, 2));
    GSetCursorPos(at);
    thumb->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
    const bool horz = bar->mScrollStyle & SS_HORZ;
    GSetCursorPos(horz ? GPoint(at.x + delta, at.y) : GPoint(at.x, at.y + delta));
    // The events go straight to the thumb, without the mouse device. GMOD_BUTTON0 tells the move
    // that the button is still held.
    thumb->DispatchEvent(GEVENT_MOUSEMOVE, 0, GMOD_BUTTON0);
    thumb->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  }
  TestWidget* root = nullptr;
  TestWidget* owner = nullptr;
};

TEST_F(ScrollBarTest, TheRangeAndTheThumbFractionAreClamped) {
  GScrollBar* bar = NewBar(SS_GREYBAR);
  ASSERT_EQ(bar->TrackLength(), 200);
  struct Case {
    int32_t min, max;
    float fraction;
    int32_t wantMax;
    float wantFraction;
  };
  // The least thumb is 10 pixels on a track of 200, so 0.01 is raised to 10 / 200 = 0.05, and 1.5
  // is cut to the whole track. A maximum below the minimum is raised to it: 10, 5 becomes 10, 10.
  // An empty range still keeps its fraction.
  const Case cases[] = {{0, 100, 0.01f, 100, 0.05f}, {0, 100, 1.5f, 100, 1.0f}, {0, 100, 0.5f, 100, 0.5f},
                        {0, 0, 0.3f, 0, 0.3f},       {10, 5, 0.3f, 10, 0.3f}};
  for (const Case& c : cases) {
    bar->SetRange(c.min, c.max, c.fraction);
    EXPECT_EQ(bar->GetMax(), c.wantMax);
    EXPECT_FLOAT_EQ(bar->GetThumbFraction(), c.wantFraction) << c.fraction;
  }
  bar->SetRange(0, 100, 0.5f);
  bar->SetPos(250);
  EXPECT_EQ(bar->GetPos(), 100);
  // The position 250 is first cut to 100. The thumb takes half of 200, so the offset is 100 / 100
  // x (200 - 100) = 100, while the layout below places the thumb one pixel short of that, after
  // the 12 pixels of the minus button.
  EXPECT_EQ(bar->GetThumbOffset(), 100) << "position / range x (track - thumb)";
  EXPECT_EQ(ThumbStart(bar), 12 + 99) << "the thumb never reaches the track's last pixel";
  bar->SetPos(-5);
  EXPECT_EQ(ThumbStart(bar), 12);
  bar->SetRange(0, 100, 0.0f);
  bar->LayoutParts();
  EXPECT_EQ(bar->GetPart(GScrollBar::kThumb)->mBounds.height, 10) << "raised to the least thumb of 10 pixels";
}

TEST_F(ScrollBarTest, TwoBarsShareTheOwnerAndTheCornerFillsTheGap) {
  GScrollBar* v = NewBar(SS_GREYBAR);
  GScrollBar* h = NewBar(SS_GREYBAR | SS_HORZ);
  h->LayoutParts();
  v->LayoutParts();
  // Each bar gives up 12 pixels to the other: 224 - 12 = 212 high and 300 - 12 = 288 wide. The
  // corner belongs to the vertical bar and lies just past its end, at y 212 in that bar's own
  // co-ordinates; the horizontal bar hides its own. The track is 212 less two buttons, 188.
  EXPECT_EQ(Rect(v->mBounds), "288,0 12x212");
  EXPECT_EQ(Rect(h->mBounds), "0,212 288x12");
  GUI* corner = v->GetPart(GScrollBar::kCorner);
  EXPECT_FALSE(corner->mStyle & GS_HIDE);
  EXPECT_EQ(Rect(corner->mBounds), "0,212 12x12");
  EXPECT_TRUE(h->GetPart(GScrollBar::kCorner)->mStyle & GS_HIDE);
  EXPECT_EQ(Rect(v->GetPart(GScrollBar::kPlus)->mBounds), "0,200 12x12");
  EXPECT_EQ(Rect(v->GetTrack()), "0,12 12x188");

  auto* outside = NewBar(SS_GREYBAR | SS_OUTSIDE);
  outside->LayoutParts();
  EXPECT_EQ(Rect(outside->mBounds), "300,0 12x224") << "outside the client area, full length";
  EXPECT_TRUE(outside->mStyle & GS_OVERLAP);
}

TEST_F(ScrollBarTest, PressesArePostedToTheOwner) {
  GScrollBar* bar = NewBar(SS_GREYBAR);
  bar->SetRange(0, 50, 0.2f);
  bar->SetPos(7);
  // Delivers anything already queued, so that the log afterwards holds the four presses alone.
  GProcessEvents();
  gScrolls.clear();
  for (GScrollBar::Part p : {GScrollBar::kMinus, GScrollBar::kPlus, GScrollBar::kPageUp, GScrollBar::kPageDown})
    bar->GetPart(p)->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_TRUE(gScrolls.empty()) << "posted, not dispatched";
  GProcessEvents();
  // The first number tells the part pressed, 0 to 3 in the order of the loop. The second is the
  // bar's position, 7, except for the minus button, which sends 0.
  EXPECT_EQ(gScrolls, (std::vector<std::string>{"v 0,0", "v 1,7", "v 2,7", "v 3,7"}));
  GScrollBar* h = NewBar(SS_GREYBAR | SS_HORZ);
  h->GetPart(GScrollBar::kPlus)->DispatchEvent(BEVENT_PRESSED, 0, 0);
  // Clearing after the press loses nothing, because the event is still in the queue.
  gScrolls.clear();
  GProcessEvents();
  EXPECT_EQ(gScrolls, (std::vector<std::string>{"h 1,0"}));
}

TEST_F(ScrollBarTest, DraggingTheThumbScrollsTheOwnerAtOnce) {
  GScrollBar* v = NewBar(SS_GREYBAR);
  v->SetRange(0, 100, 0.1f);  // a thumb of 20 on a track of 200
  struct Case {
    const char* what;
    int32_t from, delta;
    std::vector<std::string> events;
  };
  // The thumb can travel 200 - 20 = 180 pixels. A drag of 90 gives 90 / 180 x 100 = 50, and the
  // extra step makes 51. From 51 the thumb lies about 92 pixels along, which reads back as 51 and
  // is sent as 52. Reaching an end sends its own code, 6 or 5, with 0 in place of a position.
  const Case cases[] = {
      {"to the bottom", 0, 1000, {"v 6,0"}},
      {"to the top", 100, -1000, {"v 5,0"}},
      {"half way: the vertical bar counts one step more", 0, 90, {"v 4,51"}},
      {"a drag of nothing moves a vertical bar on by its extra step", 51, 0, {"v 4,52"}},
  };
  for (const Case& c : cases) {
    v->SetPos(c.from);
    gScrolls.clear();
    Drag(v, c.delta);
    EXPECT_EQ(gScrolls, c.events) << c.what;
  }
  GScrollBar* h = NewBar(SS_GREYBAR | SS_HORZ);
  h->SetRange(0, 100, 0.1f);
  gScrolls.clear();
  // Beside the vertical bar the horizontal one is 288 wide, so its track is 264, its thumb 26 and
  // the travel 238: 119 is exactly half. No extra step is added on this axis. The later drag of 24
  // starts at 119, and 143 / 238 gives 60.
  Drag(h, 119);
  EXPECT_EQ(gScrolls, (std::vector<std::string>{"h 4,50"})) << "from the start to the middle";
  h->SetPos(50);
  gScrolls.clear();
  Drag(h, 0);
  EXPECT_TRUE(gScrolls.empty()) << "a horizontal bar's drag of nothing keeps its position";
  Drag(h, 24);
  EXPECT_EQ(gScrolls, (std::vector<std::string>{"h 4,60"})) << Rect(h->GetTrack());

  v->SetRange(0, 0, 0.1f);
  gScrolls.clear();
  Drag(v, 50);
  EXPECT_TRUE(gScrolls.empty()) << "an empty range cannot be dragged";
}

TEST_F(ScrollBarTest, WhileDraggedTheThumbFollowsTheCursorNotThePosition) {
  GScrollBar* v = NewBar(SS_GREYBAR);
  v->SetRange(0, 100, 0.1f);
  GUI::Render(root, system_, GRENDER_LAYOUT);
  GUI* thumb = v->GetPart(GScrollBar::kThumb);
  GSetCursorPos(thumb->ClientToScreen(GPoint(2, 2)));
  thumb->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(GGetCaptureId(), thumb->mID);
  // The thumb has not moved yet, so y 32 is 30 pixels below the point where it was grabbed.
  GSetCursorPos(thumb->ClientToScreen(GPoint(2, 32)));
  thumb->DispatchEvent(GEVENT_MOUSEMOVE, 0, GMOD_BUTTON0);
  EXPECT_EQ(v->GetThumbOffset(), 30);
  v->SetPos(90);
  EXPECT_EQ(v->GetThumbOffset(), 30) << "the owner's answer does not move a dragged thumb";
  thumb->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(GGetCaptureId(), 0u);
  v->SetPos(90);
  // Once released, the offset comes from the position again: 90 / 100 x 180 = 162.
  EXPECT_EQ(v->GetThumbOffset(), 162);
}

TEST_F(ScrollBarTest, KeysLoadAndSaveWithTheirDefaults) {
  auto* bar = new GScrollBar(owner);
  EXPECT_EQ(bar->mMinThumbHeight, 10);
  // GS_TAB is in the mask but not in the expected value, which checks that the bar is no tab stop.
  EXPECT_EQ(bar->mStyle & (GS_TAB | GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS), GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS);
  {
    GPropertyFile f(WriteFile("bar.gui", "[B.GScrollBar]\nGScrollBar.mScrollStyle=SS_HORZ|SS_OUTSIDE\n").c_str());
    f.SelectSection("B.GScrollBar");
    // A value other than the default, to show that Load puts the default back when the file lacks
    // the key.
    bar->mMinThumbHeight = 3;
    bar->Load(f);
  }
  EXPECT_EQ(bar->mScrollStyle, static_cast<uint32_t>(SS_HORZ | SS_OUTSIDE));
  EXPECT_EQ(bar->mMinThumbHeight, 10);
  {
    GPropertyFile f("bar-out.gui");
    f.SelectSection("B.GScrollBar");
    bar->Save(f);
    // A value equal to its default is left out when saving.
    EXPECT_TRUE(f.GetValue("GScrollBar.mMinThumbHeight").IsEmpty());
    EXPECT_EQ(std::string(f.GetValue("GScrollBar.mScrollStyle").GetText()), "SS_HORZ|SS_OUTSIDE");
  }
}

// --- Slider ---

class SliderTest : public ScrollBarTest {
 protected:
  // Makes a slider directly under the root, with its change events going to the shared log, and
  // lays it out so that its parts have bounds before a test uses them.
  GSliderBar* NewSlider(int32_t min, int32_t max, int32_t step) {
    auto* s = new GSliderBar(root);
    s->mSliderStyle = SBS_GREYBAR;
    s->mBounds = GRect(100, 100, 224, 20);  // minus and plus of 12: a track of 200
    s->mMin = min;
    s->mMax = max;
    s->mStep = step;
    s->AddHandler(SLEVENT_SLIDERCHANGED, SliderChanged);
    s->BroadcastBegin();
    GUI::Render(root, system_, GRENDER_LAYOUT);
    return s;
  }
};

TEST_F(SliderTest, EveryClampRaisesToTheMinimumFirst) {
  auto* s = new GSliderBar(root);
  {
    GPropertyFile f(WriteFile("slider.gui", "[S.GSliderBar]\nGSliderBar.mMin=10\nGSliderBar.mMax=5\n").c_str());
    f.SelectSection("S.GSliderBar");
    s->Load(f);
  }
  EXPECT_EQ(s->mMax, 5) << "not validated on loading";
  // With a minimum of 10 above a maximum of 5, each value is raised to 10 and then cut to 5.
  // Clamping in the other order would give 10.
  for (int32_t p : {-100, 0, 7, 10, 100}) EXPECT_EQ(s->SetPos(p), 5) << p;
  // Unlike Load, SetRange repairs a reversed range by raising the maximum to the minimum.
  EXPECT_EQ(s->SetRange(10, 5), 10);
  EXPECT_EQ(s->mMax, 10);
  s->SetRange(0, 50);
  EXPECT_EQ(s->SetPos(60), 50);
  EXPECT_EQ(s->SetPos(-1), 0);
  s->SetStep(5);
  EXPECT_EQ(s->mStep, 5);
}

TEST_F(SliderTest, TheThumbSitsOnThePositionAlongTheTrack) {
  GSliderBar* s = NewSlider(0, 100, 10);
  EXPECT_EQ(Rect(s->GetTrack()), "12,0 200x20");
  GUI* thumb = s->GetPart(GSliderBar::kThumb);
  EXPECT_EQ(thumb->mBounds.width, 6);
  s->SetPos(50);
  GUI::Render(root, system_, GRENDER_LAYOUT);
  // The thumb is centred on its position: the track starts at 12, 50 of 100 is 100 pixels along
  // it, and half the thumb's width of 6 is taken off.
  EXPECT_EQ(thumb->mBounds.left, 12 + 100 - 3);
  s->SetRange(5, 5);
  GUI::Render(root, system_, GRENDER_LAYOUT);
  EXPECT_EQ(thumb->mBounds.left, 12 - 3) << "an empty range: the track's left edge";
}

TEST_F(SliderTest, ButtonsStepAndTheTrackFollowsTheMouse) {
  GSliderBar* s = NewSlider(0, 100, 10);
  // A step of 10 from 95 would give 105 and is cut to 100; the minus button then steps from 100 to
  // 90.
  s->SetPos(95);
  s->GetPart(GSliderBar::kPlus)->DispatchEvent(BEVENT_PRESSED, 0, 0);
  EXPECT_EQ(s->GetPos(), 100);
  EXPECT_EQ(GGetFocusId(), s->mID);
  s->GetPart(GSliderBar::kMinus)->DispatchEvent(BEVENT_PRESSED, 0, 0);
  GProcessEvents();
  EXPECT_EQ(gScrolls, (std::vector<std::string>{"changed 90", "changed 90"})) << "posted; read when handled";

  gScrolls.clear();
  // The track starts at 12, so this point is 50 pixels along its 200, a quarter of the range:
  // position 25.
  GSetCursorPos(s->ClientToScreen(GPoint(12 + 50, 5)));
  EXPECT_EQ(s->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
  EXPECT_EQ(s->GetPos(), 25);
  EXPECT_EQ(GGetCaptureId(), s->mID);
  GSetCursorPos(s->ClientToScreen(GPoint(500, 5)));
  s->DispatchEvent(GEVENT_MOUSEMOVE, 0, GMOD_BUTTON0);
  EXPECT_EQ(s->GetPos(), 100) << "dragged past the end";
  s->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(GGetCaptureId(), 0u);
  GProcessEvents();
  // The press and the move each posted a change, and both are read after the position reached 100.
  // The release adds none.
  EXPECT_EQ(gScrolls, (std::vector<std::string>{"changed 100", "changed 100"}));

  GSetCursorPos(s->ClientToScreen(GPoint(3, 5)));  // on the minus button, outside the track
  s->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(GGetCaptureId(), 0u);
  EXPECT_EQ(s->GetPos(), 100);
}

}  // namespace
}  // namespace widgets
