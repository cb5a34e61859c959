/*
 * Turns presses into a changed row, a shown sibling or a changed number. The toggle button takes
 * its next row from the list model and paints that row's text into a child part. The tab button
 * passes its check state to a sibling through ShowTabView, both at start and at each change. The
 * spin button listens to two child parts: a press steps the value at once, while a held part sets
 * mSpeed, with which OnTick moves mPos and rounds it into mValue. InitParts must have found the
 * part ids before those notifications have an effect.
 */
#include "gui/gtogglebutton.h"

#include <cmath>
#include <cstring>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/gcombobox.h"
#include "gui/glistbox.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gview.h"

GREGISTER_CLASS(GToggleButton, "GToggleButton", "GButton");
GREGISTER_CLASS(GTabButton, "GTabButton", "GButton");
GREGISTER_CLASS(GSpinButton, "GSpinButton", "GWidget");

const GValueName kGTabButtonStyleNames[] = {{"TBS_BRINGTOTOP", 0, TBS_BRINGTOTOP}, {nullptr, 0, 0}};

namespace {
constexpr int32_t kKeyLeft = 203, kKeyRight = 205;
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// --- GToggleButton ---

int GToggleButton::IsA(const char* name) const {
  if (name && std::strcmp(name, "GToggleButton") == 0) return 1;
  return GButton::IsA(name);
}

int32_t GToggleButton::NextRow() const {
  // With rows 1 and 3 enabled and 3 current, nothing follows row 3, so the search starts again
  // from -1 and gives row 1.
  const int32_t next = GetNextEnabled(GetCurSel());
  return next >= 0 ? next : GetNextEnabled(-1);
}

int32_t GToggleButton::PreviousRow() const {
  const int32_t cur = GetCurSel();
  // Without a current row the search starts one past the end, so the last enabled row comes first;
  // the same start serves for wrapping round from the top.
  const int32_t previous = GetPrevEnabled(cur >= 0 ? cur : GetRowCount());
  return previous >= 0 ? previous : GetPrevEnabled(GetRowCount());
}

void GToggleButton::OnPressed() {
  if (GetRowCount() == 0) return;
  const int32_t row = NextRow();
  // The event goes out only when SelectItem returns 1.
  if (row >= 0 && SelectItem(row, 1) == 1) DispatchEvent(LEVENT_SELCHANGED, 0, 0);
}

int GToggleButton::OnKeyDown(int32_t key, int32_t flags) {
  if (key == kKeyLeft || key == kKeyRight) {
    if (GetRowCount() == 0) return 1;
    const int32_t row = key == kKeyLeft ? NextRow() : PreviousRow();
    if (row >= 0) SelectItem(row, 1);
    DispatchEvent(CBEVENT_SELCHANGED, 0, 0);
    return 1;
  }
  return GButton::OnKeyDown(key, flags);
}

void GToggleButton::Paint(GSystem* system) {
  GUI* tag = FindChild("<TAG>");
  if (!tag) return;
  // GetCurSel may name no row; a null item then hides the part instead of leaving an old text in
  // it.
  const GListItem* item = GetRowCount() > 0 ? GetItem(GetCurSel(), 0) : nullptr;
  if (!item) {
    tag->Show(0);
    return;
  }
  tag->Show(1);
  // Disabled is tested first, so a disabled button that has the focus still gets the disabled
  // colour.
  const int32_t colorClass = (mStyle & GS_DISABLE) ? CLRS_DISABLED : GGetFocusId() == mID ? CLRS_FOCUS : CLRS_NORMAL;
  if (system) {
    // The part's own palette is selected before the colour is fetched, since the colour class is
    // looked up through the system.
    system->SelectPalette(tag->GetPalette());
    tag->mColor = system->GetPaletteColor(colorClass);
  }
  tag->SetText(item->mText);
}

// --- GTabButton ---

GTabButton::GTabButton(GUI* parent) : GButton(parent) { mButtonStyle = BS_RADIO | BS_AUTOBUTTON; }

int GTabButton::IsA(const char* name) const {
  if (name && std::strcmp(name, "GTabButton") == 0) return 1;
  return GButton::IsA(name);
}

int GTabButton::Load(GPropertyFile& file) {
  file.ReadString("GTabButton.mTabView", mTabView, GString());
  // The key's spelling is what stored files hold.
  file.ReadFlags("GTabButtom.mTabButtonStyle", mTabButtonStyle, kGTabButtonStyleNames, 0);
  file.ReadString("GTabButton.mDynamicLoad", mDynamicLoad, GString());
  // A button cannot be its own view.
  if (mTabView.GetLength() == mName.GetLength() && mTabView.GetLength() > 0 &&
      std::strcmp(mTabView.GetText(), mName.GetText()) == 0)
    mTabView.Empty();
  return GButton::Load(file);
}

int GTabButton::Save(GPropertyFile& file) {
  file.WriteString("GTabButton.mTabView", mTabView.GetText(), "");
  file.WriteFlags("GTabButtom.mTabButtonStyle", mTabButtonStyle, kGTabButtonStyleNames, 0);
  file.WriteValue("GTabButton.mDynamicLoad", mDynamicLoad.GetText(), "FILE", nullptr, "");
  return GButton::Save(file);
}

void GTabButton::ShowTabView(int show) {
  GUI* view = mTabView.GetLength() > 0 ? FindSibling(mTabView) : nullptr;
  if (!view) return;
  // The description file is used only while the view has no children, so later showings keep the
  // children and their state. A file that yields no child is tried again at the next showing.
  if (show && mDynamicLoad.GetLength() > 0 && view->GetChildCount() == 0) {
    view->BroadcastDestroy();
    // The file name is set on the view just for CreateChildren and emptied again afterwards.
    // BroadcastBegin must follow the creation, or the new children would miss it.
    view->SetChildrenFile(mDynamicLoad);
    view->CreateChildren(1);
    view->BroadcastBegin();
    view->SetChildrenFile(GString());
  }
  view->Enable(show);
  view->Show(show);
  view->PostEvent(TABEVENT_ACTIVATE, show, 0);
}

void GTabButton::OnChecked(int checked) {
  ShowTabView(checked);
  if (checked && (mTabButtonStyle & TBS_BRINGTOTOP)) BringToTop();
}

int GTabButton::InitParts() {
  // OnChecked acts on changes; here the check state the button starts with is applied to the view
  // in the same way.
  ShowTabView(mChecked);
  if (mChecked && (mTabButtonStyle & TBS_BRINGTOTOP)) BringToTop();
  return GButton::InitParts();
}

void GTabButton::SetTabView(const GString& name) {
  // A name without a matching sibling leaves the present view in place, which is then still shown
  // or hidden by the check.
  if (name.GetLength() > 0 && FindSibling(name)) mTabView = name;
  ShowTabView(mChecked);
}

// --- GSpinButton ---

GSpinButton::GSpinButton(GUI* parent) : GWidget(parent) {
  mStyle &= ~GS_TAB;
  mStyle |= GS_NOTIFY | GS_NOFOCUS;
}

int GSpinButton::IsA(const char* name) const {
  if (name && std::strcmp(name, "GSpinButton") == 0) return 1;
  return GWidget::IsA(name);
}

int GSpinButton::Load(GPropertyFile& file) {
  file.ReadInt("GSpinButton.mMin", mMin, 0);
  file.ReadInt("GSpinButton.mMax", mMax, 0);
  file.ReadInt("GSpinButton.mAccel", mAccel, 0);
  GString buddy;
  file.ReadString("GSpinButton.mBuddy", buddy, GString());
  // The buddy is found among the siblings made before the spin button.
  if (GUI* sibling = buddy.GetLength() > 0 ? FindSibling(buddy) : nullptr) mBuddyId = sibling->mID;
  // An inverted range collapses onto its minimum: 10 to 5 becomes 10 to 10. The clamps after it
  // rely on mMin <= mMax.
  if (mMax < mMin) mMax = mMin;
  mValue = Clamp(mValue, mMin, mMax);
  mPos = static_cast<float>(mValue);
  return GWidget::Load(file);
}

int GSpinButton::Save(GPropertyFile& file) {
  file.WriteInt("GSpinButton.mMin", mMin, 0);
  file.WriteInt("GSpinButton.mMax", mMax, 0);
  file.WriteInt("GSpinButton.mAccel", mAccel, 0);
  // The buddy is held by id but stored by name, as Load looks it up by name. If it is gone an
  // empty name is written.
  const GUI* buddy = mBuddyId ? FindSiblingById(mBuddyId) : nullptr;
  file.WriteString("GSpinButton.mBuddy", buddy ? buddy->mName.GetText() : "", "");
  return GWidget::Save(file);
}

int GSpinButton::InitParts() {
  const int r = GWidget::InitParts();
  mUpId = FindChildId("<UP>");
  mDownId = FindChildId("<DOWN>");
  return r;
}

// Call after mValue has been changed: the event carries the old value from the caller and the new
// one from the field.
void GSpinButton::Report(int32_t oldValue) {
  if (mBuddyId)
    GSendEvent(mBuddyId, SPEVENT_CHANGED, oldValue, mValue);
  else
    DispatchEvent(SPEVENT_CHANGED, oldValue, mValue);
}

void GSpinButton::Step(int32_t delta) {
  mSpeed = 0.0f;
  const int32_t old = mValue;
  // In 64 bits: a step past INT32_MAX clamps instead of wrapping.
  const int64_t wanted = static_cast<int64_t>(mValue) + delta;
  mValue = static_cast<int32_t>(wanted < mMin ? mMin : wanted > mMax ? mMax : wanted);
  // mPos follows mValue, so the next run starts from the whole value and not from an old fraction.
  mPos = static_cast<float>(mValue);
  // A step against a limit changes nothing and is not reported: at 100 with mMax 100, wanted is
  // 101 and clamps back to 100.
  if (mValue != old) Report(old);
}

void GSpinButton::OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) {
  // A part that was not found has id 0, so a child with id 0 must not be taken for it.
  if (child && child->mID != 0 && (child->mID == mUpId || child->mID == mDownId)) {
    const bool up = child->mID == mUpId;
    if (type == BEVENT_PRESSED) {
      Step(up ? 1 : -1);
    } else if (type == BEVENT_STATECHANGED) {
      const float accel = static_cast<float>(mAccel);
      // A held part starts at mAccel values per second, downwards for the lower part; letting go
      // stops the run.
      mSpeed = (a & BSTATE_DOWN) ? (up ? accel : -accel) : 0.0f;
    }
  }
  GWidget::OnChildNotify(child, type, a, b);
}

bool GSpinButton::PartDown(uint32_t id) { return id && (SendToChild(id, BEVENT_GETSTATE, 0, 0) & BSTATE_DOWN); }

void GSpinButton::OnTick(int32_t elapsed) {
  GWidget::OnTick(elapsed);
  // The parts are asked for their state at each tick, so a run also ends when no release
  // notification arrived.
  if (!PartDown(mUpId) && !PartDown(mDownId)) {
    mSpeed = 0.0f;
    return;
  }
  if (mSpeed == 0.0f) return;
  const float dt = GTicksToSeconds(elapsed);
  // Moves by the present speed, then raises the speed. With mAccel 100 and ticks of 0.1 s from 0,
  // the first tick gives 0 + 0.1 * 100 = 10 and speed 110, the second 10 + 11 = 21.
  float pos = mPos + dt * mSpeed;
  const float lo = static_cast<float>(mMin), hi = static_cast<float>(mMax);
  pos = pos < lo ? lo : pos > hi ? hi : pos;
  mPos = pos;
  const int32_t old = mValue;
  // Halves to even: the default rounding mode.
  const int64_t rounded = static_cast<int64_t>(std::nearbyint(static_cast<double>(mPos)));
  // Clamped again as integers, because a large limit may have no exact float: INT32_MAX becomes
  // 2147483648.0, which would not fit the cast.
  mValue = static_cast<int32_t>(rounded < mMin ? mMin : rounded > mMax ? mMax : rounded);
  if (mValue != old) Report(old);
  const float step = dt * static_cast<float>(mAccel);
  mSpeed = mSpeed > 0.0f ? mSpeed + step : mSpeed - step;
}

void GSpinButton::SetPos(int32_t value) {
  mSpeed = 0.0f;
  mValue = Clamp(value, mMin, mMax);
  mPos = static_cast<float>(mValue);
}

void GSpinButton::SetRange(int32_t min, int32_t max) {
  mMin = min;
  // A max below min is raised to min, which keeps the range valid for the clamp.
  mMax = max > min ? max : min;
  mValue = Clamp(mValue, mMin, mMax);
  mPos = static_cast<float>(mValue);
}
