/*
 * Turns mouse, key and joystick input into BEVENT_PRESSED, which HandleEvent passes to OnPressed;
 * that changes the check where the style has one and then dispatches WEVENT_ACCEPT. The look is
 * kept apart from the input: at an idle pass ShowState compares GetState with mLastState and, on a
 * change, shows one state image and recolours the text and icon. InitParts must fill mPartIds
 * first, and an id of zero there means the button has no such part.
 */
#include "gui/gbutton.h"

#include <cstring>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/gimage.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gstatictext.h"
#include "gui/gsystem.h"

GREGISTER_CLASS(GButton, "GButton", "GWidget");

const GValueName kGButtonStyleNames[] = {
    {"BS_GREYBUTTON", 0, BS_GREYBUTTON},     {"BS_CHECK", 0, BS_CHECK},
    {"BS_RADIO", 0, BS_RADIO},               {"BS_REPEAT", 0, BS_REPEAT},
    {"BS_DEFAULTCHECK", 0, BS_DEFAULTCHECK}, {"BS_INHERITSTATE", 0, BS_INHERITSTATE},
    {"BS_AUTOBUTTON", 0, BS_AUTOBUTTON},     {nullptr, 0, 0}};

const char* const GButton::kPartNames[kPartCount] = {"<UP>",      "<DOWN>", "<FOCUS>", "<FOCUSDOWN>",
                                                     "<DISABLE>", "<TEXT>", "<ICON>",  "<DISABLEDOWN>"};

namespace {
constexpr int32_t kKeyReturn = 28;
// The low byte of an input's flags or count: the handlers take zero as the first press and
// anything else as a repeat.
int32_t Count(int32_t flags) { return flags & 0xFF; }
}  // namespace

GButton::GButton(GUI* parent) : GWidget(parent) {
  mStyle &= ~(GS_DISABLE | GS_HIDE);
  mStyle |= GS_TAB;
}

int GButton::IsA(const char* name) const {
  if (name && std::strcmp(name, "GButton") == 0) return 1;
  return GWidget::IsA(name);
}

int GButton::Load(GPropertyFile& file) {
  file.ReadFlags("GButton.mButtonStyle", mButtonStyle, kGButtonStyleNames, 0);
  file.ReadInt("GButton.mRadioGroup", mRadioGroup, 0);
  // Set directly rather than through SetCheck, so loading sends no BEVENT_CHECKED and touches no
  // sibling.
  if (mButtonStyle & BS_DEFAULTCHECK) mChecked = 1;
  return GWidget::Load(file);
}

int GButton::Save(GPropertyFile& file) {
  file.WriteFlags("GButton.mButtonStyle", mButtonStyle, kGButtonStyleNames, 0);
  file.WriteInt("GButton.mRadioGroup", mRadioGroup, 0);
  return GWidget::Save(file);
}

int GButton::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    // Breaks instead of returning, so the base class gets the idle event too.
    case GEVENT_IDLE: ShowState(); break;
    case BEVENT_PRESSED: OnPressed(); return 1;
    case BEVENT_CHECKED: OnChecked(static_cast<int>(a)); return 1;
    case BEVENT_SETCHECK: OnSetCheck(static_cast<int>(a)); return 1;
    case BEVENT_GETCHECK: return mChecked;
    case BEVENT_GETSTATE: return GetState();
    default: break;
  }
  return GWidget::HandleEvent(type, a, b);
}

// --- Pressing ---

int GButton::OnMouseDown(int32_t button, int32_t flags) {
  if (button != 0) return GWidget::OnMouseDown(button, flags);
  // Tested before the repeat count, so each repeated mouse-down over the button presses again. The
  // capture makes GetState report the button as down meanwhile.
  if ((mButtonStyle & BS_REPEAT) && HitTestCursor()) {
    SetCapture();
    DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 1;
  }
  if (mButtonStyle & BS_AUTOBUTTON) {
    // Repeats are swallowed here: they neither press again nor reach the base class.
    if (Count(flags) == 0) DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 1;
  }
  if (GGetCaptureId() == mID || Count(flags) != 0) return GWidget::OnMouseDown(button, flags);
  SetFocus();
  SetCapture();
  return 1;
}

int GButton::OnMouseUp(int32_t button, int32_t flags) {
  // Only the button that holds the capture can finish a press. The capture is given up before
  // BEVENT_PRESSED goes out, so handlers run without it, and repeat and auto buttons are left out
  // because they pressed at the mouse-down.
  if (button != 0 || GGetCaptureId() != mID) return GWidget::OnMouseUp(button, flags);
  ReleaseCapture();
  // Let go outside the button, the press is cancelled.
  if (HitTestCursor() && !(mButtonStyle & (BS_REPEAT | BS_AUTOBUTTON))) DispatchEvent(BEVENT_PRESSED, 0, 0);
  return 1;
}

int GButton::OnKeyDown(int32_t key, int32_t flags) {
  if (key == kKeyReturn && (Count(flags) == 0 || (mButtonStyle & BS_REPEAT))) {
    DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 1;
  }
  return GWidget::OnKeyDown(key, flags);
}

int GButton::OnJoyDown(int32_t control, int32_t count) {
  if (control == GJoyControls.accept && (Count(count) == 0 || (mButtonStyle & BS_REPEAT))) {
    DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 1;
  }
  return GWidget::OnJoyDown(control, count);
}

GUI* GButton::OnFocusLost(GUI* holder) {
  // Dropping the capture cancels a press under way: OnMouseUp then no longer finds this button as
  // the holder.
  ReleaseCapture();
  return GWidget::OnFocusLost(holder);
}

void GButton::OnPressed() {
  // A plain radio button can only be checked by a press; with BS_CHECK as well it toggles, so its
  // group may end with nothing checked. WEVENT_ACCEPT follows in either case, after the check has
  // its new value.
  if (mButtonStyle & BS_RADIO)
    SetCheck((mButtonStyle & BS_CHECK) ? !mChecked : 1);
  else if (mButtonStyle & BS_CHECK)
    SetCheck(!mChecked);
  DispatchEvent(WEVENT_ACCEPT, 0, 0);
}

// --- Checking ---

void GButton::SetCheck(int checked) {
  if (!(mButtonStyle & (BS_CHECK | BS_RADIO)) || checked == mChecked) return;
  mChecked = checked;
  // Siblings are cleared before this button reports its own change. With A checked and B pressed,
  // B's mChecked becomes 1, A gets BEVENT_SETCHECK 0 and reports BEVENT_CHECKED 0, then B reports
  // BEVENT_CHECKED 1. Clearing passes 0, which skips this loop, so the calls do not bounce between
  // siblings.
  if ((mButtonStyle & BS_RADIO) && checked && mParent) {
    for (uint32_t i = 0; i < mParent->mChildren.GetCount(); ++i) {
      auto* sibling = static_cast<GUI*>(mParent->mChildren.GetAt(i));
      if (sibling == this || !sibling->IsA("GButton")) continue;
      auto* other = static_cast<GButton*>(sibling);
      if ((other->mButtonStyle & BS_RADIO) && other->mRadioGroup == mRadioGroup)
        other->DispatchEvent(BEVENT_SETCHECK, 0, 0);
    }
  }
  DispatchEvent(BEVENT_CHECKED, checked, 0);
}

// --- State and its images ---

int32_t GButton::GetState() {
  int32_t state = 0;
  // A checked button counts as down even when disabled, giving 1 + 4 = 5, which is what
  // <DISABLEDOWN> is for. A press held by the mouse counts only while the cursor is over the
  // button.
  if (((mButtonStyle & (BS_CHECK | BS_RADIO)) && mChecked) ||
      (GGetCaptureId() == mID && HitTestCursor() && !(mStyle & GS_DISABLE)))
    state |= BSTATE_DOWN;
  if ((mButtonStyle & BS_INHERITSTATE) && mParent) {
    if (mParent->mStyle & GS_DISABLE) state |= BSTATE_DISABLED;
    if (GGetFocusId() == mParent->mID) state |= BSTATE_FOCUS;
  }
  if (GGetFocusId() == mID) state |= BSTATE_FOCUS;
  if (mStyle & GS_DISABLE) state |= BSTATE_DISABLED;
  return state;
}

void GButton::ShowState() {
  const int32_t state = GetState();
  if (state == mLastState) return;
  DispatchEvent(BEVENT_STATECHANGED, state, mLastState);
  GSystem* system = GGetSystem();
  if (!system) return;  // reported again at the next idle pass, until it can be shown
  const bool down = state & BSTATE_DOWN, focus = state & BSTATE_FOCUS, disabled = state & BSTATE_DISABLED;
  // Each test also asks whether the part exists, so a missing image falls through to the next
  // best. State 3 (down and focused) tries <FOCUSDOWN>, then <DOWN>, then <FOCUS>, and ends at
  // <UP>. Focus is tried before disabled.
  Part shown = kUp;
  if (down && disabled && mPartIds[kDisableDown])
    shown = kDisableDown;
  else if (down && focus && mPartIds[kFocusDown])
    shown = kFocusDown;
  else if (down && mPartIds[kDown])
    shown = kDown;
  else if (focus && mPartIds[kFocus])
    shown = kFocus;
  else if (disabled && mPartIds[kDisable])
    shown = kDisable;
  for (Part p : {kUp, kDown, kFocus, kFocusDown, kDisable, kDisableDown}) {
    if (GUI* part = GetPart(p)) part->Show(p == shown);
  }
  const int32_t colorClass = down ? CLRS_SELECTED : focus ? CLRS_FOCUS : disabled ? CLRS_DISABLED : CLRS_NORMAL;
  for (Part p : {kText, kIcon}) {
    if (GUI* part = GetPart(p)) {
      // The palette must be selected first, since GetPaletteColor reads from the system's current
      // one; each part is coloured from its own palette.
      system->SelectPalette(part->GetPalette());
      part->mColor = system->GetPaletteColor(colorClass);
    }
  }
  mLastState = state;
}

void GButton::UpdateLayout(GSystem* system) {
  if (GUI* text = GetPart(kText)) text->SetText(GetText());
  GWidget::UpdateLayout(system);
}

// --- Parts ---

void GButton::BuildGreyParts(GSystem* system) {
  mLayout &= ~LAYOUT_SHRINKTOFIT;
  // Drops the children file, so that the parts made below stand in for any it describes.
  SetChildrenFile(GString());
  system->SelectPalette(GetPalette());
  struct Box {
    Part part;
    int32_t z;
    uint32_t boxStyle;
    uint32_t color;
  };
  // No box is made for <FOCUSDOWN> or <DISABLEDOWN>; ShowState falls back to the others. All boxes
  // start hidden, and the first ShowState reveals one.
  static const Box kBoxes[] = {{kUp, 5, IBS_BUTTON, 0xFF909090u},
                               {kDisable, 4, IBS_BUTTON, 0xFF909090u},
                               {kFocus, 3, IBS_BUTTON, 0xFFA0A0A0u},
                               {kDown, 2, IBS_ETCHED, 0xFF7F7F7Fu}};
  for (const Box& b : kBoxes) {
    auto* box = new GImageBox(this);
    box->SetName(GString(kPartNames[b.part]));
    box->mStyle = GS_DISABLE | GS_HIDE | GS_OVERLAP;
    box->mLayout = LAYOUT_SIZETOPARENT;
    box->SetZOrder(b.z);
    box->mBoxStyle = b.boxStyle;
    box->mColor = b.color;
    box->BroadcastBegin();
    mPartIds[b.part] = box->mID;
  }
  auto* text = new GText(this);
  text->SetName(GString(kPartNames[kText]));
  text->mStyle = GS_DISABLE;
  text->SetZOrder(0);
  text->mTextStyle = TS_CENTER | TS_VCENTER;
  text->mBounds = GetClientRect();
  text->BroadcastBegin();
  mPartIds[kText] = text->mID;
}

int GButton::InitParts() {
  GSystem* system = GGetSystem();
  if ((mButtonStyle & BS_GREYBUTTON) && system) {
    BuildGreyParts(system);
  } else {
    // Without a system a grey button comes here as well and looks for named children.
    for (int p = 0; p < kPartCount; ++p) mPartIds[p] = FindChildId(kPartNames[p]);
  }
  // GetState gives 0 to 7, so -1 matches none of them and the next idle pass is sure to show the
  // state.
  mLastState = -1;
  return GWidget::InitParts();
}
