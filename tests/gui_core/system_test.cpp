/*
 * Checks the drawing stacks, the installed system and the counted handles against a recording
 * system. The first two tests make their own system and run without the toolkit fixture; the rest
 * use the one the fixture installs and read its reference counts and its log of fills. Copying,
 * assigning, reloading and destroying a handle must each leave the right count in that system, so
 * leaving a scope is often the step under test.
 */
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "gui_core/toolkit_fixture.h"

namespace {

TEST(SystemStacks, PushesBeyondThirtyTwoAreIgnoredAndEmptyStacksShowTheView) {
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 1024, 768));
  RecordingSystem system;
  EXPECT_EQ(system.GetClip(), GRect(0, 0, 800, 600));
  EXPECT_EQ(system.PopClip(), 0u);
  // The 33rd push is dropped, so the top stays at (32, 32). After 31 pops the first entry is left,
  // and popping that one returns 0, as popping the empty stack did.
  for (int i = 1; i <= 33; ++i) system.PushClip(GRect(i, i, 10, 10));
  EXPECT_EQ(system.GetClipDepth(), 32u);
  EXPECT_EQ(system.GetClip(), GRect(32, 32, 10, 10));
  for (int i = 0; i < 31; ++i) system.PopClip();
  EXPECT_EQ(system.GetClip(), GRect(1, 1, 10, 10));
  EXPECT_EQ(system.PopClip(), 0u);
  EXPECT_EQ(system.GetClip(), GRect(0, 0, 800, 600));

  system.PushOrigin(GRect(10, 10, 100, 100));
  EXPECT_EQ(system.GetOrigin(), GRect(10, 10, 100, 100));
  // GRect takes top, left, width, height: a width of 0 makes the clip empty although its height is
  // 50.
  system.PushClip(GRect(0, 0, 0, 50));
  EXPECT_EQ(system.IsClipEmpty(), 1);
  system.PopClip();
  system.PushClip(GRect(500, 500, 10, 10));
  EXPECT_EQ(system.IsClipEmpty(), 1) << "no overlap with the origin";
  system.PopClip();
  system.PushClip(GRect(50, 50, 100, 100));
  EXPECT_EQ(system.IsClipEmpty(), 0);
  // One clip and one origin are still pushed here; a single call drops both.
  EXPECT_EQ(system.ResetStacks(), 0);
  EXPECT_EQ(system.GetClipDepth() + system.GetOriginDepth(), 0u);
}

TEST(SystemInstall, DestroyingUninstallsOnlyItself) {
  auto* first = new RecordingSystem;
  auto* second = new RecordingSystem;
  first->MakeCurrent();
  // The second system was never installed, so releasing it must leave the first in place.
  second->ReleaseCurrent();
  EXPECT_EQ(GGetSystem(), first);
  delete second;
  EXPECT_EQ(GGetSystem(), first);
  delete first;
  EXPECT_EQ(GGetSystem(), nullptr);
  // With no system installed, a null widget still gives the argument error and not GERR_NOSYSTEM.
  EXPECT_EQ(GDrawWidget(nullptr), GERR_ARGUMENT);
}

class HandleTest : public ToolkitTest {};

TEST_F(HandleTest, ShapeCopiesShareOneCountedShape) {
  {
    GShape a;
    EXPECT_EQ(a.Load("[ui]button"), 0);
    EXPECT_EQ(a.GetRect(), GRect(1, 2, 30, 40));
    const int32_t handle = a.GetHandle();
    {
      GShape b(a);
      EXPECT_EQ(b.GetHandle(), handle);
      EXPECT_EQ(system_->shapes[handle].refs, 2);
      // One reference each for a, b and c makes 3; leaving the inner scope gives back two.
      GShape c;
      c = b;
      c = b;  // same handle: nothing changes
      EXPECT_EQ(system_->shapes[handle].refs, 3);
    }
    EXPECT_EQ(system_->shapes[handle].refs, 1);
    // A failed load still lets go of the old shape, which is why no shape is live once a is gone.
    EXPECT_EQ(a.Load("missing shape"), 4);
    EXPECT_EQ(a.GetHandle(), 0);
    EXPECT_EQ(a.GetRect(), GRect());
  }
  EXPECT_EQ(system_->LiveShapes(), 0);
  system_->ReleaseCurrent();
  GShape none;
  EXPECT_EQ(none.Load("[ui]button"), GERR_NOSYSTEM);
  system_->MakeCurrent();
}

TEST_F(HandleTest, AnimationFramesKeepTheirReferencesRight) {
  {
    GAnim anim;
    EXPECT_EQ(anim.Load("flag", 1), 0);
    EXPECT_EQ(anim.GetFrameCount(), 3);
    EXPECT_EQ(anim.GetFrame(), 1);
    const int calls = system_->setAnimFrameCalls;
    EXPECT_EQ(anim.SetFrame(1), 1);
    EXPECT_EQ(system_->setAnimFrameCalls, calls) << "the current frame needs no call";
    EXPECT_EQ(anim.SetFrame(3), 0);
    EXPECT_EQ(anim.GetFrame(), 1);
    EXPECT_EQ(anim.SetFrame(2), 1);
    EXPECT_EQ(anim.GetFrame(), 2);
    GAnim copy(anim);
    EXPECT_EQ(system_->anims[anim.GetHandle()].refs, 2);
    EXPECT_EQ(copy.GetFrame(), 2);
    EXPECT_TRUE(copy.GetName().EqualsText("flag"));
    GAnim missing;
    // Load returns 0 for an unknown name too, so the handle is what tells that nothing was loaded.
    EXPECT_EQ(missing.Load("missing", 0), 0);
    EXPECT_EQ(missing.GetHandle(), 0);
  }
  EXPECT_EQ(system_->LiveShapes(), 0);
  for (auto& [h, a] : system_->anims) EXPECT_EQ(a.refs, 0) << a.name;
}

TEST_F(HandleTest, FontsByName) {
  GFont font;
  EXPECT_EQ(font.Find("Title"), 12);
  EXPECT_TRUE(font.GetName().EqualsText("Title"));
  GFont copy(font);
  EXPECT_EQ(copy.GetHandle(), 12);
  EXPECT_EQ(font.Find("None"), 0);
  EXPECT_EQ(font.GetName().GetText(), nullptr);
}

TEST_F(HandleTest, DrawingATreeVisitsWidgetsBottomFirstInScreenCoordinates) {
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  PaintedWidget root(nullptr);
  root.mBounds = GRect(0, 0, 800, 600);
  auto* low = new PaintedWidget(&root);
  low->mBounds = GRect(10, 20, 100, 50);
  low->mZOrder = 5;
  auto* top = new PaintedWidget(low);
  // Screen position is the parent's left 20 and top 10 plus 5 each, so 25,15. The width of 500 is
  // cut at the parent's right edge: 20 + 100 - 25 = 95.
  top->mBounds = GRect(5, 5, 500, 10);
  auto* hidden = new PaintedWidget(&root);
  hidden->mStyle = GS_HIDE;
  EXPECT_EQ(GDrawWidget(&root), 0);
  EXPECT_EQ(system_->log,
            (std::vector<std::string>{"fill 0,0 800x600", "fill 20,10 100x50", "fill 25,15 95x10"}));
  EXPECT_EQ(system_->GetClipDepth() + system_->GetOriginDepth(), 0u);
}

}  // namespace
