// The front end's system interface: the one GSystem on the platform's graphics. Text is drawn in
// the 36 built-in texture fonts through named font parameters; widgets colour their parts from
// palettes of twelve colour classes; pictures are shapes out of shape files, cut into texture
// tiles once and shared by reference; animations are whole shape files; the mouse cursor is
// drawn at the end of every frame from sixteen kinds of up to ten frames. A frame of a widget
// tree runs the audio service, starts the frame (presenting the one drawn before), draws the tree
// and ends with the cursor, holding the driver layer's lock in between.
//
// Main thread only. The race's interface derives from it and replaces the tree drawing, the
// cursor, the presenting and the clear colour; the tables and the frame order stay.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/gini.h"
#include "gui/gsystem.h"

struct DynTex_tSet;

// Font style flags (written to the fonts file by these names).
constexpr uint32_t FEF_ITALIC = 0x1;
constexpr uint32_t FEF_BOLD = 0x2;
constexpr uint32_t FEF_STRIKEOUT = 0x4;
constexpr uint32_t FEF_UNDERLINE = 0x8;
constexpr uint32_t FEF_DROPSHADOW = 0x10;
extern const GValueName kFEFontStyleNames[];

// The colours of a palette by which widgets draw their parts.
enum : int32_t {
  CLRS_NORMAL = 0,
  CLRS_FOCUS,
  CLRS_DISABLED,
  CLRS_SELECTED,
  CLRS_BACKGROUND,
  CLRS_EDGE,
  CLRS_EDGEHILITE,
  CLRS_EDGESHADOW,
  CLRS_DROPSHADOW,
  CLRS_CARET,
  CLRS_DIVIDOR,
  CLRS_HILITE,
  CLRS_COUNT
};
// The class's name, or "" for another number.
const char* GGetColorClassName(int32_t colorClass);

// One font: a built-in font with its scales and style. Height and ascent ratio are the built-in
// font's at the y scale (ratio 0.78 when it has no measures).
struct FEFontParams {
  float scaleX = 0.7f;
  float scaleY = 0.7f;
  uint32_t style = 0;
  float height = 0.0f;
  float ascentRatio = 0.78f;
  int32_t index = 3;
  int32_t handle = 0;
};

class FEFont : public GObject {
 public:
  GString mName;
  int32_t mHandle = 0;
  FEFontParams mParams;
};

class GPalette : public GObject {
 public:
  // The default colours, no name, the next handle (4, 8, 12 ...).
  GPalette();
  GColor mColors[CLRS_COUNT];
  GString mName;
  int32_t mHandle = 0;
};

// A shape file held in memory, whole; no image when it could not be read or is not a shape file.
class FEShapeFile : public GObject {
 public:
  ~FEShapeFile() override;
  // Reads the file; keeps the entry without image when it cannot.
  void Read(const char* path);
  // Takes a copy of an image in memory; no image when it is not a whole shape file.
  void Copy(const void* data, uint32_t size);
  // The picture of a four-character code (counting a use), or null.
  uint8_t* Find(const char* name);
  uint8_t* Picture(int32_t index) const;

  GString mPath;
  uint8_t* mImage = nullptr;
  int32_t mUses = 0;
  int32_t mShapeCount = 0;

 private:
  void Adopt(uint8_t* image, uint32_t size);
};

class FEAnim : public FEShapeFile {
 public:
  GString mName;
  int32_t mHandle = 0;
  int32_t mRefs = 0;
  int32_t mHasFrameRate = 0;
};

class FEShape : public GObject {
 public:
  ~FEShape() override;
  GString mFileName;
  GString mShapeName;
  GString mImageName;
  int32_t mHandle = 0;
  int32_t mAnim = 0;
  DynTex_tSet* mTextures = nullptr;
  GRect mSource;
  GPoint mHotSpot;
  int32_t mRefs = 1;
};

// A picture header's source rectangle (left and top the signed 12-bit x and y of its position
// word, width and height) and hot spot (its centre).
void FEMeasurePicture(const uint8_t* picture, GRect* source, GPoint* hotSpot);
// Height and ascent ratio of font parameters from their built-in font at their y scale.
void CompleteFontParams(FEFontParams* params);

// What FESystem::GetCacheCount counts.
enum : uint32_t {
  FECACHE_SHAPES = 0x1,
  FECACHE_SHAPEFILES = 0x2,
  FECACHE_ANIMS = 0x4,
  FECACHE_FONTS = 0x8,
  FECACHE_PALETTES = 0x10,
};

class FESystem : public GSystem {
 public:
  FESystem();
  ~FESystem() override;

  // ---- fonts
  int32_t EnumFonts(GEnumNamedFn callback, void* a, void* user) override;
  void EnumFontFaces(GEnumFaceFn callback, void* a, void* user) override;
  int32_t FindFont(const char* name) override;
  GString GetFontName(int32_t font) override;
  int32_t CreateFont(int32_t size, int bold, int italic, int underline, int shadow, int strikeOut, const char* faces,
                     const char* name, int reuse) override;
  GString MatchFont(const char* faces, int32_t* size, int* bold, int* italic) override;
  int GetFontInfo(int32_t font, int32_t* size, int* bold, int* italic, int* underline, int* shadow, int* strikeOut,
                  GString* face, int32_t* ascent, int32_t* height) override;
  int DefineFont(int32_t font, int32_t size, int bold, int italic, int underline, int shadow, int strikeOut,
                 const char* faces) override;
  int SaveFont(const char* name) override;
  int32_t SelectFont(int32_t font) override;
  int MeasureText(const GString& text, GRect* out) override;
  int32_t GetLineHeight() override;

  // ---- palettes
  int32_t EnumPalettes(GEnumNamedFn callback, void* a, void* user) override;
  int32_t DefinePalette(const GColor* colors, int32_t count, const char* name) override;
  int32_t FindPalette(const char* name) override;
  GString GetPaletteName(int32_t palette) override;
  int32_t SelectPalette(int32_t palette) override;
  void SetPaletteColor(int32_t palette, int32_t colorClass, const GColor* color) override;
  GColor GetPaletteColor(int32_t colorClass) override;
  int SavePalette(const char* name) override;

  // ---- shapes and animations
  void EnumShapesInFile(const char* file, GEnumShapeFn callback, void* a, void* user) override;
  void EnumShapeFiles(GEnumFileFn callback, void* a, void* user) override;
  void EnumAnimFiles(GEnumFileFn callback, void* a, void* user) override;
  int32_t CreateShape(const void* shapeImage, const char* name) override;
  int32_t LoadShape(const char* name) override;
  int32_t AddRefShape(int32_t shape) override;
  GString GetShapeName(int32_t shape) override;
  int GetShapeSize(int32_t shape, GRect* source, GPoint* hotSpot) override;
  void ReleaseShape(int32_t shape) override;
  int32_t LoadAnim(const char* name) override;
  int32_t AddRefAnim(int32_t anim) override;
  int32_t CreateAnim(const void* fileImage, uint32_t size, const char* name) override;
  void ReleaseAnim(int32_t anim) override;
  int GetAnimFrameCount(int32_t anim, int32_t* count) override;
  int32_t GetAnimFrame(int32_t anim, int32_t frame) override;
  int SetAnimFrame(int32_t anim, int32_t frameShape, int32_t frame) override;
  int32_t FindAnimFrame(int32_t anim, const char* frameName) override;
  int IsAnimFrame(int32_t anim, int32_t shape) override;
  GString GetAnimName(int32_t anim) override;
  float GetAnimFPS(int32_t anim, int32_t frame) override;

  // ---- drawing (virtual co-ordinates)
  void DrawText(const GString& text, int32_t x, int32_t y, const GColor* color, GRect* bounds) override;
  void DrawShapeEx(int32_t shape, const GPoint corners[4], const GColor* color, int32_t mode) override;
  void DrawShapeRect(int32_t shape, const GRect& rect, const GColor* color, const float start[2], const float end[2],
                     int32_t mode) override;
  void DrawShape(int32_t shape, const GRect& rect, const GColor* color, int32_t mode) override;
  void DrawLine(const GPoint& from, const GPoint& to, const GColor* fromColor, const GColor* toColor) override;
  void FillRectGradient(const GRect& rect, const GColor* upperLeft, const GColor* upperRight,
                        const GColor* lowerRight, const GColor* lowerLeft, int fill) override;
  void FillRect(const GRect& rect, const GColor* color, int fill) override;
  int32_t GetLineWidth(int horizontal) override;

  // ---- cursor, commands, caret
  int32_t SetCursor(int32_t kind) override;
  GSize GetCursorSize(int32_t kind) override;
  int32_t GetCursor() override;
  int32_t ShowCursor(int show) override;
  int32_t GetTime() override;
  void FlushCaches() override;
  // 1 applies the clip (1 when the view is not empty); 2 sets the projection for a rectangle or
  // the whole screen (second: field of view, 0 for 90); 3 clears inside the clip; 4 gives a shape
  // (first) a new picture (second).
  intptr_t Command(int32_t command, intptr_t target, intptr_t argument) override;
  void SaveScreenshot(const char* name, const GRect* rect) override;
  intptr_t GetCaretWidget() override;
  // Hidden for one blink time, shown for two; always hidden when the caret does not blink.
  int IsCaretHidden() override;

  // One frame: the audio service, then (when the window can be drawn) BeginFrame, the tree with
  // a layout pass, EndFrame.
  void DrawWidgetTree(GUI* widget) override;

  // ---- the front end's own operations, replaceable by a derived interface
  // Empties the font and palette tables (their handles become unknown) and fills them from their
  // files again; a file whose bytes did not change since it was last read is not parsed again.
  virtual void Reload();
  virtual void BeginFrame();
  // The driver's states as the widgets draw with them (the 3D driver's defaults, alpha blending);
  // for a widget whose paint draws a 3D picture under its children.
  void ResetWidgetStates();
  // Draws the cursor, then the tool tip.
  virtual void DrawCursor();
  // Returns the cursor kind set during the frame; the kind goes back to 1.
  virtual int32_t EndFrame();
  virtual void Present();
  virtual GColor GetClearColor();

  // Append one font or palette per section of their files.
  void LoadFonts();
  void LoadPalettes();
  void LoadCursors();
  // Drops the least-used shape files until their images take at most `budget` bytes (0: all).
  void TrimShapeFiles(uint32_t budget);
  int32_t GetCacheCount(uint32_t mask) const;

  // The built-in font that a face names (upper-case compare), 3 when none; its face name.
  static int32_t FaceIndex(const char* face);
  static GString GetFaceName(int32_t index);

  int32_t GetMinTextureSize() const { return mMinTexture; }
  int32_t GetMaxTextureSize() const { return mMaxTexture; }

 protected:
  // Intersects the clip with the view, sets the screen's view rectangle when it changed; the
  // screen rectangle, or nothing drawable (false) when both its sides are 0.
  bool ApplyClip(GRect* screen = nullptr);

 private:
  FEFont* FontOf(int32_t handle) const;
  GPalette* PaletteOf(int32_t handle) const;
  FEShape* ShapeOf(int32_t handle) const;
  FEAnim* AnimOf(int32_t handle) const;
  FEShapeFile* CachedFile(const char* path);
  int32_t AddShape(FEShape* shape, uint8_t* picture);
  void ScreenLine(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
  void ScreenQuad(float x, float y, float w, float h, const uint32_t colours[4]);
  bool ShapeDrawStart(int32_t shape, const GColor* color, int32_t mode, FEShape** out);
  void EnumFsh(GEnumFileFn callback, void* a, void* user);

  std::vector<FEFont*> mFonts;
  std::vector<GPalette*> mPalettes;
  FEFontParams mDefaultFont;
  FEFontParams* mCurrentFont = &mDefaultFont;
  GPalette mDefaultPalette;
  GPalette* mCurrentPalette = &mDefaultPalette;
  std::vector<FEShapeFile*> mShapeFiles;
  std::vector<FEAnim*> mAnims;
  int32_t mCursorKind = 1;
  int32_t mCursorFrame = 0;
  // The tick of the cursor's last frame change, kept with the frame it changed: a new system
  // starts its cursor afresh.
  bool mCursorStepped = false;
  int32_t mCursorTick = 0;
  int32_t mCursorShow = 1;
  // The caret's blink phase (1 hidden) and the tick of its next change: a new system starts its
  // caret afresh.
  int mCaretPhase = 0;
  int32_t mCaretNextTick = 0;
  std::vector<FEShape*> mShapes;
  int32_t mLineWidth = 1;
  int32_t mMinTexture = 32;
  int32_t mMaxTexture = 256;
  GRect mAppliedView;
  int32_t mCursors[16][10] = {};
  GString mScreenshotName;
  GRect mScreenshotRect;
  // The fonts and palettes files as read last, with their stamps: reloading unchanged files
  // makes the tables from these instead of parsing the files again.
  struct KeptFont {
    GString name, face;
    float scaleX = 0.0f, scaleY = 0.0f;
    uint32_t style = 0;
  };
  struct KeptPalette {
    GString name;
    uint32_t colors[CLRS_COUNT] = {};
  };
  std::vector<KeptFont> mKeptFonts;
  std::vector<KeptPalette> mKeptPalettes;
  GDescriptionStamp mFontsStamp, mPalettesStamp;
};
