// The scroll bar and the slider. A scroll bar is a strip of parts (minus button, page-up area,
// thumb, page-down area, plus button, corner square) laid out along a track and kept in step with
// the range and position its owner (its parent) sets; presses and thumb drags become scroll
// events for the owner. A slider holds a value between a minimum and a maximum, changed by
// dragging inside its track or by its minus and plus buttons in steps.
#pragma once
#include "gui/gwidget.h"

// Scroll bar style flags (GScrollBar.mScrollStyle).
enum : uint32_t {
  SS_GREYBAR = 0x1,  // builds its own grey parts, else uses its named children
  SS_HORZ = 0x2,     // along x at the owner's bottom; else along y at its right
  SS_OUTSIDE = 0x4,  // just outside the owner's client area, not shortened for the other bar
};
extern const GValueName kGScrollStyleNames[];

// The kinds of the scroll events (a of GEVENT_VSCROLL / GEVENT_HSCROLL).
enum : int32_t {
  SCROLL_MINUS = 0,
  SCROLL_PLUS = 1,
  SCROLL_PAGEUP = 2,
  SCROLL_PAGEDOWN = 3,
  SCROLL_THUMB = 4,     // b: the new position
  SCROLL_THUMBMIN = 5,  // dragged to the minimum
  SCROLL_THUMBMAX = 6,  // dragged to the maximum
};

// Slider style flags (GSliderBar.mSliderStyle).
enum : uint32_t { SBS_GREYBAR = 0x1 };
extern const GValueName kGSliderStyleNames[];

enum : int32_t { SLEVENT_SLIDERCHANGED = 85 };

class GScrollBar : public GWidget {
 public:
  // The parts, by index into mPartIds.
  enum Part { kPageUp, kPageDown, kThumb, kPlus, kMinus, kCorner, kPartCount };

  explicit GScrollBar(GUI* parent);
  const char* GetClassName() const override { return "GScrollBar"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  int InitParts() override;
  // The bar keeps the mouse events aimed at itself from its owner.
  int OnMouseHover(int32_t, int32_t) override { return 1; }
  int OnMouseMove(const GPoint&, int32_t) override { return 1; }
  int OnMouseDown(int32_t, int32_t) override { return 1; }
  int OnMouseUp(int32_t, int32_t) override { return 1; }

  // The fraction is the thumb's share of the track (0 the whole track), raised to what
  // mMinThumbHeight needs and limited to 0..1; the position is clamped into the range.
  void SetRange(int32_t minimum, int32_t maximum, float thumbFraction);
  void SetPos(int32_t position);
  void EnablePlus(int enable);
  void EnableMinus(int enable);
  // Places the bar in its owner and its parts along the track.
  void LayoutParts();

  int32_t GetPos() const { return mPosition; }
  int32_t GetMin() const { return mRangeMin; }
  int32_t GetMax() const { return mRangeMax; }
  float GetThumbFraction() const { return mThumbFraction; }
  int32_t GetThumbOffset() const { return mThumbOffset; }
  const GRect& GetTrack() const { return mTrack; }
  GUI* GetPart(Part part) const { return mPartIds[part] ? FindChildById(mPartIds[part]) : nullptr; }
  int32_t TrackLength() const { return (mScrollStyle & SS_HORZ) ? mTrack.width : mTrack.height; }

  uint32_t mScrollStyle = 0;
  int32_t mMinThumbHeight = 10;
  uint32_t mPartIds[kPartCount] = {};

 private:
  // The thumb follows the position unless it is being dragged.
  void PlaceThumb();
  GScrollBar* FindSiblingBar() const;

  int32_t mRangeMax = 0;
  int32_t mRangeMin = 0;
  float mThumbFraction = 0.0f;
  int32_t mPosition = 0;
  int32_t mThumbOffset = 0;
  GRect mTrack;
  int32_t mDragStart = 0;        // the cursor along the axis at the thumb's press
  int32_t mDragStartOffset = 0;  // the thumb offset then
};

class GSliderBar : public GWidget {
 public:
  enum Part { kMinus, kPlus, kFill, kThumb, kTitle, kPartCount };

  explicit GSliderBar(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "GSliderBar"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  int InitParts() override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;
  // Called as SLEVENT_SLIDERCHANGED is handled; the position has changed already.
  virtual void OnSliderChanged() {}

  // Each clamps into mMin..mMax, raising to mMin first and then lowering to mMax.
  int32_t SetPos(int32_t position);
  int32_t SetRange(int32_t minimum, int32_t maximum);
  void SetStep(int32_t step) { mStep = step; }
  int32_t GetPos() const { return mPosition; }
  const GRect& GetTrack() const { return mTrack; }
  GUI* GetPart(Part part) const { return mPartIds[part] ? FindChildById(mPartIds[part]) : nullptr; }

  uint32_t mPartIds[kPartCount] = {};
  int32_t mStep = 0;
  int32_t mMin = 0;
  int32_t mMax = 0;
  uint32_t mSliderStyle = 0;

 private:
  // Sets the position from the cursor's place in the track and says so; false without a track.
  bool TrackCursor();

  int32_t mPosition = 0;
  GRect mTrack;
};

// The rows a list or a tree shows through its height: the row count, the first and the last
// row in view (last -1 when no whole row fits) and how many whole rows fit.
struct GRowWindow {
  int32_t rows;
  int32_t first;
  int32_t last;
  int32_t count;
};
// The row that a scroll kind brings into view, by whole rows; false for SCROLL_THUMB, which
// sets the position itself, and for unknown kinds.
bool GRowScrollTarget(int32_t kind, const GRowWindow& window, int32_t* row);
// Shows the vertical bar over the rows when they do not all fit (range 0 to rows - count, the
// page the share that fits, buttons enabled while there is more that way), else hides it.
void GShowRowBar(GScrollBar* bar, const GRowWindow& window);
