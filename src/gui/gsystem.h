// The toolkit's abstract system interface: everything that needs the display (text, shapes,
// fonts, palettes, animations, cursor) goes through the one installed GSystem. The base class
// keeps the clip and origin stacks and draws widget trees; implementations supply the rest.
#pragma once
#include <cstdint>

#include "gui/ggeometry.h"
#include "gui/gstring.h"

class GUI;

// Caller values a and user pass through the enumerations unchanged.
using GEnumNamedFn = int (*)(const GString& name, int32_t handle, void* a, void* user);
using GEnumFaceFn = void (*)(const char* face, void* a, void* user);
using GEnumShapeFn = void (*)(const void* shapeImage, const void* fileImage, int32_t index, void* a, void* user);
using GEnumFileFn = void (*)(const char* name, int32_t index, void* a, void* user);

constexpr uint32_t kGStackDepth = 32;

class GSystem : public GObject {
 public:
  GSystem() = default;
  GSystem(const GSystem&) = delete;
  GSystem& operator=(const GSystem&) = delete;
  // Uninstalls itself first, so a destroyed interface is never left installed.
  ~GSystem() override;

  virtual int32_t EnumPalettes(GEnumNamedFn callback, void* a, void* user) = 0;
  virtual int32_t EnumFonts(GEnumNamedFn callback, void* a, void* user) = 0;
  virtual void EnumFontFaces(GEnumFaceFn callback, void* a, void* user) = 0;
  virtual void EnumShapesInFile(const char* file, GEnumShapeFn callback, void* a, void* user) = 0;
  virtual void EnumShapeFiles(GEnumFileFn callback, void* a, void* user) = 0;
  virtual void EnumAnimFiles(GEnumFileFn callback, void* a, void* user) = 0;

  virtual int32_t FindFont(const char* name) = 0;
  virtual GString GetFontName(int32_t font) = 0;
  virtual int32_t CreateFont(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut,
                             const char* faces, const char* name, int reuse) = 0;
  virtual GString MatchFont(const char* faces, int32_t* size, int* bold, int* italic) = 0;
  virtual int GetFontInfo(int32_t font, int32_t* size, int* bold, int* italic, int* underline, int* shadow,
                          int* strikeOut, GString* face, int32_t* ascent, int32_t* height) = 0;
  virtual int DefineFont(int32_t font, int32_t size, int bold, int italic, int underline, int shadow,
                         int strikeOut, const char* faces) = 0;
  virtual int SaveFont(const char* name) = 0;
  virtual int32_t SelectFont(int32_t font) = 0;
  virtual int MeasureText(const GString& text, GRect* out) = 0;
  virtual int32_t GetLineHeight() = 0;

  virtual int32_t DefinePalette(const GColor* colors, int32_t count, const char* name) = 0;
  virtual int32_t FindPalette(const char* name) = 0;
  virtual GString GetPaletteName(int32_t palette) = 0;
  virtual int32_t SelectPalette(int32_t palette) = 0;
  virtual void SetPaletteColor(int32_t palette, int32_t colorClass, const GColor* color) = 0;
  virtual GColor GetPaletteColor(int32_t colorClass) = 0;
  virtual int SavePalette(const char* name) = 0;

  virtual int32_t CreateShape(const void* shapeImage, const char* name) = 0;
  virtual int32_t LoadShape(const char* name) = 0;
  virtual int32_t AddRefShape(int32_t shape) = 0;
  virtual GString GetShapeName(int32_t shape) = 0;
  virtual int GetShapeSize(int32_t shape, GRect* source, GPoint* hotSpot) = 0;
  virtual void ReleaseShape(int32_t shape) = 0;

  virtual int32_t LoadAnim(const char* name) = 0;
  virtual int32_t AddRefAnim(int32_t anim) = 0;
  virtual int32_t CreateAnim(const void* fileImage, uint32_t size, const char* name) = 0;
  virtual void ReleaseAnim(int32_t anim) = 0;
  virtual int GetAnimFrameCount(int32_t anim, int32_t* count) = 0;
  virtual int32_t GetAnimFrame(int32_t anim, int32_t frame) = 0;
  virtual int SetAnimFrame(int32_t anim, int32_t frameShape, int32_t frame) = 0;
  virtual int32_t FindAnimFrame(int32_t anim, const char* frameName) = 0;
  virtual int IsAnimFrame(int32_t anim, int32_t shape) = 0;
  virtual GString GetAnimName(int32_t anim) = 0;
  virtual float GetAnimFPS(int32_t anim, int32_t frame) = 0;

  // Co-ordinates are virtual; mode 0 normal, 1 additive, 2 attenuating, 3 modulating.
  virtual void DrawText(const GString& text, int32_t x, int32_t y, const GColor* color, GRect* bounds) = 0;
  virtual void DrawShapeEx(int32_t shape, const GPoint corners[4], const GColor* color, int32_t mode) = 0;
  virtual void DrawShapeRect(int32_t shape, const GRect& rect, const GColor* color, const float start[2],
                             const float end[2], int32_t mode) = 0;
  virtual void DrawShape(int32_t shape, const GRect& rect, const GColor* color, int32_t mode) = 0;
  virtual void DrawLine(const GPoint& from, const GPoint& to, const GColor* fromColor, const GColor* toColor) = 0;
  virtual void FillRectGradient(const GRect& rect, const GColor* upperLeft, const GColor* upperRight,
                                const GColor* lowerRight, const GColor* lowerLeft, int fill) = 0;
  virtual void FillRect(const GRect& rect, const GColor* color, int fill) = 0;
  virtual int32_t GetLineWidth(int horizontal) = 0;

  virtual int32_t SetCursor(int32_t kind) = 0;
  virtual GSize GetCursorSize(int32_t kind) = 0;
  virtual int32_t GetCursor() = 0;
  virtual int32_t ShowCursor(int show) = 0;
  virtual int32_t GetTime() = 0;
  virtual void FlushCaches() = 0;
  // The second argument is a rectangle pointer or a shape handle, by command.
  virtual intptr_t Command(int32_t command, intptr_t target, intptr_t argument) = 0;
  virtual void SaveScreenshot(const char* name, const GRect* rect) = 0;
  virtual intptr_t GetCaretWidget() = 0;
  virtual int IsCaretHidden() = 0;

  virtual void MakeCurrent();
  virtual void ReleaseCurrent();
  virtual void DrawWidgetTree(GUI* widget);
  virtual void PushClip(const GRect& rect);
  virtual uint32_t PopClip();
  virtual GRect GetClip();
  virtual int ResetStacks();
  virtual void PushOrigin(const GRect& rect);
  virtual uint32_t PopOrigin();
  virtual int IsClipEmpty();
  virtual void DrawToolTip();

  GRect GetOrigin() const;
  uint32_t GetClipDepth() const { return mClipDepth; }
  uint32_t GetOriginDepth() const { return mOriginDepth; }

 private:
  GRect mClipStack[kGStackDepth];
  uint32_t mClipDepth = 0;
  GRect mOriginStack[kGStackDepth];
  uint32_t mOriginDepth = 0;
};

GSystem* GGetSystem();
// 2 for a null widget, 13 without an installed interface, else 0 after DrawWidgetTree, which runs
// under the HTML fetcher's lock.
int GDrawWidget(GUI* widget);
// The tool tip registers its drawing here; DrawToolTip calls it after the tree and the cursor.
using GToolTipDrawer = void (*)(GSystem* system);
void GSetToolTipDrawer(GToolTipDrawer drawer);

// A reference on a shape of the installed interface with its source rectangle and hot spot.
class GShape : public GObject {
 public:
  GShape() = default;
  GShape(const GShape& other);
  GShape& operator=(const GShape& other);
  ~GShape() override;

  int Load(const char* name);
  int LoadFromFile(const void* shapeImage, const char* name);
  int LoadAnimFrame(int32_t anim, int32_t frame);
  GString GetName() const;
  void Release();

  int32_t GetHandle() const { return mHandle; }
  const GRect& GetRect() const { return mRect; }
  const GPoint& GetHotSpot() const { return mHotSpot; }

 private:
  friend class GAnim;
  void Clear();
  // Takes a new reference on other's shape and its measures; stays empty when that fails.
  void TakeFrom(const GShape& other);
  // Keeps the handle when it can be measured; else gives it back. 0, or 4.
  int Adopt(GSystem* system, int32_t handle);

  int32_t mHandle = 0;
  GRect mRect;
  GPoint mHotSpot;
};

// A reference on an animation with its current frame and that frame's shape.
class GAnim : public GObject {
 public:
  GAnim() = default;
  GAnim(const GAnim& other);
  GAnim& operator=(const GAnim& other);
  ~GAnim() override;

  int Release();
  int Load(const char* name, int32_t frame);
  int Create(const void* fileImage, uint32_t size, int32_t frame, const char* name);
  int SetFrame(int32_t frame);
  int SetFrameByName(const char* name);
  float GetFPS(int32_t frame) const;
  GString GetName() const;

  int32_t GetHandle() const { return mHandle; }
  int32_t GetFrame() const { return mFrame; }
  int32_t GetFrameCount() const { return mFrameCount; }
  const GShape& GetFrameShape() const { return mFrameShape; }
  // The animated image draws, loads and replaces the frame's shape in place.
  GShape& GetFrameShape() { return mFrameShape; }

 private:
  void TakeFrom(const GAnim& other);
  int Start(GSystem* system, int32_t handle, int32_t frame, bool setFrame);

  int32_t mHandle = 0;
  int32_t mFrame = -1;
  int32_t mFrameCount = 0;
  GShape mFrameShape;
};

// A font handle; fonts are not reference-counted, so copies share the handle.
class GFont : public GObject {
 public:
  GFont() = default;
  GFont(const GFont& other) : GObject(), mHandle(other.mHandle) {}
  GFont& operator=(const GFont& other) = default;

  int32_t Find(const char* name);
  GString GetName() const;
  int32_t Create(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut, const char* faces,
                 const char* name, int reuse);
  int CreateCopy(const GFont& other, const char* name);
  int GetInfo(int32_t* size, int* bold, int* italic, int* underline, int* shadow, int* strikeOut, GString* face,
              int32_t* ascent, int32_t* height) const;
  int Define(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut, const char* faces);
  GRect* MeasureText(const GString& text, GRect* out) const;
  int32_t GetLineHeight() const;

  int32_t GetHandle() const { return mHandle; }
  void SetHandle(int32_t handle) { mHandle = handle; }

 private:
  int32_t mHandle = 0;
};
