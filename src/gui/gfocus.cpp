// Focus and capture holders, hit testing, the mouse target and tab-order navigation. The holders
// are ids, so a deleted holder is simply not found; every change is announced at once, to the
// new holder first.
#include "gui/gmanager.h"
#include "gui/gui.h"

namespace {

bool InModalScope(const GUI* w) {
  const GUI* modal = GGetModalWidget();
  return !modal || modal == w || w->HasAncestor(modal);
}

bool IsTabStop(const GUI* c) { return c && (c->mStyle & GS_TAB) && c->CanFocus(); }

// Gives the focus to the first (or last) focusable widget of w's subtree in tab order; a
// GS_TABWINDOW group that lacks the focus takes it itself. The new holder's id, or 0.
uint32_t TabInto(GUI* w, bool last) {
  if ((w->mStyle & GS_TABWINDOW) == GS_TABWINDOW && GGetFocusId() != w->mID && w->CanFocus()) {
    w->SetFocus();
    if (GGetFocusId() == w->mID) return w->mID;
  }
  // Focus handlers may change the list, so it is read afresh at each step.
  for (uint32_t k = 0; k < w->mTabList.GetCount(); ++k) {
    const uint32_t n = w->mTabList.GetCount();
    auto* c = static_cast<GUI*>(w->mTabList.GetAt(last ? n - 1 - k : k));
    if (!IsTabStop(c)) continue;
    if (const uint32_t id = TabInto(c, last)) return id;
    c->SetFocus();
    if (GGetFocusId() == c->mID) return c->mID;
  }
  return 0;
}

// The tab stop after (or before) `from` in the parent's tab list; from the list's start (or
// end) when `from` is not in it.
GUI* NextTabStop(const GUI* parent, const GUI* from, bool back) {
  const GContainer& tabs = parent->mTabList;
  const auto n = static_cast<int32_t>(tabs.GetCount());
  const int32_t at = tabs.IndexOf(from);
  const int32_t step = back ? -1 : 1;
  for (int32_t i = at >= 0 ? at + step : (back ? n - 1 : 0); i >= 0 && i < n; i += step) {
    auto* c = static_cast<GUI*>(tabs.GetAt(static_cast<uint32_t>(i)));
    if (IsTabStop(c)) return c;
  }
  return nullptr;
}

// Tab (or Shift+Tab) from a widget: into its subtree, then on through the later (earlier) tab
// stops, climbing out of groups, and wrapping inside the GS_MODAL widget or root above.
void TabFrom(GUI* from, bool back) {
  const uint32_t before = GGetFocusId();
  auto takes = [&](GUI* w) {
    if (TabInto(w, back)) return true;
    w->SetFocus();
    return GGetFocusId() != before;
  };
  GUI* c = from;
  bool reached = false;  // c was found by climbing, so it may take the focus itself
  while (!(c->mStyle & GS_MODAL) && c->mParent) {
    if (reached ? takes(c) : TabInto(c, back) != 0) return;
    GUI* parent = c->mParent;
    for (GUI* s = NextTabStop(parent, c, back); s; s = NextTabStop(parent, s, back))
      if (takes(s)) return;
    GUI* top = parent;
    GUI* next = nullptr;
    while (!(top->mStyle & GS_MODAL) && top->mParent && !(next = NextTabStop(top->mParent, top, back)))
      top = top->mParent;
    if (!next) {
      TabInto(top, back);
      return;
    }
    c = next;
    reached = true;
  }
  TabInto(c, back);
}

}  // namespace

// --- Focus and capture ---

int GUI::CanFocus() const { return IsEnabled() && !(mStyle & GS_NOFOCUS) && InModalScope(this) ? 1 : 0; }

GUI* GUI::SetFocus() {
  const uint32_t previousId = GGetFocusId();
  GUI* previous = GGetWidget(previousId);
  if (previousId == mID) return this;
  if (!CanFocus()) return previous;
  GSetFocusId(mID);
  DispatchEvent(GEVENT_SETFOCUS, previousId, 0);
  if (previous) previous->DispatchEvent(GEVENT_KILLFOCUS, mID, 0);
  return previous;
}

void GUI::KillFocus() {
  const uint32_t focus = GGetFocusId();
  if (!focus || (focus != mID && !IsAncestorOfId(focus))) return;
  GSetFocusId(0);
  GSendEvent(focus, GEVENT_KILLFOCUS, 0, 0);
}

GUI* GUI::OnFocusLost(GUI* /*holder*/) {
  if (!mParent) return this;
  mParent->DispatchEvent(GEVENT_CHILDKILLFOCUS, mID, 0);
  return mParent;
}

void GUI::OnFocusGained(GUI* /*previous*/) {
  if (mParent) mParent->DispatchEvent(GEVENT_CHILDSETFOCUS, mID, 0);
}

void GUI::SetCapture() {
  if ((mStyle & (GS_DISABLE | GS_HIDE)) || GGetCaptureId() == mID) return;
  GUI* previous = GGetCapture();
  GSetCaptureId(mID);
  if (previous) previous->DispatchEvent(GEVENT_CAPTURELOST, mID, 0);
}

void GUI::ReleaseCapture() {
  const uint32_t capture = GGetCaptureId();
  if (!capture || (capture != mID && !IsAncestorOfId(capture))) return;
  GSetCaptureId(0);
  GSendEvent(capture, GEVENT_CAPTURELOST, 0, 0);
}

int GUI::HitTestCursor() {
  if (mStyle & GS_HIDE) return 0;
  return mClipRect.Contains(GGetCursorPos()) ? 1 : 0;
}

int GUI::IsCursorOver() const {
  if (mStyle & GS_HIDE) return 0;
  return mDrawnRect.Contains(GGetCursorPos()) ? 1 : 0;
}

uint32_t GUI::HitTest() {
  if (mStyle & (GS_HIDE | GS_DISABLE)) return 0;
  const bool modal = (mStyle & GS_MODAL) != 0;
  const GPoint cursor = GGetCursorPos();
  if (!modal && !mDrawnRect.Contains(cursor)) return 0;
  for (uint32_t i = 0; i < mZList.GetCount(); ++i) {
    auto* c = static_cast<GUI*>(mZList.GetAt(i));
    if (c->mStyle & (GS_HIDE | GS_DISABLE)) continue;
    if (!(c->mStyle & GS_MODAL) && !c->mDrawnRect.Contains(cursor)) continue;
    if (const uint32_t id = c->HitTest()) return id;
  }
  if (!modal && !HitTestCursor()) return 0;
  return mID;
}

// --- Tab navigation ---

uint32_t GUI::FocusTabWindow() { return TabInto(this, false); }
uint32_t GUI::FocusTabWindowLast() { return TabInto(this, true); }
void GUI::FocusNext() { TabFrom(this, false); }
void GUI::FocusPrevious() { TabFrom(this, true); }

uint32_t GFindMouseTarget(GUI* root) {
  if (const uint32_t capture = GGetCaptureId()) return capture;
  GUI* scope = GGetModalWidget();
  if (!scope) scope = root;
  return scope ? scope->HitTest() : 0;
}
