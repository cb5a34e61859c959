// The scroll view and the text view: the extent of the children, the standard bars driven from
// it by whole steps, the scroll kinds with their page and clamp, the style switches, the keys;
// and the text view's text part fitted to the view, its steps and its text changes.
#include <string>
#include <vector>

#include "gui/ginput.h"
#include "gui/gscrollbar.h"
#include "gui/gscrollview.h"
#include "gui/gstatictext.h"
#include "gui/gview.h"
#include "widgets_fixture.h"

namespace widgets {
namespace {

// Each test drives a scroll view, 200 wide and 100 high, around one child of 400 by 300 with steps
// of 10, so both directions start scrollable. Requests go in as events and results are read from
// mScrollPos, which runs from 0 down to client less content, here -200 on both axes. A test that
// changes the content or the position runs Layout before it looks at the bars. Rectangles are
// given as top, left, width, height, while Rect() prints left and top in that order.
class ScrollViewTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    // Two equal rectangles make the scale one to one, so the sizes in the tests can be read as
    // screen pixels.
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    root->mStyle = GS_MODAL;
    view = new GScrollView(root);
    view->mBounds = GRect(0, 0, 200, 100);
    view->mWidgetStyle = WS_STDVSCROLL | WS_STDHSCROLL;
    view->mStep = GSize(10, 10);
    content = new TestWidget(view);
    content->mBounds = GRect(0, 0, 400, 300);
    root->BroadcastBegin();
    Layout();
  }
  void TearDown() override {
    // The view and the content hang below the root, so deleting the root is the whole cleanup; a
    // child deleted here as well would be freed twice.
    delete root;
    Test::TearDown();
  }
  // Two passes: the bars ask for their range before the view has measured its children.
  void Layout() {
    for (int i = 0; i < 2; ++i) {
      GProcessEvents();
      GUI::Render(root, system_, GRENDER_LAYOUT);
    }
    // Handles what the second render queued, so that a test starts from settled bars and an empty
    // queue.
    GProcessEvents();
  }
  // Sends the request straight to the view, without the bar, and returns the new position on that
  // axis. No layout runs in between, so the result is the view's own step and clamp. The value
  // matters for SCROLL_THUMB, where it counts steps from the start.
  int32_t Scroll(bool vertical, int32_t kind, int32_t value = 0) {
    view->DispatchEvent(vertical ? GEVENT_VSCROLL : GEVENT_HSCROLL, kind, value);
    return vertical ? view->mScrollPos.y : view->mScrollPos.x;
  }
  TestWidget* root = nullptr;
  GScrollView* view = nullptr;
  TestWidget* content = nullptr;
};

TEST_F(ScrollViewTest, TheExtentIsTheChildrenAsScrolledWithOverlappingOnesAtTheOrigin) {
  EXPECT_EQ(Rect(view->GetContentExtent()), "0,0 400x300");
  // Top 50 and left 60, so the child ends at 160 across and 150 down. The extent is then 150 high
  // from this child but 200 wide from the stretched one, which counts as the client.
  content->mBounds = GRect(50, 60, 100, 100);
  auto* floating = new TestWidget(view);
  floating->mStyle = GS_OVERLAP;
  floating->mBounds = GRect(500, 500, 10, 10);
  auto* stretched = new TestWidget(view);
  stretched->mStyle = GS_OVERLAP;
  stretched->mLayout = LAYOUT_SIZETOPARENT;
  // A scroll position of its own on each axis shows up as the extent's origin, so swapped axes
  // would be noticed.
  view->mScrollPos = GPoint(-20, -30);
  Layout();
  // The bars and the floating child stand for {0, 0}; the stretched one counts as the client.
  EXPECT_EQ(Rect(view->GetContentExtent()), "-20,-30 200x150");
  // Starts again with a view that has no bar style and no children and is laid out directly.
  // TearDown deletes whatever root points to at the end, so the new tree must be stored there.
  delete root;
  root = NewRoot();
  view = new GScrollView(root);
  view->mBounds = GRect(0, 0, 120, 80);
  view->UpdateLayout(system_);
  EXPECT_EQ(Rect(view->GetContentExtent()), "0,0 120x80") << "without children, the client";
}

TEST_F(ScrollViewTest, ContentThatFitsShowsNoBarsAndEveryScrollLeavesZero) {
  content->mBounds = GRect(0, 0, 150, 80);
  Layout();
  // The whole mask is compared, so a bar that is hidden but still enabled, or the reverse, does
  // not pass.
  EXPECT_EQ(view->GetVScrollBar()->mStyle & (GS_HIDE | GS_DISABLE), GS_HIDE | GS_DISABLE);
  EXPECT_EQ(view->GetHScrollBar()->mStyle & (GS_HIDE | GS_DISABLE), GS_HIDE | GS_DISABLE);
  // Runs over the kinds as consecutive numbers from SCROLL_MINUS to SCROLL_THUMBMAX. The value 3
  // would put a thumb request at -30 if the clamp did not hold it at 0.
  for (bool vertical : {true, false})
    for (int32_t kind = SCROLL_MINUS; kind <= SCROLL_THUMBMAX; ++kind)
      EXPECT_EQ(Scroll(vertical, kind, 3), 0) << (vertical ? "v" : "h") << " kind " << kind;
}

TEST_F(ScrollViewTest, ScrollKindsMoveByStepsAndPagesWithinTheContent) {
  struct Case {
    int32_t from, kind, value, to;
  };
  // Client 100 high, content 300, step 10: a page is 90; positions run from -200 to 0.
  const Case cases[] = {
      {-50, SCROLL_MINUS, 0, -40},      {-50, SCROLL_PLUS, 0, -60},      {-50, SCROLL_PAGEUP, 0, 0},
      {-150, SCROLL_PAGEUP, 0, -60},    {-50, SCROLL_PAGEDOWN, 0, -140}, {-150, SCROLL_PAGEDOWN, 0, -200},
      {0, SCROLL_THUMB, 7, -70},        {0, SCROLL_THUMB, 99, -200},     {-90, SCROLL_THUMBMIN, 0, 0},
      {0, SCROLL_THUMBMAX, 0, -200},    {0, SCROLL_MINUS, 0, 0},          {-200, SCROLL_PLUS, 0, -200},
  };
  // A page is the client less one step, 100 - 10 = 90. From -150 a page down would reach -240 and
  // is held at -200; from -50 a page up would reach 40 and is held at 0. A thumb value is
  // multiplied by the step: 7 gives -70, and 99 would give -990.
  for (const Case& c : cases) {
    // An x of -5 is no multiple of the step, so a vertical request that also rounded or clamped x
    // would show.
    view->mScrollPos = GPoint(-5, c.from);
    EXPECT_EQ(Scroll(true, c.kind, c.value), c.to) << "from " << c.from << " kind " << c.kind;
    EXPECT_EQ(view->mScrollPos.x, -5) << "x stays";
  }
  // A page is never less than one step.
  view->mStep = GSize(150, 80);
  // Client less step would be 100 - 80 = 20 down and 200 - 150 = 50 across, both smaller than a
  // step, so the step itself is the page.
  view->mScrollPos = GPoint(0, 0);
  EXPECT_EQ(Scroll(true, SCROLL_PAGEDOWN), -80);
  EXPECT_EQ(Scroll(false, SCROLL_PAGEDOWN), -150);
  view->mStep = GSize(30, 30);
  // Goes on from the -80 reached above: the page is 70 now, which gives -150.
  EXPECT_EQ(Scroll(true, SCROLL_PAGEDOWN), -150) << "client 100 - step 30";
}

TEST_F(ScrollViewTest, TheBarsShowTheContentInWholeSteps) {
  view->mScrollPos = GPoint(-35, -40);
  Layout();
  GScrollBar* v = view->GetVScrollBar();
  GScrollBar* h = view->GetHScrollBar();
  ASSERT_TRUE(v && h);
  // Neither bit may be left over: a bar with something to scroll is both shown and enabled.
  EXPECT_EQ(v->mStyle & (GS_HIDE | GS_DISABLE), 0u);
  // The maximum is the number of positions, not of steps in the content: with 10 of 30 steps
  // visible, the first visible step can be 0 to 20.
  EXPECT_EQ(v->GetMax(), 20);  // 30 steps, 10 visible
  EXPECT_EQ(v->GetPos(), 4);
  EXPECT_FLOAT_EQ(v->GetThumbFraction(), 10.0f / 30.0f);
  EXPECT_EQ(h->GetMax(), 20);  // 40 steps, 20 visible
  EXPECT_EQ(h->GetPos(), 3);   // -35 / 10, towards zero
  // Both ends can be reached from the middle; at the top only downwards.
  EXPECT_TRUE(v->GetPart(GScrollBar::kPlus)->IsEnabled());
  EXPECT_TRUE(v->GetPart(GScrollBar::kMinus)->IsEnabled());
  view->mScrollPos = GPoint(0, 0);
  Layout();
  EXPECT_TRUE(v->GetPart(GScrollBar::kPlus)->IsEnabled());
  EXPECT_FALSE(v->GetPart(GScrollBar::kMinus)->IsEnabled());
  EXPECT_EQ(view->GetVScrollBarWidth(), v->mBounds.width);
  EXPECT_EQ(view->GetHScrollBarHeight(), h->mBounds.height);
  v->mScrollStyle |= SS_OUTSIDE;
  EXPECT_EQ(view->GetVScrollBarWidth(), 0) << "a bar outside takes nothing from the client";
}

TEST_F(ScrollViewTest, AStepOfZeroGivesTheBarsARangeButScrollsNowhere) {
  // The file has no mStep key, so Load puts {0, 0} over the steps the fixture set. This is how a
  // view comes to have no step.
  GPropertyFile f(WriteFile("view.gui", "[V.GScrollView]\nGUI.mBounds=[0, 0] 200, 100\n").c_str());
  f.SelectSection("V.GScrollView");
  view->Load(f);
  EXPECT_EQ(view->mStep, GSize(0, 0));
  Layout();
  // With a step of 1 the range is 300 - 100 = 200. Dividing by the real step would be a division
  // by zero.
  EXPECT_EQ(view->GetVScrollBar()->GetMax(), 200) << "a step taken as 1 for the range";
  view->mScrollPos = GPoint(-30, -50);
  EXPECT_EQ(Scroll(true, SCROLL_PLUS), -50);
  EXPECT_EQ(Scroll(true, SCROLL_MINUS), -50);
  // The thumb value is multiplied by the real step, 120 * 0 = 0, although the range was counted
  // with 1. The page below therefore starts from 0.
  EXPECT_EQ(Scroll(true, SCROLL_THUMB, 120), 0) << "a thumb drag returns to the start";
  EXPECT_EQ(Scroll(false, SCROLL_THUMB, 120), 0);
  EXPECT_EQ(Scroll(true, SCROLL_PAGEDOWN), -100) << "a page is the client then";
  view->mStep = GSize(7, 9);
  view->mScrollViewStyle = SVS_NOHSCROLL;
  view->Save(f);
  EXPECT_STREQ(f.GetValue("GScrollView.mStep").GetText(), "[7, 9]");
  EXPECT_STREQ(f.GetValue("GScrollView.mScrollViewStyle").GetText(), "SVS_NOHSCROLL");
}

TEST_F(ScrollViewTest, ADirectionSwitchedOffHidesItsBarAndPassesItsRequestsOn) {
  std::vector<int32_t> passed;
  // The handler captures nothing, so it reaches the vector through a static pointer, which is set
  // before the handler is added.
  static std::vector<int32_t>* heard = nullptr;
  heard = &passed;
  root->AddHandler(GEVENT_VSCROLL, [](GUI*, int32_t, GEventParam a, GEventParam) {
    heard->push_back(static_cast<int32_t>(a));
    return 1;
  });
  view->mScrollViewStyle = SVS_NOVSCROLL;
  Layout();
  EXPECT_EQ(view->GetVScrollBar()->mStyle & GS_HIDE, GS_HIDE);
  EXPECT_EQ(view->GetVScrollBarWidth(), 0);
  EXPECT_EQ(view->GetHScrollBar()->mStyle & GS_HIDE, 0u);
  // The view leaves its own position alone and the request travels up to the root, which notes the
  // kind it was sent with. The horizontal direction stays on and scrolls as before.
  EXPECT_EQ(Scroll(true, SCROLL_PLUS), 0);
  EXPECT_EQ(passed, std::vector<int32_t>{SCROLL_PLUS});
  EXPECT_EQ(Scroll(false, SCROLL_PLUS), -10);
}

TEST_F(ScrollViewTest, KeysScrollVertically) {
  struct Case {
    int32_t key, flags, to;
  };
  const Case cases[] = {
      {208, 0, -60},   // down
      {200, 0, -40},   // up
      {209, 0, -140},  // page down
      {201, 0, 0},     // page up
      {207, 0, -200},  // end
      {199, 0, 0},     // home
  };
  for (const Case& c : cases) {
    // Every key starts from -50, a place from which each has somewhere to go: page up would land
    // at 40 and is held at 0, page down lands at -140.
    view->mScrollPos = GPoint(0, -50);
    EXPECT_EQ(view->DispatchEvent(GEVENT_KEYDOWN, c.key, c.flags), 1);
    // The position is read after the queue has run, so a scroll that the key only queues is
    // counted too.
    GProcessEvents();
    EXPECT_EQ(view->mScrollPos.y, c.to) << "key " << c.key;
  }
  view->mScrollPos = GPoint(0, -50);
  // The same key without Alt moved the view to -60 above, so staying at -50 is due to the
  // modifier.
  view->DispatchEvent(GEVENT_KEYDOWN, 208, GMOD_LALT);
  GProcessEvents();
  EXPECT_EQ(view->mScrollPos.y, -50) << "not with Alt";
}

// --- GTextView ---

class TextViewTest : public Test {
 protected:
  void SetUp() override {
    Test::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
    root = NewRoot();
    // The view's file names a second file for its children, and that one holds the text part. Both
    // must be written before CreateChildrenTree reads them.
    WriteFile("textview.gui",
              "[View.GTextView]\nGUI.mBounds=[10, 10] 120, 50\nGUI.mText=one two three four five six seven "
              "eight nine ten\nGWidget.mWidgetStyle=WS_STDVSCROLL\nCHILDREN=textpart.gui\n");
    WriteFile("textpart.gui", "[<TEXT>.GText]\nGText.mTextStyle=TS_WORDWRAP\n");
    root->SetName(GString("Root"));
    root->SetChildrenFile(GString("textview.gui"));
    EXPECT_EQ(root->CreateChildrenTree(), 0);
    view = static_cast<GTextView*>(root->FindChild("View"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use view and
    // part without a check.
    ASSERT_NE(view, nullptr);
    part = view->FindChild("<TEXT>");
    ASSERT_NE(part, nullptr);
  }
  void TearDown() override {
    delete root;
    Test::TearDown();
  }
  TestWidget* root = nullptr;
  GTextView* view = nullptr;
  GUI* part = nullptr;
};

TEST_F(TextViewTest, TheTextPartTakesTheWidthAndTheTextsHeightAndSetsTheSteps) {
  // 6 pixels a character, lines of 10: twenty characters to a line of 120.
  EXPECT_STREQ(view->GetText().GetText(), "one two three four five six seven eight nine ten");
  EXPECT_EQ(Rect(part->mBounds), "0,0 120x30");
  EXPECT_EQ(view->mStep, GSize(6, 10));
  view->mScrollPos = GPoint(0, 0);
  view->DispatchEvent(GEVENT_VSCROLL, SCROLL_PAGEDOWN, 0);
  GUI::Render(root, system_, GRENDER_LAYOUT);
  // The end is client less content only when the content is larger; here 50 - 30 would give a
  // positive position, and the clamp holds it at 0.
  view->DispatchEvent(GEVENT_VSCROLL, SCROLL_THUMBMAX, 0);
  EXPECT_EQ(view->mScrollPos.y, 0) << "content 30 in a client of 50 does not scroll";
}

TEST_F(TextViewTest, OnlyANewTextOfANewSizeReturnsToTheTop) {
  const std::string longer = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen";
  view->SetText(GString(longer.c_str()));
  GUI::Render(root, system_, GRENDER_LAYOUT);
  ASSERT_EQ(Rect(part->mBounds), "0,0 120x60");
  view->DispatchEvent(GEVENT_VSCROLL, SCROLL_THUMBMAX, 0);
  // Six lines of 10 in a client of 50 leave 10 to scroll.
  ASSERT_EQ(view->mScrollPos.y, -10);
  view->SetText(GString(view->GetText().GetText()));
  EXPECT_EQ(view->mScrollPos.y, -10) << "the same text keeps the place";
  // Upper case keeps every length and every blank, so the lines break at the same places and the
  // part stays 120 by 60.
  const std::string upper = "ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE TEN ELEVEN TWELVE THIRTEEN FOURTEEN FIFTEEN SIXTEEN";
  view->SetText(GString(upper.c_str()));
  EXPECT_EQ(view->mScrollPos.y, -10) << "another text of the same size too";
  EXPECT_EQ(view->GetText().GetText(), upper);
  view->SetText(GString("short"));
  EXPECT_EQ(view->mScrollPos.y, 0);
  // No render has run since SetText, so the part is fitted to the new text by the call itself.
  EXPECT_EQ(Rect(part->mBounds), "0,0 120x10");
}

TEST_F(TextViewTest, WithoutATextPartTheViewHasNoText) {
  auto* bare = new GTextView(root);
  bare->BroadcastBegin();
  bare->SetText(GString("ignored"));
  EXPECT_EQ(bare->GetText().GetLength(), 0);
  EXPECT_EQ(bare->mStep, GSize(6, 10)) << "the steps come from the view's own font";
}

// What a paint of the view should draw: the text part's lines, walked from the top, that meet
// the view's rectangle on the screen.
std::vector<std::string> VisibleLines(GTextView* view, GText* part) {
  // Both rectangles are taken to the screen, since the part moves with the scroll position and the
  // view does not. The lines themselves are relative to the part.
  const GRect screen = view->ClientToScreenRect(view->GetClientRect());
  const GPoint origin = part->ClientToScreen(GPoint(0, 0));
  std::vector<std::string> out;
  GString line;
  GRect rect;
  GTextLine cursor;
  for (int more = part->GetFirstLine(line, rect, cursor); more; more = part->GetNextLine(line, rect, cursor)) {
    const int32_t top = origin.y + rect.top;
    // The band is half open: a line that ends exactly at the top edge or starts exactly at the
    // bottom edge is outside. In a view 50 high, scrolled by whole lines of 10, that leaves five.
    if (top + rect.height > screen.top && top < screen.GetBottom())
      out.push_back("text " + std::string(line.GetText()) + " " + std::to_string(origin.x + rect.left) + "," +
                    std::to_string(top));
  }
  return out;
}

TEST_F(TextViewTest, AFarScrolledTextDrawsTheLinesAFullWalkGivesEvenAfterAnInPlaceChange) {
  std::string text;
  // Words of nine, four and four letters, each with a blank, make 10 + 5 + 5 = 20 characters, just
  // one line of 120. The 60 words give 20 lines, so there is text above and below the visible
  // part.
  for (int i = 0; i < 60; ++i) text += "w" + std::to_string(i % 10) + (i % 3 ? "xx " : "xxxxxxx ");
  view->SetText(GString(text.c_str()));
  auto* textPart = static_cast<GText*>(part);
  GUI::Render(root, system_, GRENDER_LAYOUT);
  view->DispatchEvent(GEVENT_VSCROLL, SCROLL_THUMB, 12);
  ASSERT_EQ(view->mScrollPos.y, -120);
  auto drawn = [&] {
    // Reading the log also empties it, so this call drops the entries of earlier drawing.
    Log();
    system_->DrawWidgetTree(root);
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.rfind("text ", 0) == 0 && l.rfind("text  ", 0) != 0) out.push_back(l);  // the bar's empty texts aside
    return out;
  };
  const std::vector<std::string> expected = VisibleLines(view, textPart);
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(drawn(), expected);
  // The same characters backwards, in place: the lines break elsewhere.
  GString& shown = textPart->GetText();
  // A copy is needed because the loop overwrites the characters it would still have to read.
  const std::string before = shown.GetText();
  for (int32_t i = 0, n = shown.GetLength(); i < n; ++i) shown.SetAt(i, before[static_cast<size_t>(n - 1 - i)]);
  const std::vector<std::string> changed = VisibleLines(view, textPart);
  // If both walks gave the same lines, the last check could not tell a stale drawing from a new
  // one.
  ASSERT_NE(changed, expected);
  EXPECT_EQ(drawn(), changed);
}

}  // namespace
}  // namespace widgets
