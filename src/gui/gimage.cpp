/*
 * Draws the toolkit's simple picture widgets: a box with fill, gradient, shadow and edges, and a
 * still shape that can be stretched, tiled, flipped, turned and blended. Style bits choose what
 * each Paint does, and Load and Save keep those bits by name in property files. Each class handles
 * its own part and passes the rest to its base. For a shape, ApplyLayout settles the widget's size
 * beforehand, and Paint then maps the shape's corners onto the rectangle the system gives it.
 */
#include "gui/gimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gui/fesystem.h"
#include "gui/gclass.h"
#include "gui/gproperty.h"
#include "platform/math.h"

GREGISTER_CLASS(GImageBox, "GImageBox", "GWidget");
GREGISTER_CLASS(GStaticImage, "GStaticImage", "GWidget");

// An entry with a null name ends each of these tables.
const GValueName kGImageStyleNames[] = {{"IS_INHERITCOLOR", 0, IS_INHERITCOLOR}, {nullptr, 0, 0}};

const GValueName kGBoxStyleNames[] = {
    {"IBS_FILL", 0, IBS_FILL},       {"IBS_SHADOW", 0, IBS_SHADOW}, {"IBS_BUTTON", 0, IBS_BUTTON},
    {"IBS_ETCHED", 0, IBS_ETCHED},   {"IBS_GOURAUD", 0, IBS_GOURAUD}, {"IBS_X", 0, IBS_X},
    {"IBS_THINFRAME", 0, IBS_THINFRAME}, {nullptr, 0, 0}};

// These names are what Load and Save exchange with property files, so their spelling is part of
// the file format: a corrected name would no longer match files already saved.
const GValueName kGStaticImageStyleNames[] = {{"SIS_FLIPV", 0, SIS_FLIPV},
                                              {"SIS_FLIPH", 0, SIS_FLIPH},
                                              {"SIS_ROTATE90", 0, SIS_ROTATE90},
                                              {"SIS_ROTATE180", 0, SIS_ROTATE180},
                                              {"SIS_ROTATE270", 0, SIS_ROTATE270},
                                              {"SIS_SHAPE_OFFSET", 0, SIS_SHAPE_OFFSET},
                                              {"SIS_PRESERVE_YASPECT", 0, SIS_PRESERVE_YASPECT},
                                              {"SIS_PRESERVE_XASPECT", 0, SIS_PRESERVE_XASPECT},
                                              {"SIS_BLEND_ADD", 0, SIS_BLEND_ADD},
                                              {"SIS_BLEND_ATTENUTATE", 0, SIS_BLEND_ATTENUTATE},
                                              {"SIS_BLEND_MODUALTE", 0, SIS_BLEND_MODUALTE},
                                              {"SIS_NOXSCALE", 0, SIS_NOXSCALE},
                                              {"SIS_NOYSCALE", 0, SIS_NOYSCALE},
                                              {"SIS_TILE", 0, SIS_TILE},
                                              {nullptr, 0, 0}};

// --- GImage ---

GImage::GImage(GUI* parent) : GWidget(parent) {
  mStyle |= GS_DISABLE;
  mStyle &= ~(GS_HIDE | GS_TAB);
}

// Each class answers to its own name and passes others up, so a widget matches its bases too. A
// null name is handed on to GWidget.
int GImage::IsA(const char* name) const {
  if (name && std::strcmp(name, "GImage") == 0) return 1;
  return GWidget::IsA(name);
}

int GImage::Load(GPropertyFile& file) {
  file.ReadFlags("GImage.mImageStyle", mImageStyle, kGImageStyleNames, 0);
  return GWidget::Load(file);
}

int GImage::Save(GPropertyFile& file) {
  file.WriteFlags("GImage.mImageStyle", mImageStyle, kGImageStyleNames, 0);
  return GWidget::Save(file);
}

int GImage::OnSetCursor(GSystem* /*system*/) { return 0; }

void GImage::Draw(GSystem* system) {
  GWidget::Draw(system);
  // Copied after the base has drawn, so a new parent colour shows in what GWidget::Draw paints
  // from the next call on.
  if ((mImageStyle & IS_INHERITCOLOR) && mParent) mColor = mParent->mColor;
}

// --- GImageBox ---

int GImageBox::IsA(const char* name) const {
  if (name && std::strcmp(name, "GImageBox") == 0) return 1;
  return GImage::IsA(name);
}

int GImageBox::Load(GPropertyFile& file) {
  file.ReadFlags("GImageBox.mBoxStyle", mBoxStyle, kGBoxStyleNames, 0);
  file.ReadColor("GImageBox.mColorUL", mColorUL, 0);
  file.ReadColor("GImageBox.mColorUR", mColorUR, 0);
  file.ReadColor("GImageBox.mColorBL", mColorBL, 0);
  file.ReadColor("GImageBox.mColorBR", mColorBR, 0);
  return GImage::Load(file);
}

int GImageBox::Save(GPropertyFile& file) {
  file.WriteFlags("GImageBox.mBoxStyle", mBoxStyle, kGBoxStyleNames, 0);
  // The corner colours mean something only to a gradient box.
  const bool gradient = (mBoxStyle & IBS_GOURAUD) != 0;
  // Without IBS_GOURAUD the default 0 is written, so corner colours left from an earlier gradient
  // are lost on saving and come back as 0.
  file.WriteColor("GImageBox.mColorUL", gradient ? mColorUL : 0, 0);
  file.WriteColor("GImageBox.mColorUR", gradient ? mColorUR : 0, 0);
  file.WriteColor("GImageBox.mColorBL", gradient ? mColorBL : 0, 0);
  file.WriteColor("GImageBox.mColorBR", gradient ? mColorBR : 0, 0);
  return GImage::Save(file);
}

// Paints from back to front: shadow, body, edges, then the cross, each over what came before.
void GImageBox::Paint(GSystem* system) {
  const GRect r = system->GetOrigin();
  system->SelectPalette(GetPalette());
  if (mBoxStyle & IBS_SHADOW) {
    const GColor shadow = system->GetPaletteColor(CLRS_DROPSHADOW);
    // The shadow is the same rectangle moved 2 right and 2 down, and the body drawn next leaves
    // just the strip at the right and bottom in view.
    system->FillRect(r + GPoint(2, 2), &shadow, (mBoxStyle & (IBS_FILL | IBS_BUTTON)) ? 1 : 0);
  }
  const int fill = (mBoxStyle & (IBS_FILL | IBS_ETCHED | IBS_BUTTON)) ? 1 : 0;
  if (mBoxStyle & IBS_GOURAUD) {
    const GColor ul(mColorUL), ur(mColorUR), br(mColorBR), bl(mColorBL);
    // The corners go clockwise from the upper left, unlike the order in which Load and Save list
    // them.
    system->FillRectGradient(r, &ul, &ur, &br, &bl, fill);
  } else {
    const GColor body(mColor);
    system->FillRect(r, &body, fill);
  }
  // With no width or height the far edges computed below would fall before the near ones.
  if (r.width == 0 || r.height == 0) return;
  // Lines are drawn inside the rectangle: from left 10 with width 100 and a line width of 1, the
  // right edge is at 109, not 110.
  const int32_t right = r.left + r.width - system->GetLineWidth(1);
  const int32_t bottom = r.top + r.height - system->GetLineWidth(0);
  const GPoint tl(r.left, r.top), tr(right, r.top), br(right, bottom), bl(r.left, bottom);
  auto line = [system](const GPoint& from, const GPoint& to, int32_t colorClass) {
    const GColor c = system->GetPaletteColor(colorClass);
    system->DrawLine(from, to, &c, &c);
  };
  // A thin frame takes precedence over the button and etched edges, which are not drawn beside it.
  if (mBoxStyle & IBS_THINFRAME) {
    line(tr, br, CLRS_EDGE);
    line(tl, tr, CLRS_EDGE);
    line(bl, tl, CLRS_EDGE);
    line(br, bl, CLRS_EDGE);
  } else if (mBoxStyle & (IBS_BUTTON | IBS_ETCHED)) {
    // A button is light at the top and left and dark at the bottom and right, and so looks raised.
    // An etched box swaps the two. With both bits set the button wins.
    const bool raised = (mBoxStyle & IBS_BUTTON) != 0;
    const int32_t lower = raised ? CLRS_EDGESHADOW : CLRS_EDGEHILITE, upper = raised ? CLRS_EDGEHILITE : CLRS_EDGESHADOW;
    line(tr, br, lower);
    line(br, bl, lower);
    line(tl, tr, upper);
    line(bl, tl, upper);
  }
  if (mBoxStyle & IBS_X) {
    line(tl, br, CLRS_EDGE);
    line(tr, bl, CLRS_EDGE);
  }
}

// --- GStaticImage ---

int GStaticImage::IsA(const char* name) const {
  if (name && std::strcmp(name, "GStaticImage") == 0) return 1;
  return GImage::IsA(name);
}

int GStaticImage::Load(GPropertyFile& file) {
  file.ReadShape("GStaticImage.mShape", GetShape());
  file.ReadFlags("GStaticImage.mSIStyle", mSIStyle, kGStaticImageStyleNames, 0);
  file.ReadFloat("GStaticImage.mTileX", mTileX, 1.0f);
  file.ReadFloat("GStaticImage.mTileY", mTileY, 1.0f);
  return GImage::Load(file);
}

int GStaticImage::Save(GPropertyFile& file) {
  file.WriteShape("GStaticImage.mShape", GetShape());
  file.WriteFlags("GStaticImage.mSIStyle", mSIStyle, kGStaticImageStyleNames, 0);
  file.WriteFloat("GStaticImage.mTileX", mTileX, 2, 1.0f);
  file.WriteFloat("GStaticImage.mTileY", mTileY, 2, 1.0f);
  return GImage::Save(file);
}

int GStaticImage::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == SIEVENT_ROTATE) {
    // The angle arrives as degrees in 16.16 fixed point: 5898240 / 65536 = 90. The cast to a
    // signed integer comes first so that negative angles survive.
    mAngle = static_cast<float>(static_cast<int32_t>(a)) / 65536.0f;
    return 1;
  }
  if (type == SIEVENT_SETSHAPE) {
    // The parameter carries a pointer to a GShape, which must be valid during the call; zero
    // removes the current shape.
    if (a)
      GetShape() = *reinterpret_cast<const GShape*>(a);
    else
      GetShape().Release();
    return 1;
  }
  return GImage::HandleEvent(type, a, b);
}

void GStaticImage::ApplyLayout(uint32_t layout) {
  const GRect& s = GetShape().GetRect();
  GRect b = mBounds;
  if (layout & LAYOUT_SHRINKTOFIT) {
    // A quarter turn lays the shape on its side, so a shape of 64 by 32 needs a widget of 32 by
    // 64.
    const bool quarter = (mSIStyle & (SIS_ROTATE90 | SIS_ROTATE270)) != 0;
    b.width = quarter ? s.height : s.width;
    b.height = quarter ? s.width : s.height;
  } else if ((mSIStyle & SIS_PRESERVE_YASPECT) && s.width != 0) {
    // Keeps the width and derives the height: a shape of 200 by 100 in a width of 50 gives 25. The
    // product is formed in 64 bits because two 32-bit sizes can overflow it, and a shape of width
    // 0 does not get here.
    b.height = static_cast<int32_t>(int64_t{s.height} * b.width / s.width);
  } else if ((mSIStyle & SIS_PRESERVE_XASPECT) && s.height != 0) {
    b.width = static_cast<int32_t>(int64_t{s.width} * b.height / s.height);
  }
  if (mSIStyle & SIS_SHAPE_OFFSET) {
    b.top = s.top;
    b.left = s.left;
  }
  // The new bounds are stored first so that the base's layout works from them.
  mBounds = b;
  GImage::ApplyLayout(layout);
}

// Gives the screen points for the shape's own corners, clockwise from its top-left. False means
// nothing is flipped or turned; out is then left unset and Paint draws the plain rectangle. Flips
// come first, then the free angle, and last the quarter turns.
bool GStaticImage::MapCorners(const GRect& r, uint32_t style, float angle, GPoint out[4]) {
  if (angle == 0.0f && !(style & (SIS_FLIPV | SIS_FLIPH | SIS_ROTATE90 | SIS_ROTATE180 | SIS_ROTATE270))) return false;
  GPoint a(r.left, r.top), b(r.left + r.width, r.top), c(r.left + r.width, r.top + r.height),
      d(r.left, r.top + r.height);
  if (style & SIS_FLIPV) {
    std::swap(a, d);
    std::swap(b, c);
  }
  if (style & SIS_FLIPH) {
    std::swap(a, b);
    std::swap(d, c);
  }
  if (angle != 0.0f) {
    GPoint* p[4] = {&a, &b, &c, &d};
    int32_t minX = a.x, maxX = a.x, minY = a.y, maxY = a.y;
    for (GPoint* q : p) {
      minX = std::min(minX, q->x);
      maxX = std::max(maxX, q->x);
      minY = std::min(minY, q->y);
      maxY = std::max(maxY, q->y);
    }
    // The free angle turns the corners about the middle of their box, so the picture stays centred
    // and its corners may leave the rectangle.
    const int32_t cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    // The factor is -1/360, turning degrees into a fraction of a full turn: 90 gives -0.25. A
    // corner at (-10, -5) from the centre then lands at (5, -10), which is clockwise on a screen
    // whose y grows downwards.
    const float turns = angle * -0.0027777778f;
    const float cs = MATH_cos(turns), sn = MATH_sin(turns);
    for (GPoint* q : p) {
      const float x = static_cast<float>(q->x - cx), y = static_cast<float>(q->y - cy);
      const float rx = x * cs + y * sn, ry = y * cs - x * sn;
      *q = GPoint(static_cast<int32_t>(std::lround(rx)) + cx, static_cast<int32_t>(std::lround(ry)) + cy);
    }
  }
  const GPoint order[4] = {a, b, c, d};
  // A quarter turn clockwise puts the shape's top-left on the rectangle's top-right, and so on.
  int first = 0;
  if (style & SIS_ROTATE90)
    first = 1;
  else if (style & SIS_ROTATE180)
    first = 2;
  else if (style & SIS_ROTATE270)
    first = 3;
  // Turning by quarters just shifts which corner comes first: with first = 1 the result is b, c,
  // d, a. If several of the rotate bits are set, 90 wins over 180 and 180 over 270.
  for (int i = 0; i < 4; ++i) out[i] = order[(first + i) % 4];
  return true;
}

void GStaticImage::Paint(GSystem* system) {
  const GShape& shape = GetShape();
  if (shape.GetHandle() == 0) return;
  GRect r = system->GetOrigin();
  const GColor color(mColor);
  // One blend mode applies at a time: add is tested first, then attenuate, then modulate, and 0
  // stays when none is set.
  int32_t mode = 0;
  if (mSIStyle & SIS_BLEND_ADD)
    mode = 1;
  else if (mSIStyle & SIS_BLEND_ATTENUTATE)
    mode = 2;
  else if (mSIStyle & SIS_BLEND_MODUALTE)
    mode = 3;
  const GRect& s = shape.GetRect();
  // The shape keeps its own size on that axis and starts at the rectangle's top-left, whatever the
  // size of the widget.
  if (mSIStyle & SIS_NOXSCALE) r.width = s.width;
  if (mSIStyle & SIS_NOYSCALE) r.height = s.height;
  if (mSIStyle & SIS_TILE) {
    if (s.width == 0 || s.height == 0) return;
    const float start[2] = {0.0f, 0.0f};
    // The end values count repeats: a width of 256 over a shape of 64 gives 4 with mTileX at 1 and
    // 8 with it at 2. Tiling returns before MapCorners, so flips and turns have no effect on it.
    const float end[2] = {static_cast<float>(r.width) * mTileX / static_cast<float>(s.width),
                          static_cast<float>(r.height) * mTileY / static_cast<float>(s.height)};
    system->DrawShapeRect(shape.GetHandle(), r, &color, start, end, mode);
    return;
  }
  GPoint corners[4];
  if (MapCorners(r, mSIStyle, mAngle, corners))
    system->DrawShapeEx(shape.GetHandle(), corners, &color, mode);
  else
    system->DrawShape(shape.GetHandle(), r, &color, mode);
}
