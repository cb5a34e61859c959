// Layout by the layout flags, co-ordinate conversion and the drawing pass on the recording
// system: paint order, clip and drawn rectangles by style, balanced stacks, and trees deeper
// than the stacks.
#include <string>
#include <vector>

#include "gui/gview.h"
#include "gui_core/toolkit_fixture.h"

namespace {

// Prints left before top, the reverse of GRect's constructor: GRect(5, 0, 10, 10) reads "0,5
// 10x10".
std::string Text(const GRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// Notes its Paint and its ApplyLayout calls under its name.
class Painter : public GUI {
 public:
  // The list is optional. Tests that look only at painting leave it null, and ApplyLayout then
  // records nothing.
  Painter(GUI* parent, const char* name, std::vector<std::string>* laidOut = nullptr)
      : GUI(parent), laidOut_(laidOut) {
    SetName(GString(name));
  }
  const char* GetClassName() const override { return "Painter"; }
  // The cast holds only because these tests draw with the fixture's RecordingSystem. A Painter
  // drawn with another system would break here.
  void Paint(GSystem* system) override { static_cast<RecordingSystem*>(system)->Note(mName.GetText()); }
  void ApplyLayout(uint32_t flags) override {
    // The name is noted before the base class does the work, so the list shows the order in which
    // the calls begin.
    if (laidOut_) laidOut_->push_back(mName.GetText());
    GUI::ApplyLayout(flags);
  }

 private:
  // Borrowed from the test, which has to keep the list alive for as long as layout can run.
  std::vector<std::string>* laidOut_;
};

// Fixes the view at 800 x 600 with no scaling, so expected rectangles are plain pixels, and gives
// the tests Draw to run one checked drawing pass.
class LayoutTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  }
  // Starts from an empty log, so the log holds this pass alone. Both stack depths must be back at
  // 0 afterwards: a push without its pop would shift or clip whatever is drawn next.
  void Draw(GUI* root, uint32_t flags = 0) {
    system_->log.clear();
    EXPECT_EQ(GUI::Render(root, system_, flags), 1);
    EXPECT_EQ(system_->GetClipDepth(), 0u);
    EXPECT_EQ(system_->GetOriginDepth(), 0u);
  }
};

// A child's bounds are relative to its parent, so most results depend on the parent's size and not
// on its position. Each case lays out a new child from the same starting point, which keeps one
// flag's result out of the next.
TEST_F(LayoutTest, EachFlagAgainstTheParentOrTheView) {
  struct Case {
    const char* what;
    GRect parent;  // {T, L, W, H}
    GRect child;
    uint32_t style;
    uint32_t flags;
    GRect expected;
  };
  // The parent is 100 wide and 50 high and the child 10 x 10 at top 5, left 30. Right therefore
  // gives left 100 - 10 = 90, bottom gives top 50 - 10 = 40, and centring gives left (100 - 10) /
  // 2 = 45 or top (50 - 10) / 2 = 20.
  const GRect p(10, 20, 100, 50);
  const GRect c(5, 30, 10, 10);
  // Centring uses integer division: (20 - 11) / 2 = 4, and (20 - 31) / 2 = -5, where rounding down
  // would give -6. The absolute case uses the view instead of the parent: 800 - 10 = 790 and 600 -
  // 10 = 590.
  const Case cases[] = {
      {"view", p, c, 0, LAYOUT_SIZETOVIEW, GRect(0, 0, 800, 600)},
      {"parent's size only, HCENTER ignored", p, c, 0, LAYOUT_SIZETOPARENT | LAYOUT_HCENTER, GRect(0, 0, 100, 50)},
      {"left", p, c, 0, LAYOUT_LEFT, GRect(5, 0, 10, 10)},
      {"right", p, c, 0, LAYOUT_RIGHT, GRect(5, 90, 10, 10)},
      {"left wins over right", p, c, 0, LAYOUT_LEFT | LAYOUT_RIGHT, GRect(5, 0, 10, 10)},
      {"bottom", p, c, 0, LAYOUT_BOTTOM, GRect(40, 30, 10, 10)},
      {"top wins over bottom", p, c, 0, LAYOUT_TOP | LAYOUT_BOTTOM, GRect(0, 30, 10, 10)},
      {"outer right", p, c, 0, LAYOUT_OUTER_RIGHT, GRect(5, 100, 10, 10)},
      {"outer left wins", p, c, 0, LAYOUT_OUTER_LEFT | LAYOUT_OUTER_RIGHT, GRect(5, -10, 10, 10)},
      {"outer bottom", p, c, 0, LAYOUT_OUTER_BOTTOM, GRect(50, 30, 10, 10)},
      {"outer top wins", p, c, 0, LAYOUT_OUTER_TOP | LAYOUT_OUTER_BOTTOM, GRect(-10, 30, 10, 10)},
      {"11 wide centred in 20", GRect(0, 0, 20, 20), GRect(0, 7, 11, 3), 0, LAYOUT_HCENTER, GRect(0, 4, 11, 3)},
      {"31 wide centred in 20 truncates toward zero", GRect(0, 0, 20, 20), GRect(0, 0, 31, 3), 0, LAYOUT_HCENTER,
       GRect(0, -5, 31, 3)},
      {"vertical centre", p, c, 0, LAYOUT_VCENTER, GRect(20, 30, 10, 10)},
      {"centre overrides left", p, c, 0, LAYOUT_LEFT | LAYOUT_HCENTER, GRect(5, 45, 10, 10)},
      {"width and height", p, c, 0, LAYOUT_SIZETOW | LAYOUT_SIZETOH, GRect(5, 30, 100, 50)},
      {"sized before placed", p, c, 0, LAYOUT_SIZETOW | LAYOUT_RIGHT, GRect(5, 0, 100, 10)},
      {"5 beyond the right edge moves 5 left", p, GRect(0, 95, 10, 10), 0, LAYOUT_LIMITTOPARENT,
       GRect(0, 90, 10, 10)},
      {"wider than the parent ends at its left edge", p, GRect(0, 10, 120, 10), 0, LAYOUT_LIMITTOPARENT,
       GRect(0, 0, 120, 10)},
      {"above the top comes down", p, GRect(-5, 10, 10, 10), 0, LAYOUT_LIMITTOPARENT, GRect(0, 10, 10, 10)},
      {"absolute: against the view", p, c, GS_ABSOLUTE, LAYOUT_RIGHT | LAYOUT_BOTTOM, GRect(590, 790, 10, 10)},
  };
  for (const Case& k : cases) {
    TestWidget parent;
    parent.mBounds = k.parent;
    auto* child = new TestWidget(&parent);
    child->mBounds = k.child;
    child->mStyle = k.style;
    // Goes through the event, with the flags as its first parameter, so the route from
    // GEVENT_LAYOUT to ApplyLayout is covered too.
    child->DispatchEvent(GEVENT_LAYOUT, k.flags, 0);
    EXPECT_EQ(Text(child->mBounds), Text(k.expected)) << k.what;
  }
  TestWidget root;
  root.mBounds = c;
  // Sizing to the parent leaves a root alone, while placing falls back to the view, which gives
  // left 800 - 10 = 790.
  root.ApplyLayout(LAYOUT_SIZETOPARENT);
  EXPECT_EQ(root.mBounds, c) << "no parent, nothing to size to";
  root.ApplyLayout(LAYOUT_RIGHT);
  EXPECT_EQ(root.mBounds, GRect(5, 790, 10, 10)) << "a root lays out against the view";
}

// The parent shrinks to the box around the children that count, and its position moves by that
// box's offset. The children move back by the same amount, so on screen they stay where they were.
TEST_F(LayoutTest, ShrinkToFitMovesTheParentAndKeepsTheChildrenInPlace) {
  TestWidget parent;
  parent.mBounds = GRect(0, 50, 200, 100);
  auto* a = new TestWidget(&parent);
  a->mBounds = GRect(5, 10, 10, 10);
  auto* b = new TestWidget(&parent);
  b->mBounds = GRect(8, 30, 10, 7);
  // None of these count; all but the one sized to the parent move with the others.
  auto* sized = new TestWidget(&parent);
  sized->mLayout = LAYOUT_SIZETOPARENT;
  sized->mBounds = GRect(0, 0, 200, 100);
  auto* hidden = new TestWidget(&parent);
  hidden->mStyle = GS_HIDE;
  hidden->mBounds = GRect(0, 0, 300, 300);
  auto* noclip = new TestWidget(&parent);
  noclip->mStyle = GS_NOCLIP;
  noclip->mBounds = GRect(90, 90, 5, 5);

  // The two counting children span left 10 to 40 and top 5 to 15, a box 30 wide and 10 high. The
  // parent moves from top 0, left 50 to top 5, left 60, and the children lose 5 from top and 10
  // from left, so b goes from 8,30 to 3,20.
  parent.ApplyLayout(LAYOUT_SHRINKTOFIT);
  EXPECT_EQ(Text(parent.mBounds), Text(GRect(5, 60, 30, 10)));
  EXPECT_EQ(a->mBounds, GRect(0, 0, 10, 10));
  EXPECT_EQ(b->mBounds, GRect(3, 20, 10, 7));
  EXPECT_EQ(sized->mBounds, GRect(0, 0, 200, 100));
  EXPECT_EQ(hidden->mBounds, GRect(-5, -10, 300, 300));
  EXPECT_EQ(noclip->mBounds, GRect(85, 80, 5, 5));

  // The hidden child now sits at top -5, left -10 and counts, so the box starts there and is 300 x
  // 300. The parent goes back by 5 and 10, to top 0, left 50.
  hidden->mLayout = LAYOUT_HIDDEN;
  parent.ApplyLayout(LAYOUT_SHRINKTOFIT);
  EXPECT_EQ(Text(parent.mBounds), Text(GRect(0, 50, 300, 300))) << "a hidden child with LAYOUT_HIDDEN counts";

  TestWidget empty;
  empty.mBounds = GRect(1, 2, 3, 4);
  // With no child to count, the bounds stay as they are instead of collapsing to an empty box.
  empty.ApplyLayout(LAYOUT_SHRINKTOFIT);
  EXPECT_EQ(empty.mBounds, GRect(1, 2, 3, 4)) << "nothing to shrink around";
}

// The order matters because sizes flow both ways: a child sized to its parent needs the parent's
// size first, while a parent that shrinks to fit needs its children placed first. LAYOUT_LAST
// children wait until the shrinking is done.
TEST_F(LayoutTest, PassSizesParentsFirstPlacesThemAfterTheirChildrenAndLastChildrenLast) {
  std::vector<std::string> order;
  Painter root(nullptr, "root", &order);
  root.mLayout = LAYOUT_SIZETOVIEW;
  auto* panel = new Painter(&root, "panel", &order);
  panel->mLayout = LAYOUT_SHRINKTOFIT | LAYOUT_HCENTER;
  auto* a = new Painter(panel, "a", &order);
  a->mBounds = GRect(0, 0, 40, 20);
  a->mLayout = LAYOUT_TOP;
  auto* b = new Painter(panel, "b", &order);
  b->mBounds = GRect(0, 50, 30, 20);
  b->mLayout = LAYOUT_TOP;
  auto* cover = new Painter(panel, "cover", &order);
  cover->mLayout = LAYOUT_LAST | LAYOUT_SIZETOPARENT;
  auto* skipped = new Painter(&root, "skipped", &order);
  skipped->mStyle = GS_HIDE;
  skipped->mLayout = LAYOUT_LEFT;
  auto* kept = new Painter(&root, "kept", &order);
  kept->mStyle = GS_HIDE;
  // Hidden like the one above, but LAYOUT_HIDDEN keeps it in the layout pass.
  kept->mLayout = LAYOUT_HIDDEN | LAYOUT_SIZETOPARENT;

  root.UpdateLayout(system_);
  EXPECT_EQ(order, (std::vector<std::string>{"root", "kept", "b", "a", "panel", "cover"}))
      << "sizing first, children from the highest id, then the positioning, LAYOUT_LAST after it";
  // The children a and b span left 0 to 80 and are 20 high, so the panel becomes 80 x 20, and
  // centring it in the 800 wide root gives left (800 - 80) / 2 = 360.
  EXPECT_EQ(Text(panel->mBounds), Text(GRect(0, 360, 80, 20)));
  EXPECT_EQ(cover->mBounds, GRect(0, 0, 80, 20)) << "a LAYOUT_LAST child sees the parent's final size";
  EXPECT_EQ(kept->mBounds, GRect(0, 0, 800, 600));

  Draw(&root);
  EXPECT_EQ(system_->log, (std::vector<std::string>{"root", "panel", "a", "b", "cover"}))
      << "laid out while hidden, yet not drawn";
}

TEST_F(LayoutTest, ClientAndScreenCoordinatesFollowScrollingUnlessTheWidgetOptsOut) {
  TestWidget root;
  root.mBounds = GRect(10, 20, 500, 400);
  // GPoint takes x and then y, while GRect takes top and then left. This scroll is 3 to the left
  // and 7 up.
  root.mScrollPos = GPoint(-3, -7);
  auto* view = new TestWidget(&root);
  view->mBounds = GRect(30, 40, 200, 200);
  view->mScrollPos = GPoint(0, -100);
  auto* item = new TestWidget(view);
  item->mBounds = GRect(150, 5, 20, 20);
  auto* pinned = new TestWidget(view);
  pinned->mStyle = GS_NOSCROLL;
  pinned->mBounds = GRect(150, 5, 20, 20);
  auto* absolute = new TestWidget(view);
  absolute->mStyle = GS_ABSOLUTE;
  absolute->mBounds = GRect(150, 5, 20, 20);

  // item: 1 + 5 + 0 (view's scroll) + 40 + -3 (root's scroll) + 20 across.
  EXPECT_EQ(item->ClientToScreen(GPoint(1, 2)), GPoint(63, 2 + 150 - 100 + 30 - 7 + 10));
  // The pinned child leaves out its parent's scroll of -100 but keeps the root's -7, so y is 185
  // where the item has 85.
  EXPECT_EQ(pinned->ClientToScreen(GPoint(1, 2)), GPoint(63, 2 + 150 + 30 - 7 + 10));
  // An absolute child's bounds are screen co-ordinates already, so neither ancestors nor scrolling
  // add anything: 1 + 5 = 6 and 2 + 150 = 152.
  EXPECT_EQ(absolute->ClientToScreen(GPoint(1, 2)), GPoint(6, 152));
  const GRect r(2, 1, 7, 9);
  EXPECT_EQ(item->ClientToScreenRect(r), GRect(85, 63, 7, 9));
  EXPECT_EQ(item->ScreenToClient(GPoint(63, 85)), GPoint(1, 2));
  EXPECT_EQ(item->ScreenToClientRect(GRect(85, 63, 7, 9)), r);
  EXPECT_EQ(item->GetClientRect(), GRect(0, 0, 20, 20));

  // The drawing pass agrees, and the pinned child stays put when the view scrolls.
  root.mScrollPos = GPoint();
  root.mBounds = GRect(0, 0, 500, 400);
  Draw(&root);
  const GRect pinnedAt = pinned->mClipRect;
  // The clip rectangle can stand for the position here because the item lies wholly inside the
  // scrolled view, at y 80 to 100 of 30 to 230, so nothing is cut from its top or left.
  EXPECT_EQ(item->mClipRect.GetTopLeft(), item->ClientToScreen(GPoint()));
  view->mScrollPos = GPoint(0, -130);
  Draw(&root);
  EXPECT_EQ(pinned->mClipRect, pinnedAt);
  EXPECT_EQ(item->mClipRect.top, 30 + 150 - 130);
}

// Z-order 0 is the top and is painted after 5. GS_BACKGROUND overrides this across the parent:
// such a child is painted before its parent, whatever its z-order.
TEST_F(LayoutTest, BackgroundChildrenFirstThenTheWidgetThenTheRestBottomFirst) {
  Painter root(nullptr, "root");
  root.mBounds = GRect(0, 0, 800, 600);
  auto* top = new Painter(&root, "top");
  top->mBounds = GRect(0, 0, 10, 10);
  top->SetZOrder(0);
  auto* lower = new Painter(&root, "lower");
  lower->mBounds = GRect(0, 0, 10, 10);
  lower->SetZOrder(5);
  auto* back = new Painter(&root, "back");
  back->mBounds = GRect(0, 0, 10, 10);
  back->mStyle = GS_BACKGROUND;
  back->SetZOrder(9);
  auto* outside = new Painter(&root, "outside");
  outside->mBounds = GRect(700, 900, 10, 10);  // beyond the view: nothing to paint
  auto* inOutside = new Painter(outside, "inside outside");
  inOutside->mStyle = GS_NOCLIP;
  // The offsets cancel the parent's 700 and 900, which puts this widget at the view's corner. With
  // GS_NOCLIP it is painted even though its parent has nothing to paint, so the pass must go on
  // into the children of an unpainted widget.
  inOutside->mBounds = GRect(-700, -900, 10, 10);
  auto* empty = new Painter(&root, "empty");

  Draw(&root);
  EXPECT_EQ(system_->log, (std::vector<std::string>{"back", "root", "lower", "top", "inside outside"}));
  EXPECT_EQ(empty->mClipRect.width, 0);

  // The flag leaves out all children, the background one included.
  Draw(&root, GRENDER_ALONE);
  EXPECT_EQ(system_->log, (std::vector<std::string>{"root"}));
  EXPECT_EQ(GUI::Render(nullptr, system_, 0), 0);
  EXPECT_EQ(GUI::Render(&root, nullptr, 0), 0);
}

// The clip rectangle limits where a widget may paint. The drawn rectangle also takes in its
// children's, and so grows up the tree when a child reaches beyond its parent.
TEST_F(LayoutTest, ClipAndDrawnRectanglesByStyle) {
  // The child lies 90,90 into a 100 x 100 parent at 10,10 inside a 150 x 150 frame.
  struct Case {
    const char* what;
    uint32_t style;
    GRect clip;
    GRect drawn;
    GRect parentDrawn;
  };
  // The parent ends at 110 on screen and the child runs from 100 to 130, so clipping leaves 10 x
  // 10. Unclipped, the parent's drawn area runs from 10 to 130, which is 120. The absolute child
  // runs from 90 to 120, which makes it 110.
  const Case cases[] = {
      {"clipped to the parent", 0, GRect(100, 100, 10, 10), GRect(100, 100, 10, 10), GRect(10, 10, 100, 100)},
      {"no clip: the whole view", GS_NOCLIP, GRect(100, 100, 30, 30), GRect(100, 100, 30, 30),
       GRect(10, 10, 120, 120)},
      {"overlap: the parent's clip", GS_OVERLAP, GRect(100, 100, 30, 30), GRect(100, 100, 30, 30),
       GRect(10, 10, 120, 120)},
      {"absolute: bounds are screen co-ordinates", GS_ABSOLUTE, GRect(90, 90, 30, 30), GRect(90, 90, 30, 30),
       GRect(10, 10, 110, 110)},
      {"modal: drawn over the whole view", GS_MODAL, GRect(100, 100, 10, 10), GRect(0, 0, 800, 600),
       GRect(0, 0, 800, 600)},
  };
  for (const Case& k : cases) {
    TestWidget frame;
    frame.mBounds = GRect(0, 0, 150, 150);
    auto* parent = new TestWidget(&frame);
    parent->mBounds = GRect(10, 10, 100, 100);
    auto* child = new TestWidget(parent);
    child->mBounds = GRect(90, 90, 30, 30);
    child->mStyle = k.style;
    Draw(&frame);
    EXPECT_EQ(Text(child->mClipRect), Text(k.clip)) << k.what;
    EXPECT_EQ(Text(child->mDrawnRect), Text(k.drawn)) << k.what;
    EXPECT_EQ(Text(parent->mDrawnRect), Text(k.parentDrawn)) << k.what;
  }
  TestWidget modal;
  modal.mStyle = GS_MODAL;
  modal.mBounds = GRect(5, 5, 1, 1);
  Draw(&modal);
  // The 1 x 1 bounds have no bearing on the drawn rectangle, so the hit test finds the modal
  // widget at any point of the view.
  EXPECT_EQ(modal.mDrawnRect, GRect(0, 0, 800, 600)) << "a modal widget marks the whole view drawn";
}

// A level that does not fit must be skipped together with everything below it, and without popping
// what was never pushed. The sibling drawn after the chain would otherwise get a wrong clip or
// origin.
TEST_F(LayoutTest, ATreeDeeperThanTheStacksDrawsNoLevelPastThemAndLeavesTheRestRight) {
  Painter root(nullptr, "0");
  root.mBounds = GRect(0, 0, 800, 600);
  GUI* parent = &root;
  GUI* firstPast = nullptr;
  for (int level = 1; level < 40; ++level) {
    auto* w = new Painter(parent, std::to_string(level).c_str());
    w->mBounds = GRect(1, 1, 700, 500);
    w->SetZOrder(1);  // below the sibling drawn after the chain
    if (level == 32) firstPast = w;
    parent = w;
  }
  // A stale rectangle from an earlier drawing. The pass has to clear it even though it does not
  // draw this widget, or the hit test would still find it.
  firstPast->mDrawnRect = GRect(0, 0, 800, 600);
  auto* sibling = new Painter(root.FindChild("1"), "sibling");
  sibling->mBounds = GRect(50, 60, 10, 10);

  Draw(&root);
  // Levels 0 to 31 make 32 entries and the sibling is the 33rd. It lies inside level 1, so its
  // offsets are 1 + 50 = 51 and 1 + 60 = 61.
  ASSERT_EQ(system_->log.size(), 33u);
  EXPECT_EQ(system_->log[31], "31") << "32 levels drawn, the root's included";
  EXPECT_EQ(system_->log.back(), "sibling");
  EXPECT_EQ(Text(sibling->mClipRect), Text(GRect(51, 61, 10, 10))) << "later siblings keep their clip";
  EXPECT_EQ(firstPast->mDrawnRect.width, 0) << "an undrawn level is not hit";
}

}  // namespace
