/*
 * Picture widgets that move or arrange themselves: one plays an animation, one drags its parent,
 * and one fits a head, a middle and a tail along a bar. The player gathers elapsed ticks until
 * they round to at least one frame, then steps the animation; events can swap the animation, its
 * frame or its rate. A drag runs from mouse down through moves to mouse up, and the mouse capture
 * is its only state. The bar looks its parts up by child name in InitParts and places them in
 * UpdateLayout, so the lookup has to come first.
 */
#include "gui/ganimimage.h"

#include <cmath>
#include <cstring>

#include "gui/gclass.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gview.h"

GREGISTER_CLASS(GAnimImage, "GAnimImage", "GStaticImage");
GREGISTER_CLASS(GImageBar, "GImageBar", "GWidget");
GREGISTER_CLASS(GGripper, "GGripper", "GAnimImage");

const GValueName kGAnimStyleNames[] = {{"AIS_NOLOOP", 0, AIS_NOLOOP}, {nullptr, 0, 0}};
const GValueName kGImageBarStyleNames[] = {{"IBRS_VERTICAL", 0, IBRS_VERTICAL}, {nullptr, 0, 0}};
const GValueName kGGripperStyleNames[] = {{"GRS_BRINGTOTOP", 0, GRS_BRINGTOTOP}, {nullptr, 0, 0}};

namespace {
// Cursor kinds of the front end's table.
constexpr int32_t kCursorGrip = 15, kCursorGripping = 16;
}  // namespace

// --- GAnimImage ---

int GAnimImage::IsA(const char* name) const {
  if (name && std::strcmp(name, "GAnimImage") == 0) return 1;
  return GStaticImage::IsA(name);
}

int GAnimImage::Load(GPropertyFile& file) {
  file.ReadFloat("GAnimImage.mFPS", mFPS, 0.0f);
  file.ReadAnim("GAnimImage.mAnim", mAnim);
  file.ReadInt("GAnimImage.mDefaultFrame", mDefaultFrame, 0);
  file.ReadFlags("GAnimImage.mAnimStyle", mAnimStyle, kGAnimStyleNames, 0);
  const int result = GStaticImage::Load(file);
  // Also refills the frame's shape, which the shape key (read into it) may have emptied.
  mAnim.SetFrame(mDefaultFrame);
  return result;
}

// The default frame is written, not the one on show, so a loaded widget starts there however far
// this one had played.
int GAnimImage::Save(GPropertyFile& file) {
  file.WriteFloat("GAnimImage.mFPS", mFPS, 2, 0.0f);
  file.WriteAnim("GAnimImage.mAnim", mAnim);
  file.WriteInt("GAnimImage.mDefaultFrame", mDefaultFrame, 0);
  file.WriteFlags("GAnimImage.mAnimStyle", mAnimStyle, kGAnimStyleNames, 0);
  return GStaticImage::Save(file);
}

int GAnimImage::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  switch (type) {
    case AIEVENT_SETANIM:
      if (a) mAnim = *reinterpret_cast<const GAnim*>(a);
      return 1;
    case SIEVENT_SETSHAPE:
      // A still picture in place of the animation; a null shape changes nothing.
      if (a) {
        mAnim.Release();
        GetShape() = *reinterpret_cast<const GShape*>(a);
      }
      return 1;
    // The rate comes as 16.16 fixed point: 98304 sets 1.5 frames a second.
    case AIEVENT_SETFPS: mFPS = static_cast<float>(static_cast<int32_t>(a)) / 65536.0f; return 1;
    case AIEVENT_SETFRAME: return mAnim.SetFrame(static_cast<int32_t>(a));
    case AIEVENT_GETFRAMECOUNT: return mAnim.GetFrameCount();
    default: return GStaticImage::HandleEvent(type, a, b);
  }
}

// The current frame's own rate wins over mFPS, and 0 from both means no playing. Hidden or paused
// time is not gathered, as the ticks are added after those tests.
void GAnimImage::OnTick(int32_t elapsed) {
  if (!IsVisible()) return;
  const int32_t count = mAnim.GetFrameCount(), current = mAnim.GetFrame();
  float fps = mAnim.GetFPS(current);
  if (fps == 0.0f) fps = mFPS;
  if (fps == 0.0f || count == 0 || mAnim.GetHandle() == 0 || (mPlayFlags & AIPLAY_PAUSED)) return;
  mTickCount += elapsed;
  // Halves go to the even neighbour; less than half a frame keeps the ticks gathered.
  const int32_t steps = static_cast<int32_t>(std::nearbyint(GTicksToSeconds(mTickCount) / (1.0f / fps)));
  if (steps == 0) return;
  // With 8 frames, 3 steps on from frame 6 make 9, which becomes 0, or 7 with AIS_NOLOOP.
  int32_t next = (mPlayFlags & AIPLAY_REVERSE) ? current - steps : current + steps;
  // Past an end lands on an end, not on the remainder.
  if (next < 0)
    next = (mAnimStyle & AIS_NOLOOP) ? 0 : count - 1;
  else if (next >= count)
    next = (mAnimStyle & AIS_NOLOOP) ? count - 1 : 0;
  mAnim.SetFrame(next);
  mTickCount = 0;
}

void GAnimImage::SetPaused(bool on) { mPlayFlags = on ? mPlayFlags | AIPLAY_PAUSED : mPlayFlags & ~AIPLAY_PAUSED; }
void GAnimImage::SetReverse(bool on) {
  mPlayFlags = on ? mPlayFlags | AIPLAY_REVERSE : mPlayFlags & ~AIPLAY_REVERSE;
}

// Unlike playing, wrapping forward keeps the remainder: 3 on from frame 6 of 8 gives 1. Without
// wrap it stops at 7.
void GAnimImage::StepForward(bool wrap, int32_t n) {
  const int32_t count = mAnim.GetFrameCount();
  if (n == 0 || count == 0) return;
  const int32_t next = mAnim.GetFrame() + n;
  mAnim.SetFrame(wrap ? next % count : std::min(next, count - 1));
}

// Wrapping back lands on the last frame however far it went past the start: 3 back from frame 1 of
// 8 gives 7.
void GAnimImage::StepBack(bool wrap, int32_t n) {
  const int32_t count = mAnim.GetFrameCount();
  if (n == 0 || count == 0) return;
  const int32_t next = mAnim.GetFrame() - n;
  mAnim.SetFrame(next >= 0 ? next : wrap ? count - 1 : 0);
}

// --- GGripper ---

GGripper::GGripper(GUI* parent) : GAnimImage(parent) {
  mStyle = (mStyle & ~(GS_DISABLE | GS_TAB)) | GS_NOFOCUS;
}

int GGripper::IsA(const char* name) const {
  if (name && std::strcmp(name, "GGripper") == 0) return 1;
  return GAnimImage::IsA(name);
}

int GGripper::Load(GPropertyFile& file) {
  file.ReadFlags("GGripper.mGripperStyle", mGripperStyle, kGGripperStyleNames, 0);
  return GAnimImage::Load(file);
}

int GGripper::Save(GPropertyFile& file) {
  file.WriteFlags("GGripper.mGripperStyle", mGripperStyle, kGGripperStyleNames, 0);
  return GAnimImage::Save(file);
}

int GGripper::OnSetCursor(GSystem* system) {
  if (system) system->SetCursor(GGetCaptureId() == mID ? kCursorGripping : kCursorGrip);
  return 1;
}

// Capture is what marks a drag: the gripper's own handling in OnMouseMove and OnMouseUp runs only
// while it holds it.
int GGripper::OnMouseDown(int32_t button, int32_t flags) {
  if (button != 0) return GAnimImage::OnMouseDown(button, flags);
  if ((mGripperStyle & GRS_BRINGTOTOP) && mParent) mParent->BringToTop();
  SetCapture();
  return 1;
}

int GGripper::OnMouseMove(const GPoint& movement, int32_t flags) {
  if (GGetCaptureId() != mID || !mParent) return GAnimImage::OnMouseMove(movement, flags);
  // The movement is a difference, so it adds to the parent's place; no limit is applied here.
  mParent->mBounds.left += movement.x;
  mParent->mBounds.top += movement.y;
  return 1;
}

int GGripper::OnMouseUp(int32_t button, int32_t flags) {
  if (button != 0 || GGetCaptureId() != mID) return GAnimImage::OnMouseUp(button, flags);
  ReleaseCapture();
  return 1;
}

// --- GImageBar ---

int GImageBar::IsA(const char* name) const {
  if (name && std::strcmp(name, "GImageBar") == 0) return 1;
  return GImage::IsA(name);
}

int GImageBar::Load(GPropertyFile& file) {
  file.ReadFlags("GImageBar.mIBarStyle", mIBarStyle, kGImageBarStyleNames, 0);
  return GImage::Load(file);
}

int GImageBar::Save(GPropertyFile& file) {
  file.WriteFlags("GImageBar.mIBarStyle", mIBarStyle, kGImageBarStyleNames, 0);
  return GImage::Save(file);
}

int GImageBar::InitParts() {
  mPartIds[kHead] = FindChildId("<HEAD>");
  mPartIds[kMiddle] = FindChildId("<MIDDLE>");
  mPartIds[kTail] = FindChildId("<TAIL>");
  return GImage::InitParts();
}

// The base lays out first, then the places along the bar are overwritten; the other axis stays as
// the base left it. A missing head or tail counts as length 0.
void GImageBar::UpdateLayout(GSystem* system) {
  GImage::UpdateLayout(system);
  const bool vertical = (mIBarStyle & IBRS_VERTICAL) != 0;
  // Along the bar: the start and the length of a rectangle.
  auto start = [vertical](GRect& r) -> int32_t& { return vertical ? r.top : r.left; };
  auto length = [vertical](GRect& r) -> int32_t& { return vertical ? r.height : r.width; };
  GRect client = GetClientRect();
  GUI* head = GetPart(kHead);
  GUI* middle = GetPart(kMiddle);
  GUI* tail = GetPart(kTail);
  const int32_t headLength = head ? length(head->mBounds) : 0;
  // With a client of 200 starting at 5, a head of 20 and a tail of 30, the tail starts at 175 and
  // the middle at 25 with length 150.
  const int32_t tailStart = length(client) - (tail ? length(tail->mBounds) : 0) + start(client);
  if (head) start(head->mBounds) = start(client);
  if (tail) start(tail->mBounds) = tailStart;
  if (middle) {
    start(middle->mBounds) = start(client) + headLength;
    length(middle->mBounds) = tailStart - headLength - start(client);
  }
}
