/*
 * Shows and edits the dead zone and the full-deflection point of one device axis. mCenter and mEnd
 * are fractions of the half travel, 0 at the middle and 1 at the edge, so one value places a left
 * and a right handle alike. SetDevice reads them from the input layer, OnTick follows the live
 * position, and a mouse drag changes them and posts QLEVENT_DZONE_CHANGED. UpdateLayout turns the
 * fractions into handle positions, and InnerMeasure and OuterMeasure turn a mouse position back
 * into a fraction.
 */
#include "frontend/vdeadzone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/gameevents.h"
#include "gui/fesystem.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "shell/ozinput.h"

namespace {

const GValueName kAxisNames[] = {
    {"kAxisX", 0, kAxisX},         {"kAxisY", 0, kAxisY},         {"kAxisZ", 0, kAxisZ},
    {"kAxisXRot", 0, kAxisXRot},   {"kAxisYRot", 0, kAxisYRot},   {"kAxisZRot", 0, kAxisZRot},
    {"kAxisSlide1", 0, kAxisSlide1}, {"kAxisSlide2", 0, kAxisSlide2}, {nullptr, 0, 0},
};

constexpr int32_t kPrimaryButtonHeld = 0x400000;

float Clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }
int32_t Round(float v) { return static_cast<int32_t>(std::lround(v)); }

// The right and bottom edges lie outside: left 10 with width 5 covers 10 to 14.
bool Contains(const GRect& r, const GPoint& p) {
  return p.x >= r.left && p.x < r.left + r.width && p.y >= r.top && p.y < r.top + r.height;
}

}  // namespace

int VDeadZone::IsA(const char* name) const {
  if (name && std::strcmp(name, "VDeadZone") == 0) return 1;
  return GWidget::IsA(name);
}

int VDeadZone::Load(GPropertyFile& file) {
  uint32_t axis = kAxisX;
  file.ReadEnum("VDeadZone.mAxis", axis, kAxisNames, kAxisX);
  mAxis = static_cast<int32_t>(axis);
  return GWidget::Load(file);
}

// Names the same default axis as Load, so the two must change together.
int VDeadZone::Save(GPropertyFile& file) {
  file.WriteEnum("VDeadZone.mAxis", static_cast<uint32_t>(mAxis), kAxisNames, kAxisX);
  return GWidget::Save(file);
}

int VDeadZone::InitParts() {
  mCenterRId = FindChildId("<CENTER_R>");
  mCenterLId = FindChildId("<CENTER_L>");
  mEndRId = FindChildId("<END_R>");
  mEndLId = FindChildId("<END_L>");
  mPosId = FindChildId("<POS>");
  mTitleId = FindChildId("<TITLE>");
  return GWidget::InitParts();
}

void VDeadZone::SetDevice(int32_t device) {
  mDevice = device;
  const tOzDeviceInfo* info = OzInput_GetDeviceInfo(device);
  // The range test comes before the shift, which needs a valid bit number.
  const bool hasAxis = info && mAxis >= kAxisX && mAxis <= kAxisSlide2 && (info->axisMask & (1u << mAxis));
  if (hasAxis) {
    // Settings are in hundredths, and the end one counts inward from the edge: 25 gives mCenter
    // 0.25, while 10 gives mEnd 0.90. Without the axis both keep their old values and the widget
    // is disabled.
    mCenter = Clamp(static_cast<float>(OzInput_GetAxisDeadZone(device, mAxis, 0)) * 0.01f, 0.0f, 1.0f);
    mEnd = Clamp(1.0f - static_cast<float>(OzInput_GetAxisDeadZone(device, mAxis, 1)) * 0.01f, 0.0f, 1.0f);
  }
  Enable(hasAxis ? 1 : 0);
}

void VDeadZone::OnTick(int32_t elapsed) {
  if (IsVisible() && mAxis >= kAxisX && mAxis <= kAxisSlide2) {
    tJoyState state{};
    // Axis values are scaled by 65536, so 32768 is the middle, 0.5. A failed poll keeps the last
    // position.
    if (OzInput_PollDevice(mDevice, &state))
      mPosition = Clamp(static_cast<float>(state.axes[mAxis]) / 65536.0f, 0.0f, 1.0f);
  }
  GWidget::OnTick(elapsed);
}

int32_t VDeadZone::HandleWidth() const {
  const GUI* handle = Part(mCenterRId);
  return handle ? handle->mBounds.width : 0;
}

float VDeadZone::InnerMeasure(int32_t x) const {
  const int32_t w = GetClientRect().width, a = HandleWidth();
  if (w == 0 || w == 2 * a) return 0.0f;
  // With w 220 and handle width 10, x 160 gives (150/200 - 0.5) * 2 = 0.5, and x 60 gives the same
  // through fabs.
  const float f = (static_cast<float>(x - a) / static_cast<float>(w - 2 * a) - 0.5f) * 2.0f;
  return Clamp(std::fabs(f), 0.0f, 1.0f);
}

float VDeadZone::OuterMeasure(int32_t x) const {
  const int32_t w = GetClientRect().width, a = HandleWidth();
  // With w 220 and a 10, d is 100 and m is 120: x 20 and x 200 both give 0.8, and the gap between
  // d and m gives 0.
  const int32_t h = w / 2, d = h - a, m = h + a;
  if (w == 0 || d == 0) return 0.0f;
  if (x < 0 || x > 2 * h) return 1.0f;
  if (x <= d) return x < m ? 1.0f - static_cast<float>(x) / static_cast<float>(d) : static_cast<float>(x - m) / static_cast<float>(d);
  if (x < m) return 0.0f;
  return static_cast<float>(x - m) / static_cast<float>(d);
}

void VDeadZone::UpdateLayout(GSystem* system) {
  const int32_t w = GetClientRect().width, a = HandleWidth(), h = w / 2, inner = w - 2 * a;
  if (GUI* title = Part(mTitleId)) {
    title->SetText(GetText());
    const int32_t cls = !IsEnabled() ? CLRS_DISABLED : GGetFocusId() == mID ? CLRS_FOCUS : CLRS_NORMAL;
    if (system) title->mColor = system->GetPaletteColor(cls);
  }
  if (GUI* pos = Part(mPosId)) pos->mBounds.left = Round(static_cast<float>(w) * mPosition) - pos->mBounds.width / 2;
  // Inverse of InnerMeasure: with w 220, handles 10 wide and mCenter 0.5, the right handle's
  // middle lands on 160 and the left handle's left edge on 60.
  if (GUI* p = Part(mCenterRId))
    p->mBounds.left = inner / 2 - p->mBounds.width / 2 + Round(0.5f * static_cast<float>(inner) * mCenter) + a;
  if (GUI* p = Part(mCenterLId)) p->mBounds.left = inner / 2 + a - Round(0.5f * static_cast<float>(inner) * mCenter);
  if (GUI* p = Part(mEndRId))
    p->mBounds.left = (h + a) + Round(static_cast<float>(h - a) * mEnd) - p->mBounds.width / 2;
  if (GUI* p = Part(mEndLId)) p->mBounds.left = (h - a) - Round(static_cast<float>(h - a) * mEnd);
  GWidget::UpdateLayout(system);
}

void VDeadZone::Draw(GSystem* system) {
  GWidget::Draw(system);
  // Without its handle parts (the options page's rows) the widget draws its bands itself: the
  // full-deflection ends, the travel and the dead zone around the middle, and the live position.
  if (mCenterRId || mEndRId) return;
  const GRect r = system->GetOrigin();
  if (r.width <= 0 || r.height <= 0) return;
  const bool on = IsEnabled();
  const GColor travel(on ? 0xff3a4a5au : 0xff303030u), full(on ? 0xffc04020u : 0xff505050u),
      dead(on ? 0xffe0c040u : 0xff606060u), live(on ? 0xffffffffu : 0xff808080u);
  const int32_t half = r.width / 2, middle = r.left + half;
  const auto span = [&](float f) { return Round(static_cast<float>(half) * f); };
  const int32_t bar = r.height / 3;
  const GRect track(r.top + bar, r.left, r.width, r.height - 2 * bar);
  // The bands are painted over one another, widest first, so this order matters. At width 200 with
  // mEnd 0.9, the travel covers 180 and leaves 10 of this colour at each end.
  system->FillRect(track, &full, 1);
  const int32_t endSpan = span(mEnd);
  system->FillRect(GRect(track.top, middle - endSpan, 2 * endSpan, track.height), &travel, 1);
  const int32_t centreSpan = span(mCenter);
  system->FillRect(GRect(track.top, middle - centreSpan, 2 * centreSpan, track.height), &dead, 1);
  const int32_t x = r.left + Round(static_cast<float>(r.width) * mPosition);
  system->FillRect(GRect(r.top, std::min(x, r.left + r.width - 2), 2, r.height), &live, 1);
}

int VDeadZone::OnMouseDown(int32_t button, int32_t flags) {
  if (button != 0) return GWidget::OnMouseDown(button, flags);
  if ((flags & 0xFF) == 0 && GGetCaptureId() != mID) {
    const GPoint p = ScreenToClient(GGetCursorPos());
    mDragMode = kDragNone;
    // The order must match the kDrag values, since i + 1 becomes the mode. The loop does not stop
    // at a hit, so where handles overlap the later one, an end handle, wins.
    const uint32_t handles[] = {mCenterRId, mCenterLId, mEndRId, mEndLId};
    for (int32_t i = 0; i < 4; ++i)
      if (const GUI* part = Part(handles[i]); part && Contains(part->mBounds, p)) mDragMode = i + 1;
  }
  SetFocus();
  SetCapture();
  return 1;
}

int VDeadZone::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (mDragMode == kDragNone || GGetCaptureId() != mID || !(flags & kPrimaryButtonHeld))
    return GWidget::OnMouseMove(movement, flags);
  const int32_t x = ScreenToClient(GGetCursorPos()).x;
  switch (mDragMode) {
    case kDragCenterR:
    // Each value is limited by the other, so the handles cannot cross: with mEnd 0.6, dragging the
    // centre to 0.8 stores 0.6.
    case kDragCenterL: mCenter = Clamp(InnerMeasure(x), 0.0f, mEnd); break;
    case kDragEndR:
    case kDragEndL: mEnd = Clamp(OuterMeasure(x), mCenter, 1.0f); break;
    default: return 1;
  }
  PostEvent(QLEVENT_DZONE_CHANGED, 0, 0);
  return 1;
}

int VDeadZone::OnMouseUp(int32_t button, int32_t flags) {
  if (GGetCaptureId() != mID) return GWidget::OnMouseUp(button, flags);
  ReleaseCapture();
  mDragMode = kDragNone;
  return 1;
}

GUI* VDeadZone::OnFocusLost(GUI* holder) {
  // Losing the focus ends a drag, but the values reached so far stay.
  if (GGetCaptureId() == mID) ReleaseCapture();
  mDragMode = kDragNone;
  return GWidget::OnFocusLost(holder);
}
