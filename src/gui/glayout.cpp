// Layout by the LAYOUT_* flags, co-ordinate conversion and the drawing pass. Bounds are relative
// to the parent; the drawing pass turns them into screen rectangles through the system
// interface's origin stack and clips through its clip stack.
#include <algorithm>

#include "gui/gsystem.h"
#include "gui/gui.h"
#include "gui/gview.h"

namespace {

// Sums and differences of description-file values wrap as 32-bit ones do, without undefined
// overflow.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(v); }

// Whether a child counts towards its parent's LAYOUT_SHRINKTOFIT.
bool CountsForShrink(const GUI* c) {
  if (c->mLayout & (LAYOUT_SIZETOPARENT | LAYOUT_LAST)) return false;
  if (c->mStyle & (GS_ABSOLUTE | GS_OVERLAP | GS_NOCLIP)) return false;
  return !(c->mStyle & GS_HIDE) || (c->mLayout & LAYOUT_HIDDEN);
}

GRect ClientRectOf(const GRect& bounds) { return GRect(0, 0, bounds.width, bounds.height); }

}  // namespace

// --- Layout ---

void GUI::ApplyLayout(uint32_t flags) {
  if (flags & LAYOUT_SIZETOVIEW) {
    mBounds = GGetVirtualRect();
    return;
  }
  // Sizing to the parent takes the parent's size only; positioning flags in the same call are ignored.
  if (flags & LAYOUT_SIZETOPARENT) {
    if (mParent) mBounds = ClientRectOf(mParent->mBounds);
    return;
  }
  const GRect r = (mParent && !(mStyle & GS_ABSOLUTE)) ? ClientRectOf(mParent->mBounds) : GGetVirtualRect();
  int32_t t = mBounds.top, l = mBounds.left, w = mBounds.width, h = mBounds.height;

  if (flags & LAYOUT_SIZETOW) w = r.width;
  if (flags & LAYOUT_SIZETOH) h = r.height;

  if (flags & LAYOUT_SHRINKTOFIT) {
    GRect u;
    bool any = false;
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
      const auto* c = static_cast<const GUI*>(mChildren.GetAt(i));
      if (!CountsForShrink(c)) continue;
      if (any)
        u.Union(c->mBounds);
      else
        u = c->mBounds;
      any = true;
    }
    if (any) {
      l = Wrap(int64_t{l} + u.left);
      t = Wrap(int64_t{t} + u.top);
      w = u.width;
      h = u.height;
      // The children keep their places on the screen.
      if (u.left != 0 || u.top != 0) {
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
          auto* c = static_cast<GUI*>(mChildren.GetAt(i));
          if (c->mLayout & LAYOUT_SIZETOPARENT) continue;
          c->mBounds.left = Wrap(int64_t{c->mBounds.left} - u.left);
          c->mBounds.top = Wrap(int64_t{c->mBounds.top} - u.top);
        }
      }
    }
  }

  const int64_t rl = r.left, rt = r.top, rw = r.width, rh = r.height;
  if (flags & LAYOUT_LEFT)
    l = r.left;
  else if (flags & LAYOUT_RIGHT)
    l = Wrap(rl + rw - w);
  if (flags & LAYOUT_TOP)
    t = r.top;
  else if (flags & LAYOUT_BOTTOM)
    t = Wrap(rt + rh - h);
  if (flags & LAYOUT_OUTER_LEFT)
    l = Wrap(rl - w);
  else if (flags & LAYOUT_OUTER_RIGHT)
    l = Wrap(rl + rw);
  if (flags & LAYOUT_OUTER_TOP)
    t = Wrap(rt - h);
  else if (flags & LAYOUT_OUTER_BOTTOM)
    t = Wrap(rt + rh);
  // 32-bit divisions, truncating toward zero.
  if (flags & LAYOUT_HCENTER) l = Wrap(rl + Wrap(rw - w) / 2);
  if (flags & LAYOUT_VCENTER) t = Wrap(rt + Wrap(rh - h) / 2);
  if (flags & LAYOUT_LIMITTOPARENT) {
    l = std::max(r.left, Wrap(int64_t{std::min(Wrap(rl + rw), Wrap(int64_t{l} + w))} - w));
    t = std::max(r.top, Wrap(int64_t{std::min(Wrap(rt + rh), Wrap(int64_t{t} + h))} - h));
  }
  mBounds = GRect(t, l, w, h);
}

void GUI::UpdateLayout(GSystem* system) {
  if ((mStyle & GS_HIDE) && !(mLayout & LAYOUT_HIDDEN)) return;
  // Sized before the children, positioned (and shrunk around them) after them; LAYOUT_LAST
  // children see the final size.
  if (mLayout & LAYOUT_SIZING) ApplyLayout(mLayout & LAYOUT_SIZING);
  for (uint32_t i = mChildren.GetCount(); i-- > 0;) {
    auto* c = static_cast<GUI*>(mChildren.GetAt(i));
    if (c && !(c->mLayout & LAYOUT_LAST)) c->UpdateLayout(system);
  }
  if (mLayout & LAYOUT_POSITIONING) ApplyLayout(mLayout & LAYOUT_POSITIONING);
  for (uint32_t i = mChildren.GetCount(); i-- > 0;) {
    auto* c = static_cast<GUI*>(mChildren.GetAt(i));
    if (c && (c->mLayout & LAYOUT_LAST)) c->UpdateLayout(system);
  }
}

// --- Co-ordinates ---

GPoint GUI::ClientToScreen(const GPoint& p) const {
  int64_t x = int64_t{p.x} + mBounds.left, y = int64_t{p.y} + mBounds.top;
  for (const GUI* w = this; !(w->mStyle & GS_ABSOLUTE) && w->mParent; w = w->mParent) {
    if (!(w->mStyle & GS_NOSCROLL)) {
      x += w->mParent->mScrollPos.x;
      y += w->mParent->mScrollPos.y;
    }
    x += w->mParent->mBounds.left;
    y += w->mParent->mBounds.top;
  }
  return GPoint(Wrap(x), Wrap(y));
}

GPoint GUI::ScreenToClient(const GPoint& p) const {
  const GPoint origin = ClientToScreen(GPoint(0, 0));
  return GPoint(Wrap(int64_t{p.x} - origin.x), Wrap(int64_t{p.y} - origin.y));
}

GRect GUI::ClientToScreenRect(const GRect& r) const {
  const GPoint p = ClientToScreen(r.GetTopLeft());
  return GRect(p.y, p.x, r.width, r.height);
}

GRect GUI::ScreenToClientRect(const GRect& r) const {
  const GPoint p = ScreenToClient(r.GetTopLeft());
  return GRect(p.y, p.x, r.width, r.height);
}

GRect GUI::GetClientRect() const { return ClientRectOf(mBounds); }

// --- Drawing pass ---

int GUI::Render(GUI* widget, GSystem* system, uint32_t flags) {
  if (!widget || !system) return 0;
  if (flags & GRENDER_LAYOUT) widget->UpdateLayout(system);
  widget->DrawTree(system, flags);
  return 1;
}

void GUI::DrawTree(GSystem* system, uint32_t flags) {
  if (mStyle & GS_HIDE) return;
  // A level past the stacks' depth would push nothing yet pop its parent's entries, so later
  // siblings would draw with a wrong clip. It is not drawn, and nothing below it is hit.
  if (system->GetClipDepth() >= kGStackDepth || system->GetOriginDepth() >= kGStackDepth) {
    mClipRect = GRect();
    mDrawnRect = GRect();
    return;
  }
  Draw(system);
  // The z list holds the top-most child first, so children are drawn from its end.
  const bool children = !(flags & GRENDER_ALONE);
  if (children) {
    for (uint32_t i = mZList.GetCount(); i-- > 0;) {
      auto* c = static_cast<GUI*>(mZList.GetAt(i));
      if (c->mStyle & GS_BACKGROUND) c->DrawTree(system, flags);
    }
  }
  if (!system->IsClipEmpty()) Paint(system);
  if (children) {
    for (uint32_t i = mZList.GetCount(); i-- > 0;) {
      auto* c = static_cast<GUI*>(mZList.GetAt(i));
      if (!(c->mStyle & GS_BACKGROUND)) c->DrawTree(system, flags);
    }
  }
  EndDraw(system);
}

void GUI::Draw(GSystem* system) {
  const GRect& view = GGetVirtualRect();
  const GRect origin = system->GetOrigin();  // the parent's screen rectangle
  GRect clip;
  if (mStyle & (GS_NOCLIP | GS_ABSOLUTE))
    clip = view;
  else if (mStyle & GS_OVERLAP)
    clip = system->GetClip();
  else
    clip = origin & system->GetClip();
  system->PushClip(clip);
  GRect screen = mBounds;
  if (!(mStyle & GS_ABSOLUTE)) {
    screen = screen + origin.GetTopLeft();
    if (mParent && !(mStyle & GS_NOSCROLL)) screen = screen + mParent->mScrollPos;
  }
  system->PushOrigin(screen);
  mClipRect = screen & clip;
  mDrawnRect = (mStyle & GS_MODAL) ? view : mClipRect;
}

void GUI::Paint(GSystem* /*system*/) {}

void GUI::EndDraw(GSystem* system) {
  system->PopClip();
  system->PopOrigin();
  if (mParent && mDrawnRect.width != 0 && mDrawnRect.height != 0) mParent->mDrawnRect.Union(mDrawnRect);
}
