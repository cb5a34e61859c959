// The image widgets: the abstract base GImage, the box GImageBox (a filled or outlined rectangle
// with a shadow, a four-corner gradient and a raised, sunken or thin frame) and the shape image
// GStaticImage (a shape stretched, tiled, flipped, turned and blended over the widget). They
// take no input and stay out of the tab order unless their description file says otherwise.
#pragma once
#include "gui/gsystem.h"
#include "gui/gwidget.h"

// Image style flags (GImage.mImageStyle).
enum : uint32_t {
  IS_INHERITCOLOR = 0x1,  // painted in the parent's colour, copied on every drawing pass
};

// Box style flags (GImageBox.mBoxStyle).
enum : uint32_t {
  IBS_FILL = 0x1,
  IBS_SHADOW = 0x2,
  IBS_ETCHED = 0x4,     // sunken frame
  IBS_BUTTON = 0x8,     // raised frame, wins over IBS_ETCHED
  IBS_GOURAUD = 0x10,   // the body is a gradient of the four corner colours
  IBS_X = 0x20,         // the diagonals over any frame
  IBS_THINFRAME = 0x40, // a one-colour frame, wins over the others
};

// Shape image style flags (GStaticImage.mSIStyle); the blend names are spelled as files hold them.
enum : uint32_t {
  SIS_SHAPE_OFFSET = 0x1,
  SIS_PRESERVE_YASPECT = 0x2,
  SIS_PRESERVE_XASPECT = 0x4,
  SIS_FLIPV = 0x8,
  SIS_FLIPH = 0x10,
  SIS_ROTATE90 = 0x20,
  SIS_ROTATE180 = 0x40,
  SIS_ROTATE270 = 0x80,
  SIS_BLEND_ADD = 0x100,
  SIS_BLEND_ATTENUTATE = 0x200,
  SIS_BLEND_MODUALTE = 0x400,
  SIS_NOXSCALE = 0x800,
  SIS_NOYSCALE = 0x1000,
  SIS_TILE = 0x2000,
};

// Events of the shape image.
enum : int32_t {
  SIEVENT_ROTATE = 47,    // a: the angle in degrees, 16.16 fixed point
  SIEVENT_SETSHAPE = 48,  // a: a GShape pointer to copy, or 0 to let the shape go
};

extern const GValueName kGImageStyleNames[];
extern const GValueName kGBoxStyleNames[];
extern const GValueName kGStaticImageStyleNames[];

class GImage : public GWidget {
 public:
  explicit GImage(GUI* parent);
  const char* GetClassName() const override = 0;  // never made by itself
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  // An image never sets the cursor itself.
  int OnSetCursor(GSystem* system) override;
  void Draw(GSystem* system) override;

  uint32_t mImageStyle = 0;
};

class GImageBox : public GImage {
 public:
  explicit GImageBox(GUI* parent) : GImage(parent) {}
  const char* GetClassName() const override { return "GImageBox"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;

  uint32_t mBoxStyle = 0;
  uint32_t mColorUL = 0, mColorUR = 0, mColorBL = 0, mColorBR = 0;
};

class GStaticImage : public GImage {
 public:
  explicit GStaticImage(GUI* parent) : GImage(parent) {}
  const char* GetClassName() const override { return "GStaticImage"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void ApplyLayout(uint32_t layout) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void Paint(GSystem* system) override;
  // The shape painted, laid out, loaded and saved; the animated image gives its frame's.
  virtual GShape& GetShape() { return mShape; }

  // The corners a shape's top-left, top-right, bottom-right and bottom-left land on when r is
  // drawn with these flags and this angle; false when a plain stretch over r does.
  static bool MapCorners(const GRect& r, uint32_t style, float angle, GPoint out[4]);

  uint32_t mSIStyle = 0;
  GShape mShape;
  float mAngle = 0.0f;  // degrees; set only by SIEVENT_ROTATE, never stored
  float mTileX = 1.0f;
  float mTileY = 1.0f;
};
