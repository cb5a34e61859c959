/*
 * Keeps the pointer to the installed GSystem with its clip and origin stacks, and wraps shapes,
 * animations and fonts as small objects around integer handles. A handle goes to whichever system
 * is installed at the time of the call, so handles mean something only while the system that
 * issued them stays installed. Loading a shape or animation first releases what was held, then
 * asks the system for a handle and keeps it with its measures or frame count. With no system
 * installed the wrappers report GERR_NOSYSTEM, zero, null or an empty name.
 */
#include "gui/gsystem.h"

#include "gui/ginetio.h"
#include "gui/gui.h"
#include "gui/gview.h"

namespace {
// Not owned here: MakeCurrent sets it, and ReleaseCurrent clears it when the installed object
// goes.
GSystem* gSystem = nullptr;
GToolTipDrawer gToolTipDrawer = nullptr;

void Push(GRect* stack, uint32_t& depth, const GRect& rect) {
  if (depth >= kGStackDepth) return;
  stack[depth++] = rect;
}

// Returns the depth that is left. The test keeps an extra pop at 0, since the unsigned depth would
// otherwise wrap to 4294967295 and the getters would index far outside the stack.
uint32_t Pop(uint32_t& depth) {
  if (depth > 0) --depth;
  return depth;
}
}  // namespace

// The derived part is already gone here, so an override of ReleaseCurrent cannot run; the
// qualified call makes that plain.
GSystem::~GSystem() { GSystem::ReleaseCurrent(); }

void GSystem::MakeCurrent() { gSystem = this; }

void GSystem::ReleaseCurrent() {
  // Only the installed object may clear the pointer. If A is installed, then B, destroying A
  // leaves B in place.
  if (gSystem == this) gSystem = nullptr;
}

void GSystem::DrawWidgetTree(GUI* widget) { GUI::Render(widget, this, GRENDER_LAYOUT); }

void GSystem::PushClip(const GRect& rect) { Push(mClipStack, mClipDepth, rect); }
uint32_t GSystem::PopClip() { return Pop(mClipDepth); }
// The depth counts used entries, so the top is at depth - 1. An empty stack yields the whole
// virtual rectangle, which means no restriction.
GRect GSystem::GetClip() { return mClipDepth ? mClipStack[mClipDepth - 1] : GGetVirtualRect(); }
void GSystem::PushOrigin(const GRect& rect) { Push(mOriginStack, mOriginDepth, rect); }
uint32_t GSystem::PopOrigin() { return Pop(mOriginDepth); }
GRect GSystem::GetOrigin() const { return mOriginDepth ? mOriginStack[mOriginDepth - 1] : GGetVirtualRect(); }

int GSystem::ResetStacks() {
  mClipDepth = 0;
  mOriginDepth = 0;
  return 0;
}

int GSystem::IsClipEmpty() {
  const GRect r = GetClip() & GetOrigin();
  // One zero side is enough: a 40 by 0 overlap leaves nothing to draw.
  return (r.width == 0 || r.height == 0) ? 1 : 0;
}

void GSystem::DrawToolTip() {
  if (gToolTipDrawer) gToolTipDrawer(this);
}

GSystem* GGetSystem() { return gSystem; }

void GSetToolTipDrawer(GToolTipDrawer drawer) { gToolTipDrawer = drawer; }

int GDrawWidget(GUI* widget) {
  if (!widget) return GERR_ARGUMENT;
  GSystem* system = gSystem;
  if (!system) return GERR_NOSYSTEM;
  // The fetcher's worker hands results over under this lock; it never holds it over the network.
  GInetIO::Lock();
  system->DrawWidgetTree(widget);
  GInetIO::Unlock();
  return GERR_NONE;
}

// --- GShape ---

GShape::GShape(const GShape& other) : GObject() { TakeFrom(other); }

GShape& GShape::operator=(const GShape& other) {
  // Self-assignment must stop here, because Release would clear the very handle TakeFrom is about
  // to read. An equal handle needs no new reference, as this object already holds one.
  if (&other == this || other.mHandle == mHandle) return *this;
  Release();
  TakeFrom(other);
  return *this;
}

GShape::~GShape() {
  if (mHandle && gSystem) gSystem->ReleaseShape(mHandle);
}

void GShape::Clear() {
  mHandle = 0;
  mRect = GRect();
  mHotSpot = GPoint();
}

void GShape::TakeFrom(const GShape& other) {
  if (!other.mHandle || !gSystem) return;
  const int32_t handle = gSystem->AddRefShape(other.mHandle);
  if (!handle) return;
  mHandle = handle;
  gSystem->GetShapeSize(handle, &mRect, &mHotSpot);
}

// Without an installed system the handle is simply forgotten. Clearing afterwards makes a second
// call harmless.
void GShape::Release() {
  if (mHandle && gSystem) gSystem->ReleaseShape(mHandle);
  Clear();
}

// Takes over the reference that comes with the handle and overwrites mHandle without releasing it,
// so callers must call Release first.
int GShape::Adopt(GSystem* system, int32_t handle) {
  if (!handle) return GERR_EXISTS;
  if (!system->GetShapeSize(handle, &mRect, &mHotSpot)) {
    system->ReleaseShape(handle);
    // The failed measuring may have touched the rectangle or hot spot, so both are reset with the
    // handle.
    Clear();
    return GERR_EXISTS;
  }
  mHandle = handle;
  return GERR_NONE;
}

int GShape::Load(const char* name) {
  Release();
  if (!gSystem) return GERR_NOSYSTEM;
  return Adopt(gSystem, gSystem->LoadShape(name));
}

int GShape::LoadFromFile(const void* shapeImage, const char* name) {
  Release();
  if (!gSystem) return GERR_NOSYSTEM;
  return Adopt(gSystem, gSystem->CreateShape(shapeImage, name));
}

int GShape::LoadAnimFrame(int32_t anim, int32_t frame) {
  Release();
  if (!gSystem) return GERR_NOSYSTEM;
  return Adopt(gSystem, gSystem->GetAnimFrame(anim, frame));
}

GString GShape::GetName() const {
  if (!mHandle || !gSystem) return GString();
  return gSystem->GetShapeName(mHandle);
}

// --- GAnim ---

GAnim::GAnim(const GAnim& other) : GObject() { TakeFrom(other); }

GAnim& GAnim::operator=(const GAnim& other) {
  if (&other == this || other.mHandle == mHandle) return *this;
  Release();
  TakeFrom(other);
  return *this;
}

GAnim::~GAnim() { Release(); }

void GAnim::TakeFrom(const GAnim& other) {
  if (!other.mHandle || !gSystem) return;
  const int32_t handle = gSystem->AddRefAnim(other.mHandle);
  if (!handle) return;
  mHandle = handle;
  mFrame = other.mFrame;
  mFrameCount = other.mFrameCount;
  // The copy asks for its own frame shape by number instead of referencing the other's. A source
  // at frame -1 loads none.
  if (mFrame >= 0) mFrameShape.LoadAnimFrame(mHandle, mFrame);
}

int GAnim::Release() {
  if (gSystem) {
    if (mHandle) gSystem->ReleaseAnim(mHandle);
    // A frame shape that came from elsewhere is not ours to give back.
    if (mFrameShape.mHandle && gSystem->IsAnimFrame(mHandle, mFrameShape.mHandle)) mFrameShape.Release();
  }
  mHandle = 0;
  mFrame = -1;
  mFrameCount = 0;
  return 0;
}

int GAnim::Start(GSystem* system, int32_t handle, int32_t frame, bool setFrame) {
  if (!handle) return GERR_NONE;
  // Stored before the steps that can fail, so that a later Release still gives the reference back.
  mHandle = handle;
  if (!system->GetAnimFrameCount(handle, &mFrameCount)) return GERR_EXISTS;
  if (mFrameShape.LoadAnimFrame(handle, frame) != GERR_NONE) return GERR_EXISTS;
  // Load sets the frame, while Create leaves mFrame at -1. After Create, SetFrame(0) therefore
  // differs from mFrame and does reach SetAnimFrame.
  if (setFrame && !SetFrame(frame)) return GERR_EXISTS;
  return GERR_NONE;
}

int GAnim::Load(const char* name, int32_t frame) {
  Release();
  if (!gSystem) return GERR_NOSYSTEM;
  return Start(gSystem, gSystem->LoadAnim(name), frame, true);
}

int GAnim::Create(const void* fileImage, uint32_t size, int32_t frame, const char* name) {
  Release();
  if (!gSystem) return GERR_NOSYSTEM;
  return Start(gSystem, gSystem->CreateAnim(fileImage, size, name), frame, false);
}

// Returns 1 on success and 0 on failure, not a GERR code. With mFrameCount 5, frames 0 to 4 are
// accepted. A missing shape, or one from elsewhere, is first replaced by a frame shape of this
// animation; otherwise the existing shape is switched in place.
int GAnim::SetFrame(int32_t frame) {
  if (!mHandle || !gSystem || frame < 0 || frame >= mFrameCount) return 0;
  if (!mFrameShape.mHandle || !gSystem->IsAnimFrame(mHandle, mFrameShape.mHandle)) {
    mFrameShape.Release();
    const int32_t shape = gSystem->GetAnimFrame(mHandle, frame);
    if (!shape) return 0;
    if (mFrameShape.Adopt(gSystem, shape) != GERR_NONE) return 0;
  } else if (frame == mFrame) {
    return 1;
  }
  // Here 0 means success, unlike GetShapeSize, where 0 means failure.
  if (gSystem->SetAnimFrame(mHandle, mFrameShape.mHandle, frame) != 0) return 0;
  // The handle stays the same but the new frame can differ in size, so the stored measures are
  // read again.
  gSystem->GetShapeSize(mFrameShape.mHandle, &mFrameShape.mRect, &mFrameShape.mHotSpot);
  mFrame = frame;
  return 1;
}

int GAnim::SetFrameByName(const char* name) {
  if (!mHandle || !gSystem) return 0;
  return SetFrame(gSystem->FindAnimFrame(mHandle, name));
}

float GAnim::GetFPS(int32_t frame) const {
  if (!mHandle || !gSystem) return 0.0f;
  return gSystem->GetAnimFPS(mHandle, frame);
}

GString GAnim::GetName() const {
  if (!mHandle || !gSystem) return GString();
  return gSystem->GetAnimName(mHandle);
}

// --- GFont ---

int32_t GFont::Find(const char* name) {
  mHandle = gSystem ? gSystem->FindFont(name) : 0;
  return mHandle;
}

GString GFont::GetName() const {
  if (!mHandle || !gSystem) return GString();
  return gSystem->GetFontName(mHandle);
}

int32_t GFont::Create(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut,
                      const char* faces, const char* name, int reuse) {
  mHandle = gSystem ? gSystem->CreateFont(size, bold, italic, underline, shadow, strikeOut, faces, name, reuse) : 0;
  return mHandle;
}

int GFont::CreateCopy(const GFont& other, const char* name) {
  if (!gSystem) return GERR_NOSYSTEM;
  int32_t size = 0;
  int bold = 0, italic = 0, underline = 0, shadow = 0, strikeOut = 0;
  GString face;
  // Ascent and height are not needed to create a font, hence the two nulls.
  if (!gSystem->GetFontInfo(other.mHandle, &size, &bold, &italic, &underline, &shadow, &strikeOut, &face, nullptr,
                            nullptr))
    return GERR_BADARGS;
  mHandle = gSystem->CreateFont(size, bold, italic, underline, shadow, strikeOut, face.GetText(), name, 0);
  return GERR_NONE;
}

int GFont::GetInfo(int32_t* size, int* bold, int* italic, int* underline, int* shadow, int* strikeOut,
                   GString* face, int32_t* ascent, int32_t* height) const {
  if (!gSystem) return GERR_NOSYSTEM;
  return gSystem->GetFontInfo(mHandle, size, bold, italic, underline, shadow, strikeOut, face, ascent, height);
}

int GFont::Define(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut, const char* faces) {
  if (!gSystem) return GERR_NOSYSTEM;
  return gSystem->DefineFont(mHandle, size, bold, italic, underline, shadow, strikeOut, faces);
}

// The system measures with its selected font, so this font is selected for the call and the
// previous one restored afterwards; GetLineHeight does the same. Returns out, or null when
// measuring fails.
GRect* GFont::MeasureText(const GString& text, GRect* out) const {
  if (!mHandle || !gSystem) return nullptr;
  const int32_t before = gSystem->SelectFont(mHandle);
  const int measured = gSystem->MeasureText(text, out);
  gSystem->SelectFont(before);
  return measured ? out : nullptr;
}

int32_t GFont::GetLineHeight() const {
  if (!mHandle || !gSystem) return 0;
  const int32_t before = gSystem->SelectFont(mHandle);
  const int32_t height = gSystem->GetLineHeight();
  gSystem->SelectFont(before);
  return height;
}
