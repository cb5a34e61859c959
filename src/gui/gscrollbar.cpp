/*
 * Turns a range and a position into the geometry of a scroll bar or a slider, and turns presses
 * and drags back into positions and events. For the scroll bar, the owner's SetRange and SetPos
 * end in PlaceThumb, which works out a thumb offset; LayoutParts later turns that offset into
 * bounds and records the track that the next SetRange measures against. In the other direction,
 * OnChildNotify sends scroll events to the owner. The slider holds its own value: UpdateLayout
 * derives the track and thumb from it, and TrackCursor does the reverse. Two helpers at the end
 * connect a window of rows to a scroll bar.
 */
#include "gui/gscrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/fesystem.h"
#include "gui/gbutton.h"
#include "gui/gclass.h"
#include "gui/gimage.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"
#include "platform/math.h"

GREGISTER_CLASS(GScrollBar, "GScrollBar", "GWidget");
GREGISTER_CLASS(GSliderBar, "GSliderBar", "GWidget");

// Load and Save share these names, so renaming one changes how stored properties are read. The
// null entry ends the table.
const GValueName kGScrollStyleNames[] = {
    {"SS_GREYBAR", 0, SS_GREYBAR}, {"SS_HORZ", 0, SS_HORZ}, {"SS_OUTSIDE", 0, SS_OUTSIDE}, {nullptr, 0, 0}};
const GValueName kGSliderStyleNames[] = {{"SBS_GREYBAR", 0, SBS_GREYBAR}, {nullptr, 0, 0}};

namespace {
constexpr uint32_t kPartStyle = GS_OVERLAP | GS_NOSCROLL | GS_NOTIFY | GS_NOFOCUS;
constexpr uint32_t kGreyPart = 0xFF9F9F9Fu;

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t Round(float v) { return static_cast<int32_t>(std::lround(v)); }

// A rectangle's start and length along a bar's axis.
int32_t& Start(GRect& r, bool horizontal) { return horizontal ? r.left : r.top; }
int32_t& Length(GRect& r, bool horizontal) { return horizontal ? r.width : r.height; }
int32_t Along(const GPoint& p, bool horizontal) { return horizontal ? p.x : p.y; }

// The box is returned before BroadcastBegin has been called on it, so callers can still set fields
// such as mLayout first.
GImageBox* NewBox(GUI* parent, uint32_t boxStyle, uint32_t style, int32_t z, uint32_t color, const GRect& bounds) {
  auto* box = new GImageBox(parent);
  box->mBoxStyle = boxStyle;
  box->mStyle = style;
  box->SetZOrder(z);
  box->mColor = color;
  box->mBounds = bounds;
  return box;
}

GButton* NewGreyButton(GUI* parent, int32_t z, const GRect& bounds) {
  auto* button = new GButton(parent);
  button->mButtonStyle = BS_GREYBUTTON | BS_REPEAT;
  button->mStyle = kPartStyle;
  button->SetZOrder(z);
  button->mColor = kGreyPart;
  button->mBounds = bounds;
  return button;
}
}  // namespace

// --- GScrollBar ---

GScrollBar::GScrollBar(GUI* parent) : GWidget(parent) {
  mStyle &= ~GS_TAB;
  mStyle |= GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS;
}

// FindSiblingBar relies on this answer before it casts a child to GScrollBar. A null name goes
// straight to the base class.
int GScrollBar::IsA(const char* name) const {
  if (name && std::strcmp(name, "GScrollBar") == 0) return 1;
  return GWidget::IsA(name);
}

// Only the style and the minimum thumb size are read here; the range and position come from
// SetRange and SetPos at run time.
int GScrollBar::Load(GPropertyFile& file) {
  file.ReadFlags("GScrollBar.mScrollStyle", mScrollStyle, kGScrollStyleNames, 0);
  file.ReadInt("GScrollBar.mMinThumbHeight", mMinThumbHeight, 10);
  return GWidget::Load(file);
}

// Keys and defaults repeat those in Load and have to change together with them.
int GScrollBar::Save(GPropertyFile& file) {
  file.WriteFlags("GScrollBar.mScrollStyle", mScrollStyle, kGScrollStyleNames, 0);
  file.WriteInt("GScrollBar.mMinThumbHeight", mMinThumbHeight, 10);
  return GWidget::Save(file);
}

// Uses the track from the last LayoutParts. With a track of 200 and a minimum thumb of 10, the
// least fraction is 0.05, so a requested 0.02 becomes 0.05. On a track shorter than the minimum
// thumb the least exceeds 1 and the clamp makes the thumb fill the track.
void GScrollBar::SetRange(int32_t minimum, int32_t maximum, float thumbFraction) {
  mRangeMin = minimum;
  mRangeMax = std::max(minimum, maximum);
  const int32_t track = TrackLength();
  // A bar without a track yet has no room for anything but a full thumb.
  const float least = track != 0 ? static_cast<float>(mMinThumbHeight) / static_cast<float>(track) : 1.0f;
  mThumbFraction = std::clamp(std::max(thumbFraction, least), 0.0f, 1.0f);
  mPosition = MATH_clamp(mPosition, mRangeMin, mRangeMax);
  PlaceThumb();
}

// The position changes even during a drag; only the thumb's offset is left alone then.
void GScrollBar::SetPos(int32_t position) {
  mPosition = MATH_clamp(position, mRangeMin, mRangeMax);
  PlaceThumb();
}

// Scales the position to the room the thumb has to move in. With range 0..80, position 20, a track
// of 100 and a fraction of 0.2, the offset is 0.25 * 80 = 20. Bounds do not change until
// LayoutParts runs.
void GScrollBar::PlaceThumb() {
  GUI* thumb = GetPart(kThumb);
  // During a drag the cursor decides the offset. An owner that answers a thumb event with SetPos
  // would otherwise pull the thumb to the rounded position under the user's hand.
  if (thumb && GGetCaptureId() == thumb->mID) return;
  // An empty range would divide by zero below.
  if (mRangeMax == mRangeMin) {
    mThumbOffset = 0;
    return;
  }
  const float track = static_cast<float>(TrackLength());
  // The subtraction is done in 64 bits because two int32_t limits can lie further apart than an
  // int32_t holds.
  mThumbOffset = Round(static_cast<float>(mPosition) / static_cast<float>(int64_t{mRangeMax} - mRangeMin) *
                       (track - track * mThumbFraction));
}

void GScrollBar::EnablePlus(int enable) {
  if (GUI* plus = GetPart(kPlus)) plus->Enable(enable);
}

void GScrollBar::EnableMinus(int enable) {
  if (GUI* minus = GetPart(kMinus)) minus->Enable(enable);
}

// Finds a visible bar of the other orientation in the same owner, so that LayoutParts can leave
// room for it. Bars outside the client area take no part, either as the asker or as the one found.
GScrollBar* GScrollBar::FindSiblingBar() const {
  if (!mParent || (mScrollStyle & SS_OUTSIDE)) return nullptr;
  for (uint32_t i = 0; i < mParent->mChildren.GetCount(); ++i) {
    auto* w = static_cast<GUI*>(mParent->mChildren.GetAt(i));
    if (w == this || (w->mStyle & GS_HIDE) || !w->IsA("GScrollBar")) continue;
    auto* bar = static_cast<GScrollBar*>(w);
    // The XOR leaves SS_HORZ set only when the two bars differ in direction; a zero result means
    // they run the same way.
    if ((bar->mScrollStyle & SS_OUTSIDE) || ((bar->mScrollStyle ^ mScrollStyle) & SS_HORZ) == 0) continue;
    return bar;
  }
  return nullptr;
}

// Works in three steps: the bar's rectangle from the owner's client area, the track between the
// end buttons, then the thumb and page areas within that track. Any part may be absent, and the
// positions along the axis are relative to the bar.
void GScrollBar::LayoutParts() {
  if (!mParent) return;
  const bool horz = (mScrollStyle & SS_HORZ) != 0, outside = (mScrollStyle & SS_OUTSIDE) != 0;
  GUI* minus = GetPart(kMinus);
  GUI* pageUp = GetPart(kPageUp);
  GUI* thumb = GetPart(kThumb);
  GUI* pageDown = GetPart(kPageDown);
  GUI* plus = GetPart(kPlus);
  // The bar's thickness comes from its parts: the union of their present bounds gives the width of
  // a vertical bar or the height of a horizontal one. The corner is left out, as it lies beyond
  // the bar.
  GRect thickness;
  bool any = false;
  for (GUI* p : {minus, pageUp, thumb, pageDown, plus}) {
    if (!p) continue;
    if (any)
      thickness.Union(p->mBounds);
    else
      thickness = p->mBounds;
    any = true;
  }
  const GRect client = mParent->GetClientRect();
  const GScrollBar* sibling = FindSiblingBar();
  GRect bar;
  if (!horz) {
    bar.top = 0;
    bar.width = thickness.width;
    bar.left = outside ? client.width : client.width - bar.width;
    // The sibling is horizontal here, so its height is its thickness; its bounds are used as they
    // stand now.
    bar.height = client.height - (sibling ? sibling->mBounds.height : 0);
  } else {
    bar.left = 0;
    bar.height = thickness.height;
    bar.top = outside ? client.height : client.height - bar.height;
    bar.width = client.width - (sibling ? sibling->mBounds.width : 0);
  }
  const int32_t barLength = Length(bar, horz);

  if (minus) Start(minus->mBounds, horz) = 0;
  if (plus) Start(plus->mBounds, horz) = barLength - Length(plus->mBounds, horz);
  const int32_t trackStart = minus ? Length(minus->mBounds, horz) : 0;
  const int32_t trackEnd = plus ? Start(plus->mBounds, horz) : barLength;
  // GRect takes top, left, width, height, so the track's start is the second argument for a
  // horizontal bar and the first for a vertical one.
  mTrack = horz ? GRect(0, trackStart, trackEnd - trackStart, bar.height)
                : GRect(trackStart, 0, bar.width, trackEnd - trackStart);
  const int32_t trackLength = trackEnd - trackStart;

  // A fraction of 0, the value before any SetRange, means a full-length thumb.
  const int32_t thumbLength = mThumbFraction != 0.0f ? Round(static_cast<float>(trackLength) * mThumbFraction)
                                                     : trackLength;
  // The thumb never reaches the track's last pixel.
  const int32_t thumbStart =
      std::max(trackStart, std::min(trackStart + mThumbOffset, trackStart + trackLength - thumbLength - 1));
  // With a track from 16, 100 long, a thumb of 20 and an offset of 80, the start is min(96, 95) =
  // 95. For a full-length thumb the upper limit is one below the track's start, and the outer max
  // brings it back to 16.
  if (thumb) {
    Start(thumb->mBounds, horz) = thumbStart;
    Length(thumb->mBounds, horz) = thumbLength;
  }
  // The page areas take what the thumb leaves on either side, so together the three cover the
  // track without gaps.
  if (pageUp) {
    Start(pageUp->mBounds, horz) = trackStart;
    Length(pageUp->mBounds, horz) = thumbStart - trackStart;
  }
  if (pageDown) {
    Start(pageDown->mBounds, horz) = thumbStart + thumbLength;
    Length(pageDown->mBounds, horz) = trackEnd - (thumbStart + thumbLength);
  }
  if (GUI* corner = GetPart(kCorner)) {
    // The square in the gap below a vertical bar, beside the horizontal one.
    const bool shown = sibling && !horz;
    corner->Show(shown);
    if (shown) {
      corner->mBounds.top = bar.height;
      corner->mBounds.left = 0;
    }
  }
  mBounds = bar;
}

void GScrollBar::UpdateLayout(GSystem* system) {
  if (mParent && mParent->IsVisible()) {
    // The owner is told first, so a range, position or visibility it sets while handling the event
    // is already in place below. That is why GS_HIDE is tested only afterwards.
    mParent->DispatchEvent(GEVENT_SCROLLBAR, mID, 0);
    if (!(mStyle & GS_HIDE)) LayoutParts();
  }
  GWidget::UpdateLayout(system);
}

int GScrollBar::InitParts() {
  if (mParent) mParent->PostEvent(GEVENT_SCROLLBAR, mID, 0);
  if (mScrollStyle & SS_GREYBAR) {
    SetChildrenFile(GString());
    // This size becomes the bar's thickness and the length of its end buttons, since LayoutParts
    // takes both from the parts' bounds.
    const int32_t s = GScaleByViewWidth(16);
    const GRect square(0, 0, s, s);
    GUI* corner = NewBox(this, IBS_FILL, GS_DISABLE | GS_OVERLAP | GS_NOSCROLL | GS_NOFOCUS, 5, kGreyPart, square);
    corner->BroadcastBegin();
    GUI* pageDown = NewGreyButton(this, 4, square);
    pageDown->BroadcastBegin();
    GUI* pageUp = NewGreyButton(this, 3, square);
    pageUp->BroadcastBegin();
    GUI* plus = NewGreyButton(this, 2, square);
    plus->BroadcastBegin();
    // The minus button is begun by the broadcast that is beginning the bar.
    GUI* minus = NewGreyButton(this, 1, square);
    GUI* thumb = NewBox(this, IBS_BUTTON, kPartStyle, 0, kGreyPart, square);
    thumb->BroadcastBegin();
    mPartIds[kCorner] = corner->mID;
    mPartIds[kPageDown] = pageDown->mID;
    mPartIds[kPageUp] = pageUp->mID;
    mPartIds[kPlus] = plus->mID;
    mPartIds[kMinus] = minus->mID;
    mPartIds[kThumb] = thumb->mID;
  } else {
    // The order must match enum Part, because the index here is the index into mPartIds.
    static const char* const kNames[kPartCount] = {"<PGUP>", "<PGDN>", "<TAB>", "<PLUS>", "<MINUS>", "<CORNER>"};
    for (int p = 0; p < kPartCount; ++p) mPartIds[p] = FindChildId(kNames[p]);
  }
  if (mScrollStyle & SS_OUTSIDE) mStyle |= GS_OVERLAP;
  LayoutParts();
  return GWidget::InitParts();
}

// Button and page presses only report to the owner, which decides the new position; a thumb drag
// sets the position here and then reports it.
void GScrollBar::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  if (!child || !mParent) return;
  const bool horz = (mScrollStyle & SS_HORZ) != 0;
  const int32_t scroll = horz ? GEVENT_HSCROLL : GEVENT_VSCROLL;
  const uint32_t id = child->mID;
  if (type == BEVENT_PRESSED) {
    if (id == mPartIds[kMinus])
      mParent->PostEvent(scroll, SCROLL_MINUS, 0);
    else if (id == mPartIds[kPlus])
      mParent->PostEvent(scroll, SCROLL_PLUS, mPosition);
    else if (id == mPartIds[kPageUp])
      mParent->PostEvent(scroll, SCROLL_PAGEUP, mPosition);
    else if (id == mPartIds[kPageDown])
      mParent->PostEvent(scroll, SCROLL_PAGEDOWN, mPosition);
    return;
  }
  // A bar without a thumb holds 0 in that slot, so an id of 0 must not count as a match.
  if (id == 0 || id != mPartIds[kThumb]) return;
  // Measured relative to the bar, not the thumb, so the thumb's own movement does not disturb the
  // drag.
  const int32_t cursor = Along(ScreenToClient(GGetCursorPos()), horz);
  if (type == GEVENT_MOUSEDOWN && a == 0 && (b & 0xFF) == 0) {
    // Both starting values are kept so that each move is computed from the press, and rounding
    // does not build up over a drag.
    mDragStart = cursor;
    mDragStartOffset = mThumbOffset;
    child->SetCapture();
  } else if (type == GEVENT_MOUSEUP && a == 0) {
    // The offset stays where the drag left it until the next SetPos or SetRange places the thumb
    // again.
    child->ReleaseCapture();
  } else if (type == GEVENT_MOUSEMOVE && GGetCaptureId() == id && (b & GMOD_BUTTON0)) {
    const int32_t track = TrackLength();
    const int32_t thumbLength = Length(child->mBounds, horz);
    // A thumb that fills the track has no room to move, and the division below would be by zero.
    if (track == 0 || thumbLength >= track || mRangeMin >= mRangeMax) return;
    mThumbOffset = std::clamp(mDragStartOffset + (cursor - mDragStart), 0, track);
    const float v = std::clamp(static_cast<float>(mThumbOffset) / static_cast<float>(track - thumbLength), 0.0f, 1.0f);
    // A vertical bar spreads the drag over one step more than a horizontal one.
    const int64_t span = int64_t{mRangeMax} - mRangeMin + (horz ? 0 : 1);
    // With range 0..9, a track of 100 and a thumb of 20, an offset of 74 gives v = 0.925. A
    // vertical bar gets 9.25, rounded to 9; a horizontal one gets 8.325, rounded to 8. The clamp
    // removes the extra step at the far end.
    const int32_t position = MATH_clamp(Round(v * static_cast<float>(span)), mRangeMin, mRangeMax);
    // The thumb has moved by pixels already, but the owner hears only of a changed position.
    if (position == mPosition) return;
    // Stored before the event goes out, so an owner that calls GetPos in its handler reads the new
    // value.
    mPosition = position;
    if (position == mRangeMin)
      mParent->DispatchEvent(scroll, SCROLL_THUMBMIN, 0);
    else if (position == mRangeMax)
      mParent->DispatchEvent(scroll, SCROLL_THUMBMAX, 0);
    else
      mParent->DispatchEvent(scroll, SCROLL_THUMB, position);
  }
}

// --- GSliderBar ---

int GSliderBar::IsA(const char* name) const {
  if (name && std::strcmp(name, "GSliderBar") == 0) return 1;
  return GWidget::IsA(name);
}

int GSliderBar::Load(GPropertyFile& file) {
  // The range is taken as it stands; SetRange repairs a maximum below the minimum.
  file.ReadInt("GSliderBar.mMin", mMin, 0);
  file.ReadInt("GSliderBar.mMax", mMax, 0);
  file.ReadInt("GSliderBar.mStep", mStep, 0);
  file.ReadFlags("GSliderBar.mSliderStyle", mSliderStyle, kGSliderStyleNames, 0);
  return GWidget::Load(file);
}

int GSliderBar::Save(GPropertyFile& file) {
  file.WriteInt("GSliderBar.mMin", mMin, 0);
  file.WriteInt("GSliderBar.mMax", mMax, 0);
  file.WriteInt("GSliderBar.mStep", mStep, 0);
  file.WriteFlags("GSliderBar.mSliderStyle", mSliderStyle, kGSliderStyleNames, 0);
  return GWidget::Save(file);
}

// Returns the position actually taken and posts no event. The callers that act on user input post
// SLEVENT_SLIDERCHANGED themselves, so setting the value from code stays silent.
int32_t GSliderBar::SetPos(int32_t position) {
  mPosition = MATH_clamp(position, mMin, mMax);
  return mPosition;
}

int32_t GSliderBar::SetRange(int32_t minimum, int32_t maximum) {
  mMin = minimum;
  mMax = std::max(minimum, maximum);
  // Brings the old position into the new range: a position of 80 becomes 50 under a range of
  // 0..50.
  return SetPos(mPosition);
}

// The event still goes on to the base class after the hook has run.
int GSliderBar::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == SLEVENT_SLIDERCHANGED) OnSliderChanged();
  return GWidget::HandleEvent(type, a, b);
}

void GSliderBar::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam /*b*/) {
  // Absent parts hold id 0 in mPartIds, so a child without an id could be taken for one of them.
  if (type != BEVENT_PRESSED || !child || !child->mID) return;
  if (child->mID == mPartIds[kMinus])
    SetPos(mPosition - mStep);
  else if (child->mID == mPartIds[kPlus])
    SetPos(mPosition + mStep);
  else
    return;
  // Posted for each press, even when the clamp or a step of 0 left the position as it was.
  PostEvent(SLEVENT_SLIDERCHANGED, a, 0);
  SetFocus();
}

int GSliderBar::InitParts() {
  if (mSliderStyle & SBS_GREYBAR) {
    SetChildrenFile(GString());
    const int32_t s = GScaleByViewWidth(16);
    const int32_t width = mBounds.width, height = mBounds.height;
    GUI* fill = NewBox(this, IBS_ETCHED, GS_DISABLE, 4, kGreyPart, GRect(0, 0, s, s));
    fill->mLayout = LAYOUT_SIZETOPARENT;
    fill->BroadcastBegin();
    GUI* thumb = NewBox(this, IBS_BUTTON, kPartStyle, 3, 0xFFAFAFAFu, GRect(0, 0, s / 2, height));
    thumb->mLayout = LAYOUT_SIZETOH;
    thumb->BroadcastBegin();
    GUI* minus = NewGreyButton(this, 2, GRect(0, 0, s, height));
    minus->mLayout = LAYOUT_SIZETOH | LAYOUT_LEFT;
    minus->BroadcastBegin();
    GUI* plus = NewGreyButton(this, 1, GRect(0, width - s, s, height));
    plus->mLayout = LAYOUT_SIZETOH | LAYOUT_RIGHT;
    plus->BroadcastBegin();
    // The fill's id is not recorded and a grey slider builds no title, so UpdateLayout finds no
    // caption to set.
    mPartIds[kThumb] = thumb->mID;
    mPartIds[kMinus] = minus->mID;
    mPartIds[kPlus] = plus->mID;
  } else {
    // Listed in the order of GSliderBar's enum Part, which differs from the scroll bar's.
    static const char* const kNames[kPartCount] = {"<MINUS>", "<PLUS>", "<FILL>", "<TAB>", "<TITLE>"};
    for (int p = 0; p < kPartCount; ++p) mPartIds[p] = FindChildId(kNames[p]);
  }
  return GWidget::InitParts();
}

// Recomputes the track and the thumb from the current value on each pass, so SetPos and SetRange
// need not move anything themselves.
void GSliderBar::UpdateLayout(GSystem* system) {
  if (GUI* title = GetPart(kTitle)) {
    title->SetText(GetText());
    if (system) {
      // GetPaletteColor is given only a colour class, so the title's palette has to be selected
      // first. Disabled takes precedence over focused.
      system->SelectPalette(title->GetPalette());
      const int32_t colorClass =
          (mStyle & GS_DISABLE) ? CLRS_DISABLED : GGetFocusId() == mID ? CLRS_FOCUS : CLRS_NORMAL;
      title->mColor = system->GetPaletteColor(colorClass);
    }
  }
  GUI* minus = GetPart(kMinus);
  GUI* plus = GetPart(kPlus);
  // The track is what lies between the buttons; a missing button extends it to the slider's edge.
  const int32_t left = minus ? minus->mBounds.left + minus->mBounds.width : 0;
  const int32_t right = plus ? plus->mBounds.left : mBounds.width;
  mTrack = GRect(0, left, right - left, mBounds.height);
  if (GUI* thumb = GetPart(kThumb)) {
    int32_t x = mTrack.left;
    // With a track from 16, 168 wide, and range 0..100, position 25 gives x = 16 + 42 = 58. An
    // empty range leaves the thumb at the track's start and avoids dividing by zero.
    if (mMin < mMax)
      x += static_cast<int32_t>((int64_t{mPosition} - mMin) * mTrack.width / (int64_t{mMax} - mMin));
    // Centred on x, so at either end half of the thumb lies beyond the track.
    thumb->mBounds.left = x - thumb->mBounds.width / 2;
  }
  GWidget::UpdateLayout(system);
}

// Inverts the mapping in UpdateLayout: on a track from 16, 168 wide, with range 0..100, x = 58
// gives 42 * 100 / 168 = 25. The product is formed in 64 bits. During a drag the cursor may leave
// the track, and SetPos then holds the value at the nearer limit.
bool GSliderBar::TrackCursor() {
  if (mTrack.width == 0) return false;
  const int32_t x = ScreenToClient(GGetCursorPos()).x;
  SetPos(static_cast<int32_t>(mMin + (int64_t{x} - mTrack.left) * (int64_t{mMax} - mMin) / mTrack.width));
  PostEvent(SLEVENT_SLIDERCHANGED, 0, 0);
  return true;
}

// A press in the track moves the value to the cursor at once and starts a drag. Capture marks the
// drag as active for OnMouseMove and OnMouseUp; a press that does not end up tracking goes to the
// base class.
int GSliderBar::OnMouseDown(int32_t button, int32_t flags) {
  if (button != 0) return GWidget::OnMouseDown(button, flags);
  if ((flags & 0xFF) == 0 && mTrack.Contains(ScreenToClient(GGetCursorPos()))) SetCapture();
  if (GGetCaptureId() == mID && TrackCursor()) {
    SetFocus();
    return 1;
  }
  return GWidget::OnMouseDown(button, flags);
}

int GSliderBar::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (GGetCaptureId() == mID && (flags & GMOD_BUTTON0)) TrackCursor();
  return GWidget::OnMouseMove(movement, flags);
}

int GSliderBar::OnMouseUp(int32_t button, int32_t flags) {
  // Only the release that ends this slider's own drag is consumed here.
  if (button != 0 || GGetCaptureId() != mID) return GWidget::OnMouseUp(button, flags);
  ReleaseCapture();
  return 1;
}

GUI* GSliderBar::OnFocusLost(GUI* holder) {
  // Ends a drag when focus goes elsewhere; with capture still held, later moves would go on
  // changing the value.
  ReleaseCapture();
  return GWidget::OnFocusLost(holder);
}

// ---- Rows seen through a window ----

bool GRowScrollTarget(int32_t kind, const GRowWindow& w, int32_t* row) {
  switch (kind) {
    case SCROLL_MINUS: *row = w.first - 1; return true;
    case SCROLL_PLUS: *row = w.count == 0 ? 0 : w.last + 1; return true;
    case SCROLL_PAGEUP: *row = w.first - w.count; return true;
    case SCROLL_PAGEDOWN: *row = w.count == 0 ? -1 : w.last + w.count; return true;
    case SCROLL_THUMBMIN: *row = 0; return true;
    case SCROLL_THUMBMAX: *row = w.rows - 1; return true;
    default: return false;
  }
}

void GShowRowBar(GScrollBar* bar, const GRowWindow& w) {
  if (w.rows > 0 && w.rows - w.count > 0) {
    bar->Enable(1);
    bar->Show(1);
    // The range goes in before the position, because SetPos clamps to the range in force and an
    // older, shorter one would cut the position off.
    bar->SetRange(0, w.rows - w.count, static_cast<float>(w.count) / static_cast<float>(w.rows));
    bar->SetPos(w.first);
    bar->EnablePlus(w.last < w.rows - 1);
    bar->EnableMinus(w.first > 0);
  } else {
    bar->Enable(0);
    bar->Show(0);
  }
}
