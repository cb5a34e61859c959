/*
 * Keeps the extent of a view's children, its scroll position and its scroll bars in agreement. A
 * layout measures the extent; UpdateScrollBars turns it into a bar range counted in steps, and
 * scroll requests come back through ScrollVertical and ScrollHorizontal, which move mScrollPos.
 * That position is 0 at the start of the content and goes negative as the view moves on, so its
 * sign is the opposite of the bar's. The text view adds a text child, fits it to the view and
 * takes its steps from that child's font.
 */
#include "gui/gscrollview.h"

#include <algorithm>
#include <cstring>

#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gproperty.h"
#include "gui/gscrollbar.h"
#include "gui/gsystem.h"

GREGISTER_CLASS(GScrollView, "GScrollView", "GWidget");
GREGISTER_CLASS(GTextView, "GTextView", "GScrollView");

const GValueName kGScrollViewStyleNames[] = {
    {"SVS_NOVSCROLL", 0, SVS_NOVSCROLL}, {"SVS_NOHSCROLL", 0, SVS_NOHSCROLL}, {nullptr, 0, 0}};

namespace {
constexpr int32_t kKeyHome = 199, kKeyUp = 200, kKeyPageUp = 201, kKeyEnd = 207, kKeyDown = 208,
                  kKeyPageDown = 209;
constexpr int32_t kAltBits = GMOD_LALT | GMOD_RALT;
}  // namespace

// --- GScrollView ---

GScrollView::GScrollView(GUI* parent) : GWidget(parent) { mStyle |= GS_TAB; }

int GScrollView::IsA(const char* name) const {
  if (name && std::strcmp(name, "GScrollView") == 0) return 1;
  return GWidget::IsA(name);
}

// A file without the step key gives 0 x 0, unlike a view made in code.
int GScrollView::Load(GPropertyFile& file) {
  file.ReadSize("GScrollView.mStep", mStep, GZeroSize());
  file.ReadFlags("GScrollView.mScrollViewStyle", mScrollViewStyle, kGScrollViewStyleNames, 0);
  return GWidget::Load(file);
}

int GScrollView::Save(GPropertyFile& file) {
  file.WriteSize("GScrollView.mStep", mStep, GZeroSize());
  file.WriteFlags("GScrollView.mScrollViewStyle", mScrollViewStyle, kGScrollViewStyleNames, 0);
  return GWidget::Save(file);
}

void GScrollView::UpdateLayout(GSystem* system) {
  GWidget::UpdateLayout(system);
  bool any = false;
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    const auto* c = static_cast<const GUI*>(mChildren.GetAt(i));
    // Overlapping and absolute children (the bars among them) stand for the origin only.
    const bool counts = !(c->mStyle & (GS_ABSOLUTE | GS_OVERLAP)) || (c->mLayout & LAYOUT_SIZETOPARENT);
    // Child bounds do not include the scrolling, so the position is added: a child at top 0 in a
    // view scrolled to -100 gives an extent that starts at -100.
    const GRect r = counts ? c->mBounds + mScrollPos : GRect();
    // The first child replaces the extent of the previous layout; joining it instead would keep
    // old content in the box.
    if (any)
      mExtent.Union(r);
    else
      mExtent = r;
    any = true;
  }
  // With no children the extent equals the client area, so UpdateScrollBars finds nothing to
  // scroll and hides the bars.
  if (!any) mExtent = GetClientRect();
}

// Looks at direct children only and returns the first bar of the wanted direction; a bar without
// SS_HORZ counts as vertical.
GScrollBar* GScrollView::FindBar(bool horizontal) const {
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
    auto* c = static_cast<GUI*>(mChildren.GetAt(i));
    if (!c->IsA("GScrollBar")) continue;
    auto* bar = static_cast<GScrollBar*>(c);
    if (((bar->mScrollStyle & SS_HORZ) != 0) == horizontal) return bar;
  }
  return nullptr;
}

GScrollBar* GScrollView::GetVScrollBar() const { return FindBar(false); }
GScrollBar* GScrollView::GetHScrollBar() const { return FindBar(true); }

int32_t GScrollView::GetVScrollBarWidth() const {
  if (mScrollViewStyle & SVS_NOVSCROLL) return 0;
  const GScrollBar* bar = GetVScrollBar();
  return bar && !(bar->mScrollStyle & SS_OUTSIDE) ? bar->mBounds.width : 0;
}

int32_t GScrollView::GetHScrollBarHeight() const {
  if (mScrollViewStyle & SVS_NOHSCROLL) return 0;
  const GScrollBar* bar = GetHScrollBar();
  return bar && !(bar->mScrollStyle & SS_OUTSIDE) ? bar->mBounds.height : 0;
}

void GScrollView::UpdateScrollBars(GScrollBar* bar) {
  if (!bar) return;
  const bool horz = (bar->mScrollStyle & SS_HORZ) != 0;
  if (mScrollViewStyle & (horz ? SVS_NOHSCROLL : SVS_NOVSCROLL)) {
    bar->Enable(0);
    bar->Show(0);
    return;
  }
  const GRect client = GetClientRect();
  // A step of 0 would divide by zero below, so it counts as 1 here.
  const int32_t step = std::max(horz ? mStep.cx : mStep.cy, 1);
  // The range is in steps, not pixels. With a step of 16, an extent of 500, a client of 100 and a
  // scroll position of -48, the position is 3, total is 31 and visible is 6, so the bar runs from
  // 0 to 25 with a visible share of 6/31.
  const int32_t position = -((horz ? mScrollPos.x : mScrollPos.y) / step);
  const int32_t total = (horz ? mExtent.width : mExtent.height) / step;
  const int32_t visible = (horz ? client.width : client.height) / step;
  if (total - visible <= 0) {
    bar->Enable(0);
    bar->Show(0);
    return;
  }
  bar->Enable(1);
  bar->Show(1);
  bar->SetRange(0, total - visible, static_cast<float>(visible) / static_cast<float>(total));
  bar->SetPos(position);
  // The two ends compare pixels rather than steps: plus stays enabled while content reaches past
  // the far edge, minus while some lies before the near edge.
  if (horz) {
    bar->EnablePlus(mExtent.GetRight() > client.GetRight());
    bar->EnableMinus(mExtent.left < client.left);
  } else {
    bar->EnablePlus(mExtent.GetBottom() > client.GetBottom());
    bar->EnableMinus(mExtent.top < client.top);
  }
}

int32_t GScrollView::Scrolled(int32_t position, int32_t kind, int32_t value, int32_t step, int32_t client,
                              int32_t extent) {
  // A page leaves one step of the old view visible: client 100 and step 16 move by 84. A view
  // lower than two steps still moves by a whole step.
  const int32_t page = std::max(step, client - step);
  switch (kind) {
    case SCROLL_MINUS: position += step; break;
    case SCROLL_PLUS: position -= step; break;
    case SCROLL_PAGEUP: position += page; break;
    case SCROLL_PAGEDOWN: position -= page; break;
    // The thumb's value counts steps in the range set by UpdateScrollBars, so value 5 with a step
    // of 16 gives -80.
    case SCROLL_THUMB: position = -(value * step); break;
    case SCROLL_THUMBMIN: position = 0; break;
    // Puts the end of the content at the end of the view: client 100 and extent 500 give -400.
    case SCROLL_THUMBMAX: position = client - extent; break;
    default: break;
  }
  // Content no larger than the view stays at 0.
  return MATH_clamp(position, client - extent, 0);
}

// Returns 0 only when the direction is switched off; a request that leaves the position where it
// was still returns 1.
int GScrollView::ScrollVertical(int32_t kind, int32_t value) {
  if (mScrollViewStyle & SVS_NOVSCROLL) return 0;
  mScrollPos.y = Scrolled(mScrollPos.y, kind, value, mStep.cy, mBounds.height, mExtent.height);
  return 1;
}

int GScrollView::ScrollHorizontal(int32_t kind, int32_t value) {
  if (mScrollViewStyle & SVS_NOHSCROLL) return 0;
  mScrollPos.x = Scrolled(mScrollPos.x, kind, value, mStep.cx, mBounds.width, mExtent.width);
  return 1;
}

int GScrollView::OnKeyDown(int32_t key, int32_t flags) {
  // With either Alt key down, the scroll keys go to the base class like any other key.
  if (!(flags & kAltBits)) {
    // -1 marks a key that does not scroll, so the SCROLL_ values used here must not be negative.
    int32_t kind = -1;
    switch (key) {
      case kKeyHome: kind = SCROLL_THUMBMIN; break;
      case kKeyUp: kind = SCROLL_MINUS; break;
      case kKeyPageUp: kind = SCROLL_PAGEUP; break;
      case kKeyEnd: kind = SCROLL_THUMBMAX; break;
      case kKeyDown: kind = SCROLL_PLUS; break;
      case kKeyPageDown: kind = SCROLL_PAGEDOWN; break;
      default: break;
    }
    if (kind >= 0) {
      // The request is posted as an event instead of calling ScrollVertical here, so the position
      // has not yet moved when this returns.
      PostEvent(GEVENT_VSCROLL, kind, 0);
      return 1;
    }
  }
  return GWidget::OnKeyDown(key, flags);
}

// --- GTextView ---

int GTextView::IsA(const char* name) const {
  if (name && std::strcmp(name, "GTextView") == 0) return 1;
  return GScrollView::IsA(name);
}

void GTextView::FitTextPart(GUI* part) {
  // The width has to come first: a wrapped text breaks its lines at the current width, and the
  // shrink then sets the height from those lines. In the other order the height would belong to
  // the old width.
  part->ApplyLayout(LAYOUT_SIZETOPARENT);
  part->ApplyLayout(LAYOUT_SHRINKTOFIT);
}

int GTextView::InitParts() {
  // The base class goes first, as the child looked up next is one of the parts.
  const int result = GScrollView::InitParts();
  GUI* part = FindChild("<TEXT>");
  if (part) {
    // The part is kept by id and looked up on each use; an id of 0 means there is none.
    mTextId = part->mID;
    part->SetText(mText);
    FitTextPart(part);
  }
  if (GSystem* system = GGetSystem()) {
    // Steps are measured in the font the text is drawn in, which may differ from the view's own;
    // the font selected before is put back afterwards.
    const int32_t previous = system->SelectFont(part ? part->GetFont() : GetFont());
    GRect w;
    // If the "W" cannot be measured, the step that was loaded or set earlier stays.
    mStep.cx = system->MeasureText(GString("W"), &w) ? w.width : mStep.cx;
    mStep.cy = system->GetLineHeight();
    system->SelectFont(previous);
  }
  return result;
}

void GTextView::SetText(const GString& text) {
  GUI* part = GetTextPart();
  if (!part || part->GetText() == text) return;
  // This must be a copy, since FitTextPart changes the part's bounds in place.
  const GRect before = part->mBounds;
  part->SetText(text);
  mText = text;  // what Save writes
  FitTextPart(part);
  if (part->mBounds != before) mScrollPos = GPoint(0, 0);
}

GString& GTextView::GetText() {
  GUI* part = GetTextPart();
  if (part) return part->GetText();
  // The result is a reference the caller can write to, so the stand-by string is emptied on each
  // call.
  mNoText = GString();
  return mNoText;
}
