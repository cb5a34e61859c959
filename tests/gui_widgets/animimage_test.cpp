// The animated image, the image bar and the gripper: frames advanced by whole, evenly rounded
// steps of the gathered ticks and what happens past the ends; the events that set the animation,
// a still shape, the rate and the frame; the bar's head, stretched middle and tail; and the
// gripper dragging its parent.
#include <string>
#include <vector>

#include "gui/ganimimage.h"
#include "gui/ginput.h"
#include "gui/gplatform.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// Every animation has five frames.
class FiveFrames : public MeasuringSystem {
 public:
  // The base answers first, so its refusal passes through as 0 and leaves the count alone; a null
  // count is allowed too. The override makes the valid frames 0 to 4, the range the expected
  // values in the tests below rely on.
  int GetAnimFrameCount(int32_t anim, int32_t* count) override {
    if (!MeasuringSystem::GetAnimFrameCount(anim, count)) return 0;
    if (count) *count = 5;
    return 1;
  }
};

// Gives each test a root holding one 32 x 32 image that plays the five-frame "spin" at 10 frames a
// second, with the timer at 128 ticks a second. One frame is then worth 12.8 ticks.
class AnimImageTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    // The base's SetUp has already made a system, so it is deleted and replaced here. The new one
    // must be current before the widgets are built and the animation is loaded, since the frame
    // count comes from it.
    delete system_;
    measuring_ = new FiveFrames;
    system_ = measuring_;
    system_->MakeCurrent();
    gplat::TIMER_setrate(128);
    root = NewRoot();
    image = new GAnimImage(root);
    image->mBounds = GRect(0, 0, 32, 32);
    ASSERT_EQ(image->mAnim.Load("spin", 0), 0);
    ASSERT_EQ(image->mAnim.GetFrameCount(), 5);
    image->mFPS = 10.0f;
  }
  void TearDown() override {
    // The widgets go first, while the system and the timer rate they were built with are still in
    // place.
    delete root;
    gplat::TIMER_setrate(0);
    Test::TearDown();
  }
  TestWidget* root = nullptr;
  GAnimImage* image = nullptr;
};

TEST_F(AnimImageTest, FramesAdvanceByRoundedStepsAndLandOnAnEndPastIt) {
  // The ticks are passed to OnTick one call after another; the frame and the gathered count are
  // what must be left after the last call.
  struct Case {
    const char* what;
    float fps;
    int32_t from;
    std::vector<int32_t> ticks;
    uint32_t style, play;
    int32_t frame, gathered;
  };
  // Steps are ticks * fps / 128, rounded to the nearest whole number, with halves going to the
  // even one. 38 ticks at 10 fps give 2.97, so 3 steps; at 16 fps, 4, 12 and 20 ticks give 0.5,
  // 1.5 and 2.5, so 0, 2 and 2. Running past an end lands on an end and carries no excess: 3 + 3 =
  // 6 gives frame 0, not 1. Once a step is taken the gathered ticks drop to 0, even where the
  // rounding left a remainder.
  const Case cases[] = {
      {"3 steps from frame 3 wrap to the start", 10, 3, {38}, 0, 0, 0, 0},
      {"or stop on the last frame", 10, 3, {38}, AIS_NOLOOP, 0, 4, 0},
      {"one frame", 10, 0, {13}, 0, 0, 1, 0},
      {"less than half a frame waits", 10, 0, {6}, 0, 0, 0, 6},
      {"until the gathered ticks are worth one", 10, 0, {6, 1}, 0, 0, 1, 0},
      {"half a frame rounds to even: 0", 16, 0, {4}, 0, 0, 0, 4},
      {"one and a half: 2", 16, 0, {12}, 0, 0, 2, 0},
      {"two and a half: 2", 16, 0, {20}, 0, 0, 2, 0},
      {"backwards past the start wraps to the end", 10, 1, {26}, 0, AIPLAY_REVERSE, 4, 0},
      {"or stops on the first frame", 10, 1, {26}, AIS_NOLOOP, AIPLAY_REVERSE, 0, 0},
      {"paused: nothing, and no ticks gathered", 10, 2, {50}, 0, AIPLAY_PAUSED, 2, 0},
      {"no rate: nothing", 0, 2, {50}, 0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(image->mAnim.SetFrame(c.from), 1);
    image->mFPS = c.fps;
    image->mAnimStyle = c.style;
    image->mPlayFlags = c.play;
    // All cases share one image, so ticks still waiting from the case before, such as the 6 of
    // "less than half a frame waits", would add to this one.
    image->mTickCount = 0;
    for (int32_t t : c.ticks) image->OnTick(t);
    EXPECT_EQ(image->mAnim.GetFrame(), c.frame) << c.what;
    EXPECT_EQ(image->mTickCount, c.gathered) << c.what;
  }
}

TEST_F(AnimImageTest, AHiddenImageNeitherAdvancesNorGathers) {
  // Hiding the parent is enough to stop the image, though the idle event is sent straight to it.
  root->Show(0);
  image->DispatchEvent(GEVENT_IDLE, 38, 0);
  EXPECT_EQ(image->mAnim.GetFrame(), 0);
  EXPECT_EQ(image->mTickCount, 0);
  root->Show(1);
  // 13 ticks are worth one frame. Had the 38 from the hidden time been kept, the 51 together would
  // be worth four and the image would show frame 4.
  image->DispatchEvent(GEVENT_IDLE, 13, 0);
  EXPECT_EQ(image->mAnim.GetFrame(), 1);
}

TEST_F(AnimImageTest, EventsSetTheAnimationAStillShapeTheRateAndTheFrame) {
  EXPECT_EQ(image->DispatchEvent(AIEVENT_GETFRAMECOUNT, 0, 0), 5);
  EXPECT_EQ(image->DispatchEvent(AIEVENT_SETFRAME, 4, 0), 1);
  EXPECT_EQ(image->mAnim.GetFrame(), 4);
  // With five frames, 5 is the first number out of range: the event answers 0.
  EXPECT_EQ(image->DispatchEvent(AIEVENT_SETFRAME, 5, 0), 0);
  // The rate travels as 16.16 fixed point: 0x18000 / 0x10000 = 1.5.
  EXPECT_EQ(image->DispatchEvent(AIEVENT_SETFPS, 0x18000, 0), 1);
  EXPECT_FLOAT_EQ(image->mFPS, 1.5f);
  EXPECT_TRUE(system_->IsAnimFrame(image->mAnim.GetHandle(), image->GetShape().GetHandle()));

  // A null shape leaves the animation; a shape replaces it with a still picture.
  EXPECT_EQ(image->DispatchEvent(SIEVENT_SETSHAPE, 0, 0), 1);
  EXPECT_EQ(image->mAnim.GetFrameCount(), 5);
  GShape still;
  ASSERT_EQ(still.Load("still"), 0);
  // The event's parameter is the address of the shape. Setting it also drops the animation, whose
  // handle becomes 0.
  EXPECT_EQ(image->DispatchEvent(SIEVENT_SETSHAPE, reinterpret_cast<GEventParam>(&still), 0), 1);
  EXPECT_EQ(image->mAnim.GetHandle(), 0);
  EXPECT_EQ(image->GetShape().GetHandle(), still.GetHandle());
  // At 1.5 fps, 100 ticks are worth 1.17 frames, so an animation would have moved on here; the
  // picture stays because there is none.
  image->OnTick(100);
  EXPECT_EQ(image->GetShape().GetHandle(), still.GetHandle()) << "nothing left to play";

  GAnim other;
  ASSERT_EQ(other.Load("other", 0), 0);
  EXPECT_EQ(image->DispatchEvent(AIEVENT_SETANIM, reinterpret_cast<GEventParam>(&other), 0), 1);
  EXPECT_EQ(image->mAnim.GetHandle(), other.GetHandle());
  // A null animation is accepted with 1 but changes nothing, as a null shape does on this widget.
  EXPECT_EQ(image->DispatchEvent(AIEVENT_SETANIM, 0, 0), 1);
  EXPECT_EQ(image->mAnim.GetHandle(), other.GetHandle());

  // The shape image's own event 48 with a null shape empties its picture.
  auto* plain = new GStaticImage(root);
  ASSERT_EQ(plain->mShape.Load("pic"), 0);
  plain->DispatchEvent(SIEVENT_SETSHAPE, 0, 0);
  EXPECT_EQ(plain->mShape.GetHandle(), 0);
}

TEST_F(AnimImageTest, ADescriptionFileGivesTheAnimationItsRateAndItsFirstFrame) {
  GPropertyFile f(WriteFile("anim.gui", "[A.GAnimImage]\nGAnimImage.mFPS=12.5\nGAnimImage.mAnim=spin\n"
                                        "GAnimImage.mDefaultFrame=2\nGAnimImage.mAnimStyle=AIS_NOLOOP\n")
                      .c_str());
  f.SelectSection("A.GAnimImage");
  auto* loaded = new GAnimImage(root);
  loaded->Load(f);
  EXPECT_FLOAT_EQ(loaded->mFPS, 12.5f);
  EXPECT_EQ(loaded->mAnimStyle, AIS_NOLOOP);
  EXPECT_EQ(loaded->mAnim.GetFrame(), 2);
  EXPECT_NE(loaded->GetShape().GetHandle(), 0) << "the frame's shape, though the shape key was missing";
  EXPECT_TRUE(loaded->IsA("GStaticImage") && loaded->IsA("GImage") && !loaded->IsA("GGripper"));
  // A value other than the 12.5 in the file, so the "8.00" read back can only come from Save,
  // which writes the rate with two decimals.
  loaded->mFPS = 8.0f;
  loaded->Save(f);
  EXPECT_STREQ(f.GetValue("GAnimImage.mFPS").GetText(), "8.00");
  EXPECT_STREQ(f.GetValue("GAnimImage.mAnim").GetText(), "spin");
}

TEST_F(AnimImageTest, PlaybackStepsWrapOrHoldAtTheEnds) {
  struct Case {
    bool forward, wrap;
    int32_t from, n, to;
  };
  // Unlike OnTick, a wrapping forward step carries the excess over: 3 + 4 = 7 gives frame 2. A
  // wrapping step back past the start gives the last frame whatever the excess: 1 - 3 = -2 gives
  // 4. Without wrapping both hold at the end they reach, and 0 steps leave the frame alone.
  const Case cases[] = {
      {true, true, 3, 4, 2},  {true, false, 3, 4, 4}, {true, true, 3, 0, 3},
      {false, true, 1, 3, 4}, {false, false, 1, 3, 0}, {false, true, 4, 2, 2},
  };
  for (const Case& c : cases) {
    image->mAnim.SetFrame(c.from);
    if (c.forward)
      image->StepForward(c.wrap, c.n);
    else
      image->StepBack(c.wrap, c.n);
    EXPECT_EQ(image->mAnim.GetFrame(), c.to) << (c.forward ? "forward" : "back") << " from " << c.from << " by "
                                             << c.n << (c.wrap ? " wrapping" : "");
  }
  image->SetPaused(true);
  image->SetReverse(true);
  EXPECT_EQ(image->mPlayFlags, AIPLAY_PAUSED | AIPLAY_REVERSE);
  // Pause and reverse are separate bits, so ending the pause must keep the direction.
  image->SetPaused(false);
  EXPECT_EQ(image->mPlayFlags, AIPLAY_REVERSE);
}

// --- GImageBar ---

TEST_F(AnimImageTest, ABarPlacesItsHeadAndTailAndStretchesTheMiddle) {
  struct Case {
    const char* what;
    uint32_t style;
    bool head, middle, tail;
    std::vector<std::string> bounds;  // head, middle, tail
  };
  // Along the bar, the head starts at 0 and the tail ends at the bar's end: 200 - 40 = 160. The
  // middle fills what is between, 160 - 30 = 130, and takes over the room of a missing head or
  // tail. Downwards the same holds for the height of 50: the tail starts at 50 - 10 = 40, and the
  // middle gets 40 - 10 = 30. Across the bar each part keeps its own size.
  const Case cases[] = {
      {"across", 0, true, true, true, {"0,3 30x10", "30,3 130x8", "160,3 40x10"}},
      {"no middle", 0, true, false, true, {"0,3 30x10", "", "160,3 40x10"}},
      {"no tail: the middle runs to the end", 0, true, true, false, {"0,3 30x10", "30,3 170x8", ""}},
      {"no head", 0, false, true, true, {"", "0,3 160x8", "160,3 40x10"}},
      {"down", IBRS_VERTICAL, true, true, true, {"5,0 30x10", "5,10 7x30", "5,40 40x10"}},
  };
  for (const Case& c : cases) {
    auto* bar = new GImageBar(root);
    bar->mBounds = GRect(100, 100, 200, 50);
    bar->mIBarStyle = c.style;
    const char* names[3] = {"<HEAD>", "<MIDDLE>", "<TAIL>"};
    const bool present[3] = {c.head, c.middle, c.tail};
    const GRect sizes[3] = {GRect(3, 5, 30, 10), GRect(3, 5, 7, 8), GRect(3, 5, 40, 10)};
    for (int i = 0; i < 3; ++i) {
      if (!present[i]) continue;
      auto* part = new GImageBox(bar);
      part->SetName(GString(names[i]));
      part->mBounds = sizes[i];
    }
    // The parts are named and sized before the bar begins, and their bounds are read only after
    // the layout pass.
    bar->BroadcastBegin();
    GUI::Render(root, system_, GRENDER_LAYOUT);
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
      // The cast relies on the enum running in the order head, middle, tail from 0. A part that
      // was not made comes back null and is recorded as an empty string.
      GUI* p = bar->GetPart(static_cast<GImageBar::Part>(i));
      got.push_back(p ? Rect(p->mBounds) : "");
    }
    EXPECT_EQ(got, c.bounds) << c.what;
    GDestroyWidget(bar);
  }
}

// --- GGripper ---

TEST_F(AnimImageTest, AGripperDragsItsParentAndARootGripperMovesNothing) {
  auto* panel = new GWidget(root);
  panel->mBounds = GRect(100, 100, 200, 150);
  // A sibling, so that the panel can be sent below something; as an only child it would stay on
  // top and the raise on press could not be seen.
  new GWidget(root);
  auto* gripper = new GGripper(panel);
  gripper->mGripperStyle = GRS_BRINGTOTOP;
  EXPECT_EQ(gripper->mStyle & (GS_DISABLE | GS_TAB | GS_NOFOCUS), GS_NOFOCUS);
  root->BroadcastBegin();
  panel->SendToBottom();
  ASSERT_NE(root->GetTopChild(), panel);

  // The cursor is asked for before and during the press, because the gripper sets a different one
  // while it is held: 15, then 16.
  gripper->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
  EXPECT_EQ(measuring_->cursor, 15);
  EXPECT_EQ(gripper->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
  EXPECT_EQ(GGetCaptureId(), gripper->mID);
  EXPECT_EQ(root->GetTopChild(), panel);
  gripper->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
  EXPECT_EQ(measuring_->cursor, 16);
  // The movement is packed as two signed 16-bit halves, y above x: 0xFFFD is -3 and 0xFFFF is -1.
  // The two moves add up to x = 100 + 5 - 1 = 104 and y = 100 - 3 + 2 = 99, and the size stays.
  gripper->DispatchEvent(GEVENT_MOUSEMOVE, (0xFFFD << 16) | 5, GMOD_BUTTON0);  // 5 right, 3 up
  gripper->DispatchEvent(GEVENT_MOUSEMOVE, (2 << 16) | 0xFFFF, GMOD_BUTTON0);  // 1 left, 2 down
  EXPECT_EQ(Rect(panel->mBounds), "104,99 200x150");
  gripper->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(GGetCaptureId(), 0u);
  gripper->DispatchEvent(GEVENT_MOUSEMOVE, 5, 0);
  EXPECT_EQ(Rect(panel->mBounds), "104,99 200x150") << "no drag after the release";

  // Without a parent there is nothing to drag, and the gripper must not move itself instead.
  GGripper alone(nullptr);
  alone.mBounds = GRect(0, 0, 10, 10);
  alone.DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  alone.DispatchEvent(GEVENT_MOUSEMOVE, 5, GMOD_BUTTON0);
  EXPECT_EQ(Rect(alone.mBounds), "0,0 10x10");
  // Ends the press before the gripper, a local object, goes out of scope.
  alone.DispatchEvent(GEVENT_MOUSEUP, 0, 0);
}

}  // namespace
}  // namespace widgets
