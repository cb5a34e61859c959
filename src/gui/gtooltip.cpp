/*
 * Decides each tick whether a tip should be seen, and draws it separately once a frame. InitParts
 * registers the tip with its parent, and OnTick then finds the target under the cursor and moves
 * mTipState from idle through waiting to shown, dismissed or timed out. The tip that serves the
 * present target puts its id in gCurrentToolTip. GDrawToolTip reads that id and draws the tip only
 * in the shown state, so the state and not the hide style decides what is seen.
 */
#include "gui/gtooltip.h"

#include <cstring>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

GREGISTER_CLASS(GToolTip, "GToolTip", "GWidget");

namespace {
// The tool tip whose turn it is to be drawn.
uint32_t gCurrentToolTip = 0;

// Installed before any frame can be drawn: the drawer pointer is constant-initialised.
const bool gDrawerInstalled = (GSetToolTipDrawer(GDrawToolTip), true);

constexpr int32_t kMouseButtons = GMOD_BUTTON0 | GMOD_BUTTON1 | GMOD_BUTTON2;

GUI* SearchTarget(GUI* w) {
  // A hidden widget, or one the cursor is not over, cuts off its whole subtree.
  if (!w || (w->mStyle & GS_HIDE) || !w->IsCursorOver()) return nullptr;
  // Children are searched before the widget itself, so the deepest match wins.
  for (uint32_t i = 0; i < w->mZList.GetCount(); ++i) {
    if (GUI* hit = SearchTarget(static_cast<GUI*>(w->mZList.GetAt(i)))) return hit;
  }
  // A modal widget ends the search even without a tip text; OnTick then finds the text empty and
  // goes idle.
  if (w->mStyle & GS_MODAL) return w;
  // A pop-up without a tip hides the tips of whatever lies below it.
  if ((w->mToolTip.GetLength() > 0 || (w->mStyle & GS_POPUP)) && w->HitTestCursor()) return w;
  return nullptr;
}
}  // namespace

GUI* GFindToolTipTarget() {
  if (GUI* capture = GGetCapture()) return capture;
  return SearchTarget(GGetModalWidget());
}

GToolTip::GToolTip(GUI* parent) : GWidget(parent) {
  mStyle |= GS_DISABLE | GS_HIDE | GS_TAB | GS_ABSOLUTE;
  mLayout |= LAYOUT_LIMITTOPARENT | LAYOUT_SHRINKTOFIT;
}

GToolTip::~GToolTip() {
  // The id is dropped so that no later widget is looked up under it.
  if (gCurrentToolTip == mID) gCurrentToolTip = 0;
}

int GToolTip::IsA(const char* name) const {
  if (name && std::strcmp(name, "GToolTip") == 0) return 1;
  return GWidget::IsA(name);
}

int GToolTip::Load(GPropertyFile& file) {
  file.ReadFloat("GToolTip.mDelayTime", mDelayTime, 0.0f);
  file.ReadFloat("GToolTip.mShowTime", mShowTime, 0.0f);
  return GWidget::Load(file);
}

int GToolTip::Save(GPropertyFile& file) {
  file.WriteFloat("GToolTip.mDelayTime", mDelayTime, 2, 0.0f);
  file.WriteFloat("GToolTip.mShowTime", mShowTime, 2, 0.0f);
  return GWidget::Save(file);
}

int GToolTip::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case TTEVENT_UPDATE:
      // Ignored unless this tip is the current one and the event names its present target.
      if (gCurrentToolTip == mID && static_cast<uint32_t>(a) == mTargetId) PlaceAndFill(GGetWidget(mTargetId));
      break;
    case TTEVENT_DISMISS: mTipState = TTSTATE_DISMISSED; break;
    case TTEVENT_RESET: mTipState = TTSTATE_IDLE; break;
    default: break;
  }
  return GWidget::HandleEvent(type, a, b);
}

int GToolTip::InitParts() {
  if (mParent) mParent->SetToolTipWidget(mID);
  Show(0);
  mWidgetStyle &= ~WS_STDTOOLTIP;  // a tool tip gets no tool tip
  mTextId = FindChildId("<TEXT>");
  GSystem* system = GGetSystem();
  // A text part from the description file is kept; this default is made only when there is none.
  if (!mTextId && system) {
    system->SelectPalette(GetPalette());
    auto* text = new GText(this);
    text->SetName(GString("<TEXT>"));
    text->mMargin = 5;
    // The complement of the background gives contrast, and the OR sets the top byte again:
    // 0xFFFFFFE0 inverts to 0x0000001F and becomes 0xFF00001F.
    text->mColor = ~static_cast<uint32_t>(system->GetPaletteColor(CLRS_BACKGROUND)) | 0xFF000000u;
    text->mTextStyle = TS_OUTLINE | TS_BACKGROUND;
    text->mLayout = LAYOUT_SHRINKTOFIT;
    text->BroadcastBegin();
    mTextId = text->mID;
  }
  GSendEvent(mTextId, GEVENT_SETTEXT, 0, 0);
  return GWidget::InitParts();
}

void GToolTip::PlaceAndFill(GUI* target) {
  const GPoint cursor = GGetCursorPos();
  int32_t below = 0;
  if (GSystem* system = GGetSystem()) below = system->GetCursorSize(system->GetCursor()).cy;
  mBounds.left = cursor.x;
  mBounds.top = cursor.y + below;
  if (target && target->mToolTip.GetLength() > 0) {
    if (GUI* text = FindChildById(mTextId)) text->SetText(target->mToolTip);
  }
}

void GToolTip::OnTick(int32_t elapsed) {
  GUI* target = GFindToolTipTarget();
  if (!target || target->FindToolTipWidget() != mID || target->mToolTip.GetLength() == 0) {
    mTipState = TTSTATE_IDLE;
    return;
  }
  gCurrentToolTip = mID;
  // A new target restarts the cycle from every state, which is what ends a dismissal or a
  // time-out.
  if (target->mID != mTargetId) mTipState = TTSTATE_IDLE;
  if (mTipState == TTSTATE_IDLE) {
    mTargetId = target->mID;
    mTipState = TTSTATE_WAITING;
    mShownTicks = 0;
    return;
  }
  if (mTipState == TTSTATE_WAITING) {
    mShownTicks = 0;
    if (GGetTimeSinceInput() < GSecondsToTicks(mDelayTime)) return;
    mTipState = TTSTATE_SHOWN;
    PlaceAndFill(target);
  }
  // Reached in the same tick that showed the tip, so that tick already counts. Dismissed and
  // timed-out tips match neither block and stay as they are.
  if (mTipState == TTSTATE_SHOWN) {
    mShownTicks += elapsed;
    if (GGetModifierState() & kMouseButtons)
      mTipState = TTSTATE_DISMISSED;
    else if (mShowTime != 0.0f && mShownTicks > GSecondsToTicks(mShowTime))
      mTipState = TTSTATE_TIMEDOUT;
  }
}

void GDrawToolTip(GSystem* system) {
  GUI* widget = GGetWidget(gCurrentToolTip);
  if (!widget || !system || !widget->IsA("GToolTip")) return;
  auto* tip = static_cast<GToolTip*>(widget);
  if (!tip->GetTargetId() || tip->GetTipState() != TTSTATE_SHOWN) return;
  // Shown only while it is drawn, so it never takes part in hit testing.
  tip->Show(1);
  GUI::Render(tip, system, GRENDER_LAYOUT);
  tip->Show(0);
}
