// Event dispatch and the default handler's mapping of events to virtual operations.
#include <cstring>

#include "gui/gmanager.h"
#include "gui/gsystem.h"
#include "gui/gtext.h"
#include "gui/gui.h"

namespace {
// Delivers an event to a widget in stages and turns what is left into calls of virtual operations.
// DispatchEvent tries the manager's filter, FilterEvent, the attached handlers and HandleEvent in
// turn, and a non-zero answer from one of the first three ends the trip. Input that no operation
// takes travels on: key and controller events to the parent, mouse events to the widget that
// FindWidgetBelow finds. GSTATE_INITIALIZED, set by InitParts and cleared by ReleaseParts, decides
// whether GEVENT_BEGIN and GEVENT_DESTROY get through.
constexpr uint32_t kKeepsKeys = GS_MODAL | GS_POPUP;
constexpr uint32_t kKeepsMouse = GS_MODAL | GS_POPUP | GS_TOOLWINDOW;

// The signed 16-bit cast keeps negative movements negative: a packed value of 0xFFFE0005 gives 5
// from the low half and -2 from the high half.
int16_t Low16(GEventParam v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int16_t High16(GEventParam v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }
int32_t I32(GEventParam v) { return static_cast<int32_t>(v); }
}  // namespace

// --- Class protocol and simple defaults ---

int GUI::IsA(const char* name) const { return (name && std::strcmp(name, "GUI") == 0) ? 1 : 0; }
void GUI::SetText(const GString& text) { mText = text; }
// This is the live string, not a copy: a caller that needs the old text after a SetText must copy
// it first.
GString& GUI::GetText() { return mText; }
void GUI::OnChildNotify(GUI* /*child*/, int32_t /*type*/, GEventParam /*a*/, GEventParam /*b*/) {}

int GUI::OnSetCursor(GSystem* system) {
  // The 0 tells HandleEvent that no cursor was set, so that the parent can be asked.
  if (mCursor == 0 || !system) return 0;
  system->SetCursor(mCursor);
  return 1;
}

int GUI::InitParts() {
  // From here on FilterEvent refuses a further GEVENT_BEGIN, until ReleaseParts clears the flag.
  mState |= GSTATE_INITIALIZED;
  mLastIdle = 0;
  PostEvent(GEVENT_INITIALUPDATE, 0, 0);
  return 0;
}

void GUI::OnTick(int32_t /*elapsed*/) {}
void GUI::ReleaseParts() { mState &= ~GSTATE_INITIALIZED; }
void GUI::OnCaptureLost(GUI* /*holder*/) {}
void GUI::OnChildFocusLost(GUI* /*child*/) {}
void GUI::OnChildFocusGained(GUI* /*child*/) {}

int GUI::OnExit(int32_t result, GUI* /*sender*/) {
  mResult = result;
  return 1;
}

// The masked style bits serve as the answer: non-zero for a modal or popup widget, which stops
// HandleEvent from passing an unused key to the parent.
int GUI::InputResult() const { return static_cast<int>(mStyle & kKeepsKeys); }
int GUI::OnKeyDown(int32_t, int32_t) { return InputResult(); }
int GUI::OnModalKeyDown(int32_t, int32_t) { return 0; }
int GUI::OnKeyUp(int32_t, int32_t) { return InputResult(); }
int GUI::OnChar(int32_t, int32_t) { return InputResult(); }
int GUI::OnJoyDown(int32_t, int32_t) { return InputResult(); }
int GUI::OnJoyUp(int32_t, int32_t) { return InputResult(); }

int GUI::OnMouseHover(int32_t, int32_t) {
  if (GGetCaptureId() == mID) return 1;
  return static_cast<int>(mStyle & kKeepsMouse);
}

int GUI::OnMouseMove(const GPoint& /*movement*/, int32_t /*flags*/) {
  // The focus test keeps further movements over the focused widget from setting the focus again.
  if ((mStyle & GS_MOUSEFOCUS) && GGetFocusId() != mID) {
    SetFocus();
    return 1;
  }
  if (GGetCaptureId() == mID) return 1;
  return static_cast<int>(mStyle & kKeepsMouse);
}

int GUI::OnMouseDown(int32_t button, int32_t flags) {
  if ((flags & 0xFF) == 0 && CanFocus()) {
    const uint32_t focus = GGetFocusId();
    // A focus already on this widget or inside it stays put, so a press on a container does not
    // send it back to the first widget in tab order.
    if (focus && (focus == mID || IsAncestorOfId(focus))) return 1;
    // The subtree's first focusable widget in tab order, else the widget itself.
    if (FocusTabWindow()) return 1;
    SetFocus();
    return 1;
  }
  // A virtual call: a class that overrides only OnMouseUp has it run for presses that reach this
  // line too.
  return OnMouseUp(button, flags);
}

int GUI::OnMouseUp(int32_t, int32_t) {
  if (GGetCaptureId() == mID) return 1;
  return static_cast<int>(mStyle & kKeepsMouse);
}

// --- Dispatch ---

int GUI::DispatchEvent(int32_t type, GEventParam a, GEventParam b) {
  if (GWidgetManager* manager = GGetWidgetManager()) {
    // Only the first filter of an id is consulted; its zero result ends the filter stage.
    if (const GEventHandler filter = manager->GetFilters().Get(type)) {
      if (const int r = filter(this, type, a, b)) return r;
    }
  }
  if (FilterEvent(type, a, b)) return 0;
  if (!(mState & GSTATE_HANDLERSOFF)) {
    if (const int r = mHandlers.Call(this, type, a, b)) return r;
  }
  const int result = HandleEvent(type, a, b);
  // Runs after HandleEvent, so the parent finds the child with the event already handled.
  if ((mStyle & GS_NOTIFY) && mParent && type != GEVENT_IDLE && type != GEVENT_SETCURSOR)
    mParent->OnChildNotify(this, type, a, b);
  return result;
}

int GUI::FilterEvent(int32_t type, GEventParam a, GEventParam b) {
  // The range tests depend on the numbering of the events: a type placed between the two ends is
  // refused for a disabled widget as well.
  if (type >= GEVENT_JOYDOWN && type <= GEVENT_KEYUP && (mStyle & GS_DISABLE)) return 1;
  if (type >= GEVENT_MOUSEHOVER && type <= GEVENT_MOUSEUP && (mStyle & (GS_DISABLE | GS_HIDE))) return 1;
  // These two tests pair begin and destroy: after one GEVENT_BEGIN has initialized the widget, the
  // next gets through only after a release.
  if (type == GEVENT_BEGIN && (mState & GSTATE_INITIALIZED)) return 1;
  if (type == GEVENT_DESTROY && !(mState & GSTATE_INITIALIZED)) return 1;
  if (type == GEVENT_IDLE) return 0;
  // Echo returns 0 on every path, so passing a copy to the child does not hold the event up.
  return Echo(type, a, b);
}

int GUI::Echo(int32_t type, GEventParam a, GEventParam b) {
  if (mEchoId == 0 || (mStyle & GS_SILENT)) return 0;
  if (GUI* child = FindChildById(mEchoId)) {
    // The record lives on the stack, so the child must not keep its address after the dispatch.
    GEchoEvent echo{this, type, a, b};
    child->DispatchEvent(GEVENT_ECHO, reinterpret_cast<GEventParam>(&echo), 0);
  }
  return 0;
}

int GUI::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  int r = 0;
  switch (type) {
    case GEVENT_SETCURSOR:
      r = OnSetCursor(reinterpret_cast<GSystem*>(a));
      // A modal or popup widget does not ask its parent for a cursor, even when it has none of its
      // own.
      if (r == 0 && !(mStyle & kKeepsKeys) && mParent) return mParent->DispatchEvent(type, a, b);
      return r;
    case GEVENT_JOYDOWN: r = OnJoyDown(I32(a), I32(b)); break;
    case GEVENT_JOYUP: r = OnJoyUp(I32(a), I32(b) & 0xFFFF); break;
    case GEVENT_CHAR: r = OnChar(I32(a), I32(b)); break;
    case GEVENT_KEYDOWN: r = OnKeyDown(I32(a), I32(b)); break;
    case GEVENT_MODALKEYDOWN: return OnModalKeyDown(I32(a), I32(b));
    case GEVENT_KEYUP: r = OnKeyUp(I32(a), I32(b)); break;
    case GEVENT_MOUSEHOVER: r = OnMouseHover(I32(a), I32(b)); break;
    case GEVENT_MOUSEMOVE: r = OnMouseMove(GPoint(Low16(a), High16(a)), I32(b)); break;
    case GEVENT_MOUSEDOWN: r = OnMouseDown(I32(a), I32(b)); break;
    case GEVENT_MOUSEUP: r = OnMouseUp(I32(a), I32(b)); break;
    case GEVENT_CAPTURELOST: OnCaptureLost(GGetWidget(static_cast<uint32_t>(a))); return 0;
    case GEVENT_SETFOCUS: OnFocusGained(GGetWidget(static_cast<uint32_t>(a))); return 0;
    case GEVENT_KILLFOCUS: OnFocusLost(GGetWidget(static_cast<uint32_t>(a))); return 0;
    case GEVENT_CHILDKILLFOCUS: OnChildFocusLost(GGetWidget(static_cast<uint32_t>(a))); return 0;
    case GEVENT_CHILDSETFOCUS: OnChildFocusGained(GGetWidget(static_cast<uint32_t>(a))); return 0;
    case GEVENT_BEGIN:
      if (!(mState & GSTATE_INITIALIZED)) InitParts();
      return 0;
    case GEVENT_DESTROY:
      if (mState & GSTATE_INITIALIZED) ReleaseParts();
      return 0;
    case GEVENT_IDLE: OnTick(I32(a)); return 0;
    case GEVENT_DELETECHILD: {
      // Looked up afresh on each arrival, because the event may have been posted again below; a
      // child that has gone by then is simply not found.
      GUI* child = FindChildById(static_cast<uint32_t>(a));
      if (!child) return 0;
      // A child still inside a modal run is deleted once that run has ended.
      if (child->IsAnyRealized())
        PostEvent(type, a, b);
      else
        RemoveChild(child);
      return 0;
    }
    case GEVENT_EXIT:
      // An OnExit that returns 0 keeps the children from being told. Otherwise each child handles
      // its own GEVENT_EXIT the same way, which carries the exit down the tree.
      if (OnExit(I32(a), GGetWidget(static_cast<uint32_t>(b)))) {
        for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
          static_cast<GUI*>(mChildren.GetAt(i))->DispatchEvent(GEVENT_EXIT, GMODAL_PARENTENDED, b);
      }
      return 0;
    case GEVENT_ENABLE: {
      const int was = (mStyle & GS_DISABLE) ? 0 : 1;
      Enable(I32(a));
      return was;
    }
    case GEVENT_SHOW: {
      const int was = (mStyle & GS_HIDE) ? 0 : 1;
      Show(I32(a));
      return was;
    }
    case GEVENT_SETCOLOR: mColor = static_cast<uint32_t>(a); return 1;
    case GEVENT_GETCOLOR: return static_cast<int>(mColor);
    case GEVENT_SETSTYLE: {
      const uint32_t old = mStyle;
      // Bits in a are cleared first, then bits in b set, so a bit in both ends up set: style 0x5
      // with a 0x1 and b 0x2 becomes 0x6, and 0x5 is returned.
      mStyle = (mStyle & ~static_cast<uint32_t>(a)) | static_cast<uint32_t>(b);
      return static_cast<int>(old);
    }
    case GEVENT_SETTEXT: {
      GString text;
      // A text pointer takes precedence over an id; with both zero the text becomes empty.
      if (a) {
        text.Assign(reinterpret_cast<const char*>(a));
      } else if (b) {
        if (!text.SetTextId(I32(b))) return 0;  // unknown ids leave the text as it is
      }
      SetText(text);
      return 0;
    }
    case GEVENT_SETSCROLLPOS: mScrollPos = GPoint(I32(a), I32(b)); return 0;
    case GEVENT_LAYOUT: ApplyLayout(static_cast<uint32_t>(a)); return 0;
    // SetFocus may not succeed, so the answer comes from the focus id afterwards.
    case GEVENT_TAKEFOCUS: SetFocus(); return GGetFocusId() == mID ? 1 : 0;
    default: return 0;
  }
  if (r) return r;
  // Only the input cases that leave the switch with break and a zero result get here. The next
  // widget's answer is not handed back to the sender.
  if (type <= GEVENT_KEYUP) {
    if (mParent) mParent->DispatchEvent(type, a, b);
  } else if (GUI* below = FindWidgetBelow()) {
    below->DispatchEvent(type, a, b);
  }
  return 0;
}

// Climbs from this widget towards the root, trying at each level the siblings later in the z-list
// and then the parent. A modal widget or the holder of the capture lets nothing through.
GUI* GUI::FindWidgetBelow() {
  if ((mStyle & GS_MODAL) || GGetCaptureId() == mID) return nullptr;
  for (GUI* current = this; current->mParent; current = current->mParent) {
    GUI* parent = current->mParent;
    const int32_t index = parent->mZList.IndexOf(current);
    // Starts just after the current widget: in a list A, B, C with B current, only C is tried. An
    // index of -1 skips the siblings altogether.
    for (uint32_t i = static_cast<uint32_t>(index) + 1; index >= 0 && i < parent->mZList.GetCount(); ++i) {
      auto* sibling = static_cast<GUI*>(parent->mZList.GetAt(i));
      if (sibling->mStyle & (GS_HIDE | GS_DISABLE)) continue;
      if (GUI* hit = GGetWidget(sibling->HitTest())) return hit;
    }
    if (current->mStyle & GS_MODAL) return nullptr;
    // A modal parent is returned even if it is disabled or the cursor is outside it, so the search
    // does not pass beyond it.
    if ((parent->mStyle & GS_MODAL) || (parent->IsEnabled() && parent->HitTestCursor())) return parent;
  }
  return nullptr;
}

int GUI::SendToChild(uint32_t childId, int32_t type, GEventParam a, GEventParam b) {
  GUI* child = FindChildById(childId);
  return child ? child->DispatchEvent(type, a, b) : 0;
}

int GUI::EndModal(int32_t result, uint32_t sender) {
  // A sender of 0 stands for the widget itself.
  return DispatchEvent(GEVENT_EXIT, result, sender ? sender : mID);
}

// Bit 1 puts children before their parent, bit 2 posts instead of dispatching, and bit 4 reaches
// the direct children only, leaving out this widget and ignoring bit 1.
int GUI::Broadcast(int32_t type, GEventParam a, GEventParam b, uint32_t flags) {
  auto deliver = [&](GUI* w) { return (flags & 2) ? w->PostEvent(type, a, b) : w->DispatchEvent(type, a, b); };
  if (flags & 4) {
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) deliver(static_cast<GUI*>(mChildren.GetAt(i)));
    return 0;
  }
  if (!(flags & 1)) deliver(this);
  for (uint32_t i = 0; i < mChildren.GetCount(); ++i)
    static_cast<GUI*>(mChildren.GetAt(i))->Broadcast(type, a, b, flags);
  if (flags & 1) deliver(this);
  return 0;
}

// Widgets already initialized refuse the event, but Broadcast still walks on to their children, so
// a repeated call can begin those added since.
void GUI::BroadcastBegin() { Broadcast(GEVENT_BEGIN, 0, 0, 0); }
