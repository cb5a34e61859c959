/*
 * Two widgets for adjusting rectangles with the mouse: GMarquee edits a rectangle of its own, held
 * as two corner points, and GFrame resizes its parent through eight handle slots laid around it.
 * Both work out what lies under the cursor while the mouse is free, keep the answer in mDragMode
 * or mDragEdges, and leave it fixed while they hold the capture, so the cursor shape and the drag
 * agree. The marquee posts move, size and accept events to itself, to be handled in a later queue
 * turn. The frame changes its parent's bounds at once and dispatches GEVENT_FRAMESIZE to it.
 */
#include "gui/gmarquee.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gui/gclass.h"
#include "gui/gimage.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

GREGISTER_CLASS(GMarquee, "GMarquee", "GWidget");
GREGISTER_CLASS(GFrame, "GFrame", "GWidget");

// Load and Save share this table, so a style written by name reads back as the same flags. The
// null name ends it.
const GValueName kGMarqueeStyleNames[] = {{"MQS_MOVE", 0, MQS_MOVE}, {"MQS_SIZE", 0, MQS_SIZE}, {nullptr, 0, 0}};

const GValueName kGFrameStyleNames[] = {
    {"FS_GREYFRAME", 0, FS_GREYFRAME}, {"FS_RESIZE", 0, FS_RESIZE},   {"FS_RESIZEX", 0, FS_RESIZEX},
    {"FS_RESIZEY", 0, FS_RESIZEY},     {"FS_RESIZEL", 0, FS_RESIZEL}, {"FS_RESIZER", 0, FS_RESIZER},
    {"FS_RESIZET", 0, FS_RESIZET},     {"FS_RESIZEB", 0, FS_RESIZEB}, {nullptr, 0, 0}};

namespace {

constexpr int32_t kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205, kKeyDown = 208;
constexpr int32_t kButtons = GMOD_BUTTON0 | GMOD_BUTTON1 | GMOD_BUTTON2;

// Cursor kinds of the front end's table.
constexpr int32_t kCursorMove = 7, kCursorDiagonalDown = 9, kCursorDiagonalUp = 10, kCursorSideways = 11,
                  kCursorUpDown = 12;

bool IsArrow(int32_t key) { return key == kKeyUp || key == kKeyLeft || key == kKeyRight || key == kKeyDown; }

}  // namespace

// --- GMarquee ---

GMarquee::GMarquee(GUI* parent) : GWidget(parent) {
  mStyle = GS_ABSOLUTE | GS_OVERLAP;
  mColor = 0xFF00FF00u;
}

int GMarquee::IsA(const char* name) const {
  if (name && std::strcmp(name, "GMarquee") == 0) return 1;
  return GWidget::IsA(name);
}

// The constructor's colours and style serve a marquee made in code; a file without the keys
// gives style 0 and transparent black edges.
int GMarquee::Load(GPropertyFile& file) {
  file.ReadFlags("GMarquee.mMQStyle", mMQStyle, kGMarqueeStyleNames, 0);
  file.ReadColor("GMarquee.mHighlightColor", mHighlightColor, 0);
  file.ReadColor("GMarquee.mDisableColor", mDisableColor, 0);
  return GWidget::Load(file);
}

int GMarquee::Save(GPropertyFile& file) {
  file.WriteFlags("GMarquee.mMQStyle", mMQStyle, kGMarqueeStyleNames, 0);
  file.WriteColor("GMarquee.mHighlightColor", mHighlightColor, 0);
  file.WriteColor("GMarquee.mDisableColor", mDisableColor, 0);
  return GWidget::Save(file);
}

// The corners may lie in any order after a drag, so they are sorted here. First (50, 40) and
// second (10, 90) give left 10, top 40, width 40 and height 50; note that GRect takes top before
// left.
GRect GMarquee::GetRect() const {
  return GRect(std::min(mFirst.y, mSecond.y), std::min(mFirst.x, mSecond.x), std::abs(mSecond.x - mFirst.x),
               std::abs(mSecond.y - mFirst.y));
}

// Puts the first corner at the top left, which undoes any crossing of the corners by an earlier
// drag.
void GMarquee::SetRect(const GRect& r) {
  mFirst = GPoint(r.left, r.top);
  mSecond = GPoint(r.GetRight(), r.GetBottom());
}

// Three zones: well inside the rectangle, a band of t on either side of its outline, and
// everything beyond, which gives 0.
int32_t GMarquee::HitTest() const {
  const int32_t t = GScaleByViewWidth(5);
  const GPoint c = GGetCursorPos();
  GRect inner = GetRect();
  inner.Inflate(-t);
  if (inner.Contains(c)) return (mMQStyle & MQS_MOVE) ? MQDRAG_MOVE : 0;
  GRect outer = GetRect();
  outer.Inflate(t);
  if (!outer.Contains(c)) return 0;
  // Moving by the border works even without MQS_MOVE.
  if (!(mMQStyle & MQS_SIZE)) return MQDRAG_MOVE;
  // Compares with the corners rather than with left and right, so the bits name the point to be
  // dragged even when the corners have crossed. With first (100, 100), second (200, 150) and t of
  // 5, a cursor at (203, 152) gives SECONDX and SECONDY, a corner drag.
  int32_t mode = 0;
  if (std::abs(c.x - mSecond.x) < t) mode |= MQDRAG_SECONDX;
  if (std::abs(c.x - mFirst.x) < t) mode |= MQDRAG_FIRSTX;
  if (std::abs(c.y - mSecond.y) < t) mode |= MQDRAG_SECONDY;
  if (std::abs(c.y - mFirst.y) < t) mode |= MQDRAG_FIRSTY;
  return mode;
}

void GMarquee::Paint(GSystem* system) {
  // A disabled marquee is shown as a filled area, without separate edges or highlight.
  if (mStyle & GS_DISABLE) {
    const GColor c(mDisableColor);
    system->FillRect(GetRect(), &c, 0);
    return;
  }
  // Each edge is tied to the coordinate that places it, so the highlighted lines are those a size
  // drag would move.
  auto edge = [&](const GPoint& from, const GPoint& to, int32_t bit) {
    const GColor c((mDragMode & bit) ? mHighlightColor : mColor);
    system->DrawLine(from, to, &c, &c);
  };
  edge(mFirst, GPoint(mFirst.x, mSecond.y), MQDRAG_FIRSTX);
  edge(mFirst, GPoint(mSecond.x, mFirst.y), MQDRAG_FIRSTY);
  edge(GPoint(mSecond.x, mFirst.y), mSecond, MQDRAG_SECONDX);
  edge(mSecond, GPoint(mFirst.x, mSecond.y), MQDRAG_SECONDY);
}

int GMarquee::OnSetCursor(GSystem* system) {
  if (!(mMQStyle & (MQS_MOVE | MQS_SIZE)) || mDragMode == 0 || !system) return GWidget::OnSetCursor(system);
  int32_t kind = kCursorUpDown;  // a y edge alone
  // Opposite corners share a cursor: both first or both second coordinates give one diagonal, a
  // mix of first and second the other.
  const bool down = (mDragMode & MQDRAG_SECONDY) != 0, up = (mDragMode & MQDRAG_FIRSTY) != 0;
  if (mDragMode == MQDRAG_MOVE)
    kind = kCursorMove;
  else if (mDragMode & MQDRAG_FIRSTX)
    kind = down ? kCursorDiagonalDown : up ? kCursorDiagonalUp : kCursorSideways;
  else if (mDragMode & MQDRAG_SECONDX)
    kind = down ? kCursorDiagonalUp : up ? kCursorDiagonalDown : kCursorSideways;
  system->SetCursor(kind);
  return 1;
}

// Giving up the capture ends a running drag; no accept event is posted for it.
GUI* GMarquee::OnFocusLost(GUI* holder) {
  ReleaseCapture();
  return GWidget::OnFocusLost(holder);
}

// Arrow keys are consumed whenever the style allows moving or sizing, but they shift the
// rectangle, by one unit a press, only if the last hit test found the move zone.
int GMarquee::OnKeyDown(int32_t key, int32_t flags) {
  if (!(mMQStyle & (MQS_MOVE | MQS_SIZE)) || !IsArrow(key)) return GWidget::OnKeyDown(key, flags);
  if (mDragMode == MQDRAG_MOVE) {
    const GPoint step(key == kKeyLeft ? -1 : key == kKeyRight ? 1 : 0, key == kKeyUp ? -1 : key == kKeyDown ? 1 : 0);
    mFirst = mFirst + step;
    mSecond = mSecond + step;
    PostEvent(MQEVENT_MOVE, 0, 0);
  }
  return 1;
}

// Letting go of an arrow key ends a keyboard move with the same accept event that OnMouseUp posts
// after a drag.
int GMarquee::OnKeyUp(int32_t key, int32_t flags) {
  if (!(mMQStyle & (MQS_MOVE | MQS_SIZE))) return GWidget::OnKeyUp(key, flags);
  if (IsArrow(key) && mDragMode != 0) {
    // A keyboard move never took the capture; releasing is harmless then.
    ReleaseCapture();
    PostEvent(WEVENT_ACCEPT, 0, 0);
    return 1;
  }
  return GUI::OnKeyUp(key, flags);
}

int GMarquee::OnMouseHover(int32_t ticks, int32_t flags) {
  // With a button down or the capture held the mode must not change, or a drag would switch edges
  // as the cursor passes over them.
  if (GGetCaptureId() != mID && !(flags & kButtons)) {
    mDragMode = HitTest();
    return 1;
  }
  return GWidget::OnMouseHover(ticks, flags);
}

int GMarquee::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (GGetCaptureId() != mID) {
    if (flags & kButtons) return GWidget::OnMouseMove(movement, flags);
    mDragMode = HitTest();
    return 1;
  }
  // Moving adds the reported movement to both corners, which keeps the size. Sizing, below, sets
  // coordinates to the cursor position itself, so a corner may be pulled past the other one.
  if (mDragMode == MQDRAG_MOVE) {
    mFirst = mFirst + movement;
    mSecond = mSecond + movement;
    PostEvent(MQEVENT_MOVE, 0, 0);
    return 1;
  }
  const GPoint c = GGetCursorPos();
  if (mDragMode & MQDRAG_SECONDX) mSecond.x = c.x;
  if (mDragMode & MQDRAG_SECONDY) mSecond.y = c.y;
  if (mDragMode & MQDRAG_FIRSTX) mFirst.x = c.x;
  if (mDragMode & MQDRAG_FIRSTY) mFirst.y = c.y;
  // Mode 0 is possible under capture, when the press hit nothing that can be dragged; then nothing
  // moves and no event is posted.
  if (mDragMode != 0) PostEvent(MQEVENT_SIZE, 0, 0);
  return 1;
}

int GMarquee::OnMouseDown(int32_t button, int32_t flags) {
  // The held button's repeats would reach OnMouseUp through the default handling and end the drag.
  if (button == 0 && (flags & 0xFF) != 0 && GGetCaptureId() == mID) return 1;
  // Only a fresh press of button 0, with the low byte of the flags at zero, begins a drag.
  if (button != 0 || (flags & 0xFF) != 0) return GWidget::OnMouseDown(button, flags);
  const GPoint c = GGetCursorPos();
  GRect outer = GetRect();
  outer.Inflate(GScaleByViewWidth(5));
  // A press on or near the rectangle drags what is there; one elsewhere in the client area brings
  // the rectangle to the cursor, in a way that depends on the style.
  if (outer.Contains(c)) {
    mDragMode = HitTest();
  } else if (ClientToScreenRect(GetClientRect()).Contains(c)) {
    const uint32_t style = mMQStyle & (MQS_MOVE | MQS_SIZE);
    if (style == MQS_MOVE) {
      // The second corner must be shifted before the first is overwritten, as the shift is
      // measured from the old first corner. First (10, 10), second (30, 25) and a press at (100,
      // 50) give second (120, 65), so the size stays 20 by 15.
      mSecond = mSecond + (c - mFirst);
      mFirst = c;
      mDragMode = MQDRAG_MOVE;
      PostEvent(MQEVENT_MOVE, 0, 0);
    } else if (style == MQS_SIZE) {
      // With sizing alone the first corner stays put and the second jumps to the cursor.
      mSecond = c;
      mDragMode = MQDRAG_SECONDX | MQDRAG_SECONDY;
      PostEvent(MQEVENT_SIZE, 0, 0);
    } else if (style != 0) {
      // A new rectangle starts at the cursor and its second corner follows.
      mFirst = mSecond = c;
      mDragMode = MQDRAG_SECONDX | MQDRAG_SECONDY;
      PostEvent(MQEVENT_MOVE, 0, 0);
      PostEvent(MQEVENT_SIZE, 0, 0);
    }
  }
  SetCapture();
  return 1;
}

int GMarquee::OnMouseUp(int32_t button, int32_t flags) {
  if (button != 0 || GGetCaptureId() != mID) return GWidget::OnMouseUp(button, flags);
  // Only the capture holder gets this far, so a release without a preceding press here posts no
  // accept event.
  ReleaseCapture();
  PostEvent(WEVENT_ACCEPT, 0, 0);
  return 1;
}

// --- GFrame ---

GFrame::GFrame(GUI* parent) : GWidget(parent) {
  mStyle = (mStyle & ~GS_TAB) | GS_OVERLAP | GS_NOFOCUS;
  mLayout |= LAYOUT_SHRINKTOFIT;
}

int GFrame::IsA(const char* name) const {
  if (name && std::strcmp(name, "GFrame") == 0) return 1;
  return GWidget::IsA(name);
}

int GFrame::Load(GPropertyFile& file) {
  file.ReadFlags("GFrame.mFrameStyle", mFrameStyle, kGFrameStyleNames, 0);
  file.ReadInt("GFrame.mMinHeight", mMinHeight, 0);
  file.ReadInt("GFrame.mMinWidth", mMinWidth, 0);
  file.ReadInt("GFrame.mMaxHeight", mMaxHeight, 0);
  file.ReadInt("GFrame.mMaxWidth", mMaxWidth, 0);
  // A negative minimum would let Resize aim for a negative size. The maxima are left as read,
  // since 0 there means no limit.
  mMinHeight = std::max(mMinHeight, 0);
  mMinWidth = std::max(mMinWidth, 0);
  return GWidget::Load(file);
}

int GFrame::Save(GPropertyFile& file) {
  file.WriteFlags("GFrame.mFrameStyle", mFrameStyle, kGFrameStyleNames, 0);
  file.WriteInt("GFrame.mMinHeight", mMinHeight, 0);
  file.WriteInt("GFrame.mMinWidth", mMinWidth, 0);
  file.WriteInt("GFrame.mMaxHeight", mMaxHeight, 0);
  file.WriteInt("GFrame.mMaxWidth", mMaxWidth, 0);
  return GWidget::Save(file);
}

int GFrame::InitParts() {
  if (mFrameStyle & FS_GREYFRAME) {
    // Six screen pixels across, whatever the view scale.
    float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
    GGetViewFactors(&sx, &sy, &ox, &oy);
    // The size is divided by the view factor and rounded: a factor of 2 gives 3 units, 0.5 gives
    // 12. A factor of 0 cannot be divided by and falls back to 6.
    const int32_t w = sx != 0.0f ? static_cast<int32_t>(std::lround(6.0f / sx)) : 6;
    const int32_t h = sy != 0.0f ? static_cast<int32_t>(std::lround(6.0f / sy)) : 6;
    for (uint32_t& id : mPartIds) {
      auto* handle = new GImageBox(this);
      handle->mBounds = GRect(0, 0, w, h);
      handle->mBoxStyle = IBS_BUTTON;
      handle->mColor = mColor;
      handle->BroadcastBegin();
      id = handle->mID;
    }
  } else {
    // The names must stay in the order of the Part values, because GetPart is asked by part and
    // the ids are stored by position.
    static const char* const kNames[kPartCount] = {"<L>", "<R>", "<T>", "<B>", "<TL>", "<TR>", "<BL>", "<BR>"};
    for (int i = 0; i < kPartCount; ++i) mPartIds[i] = FindChildId(kNames[i]);
  }
  return GWidget::InitParts();
}

// The handles lie just outside the parent's area and keep their own thickness, while the sides
// stretch along the parent. For a parent of 200 by 100 and handles of 6, the left one spans x -6
// to 0, the right one starts at x 200 and the top left corner sits at (-6, -6).
void GFrame::UpdateLayout(GSystem* system) {
  if (mParent && IsVisible()) {
    const int32_t W = mParent->mBounds.width, H = mParent->mBounds.height;
    mBounds = GRect(0, 0, W, H);
    auto place = [this](Part part, int32_t x, int32_t y, int32_t width, int32_t height) {
      if (GUI* p = GetPart(part)) p->mBounds = GRect(y, x, width, height);
    };
    // Gives 0 for an absent part, so the place calls can be written without testing which handles
    // exist.
    auto thick = [this](Part part, bool across) {
      const GUI* p = GetPart(part);
      return p ? (across ? p->mBounds.width : p->mBounds.height) : 0;
    };
    place(kLeft, -thick(kLeft, true), 0, thick(kLeft, true), H);
    place(kRight, W, 0, thick(kRight, true), H);
    place(kTop, 0, -thick(kTop, false), W, thick(kTop, false));
    place(kBottom, 0, H, W, thick(kBottom, false));
    place(kTopLeft, -thick(kTopLeft, true), -thick(kTopLeft, false), thick(kTopLeft, true), thick(kTopLeft, false));
    place(kTopRight, W, -thick(kTopRight, false), thick(kTopRight, true), thick(kTopRight, false));
    place(kBottomLeft, -thick(kBottomLeft, true), H, thick(kBottomLeft, true), thick(kBottomLeft, false));
    place(kBottomRight, W, H, thick(kBottomRight, true), thick(kBottomRight, false));
  }
  // The frame then shrinks around its handles, which keeps them in place on the screen.
  GWidget::UpdateLayout(system);
}

// The frame claims the cursor only where its parent does not, so the parent's interior stays
// usable although the frame covers it.
int GFrame::HitTestCursor() {
  return GWidget::HitTestCursor() && !(mParent && mParent->HitTestCursor()) ? 1 : 0;
}

bool GFrame::PartsContain(std::initializer_list<Part> parts, const GPoint& p) const {
  for (Part part : parts)
    if (const GUI* w = GetPart(part); w && w->mBounds.Contains(p)) return true;
  return false;
}

// An edge needs FS_RESIZE, the flag of its axis and the flag of its side. Corner handles are
// listed under both axes, so the top left one yields LEFT and TOP together, or just one of them if
// the other side's flag is off.
int32_t GFrame::GetHitEdges() const {
  if (!(mFrameStyle & FS_RESIZE)) return 0;
  const GPoint c = ScreenToClient(GGetCursorPos());
  int32_t edges = 0;
  if (mFrameStyle & FS_RESIZEX) {
    if ((mFrameStyle & FS_RESIZEL) && PartsContain({kLeft, kTopLeft, kBottomLeft}, c))
      edges |= FRAMEEDGE_LEFT;
    else if ((mFrameStyle & FS_RESIZER) && PartsContain({kRight, kBottomRight, kTopRight}, c))
      edges |= FRAMEEDGE_RIGHT;
  }
  if (mFrameStyle & FS_RESIZEY) {
    if ((mFrameStyle & FS_RESIZET) && PartsContain({kTop, kTopLeft, kTopRight}, c))
      edges |= FRAMEEDGE_TOP;
    else if ((mFrameStyle & FS_RESIZEB) && PartsContain({kBottom, kBottomLeft, kBottomRight}, c))
      edges |= FRAMEEDGE_BOTTOM;
  }
  return edges;
}

int GFrame::OnSetCursor(GSystem* system) {
  // This is where the edges are refreshed, so OnMouseDown depends on an earlier cursor update to
  // know what was hit. During a drag they stay as they were at the press.
  if (GGetCaptureId() != mID) mDragEdges = GetHitEdges();
  if (mDragEdges == 0 || !system) return GWidget::OnSetCursor(system);
  const bool top = (mDragEdges & FRAMEEDGE_TOP) != 0, bottom = (mDragEdges & FRAMEEDGE_BOTTOM) != 0;
  int32_t kind = kCursorUpDown;
  if (mDragEdges & FRAMEEDGE_LEFT)
    kind = bottom ? kCursorDiagonalDown : top ? kCursorDiagonalUp : kCursorSideways;
  else if (mDragEdges & FRAMEEDGE_RIGHT)
    kind = bottom ? kCursorDiagonalUp : top ? kCursorDiagonalDown : kCursorSideways;
  system->SetCursor(kind);
  return 1;
}

int GFrame::OnMouseDown(int32_t button, int32_t flags) {
  // Starts no drag while any widget, this one included, holds the capture.
  if (button == 0 && (mFrameStyle & FS_RESIZE) && !GGetCaptureId()) {
    if (mDragEdges == 0) return GWidget::OnMouseDown(button, flags);
    SetCapture();
    return 1;
  }
  return mDragEdges ? 1 : GWidget::OnMouseDown(button, flags);
}

int GFrame::OnMouseUp(int32_t button, int32_t flags) {
  if (button == 0 && GGetCaptureId() == mID) {
    ReleaseCapture();
    // Cleared so that the default mouse handling works again until the next cursor update finds an
    // edge.
    mDragEdges = 0;
    return 1;
  }
  return mDragEdges ? 1 : GWidget::OnMouseUp(button, flags);
}

int GFrame::OnMouseHover(int32_t ticks, int32_t flags) {
  return mDragEdges ? 1 : GWidget::OnMouseHover(ticks, flags);
}

// With an edge under the cursor but no drag running, the movement is consumed and changes nothing.
int GFrame::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (GGetCaptureId() == mID && mParent && mDragEdges) {
    Resize();
    return 1;
  }
  return mDragEdges ? 1 : GWidget::OnMouseMove(movement, flags);
}

// Needs a parent, which OnMouseMove checks before calling.
void GFrame::Resize() {
  GRect& b = mParent->mBounds;
  const GPoint c = mParent->ScreenToClient(GGetCursorPos());
  // The old size is saved because b refers to the parent's live bounds, and the changes to report
  // are measured from it.
  const int32_t W = b.width, H = b.height;
  int32_t dw = 0, dh = 0;
  if (mDragEdges & FRAMEEDGE_TOP) {
    // Here y is how far the top edge moves down. With H 100, a minimum of 40 and the cursor at 80,
    // y is held to 60: the top moves by 60, the height becomes 40 and dh is -60.
    int32_t y = std::min(c.y, H - mMinHeight);
    // Applied after the minimum, so the maximum wins if the two conflict. With H 100, a maximum of
    // 150 and the cursor at -80, y becomes -50 and the height 150.
    if (mMaxHeight) y = std::max(y, H - mMaxHeight);
    b.top += y;
    b.height -= y;
    dh = -y;
  } else if (mDragEdges & FRAMEEDGE_BOTTOM) {
    // For the bottom edge the cursor's y is itself the new height, and the top stays where it is.
    int32_t y = std::max(c.y, mMinHeight);
    if (mMaxHeight) y = std::min(y, mMaxHeight);
    b.height += y - H;
    dh = y - H;
  }
  if (mDragEdges & FRAMEEDGE_LEFT) {
    int32_t x = std::min(c.x, W - mMinWidth);
    if (mMaxWidth) x = std::max(x, W - mMaxWidth);
    // Only a change that happened is reported.
    if (x < W) {
      b.left += x;
      b.width -= x;
      dw = -x;
    }
  } else if (mDragEdges & FRAMEEDGE_RIGHT) {
    int32_t x = std::max(c.x, mMinWidth);
    if (mMaxWidth) x = std::min(x, mMaxWidth);
    b.width += x - W;
    dw = x - W;
  }
  b.width = std::max(b.width, 0);
  b.height = std::max(b.height, 0);
  // Sent once with both differences, so a corner drag gives a single event; a drag held at its
  // limits changes nothing and sends none.
  if (dw != 0 || dh != 0) mParent->DispatchEvent(GEVENT_FRAMESIZE, dw, dh);
}
