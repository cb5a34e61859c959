// The marquee, the frame, the text view, the animated image, the image bar and the gripper drawn
// by the front-end system on the software driver, against a reference picture: a marquee with
// its highlighted edge, a framed panel with grey handles, and a text view scrolled halfway with
// its bar.
#include <string>

#include "fe_fixture.h"
#include "gui/ganimimage.h"
#include "gui/gimage.h"
#include "gui/gmarquee.h"
#include "gui/gscrollbar.h"
#include "gui/gscrollview.h"
#include "gui/gstatictext.h"
#include "gui/gwidget.h"
#include "support/refimage.h"

namespace fetest {
namespace {

using MarqueePixels = SoftTest;

TEST_F(MarqueePixels, MarqueeFrameAndScrolledTextViewMatchTheirReference) {
  GInterface root(nullptr);
  StartScreen(root, 0xFF303848u);

  // A framed panel with grey handles.
  auto* panel = new GImageBox(&root);
  panel->mBoxStyle = IBS_FILL | IBS_ETCHED;
  panel->mColor = 0xFF4070B0u;
  panel->mBounds = GRect(60, 40, 220, 140);
  panel->mStyle &= ~GS_DISABLE;
  auto* frame = new GFrame(panel);
  frame->mFrameStyle = FS_GREYFRAME | FS_RESIZE;
  frame->mColor = 0xFFA0A0A0u;

  // A text view with a vertical bar, scrolled halfway.
  auto* view = new GTextView(&root);
  view->mBounds = GRect(40, 340, 300, 120);
  view->mWidgetStyle = WS_STDVSCROLL;
  std::string text;
  for (int i = 1; i <= 24; ++i) text += "Line " + std::to_string(i) + " of a long text that wraps. ";
  view->mText = GString(text.c_str());
  auto* part = new GText(view);
  part->SetName(GString("<TEXT>"));
  part->mTextStyle = TS_WORDWRAP;
  part->mMargin = 4;
  part->mColor = 0xFFF0F0F0u;

  // An animation on its third frame and a three-part bar.
  auto* spinner = new GAnimImage(&root);
  spinner->mBounds = GRect(460, 60, 64, 64);
  ASSERT_EQ(spinner->mAnim.Load("Spinner", 2), 0);
  auto* bar = new GImageBar(&root);
  bar->mBounds = GRect(480, 160, 300, 24);
  const uint32_t colours[] = {0xFFC04040u, 0xFF40C040u, 0xFF4040C0u};
  const char* names[] = {"<HEAD>", "<MIDDLE>", "<TAIL>"};
  for (int i = 0; i < 3; ++i) {
    auto* p = new GImageBox(bar);
    p->SetName(GString(names[i]));
    p->mBoxStyle = IBS_FILL;
    p->mColor = colours[i];
    p->mBounds = GRect(0, 0, 40, 24);
  }

  // The marquee over everything, its lower edge under the cursor.
  auto* marquee = new GMarquee(&root);
  marquee->mBounds = GRect(0, 0, 800, 600);
  marquee->SetRect(GRect(260, 420, 300, 120));
  marquee->mHighlightColor = 0xFFFFD040u;
  marquee->SetZOrder(-100);

  root.BroadcastBegin();
  GUI::Render(&root, system_, GRENDER_LAYOUT);
  GUI::Render(&root, system_, GRENDER_LAYOUT);
  GProcessEvents();
  GScrollBar* vbar = view->GetVScrollBar();
  ASSERT_NE(vbar, nullptr);
  ASSERT_GT(vbar->GetMax(), 2);
  view->DispatchEvent(GEVENT_VSCROLL, SCROLL_THUMB, vbar->GetMax() / 2);
  ASSERT_LT(view->mScrollPos.y, 0);
  GSetCursorPos(GPoint(500, 381));
  marquee->DispatchEvent(GEVENT_MOUSEHOVER, 1, 0);
  ASSERT_EQ(marquee->GetDragMode(), MQDRAG_SECONDY);
  GUI::Render(&root, system_, GRENDER_LAYOUT);
  GProcessEvents();

  ExpectScreen(root, "marquee.png");
}

}  // namespace
}  // namespace fetest
