// The marquee and the frame: the rectangle of two unordered points, the hit test's modes and
// cursors, edges drawn highlighted or in the disabled outline, mouse and arrow-key drags with
// their events; the frame's handles placed outside its parent, the edges under the cursor by
// style, and resizing within the minimum and maximum sizes with the parent told of each change.
#include <string>
#include <vector>

#include "gui/gimage.h"
#include "gui/ginput.h"
#include "gui/gmarquee.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// Names of the events Heard saw, in order of arrival. The marquee and frame tests share this
// vector, so SetUp clears it and Events() empties it; otherwise old events would turn up in a
// later list.
std::vector<std::string> gHeard;
int Heard(GUI*, int32_t type, GEventParam a, GEventParam b) {
  const char* name = type == MQEVENT_MOVE ? "move" : type == MQEVENT_SIZE ? "size" : type == WEVENT_ACCEPT ? "accept"
                                                                                                       : "framesize";
  gHeard.push_back(type == GEVENT_FRAMESIZE ? std::string(name) + " " + std::to_string(a) + "," + std::to_string(b)
                                            : name);
  return 1;
}

class MarqueeTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    gHeard.clear();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
    marquee = new GMarquee(root);
    marquee->mBounds = GRect(0, 0, 800, 600);
    marquee->SetRect(GRect(100, 100, 100, 60));  // x 100..200, y 100..160
    for (int32_t e : {int32_t{MQEVENT_MOVE}, int32_t{MQEVENT_SIZE}, int32_t{WEVENT_ACCEPT}}) marquee->AddHandler(e, Heard);
    root->BroadcastBegin();
    GUI::Render(root, system_, GRENDER_LAYOUT);
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  // The events the marquee posted itself since the last call.
  std::vector<std::string> Events() {
    // The events are posted, not sent directly, so nothing reaches Heard until the queue is
    // processed here.
    GProcessEvents();
    std::vector<std::string> out;
    out.swap(gHeard);
    return out;
  }
  void Hover(const GPoint& at) {
    // The hover event carries no position, so the cursor has to be in place before it is sent.
    GSetCursorPos(at);
    marquee->DispatchEvent(GEVENT_MOUSEHOVER, 1, 0);
  }
  std::vector<std::string> PaintLog() {
    // This call drops what was logged before, so that the second one returns the lines of a single
    // drawing.
    Log();
    system_->DrawWidgetTree(root);
    return Log();
  }
  TestWidget* root = nullptr;
  GMarquee* marquee = nullptr;
};

TEST_F(MarqueeTest, TheRectangleIsPositiveWhicheverWayItWasDrawn) {
  struct Case {
    GPoint first, second;
    const char* rect;
  };
  const Case cases[] = {
      {{10, 20}, {50, 80}, "10,20 40x60"},
      {{50, 20}, {10, 80}, "10,20 40x60"},   // right to left
      {{10, 80}, {50, 20}, "10,20 40x60"},   // bottom to top
      {{50, 80}, {10, 20}, "10,20 40x60"},
      {{-30, -5}, {-40, 5}, "-40,-5 10x10"},
      {{7, 7}, {7, 7}, "7,7 0x0"},
  };
  for (const Case& c : cases) {
    // The points are set directly, so that they can stand in either order. GetRect takes the
    // smaller x and y as the corner and the differences as the size: -30,-5 and -40,5 give -40,-5
    // and 10x10.
    marquee->mFirst = c.first;
    marquee->mSecond = c.second;
    EXPECT_EQ(Rect(marquee->GetRect()), c.rect) << Point(c.first) << " to " << Point(c.second);
  }
  marquee->SetRect(GRect(5, 6, 7, 8));
  // GRect takes the top before the left: GRect(5, 6, 7, 8) starts at x 6, y 5 and reaches x 6 + 7
  // = 13, y 5 + 8 = 13.
  EXPECT_EQ(Point(marquee->mFirst) + " " + Point(marquee->mSecond), "6,5 13,13");
}

TEST_F(MarqueeTest, TheHitTestGivesTheEdgesWithinTheToleranceAndTheCursorKinds) {
  // The table is built on this tolerance. A distance of 3 hits, as at x 203 beside the edge at
  // 200, and a distance of 4 at x 204 misses, so another scale would upset the rows.
  ASSERT_EQ(GScaleByViewWidth(5), 4);
  struct Case {
    uint32_t style;
    GPoint at;
    // Cursor 7 goes with a move, 11 with an x edge, 12 with a y edge, 10 with the corners of two
    // firsts or two seconds, 9 with the two mixed corners and 0 with none.
    int32_t mode, cursor;
  };
  const Case cases[] = {
      {MQS_MOVE | MQS_SIZE, {150, 130}, MQDRAG_MOVE, 7},
      {MQS_SIZE, {150, 130}, 0, 0},  // inside without MQS_MOVE: nothing
      {MQS_MOVE | MQS_SIZE, {100, 130}, MQDRAG_FIRSTX, 11},
      {MQS_MOVE | MQS_SIZE, {203, 130}, MQDRAG_SECONDX, 11},
      {MQS_MOVE | MQS_SIZE, {150, 97}, MQDRAG_FIRSTY, 12},
      {MQS_MOVE | MQS_SIZE, {150, 163}, MQDRAG_SECONDY, 12},
      {MQS_MOVE | MQS_SIZE, {101, 101}, MQDRAG_FIRSTX | MQDRAG_FIRSTY, 10},
      {MQS_MOVE | MQS_SIZE, {99, 159}, MQDRAG_FIRSTX | MQDRAG_SECONDY, 9},
      {MQS_MOVE | MQS_SIZE, {199, 102}, MQDRAG_SECONDX | MQDRAG_FIRSTY, 9},
      {MQS_MOVE | MQS_SIZE, {202, 162}, MQDRAG_SECONDX | MQDRAG_SECONDY, 10},
      {MQS_MOVE, {100, 130}, MQDRAG_MOVE, 7},  // the border moves even then
      {0, {100, 130}, MQDRAG_MOVE, 0},         // but no cursor without a style
      {MQS_MOVE | MQS_SIZE, {204, 130}, 0, 0}, // just past the tolerance
      {MQS_MOVE | MQS_SIZE, {300, 300}, 0, 0},
  };
  for (const Case& c : cases) {
    marquee->mMQStyle = c.style;
    Hover(c.at);
    EXPECT_EQ(marquee->GetDragMode(), c.mode) << Point(c.at) << " style " << c.style;
    // Cleared so that the cursor of the case before cannot be taken for the result of this one.
    measuring_->cursor = 0;
    marquee->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
    EXPECT_EQ(measuring_->cursor, c.cursor) << Point(c.at) << " style " << c.style;
  }
}

TEST_F(MarqueeTest, EdgesUnderTheCursorAreHighlightedAndADisabledMarqueeIsOutlined) {
  Hover(GPoint(100, 159));  // the first x edge and the second y edge
  // The lines come in the order left, top, right, bottom. FF00FF3F marks the left and bottom ones,
  // which the cursor touches at distances 0 and 1.
  const std::vector<std::string> highlighted = {"line 100,100 100,160 FF00FF3F", "line 100,100 200,100 FF00FF00",
                                                "line 200,100 200,160 FF00FF00", "line 200,160 100,160 FF00FF3F"};
  EXPECT_EQ(PaintLog(), highlighted);
  marquee->Enable(0);
  EXPECT_EQ(PaintLog(), std::vector<std::string>{"frame 100,100 100x60 7F007F00"});
}

TEST_F(MarqueeTest, AMarqueeLoadedWithoutColourKeysHighlightsAndOutlinesInTransparentBlack) {
  GPropertyFile f(WriteFile("marquee.gui", "[M.GMarquee]\nGUI.mBounds=[0, 0] 800, 600\n").c_str());
  f.SelectSection("M.GMarquee");
  marquee->Load(f);
  // A missing key loads as 0 and replaces the style the constructor gave, under which other tests
  // move and size without setting one.
  EXPECT_EQ(marquee->mMQStyle, 0u);
  marquee->SetRect(GRect(10, 10, 20, 20));
  // Without MQS_SIZE the border would give a move, and no edge would be picked out for the
  // highlight.
  marquee->mMQStyle = MQS_SIZE;
  Hover(GPoint(10, 20));  // the first x edge, highlighted in colour 0
  EXPECT_EQ(PaintLog(), (std::vector<std::string>{"line 10,10 10,30 00000000", "line 10,10 30,10 FFFFFFFF",
                                                  "line 30,10 30,30 FFFFFFFF", "line 30,30 10,30 FFFFFFFF"}));
  marquee->Enable(0);
  EXPECT_EQ(PaintLog(), std::vector<std::string>{"frame 10,10 20x20 00000000"});
  // What code sets is written back, and only that.
  marquee->mHighlightColor = 0xFF112233u;
  marquee->Save(f);
  EXPECT_STREQ(f.GetValue("GMarquee.mMQStyle").GetText(), "MQS_SIZE");
  EXPECT_EQ(f.GetValue("GMarquee.mDisableColor").GetLength(), 0);
}

TEST_F(MarqueeTest, AMouseDragMovesOrResizesAndEndsWithAccept) {
  // Inside: a move by the event's movement.
  GSetCursorPos(GPoint(150, 130));
  marquee->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  EXPECT_EQ(GGetCaptureId(), marquee->mID);
  // The movement is packed with y in the upper 16 bits and x in the lower 16, here 3 down and 5
  // right, so 100,100 becomes 105,103. A move uses these numbers and not the cursor, which stays
  // where it was.
  marquee->DispatchEvent(GEVENT_MOUSEMOVE, (3 << 16) | 5, GMOD_BUTTON0);
  EXPECT_EQ(Rect(marquee->GetRect()), "105,103 100x60");
  marquee->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(GGetCaptureId(), 0u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"move", "accept"}));

  // A corner follows the cursor.
  GSetCursorPos(GPoint(205, 163));
  marquee->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  GSetCursorPos(GPoint(260, 200));
  // A resize reads the cursor instead: the event reports no movement, yet the second corner lands
  // on 260,200, giving 260 - 105 = 155 by 200 - 103 = 97.
  marquee->DispatchEvent(GEVENT_MOUSEMOVE, 0, GMOD_BUTTON0);
  EXPECT_EQ(Rect(marquee->GetRect()), "105,103 155x97");
  marquee->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"size", "accept"}));

  // Away from the rectangle: by style, it jumps there, its corner goes there or a new one starts.
  struct Case {
    uint32_t style;
    const char* rect;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {MQS_MOVE, "400,300 100x60", {"move"}},
      {MQS_SIZE, "100,100 300x200", {"size"}},
      {MQS_MOVE | MQS_SIZE, "400,300 0x0", {"move", "size"}},
  };
  for (const Case& c : cases) {
    // Each case starts from the same rectangle. SetRect itself posts nothing, as the exact event
    // lists show.
    marquee->SetRect(GRect(100, 100, 100, 60));
    marquee->mMQStyle = c.style;
    GSetCursorPos(GPoint(400, 300));
    // With MQS_MOVE the first corner goes to 400,300 and the size stays; with MQS_SIZE the second
    // corner goes there, so the size becomes 300x200; with both, both points land there and the
    // size is zero.
    EXPECT_EQ(marquee->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0), 1);
    EXPECT_EQ(Rect(marquee->GetRect()), c.rect) << c.style;
    EXPECT_EQ(GGetCaptureId(), marquee->mID);
    EXPECT_EQ(Events(), c.events) << c.style;
    // The press took the capture and no release of the button follows, so it is given back by hand
    // before the next case.
    marquee->ReleaseCapture();
  }
  // Only the first press of button 0 starts a drag.
  marquee->DispatchEvent(GEVENT_MOUSEDOWN, 1, 0);
  marquee->DispatchEvent(GEVENT_MOUSEDOWN, 0, 2);
  EXPECT_EQ(GGetCaptureId(), 0u);
}

TEST_F(MarqueeTest, ArrowKeysMoveAndTheirReleaseAcceptsWithoutACapture) {
  marquee->SetFocus();
  // The keys act on the drag mode the last hover found, so the cursor must rest inside first.
  Hover(GPoint(150, 130));
  ASSERT_EQ(marquee->GetDragMode(), MQDRAG_MOVE);
  // Each arrow press moves by one unit: one right and two down turn 100,100 into 101,102.
  marquee->DispatchEvent(GEVENT_KEYDOWN, 205, 0);  // right
  marquee->DispatchEvent(GEVENT_KEYDOWN, 208, 0);  // down
  marquee->DispatchEvent(GEVENT_KEYDOWN, 208, 0);
  EXPECT_EQ(Rect(marquee->GetRect()), "101,102 100x60");
  EXPECT_EQ(GGetCaptureId(), 0u);
  marquee->DispatchEvent(GEVENT_KEYUP, 208, 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"move", "move", "move", "accept"}));

  // On an edge the arrows are taken but move nothing; with no mode a release is not an accept.
  Hover(GPoint(101, 130));
  // After the moves the left edge is at x 101, so the cursor is on it. The result 1 means the key
  // was taken although the rectangle stays.
  EXPECT_EQ(marquee->DispatchEvent(GEVENT_KEYDOWN, 203, 0), 1);
  Hover(GPoint(400, 400));
  EXPECT_EQ(marquee->DispatchEvent(GEVENT_KEYDOWN, 200, 0), 1);
  marquee->DispatchEvent(GEVENT_KEYUP, 200, 0);
  EXPECT_EQ(Rect(marquee->GetRect()), "101,102 100x60");
  EXPECT_EQ(Events(), std::vector<std::string>{});
}

TEST_F(MarqueeTest, LosingTheFocusEndsTheDrag) {
  auto* other = new GWidget(root);
  other->mBounds = GRect(700, 500, 10, 10);
  other->BroadcastBegin();
  marquee->SetFocus();
  GSetCursorPos(GPoint(150, 130));
  marquee->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
  ASSERT_EQ(GGetCaptureId(), marquee->mID);
  other->SetFocus();
  EXPECT_EQ(GGetCaptureId(), 0u);
}

// --- GFrame ---

class FrameTest : public MarqueeTest {
 protected:
  // Builds on the tree of MarqueeTest: the panel is what gets resized and the frame, its child,
  // does the resizing. The handler sits on the panel because the frame reports each change to its
  // parent.
  void SetUp() override {
    MarqueeTest::SetUp();
    panel = new GWidget(root);
    panel->mBounds = GRect(100, 100, 200, 150);  // x 100..300, y 100..250
    panel->AddHandler(GEVENT_FRAMESIZE, Heard);
    frame = new GFrame(panel);
    frame->mFrameStyle = FS_GREYFRAME | FS_RESIZE;
    frame->mColor = 0xFF808080u;
    panel->BroadcastBegin();
    GUI::Render(root, system_, GRENDER_LAYOUT);
  }
  // Presses at one screen point, drags to another and lets go; the edges that were dragged.
  int32_t Drag(const GPoint& from, const GPoint& to) {
    // The tests set the panel's bounds directly, so the handles have to be laid out again before a
    // press can find them.
    GUI::Render(root, system_, GRENDER_LAYOUT);
    GSetCursorPos(from);
    // This event finds the edges under the cursor, so it comes before the press that starts
    // dragging them.
    frame->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
    frame->DispatchEvent(GEVENT_MOUSEDOWN, 0, 0);
    const int32_t edges = frame->GetDragEdges();
    GSetCursorPos(to);
    frame->DispatchEvent(GEVENT_MOUSEMOVE, 0, GMOD_BUTTON0);
    frame->DispatchEvent(GEVENT_MOUSEUP, 0, 0);
    return edges;
  }
  GWidget* panel = nullptr;
  GFrame* frame = nullptr;
};

TEST_F(FrameTest, GreyHandlesSurroundTheParentOutsideItsClientArea) {
  std::vector<std::string> parts;
  for (int p = 0; p < GFrame::kPartCount; ++p) {
    GUI* part = frame->GetPart(static_cast<GFrame::Part>(p));
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(part->IsA("GImageBox"));
    EXPECT_EQ(static_cast<GImageBox*>(part)->mBoxStyle, IBS_BUTTON);
    EXPECT_EQ(part->mColor, 0xFF808080u);
    // The handles are compared on the screen: the panel covers x 100 to 300, so the left one
    // starts at 100 - 6 = 94 and the right one at 300.
    parts.push_back(Rect(part->ClientToScreenRect(part->GetClientRect())));
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"94,100 6x150", "300,100 6x150", "100,94 200x6", "100,250 200x6",
                                             "94,94 6x6", "300,94 6x6", "94,250 6x6", "300,250 6x6"}));
  // Six screen pixels whatever the view's scale: 12 view units on a screen of half the size.
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 400, 300));
  auto* small = new GFrame(panel);
  small->mFrameStyle = FS_GREYFRAME;
  // No layout pass follows, so the handle is not yet placed along its edge and shows only its own
  // size, 6 x 800 / 400 = 12.
  small->BroadcastBegin();
  EXPECT_EQ(Rect(small->GetPart(GFrame::kLeft)->mBounds), "0,0 12x12");
}

TEST_F(FrameTest, TheEdgesUnderTheCursorFollowTheStyle) {
  struct Case {
    uint32_t style;
    GPoint at;
    // At a corner only the edges the style allows are left: at 96,96 FS_RESIZEX gives the left
    // edge with cursor 11, and FS_RESIZEY the top edge with cursor 12.
    int32_t edges, cursor;
  };
  const Case cases[] = {
      {FS_RESIZE, {96, 150}, FRAMEEDGE_LEFT, 11},
      {FS_RESIZE, {303, 150}, FRAMEEDGE_RIGHT, 11},
      {FS_RESIZE, {200, 96}, FRAMEEDGE_TOP, 12},
      {FS_RESIZE, {200, 252}, FRAMEEDGE_BOTTOM, 12},
      {FS_RESIZE, {96, 96}, FRAMEEDGE_LEFT | FRAMEEDGE_TOP, 10},
      {FS_RESIZE, {96, 252}, FRAMEEDGE_LEFT | FRAMEEDGE_BOTTOM, 9},
      {FS_RESIZE, {303, 96}, FRAMEEDGE_RIGHT | FRAMEEDGE_TOP, 9},
      {FS_RESIZE, {303, 252}, FRAMEEDGE_RIGHT | FRAMEEDGE_BOTTOM, 10},
      {FS_RESIZEX, {96, 96}, FRAMEEDGE_LEFT, 11},
      {FS_RESIZEY, {96, 96}, FRAMEEDGE_TOP, 12},
      {FS_RESIZER, {96, 150}, 0, 0},
      {FS_RESIZEB | FS_RESIZER, {303, 252}, FRAMEEDGE_RIGHT | FRAMEEDGE_BOTTOM, 10},
      {0, {96, 150}, 0, 0},
      {FS_RESIZE, {200, 150}, 0, 0},  // inside the parent
  };
  for (const Case& c : cases) {
    frame->mFrameStyle = FS_GREYFRAME | c.style;
    GSetCursorPos(c.at);
    measuring_->cursor = 0;
    frame->DispatchEvent(GEVENT_SETCURSOR, reinterpret_cast<GEventParam>(system_), 0);
    EXPECT_EQ(frame->GetDragEdges(), c.edges) << Point(c.at) << " style " << c.style;
    EXPECT_EQ(measuring_->cursor, c.cursor) << Point(c.at) << " style " << c.style;
  }
}

TEST_F(FrameTest, TheFrameIsHitOnlyOnItsHandles) {
  GSetCursorPos(GPoint(96, 150));
  // The panel starts at x 100, so this point is outside it; the handle must be found although the
  // frame's parent does not contain the point.
  EXPECT_EQ(root->HitTest(), frame->mID);
  GSetCursorPos(GPoint(200, 150));
  EXPECT_EQ(root->HitTest(), panel->mID);
}

TEST_F(FrameTest, ResizingKeepsWithinTheLimitsAndTellsTheParent) {
  struct Case {
    const char* what;
    // A maximum of 0 sets no limit.
    int32_t minW, maxW, minH, maxH;
    GPoint from, to;
    const char* bounds;
    // The two numbers are the growth in width and height, whichever edge moved: pulling the left
    // edge in from 100 to 130 gives -30.
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"the right edge out", 0, 0, 0, 0, {303, 150}, {350, 150}, "100,100 250x150", {"framesize 50,0"}},
      {"the left edge in", 0, 0, 0, 0, {96, 150}, {130, 150}, "130,100 170x150", {"framesize -30,0"}},
      {"the left edge stops 100 from the right", 100, 0, 0, 0, {96, 150}, {260, 150}, "200,100 100x150",
       {"framesize -100,0"}},
      {"the left edge out to the maximum width", 0, 260, 0, 0, {96, 150}, {0, 150}, "40,100 260x150",
       {"framesize 60,0"}},
      {"the right edge in to the minimum width", 120, 0, 0, 0, {303, 150}, {150, 150}, "100,100 120x150",
       {"framesize -80,0"}},
      {"no maximum height: the top goes far up", 0, 0, 0, 0, {200, 96}, {200, 10}, "100,10 200x240",
       {"framesize 0,90"}},
      {"no maximum height: the bottom goes far down", 0, 0, 0, 0, {200, 252}, {200, 590}, "100,100 200x490",
       {"framesize 0,340"}},
      {"the top up to the maximum height", 0, 0, 0, 180, {200, 96}, {200, 10}, "100,70 200x180",
       {"framesize 0,30"}},
      {"the bottom up to the minimum height", 0, 0, 50, 0, {200, 252}, {200, 90}, "100,100 200x50",
       {"framesize 0,-100"}},
      {"a corner moves both edges", 0, 0, 0, 0, {96, 96}, {80, 120}, "80,120 220x130", {"framesize 20,-20"}},
      {"no movement, no event", 0, 0, 0, 0, {303, 150}, {300, 150}, "100,100 200x150", {}},
  };
  for (const Case& c : cases) {
    panel->mBounds = GRect(100, 100, 200, 150);
    frame->mMinWidth = c.minW;
    frame->mMaxWidth = c.maxW;
    frame->mMinHeight = c.minH;
    frame->mMaxHeight = c.maxH;
    // The dragged edge goes to the cursor itself: from 303 to 350 the right edge moves from 300 to
    // 350, and from 303 to 300 it does not move at all. With a minimum of 100, a left edge pulled
    // to 260 stops at 300 - 100 = 200. The nonzero result shows that an edge was held, so an empty
    // event list is not just a missed handle.
    EXPECT_NE(Drag(c.from, c.to), 0) << c.what;
    EXPECT_EQ(Rect(panel->mBounds), c.bounds) << c.what;
    EXPECT_EQ(Events(), c.heard) << c.what;
    EXPECT_EQ(GGetCaptureId(), 0u) << c.what;
  }
}

TEST_F(FrameTest, NamedPartsComeFromTheDescriptionFileAndNegativeMinimumsBecomeZero) {
  // One file leads to the next: the first holds the frame, and the frame's CHILDREN key names the
  // second, which holds the parts <L> and <R>.
  WriteFile("frameparts.gui",
            "[Frame.GFrame]\nGFrame.mFrameStyle=FS_RESIZEX\nGFrame.mMinWidth=-5\nGFrame.mMaxWidth=300\n"
            "CHILDREN=handles.gui\n");
  WriteFile("handles.gui", "[<L>.GImageBox]\nGUI.mBounds=[0, 0] 4, 4\n[<R>.GImageBox]\nGUI.mBounds=[0, 0] 8, 4\n");
  auto* framed = new GWidget(root);
  framed->mBounds = GRect(10, 10, 100, 100);
  framed->SetName(GString("Framed"));
  framed->SetChildrenFile(GString("frameparts.gui"));
  ASSERT_EQ(framed->CreateChildrenTree(), 0);
  auto* f = static_cast<GFrame*>(framed->FindChild("Frame"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mMinWidth, 0);
  EXPECT_EQ(f->mMaxWidth, 300);
  GUI::Render(root, system_, GRENDER_LAYOUT);
  ASSERT_NE(f->GetPart(GFrame::kLeft), nullptr);
  EXPECT_EQ(f->GetPart(GFrame::kTop), nullptr);
  auto* left = f->GetPart(GFrame::kLeft);
  auto* right = f->GetPart(GFrame::kRight);
  // The layout keeps each part's own width, 4 and 8, and stretches its height to the parent's 100.
  // The left one ends at x 10 and the right one begins at 10 + 100 = 110.
  EXPECT_EQ(Rect(left->ClientToScreenRect(left->GetClientRect())), "6,10 4x100");
  EXPECT_EQ(Rect(right->ClientToScreenRect(right->GetClientRect())), "110,10 8x100");
}

}  // namespace
}  // namespace widgets
