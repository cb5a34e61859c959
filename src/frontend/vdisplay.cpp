/*
 * Writes an amount into digit children, turns mouse and keyboard presses on a text into an accept
 * event, and draws a table of points whose coordinates are fractions of the widget's size. The
 * link funnels both kinds of input into BEVENT_PRESSED, which its own HandleEvent turns into
 * Activate. The graph is filled with AddPoint in the caller's own units, then scaled by a
 * Normalise call, and only then do Paint and the hover test place the points inside the widget.
 * Both read the same point objects, Paint through a cached array that is rebuilt after rows or
 * points are added, removed or sorted.
 */
#include "frontend/vdisplay.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/vwidgets.h"
#include "gui/fesystem.h"
#include "gui/gbutton.h"
#include "gui/ginput.h"
#include "gui/gmanager.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gtooltip.h"

namespace {
bool Is(const char* name, const char* own) { return name && std::strcmp(name, own) == 0; }
constexpr int32_t kCursorHand = 13;
constexpr int32_t kKeyEnter = 28;
// Rounds half away from zero, as lround does, without its cost in the drawing loops.
inline int32_t Round(float v) { return v >= 0.0f ? static_cast<int32_t>(v + 0.5f) : -static_cast<int32_t>(0.5f - v); }
constexpr int32_t kModifierKeys = GMOD_LSHIFT | GMOD_RSHIFT | GMOD_LCTRL | GMOD_RCTRL | GMOD_LALT | GMOD_RALT;
}  // namespace

// --- VCashRegister ---

int VCashRegister::IsA(const char* name) const { return Is(name, "VCashRegister") ? 1 : GWidget::IsA(name); }

// Peels decimal digits off from the units up: 304 puts 4, 0 and 3 in <T0> to <T2> and 0 in the
// other four. Only seven digits are written, so 12345678 shows as 2345678 while mAmount keeps the
// full number.
void VCashRegister::SetValue(int32_t amount, int visible) {
  mAmount = amount;
  int32_t rest = amount;
  for (int i = 0; i < 7; ++i) {
    // C++ division truncates toward zero, so each digit of a negative amount is negative.
    const int32_t digit = rest % 10;
    // Divides before the child is looked up, so a missing child skips its digit without shifting
    // the higher ones.
    rest /= 10;
    char name[8];
    std::snprintf(name, sizeof name, "<T%d>", i);
    GUI* child = FindChild(name);
    if (!child) continue;
    char text[8];
    std::snprintf(text, sizeof text, "%d", digit);
    child->SetText(GString(text));
    child->Show(visible ? 1 : 0);
  }
}

// --- VHyperText ---

VHyperText::VHyperText(GUI* parent) : GText(parent) {
  // The link needs input, so the disable bit is cleared and the tab bit set on top of whatever
  // style GText starts with.
  mStyle &= ~GS_DISABLE;
  mStyle |= GS_TAB;
}

int VHyperText::IsA(const char* name) const { return Is(name, "VHyperText") ? 1 : GText::IsA(name); }

void VHyperText::Activate() {
  FePlayFeSound(0);
  DispatchEvent(WEVENT_ACCEPT, 0, 0);
}

// The single place where a press becomes an activation: OnKeyDown and OnMouseUp only dispatch
// BEVENT_PRESSED. Activate dispatches a different event, WEVENT_ACCEPT, so it does not come back
// into this branch.
int VHyperText::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type == BEVENT_PRESSED) {
    Activate();
    return 1;
  }
  return GWidget::HandleEvent(type, a, b);
}

int VHyperText::OnSetCursor(GSystem* system) {
  if (system) system->SetCursor(kCursorHand);
  return 1;
}

// Enter counts only without Shift, Ctrl or Alt; with one of them held the key goes to the base
// class like any other.
int VHyperText::OnKeyDown(int32_t key, int32_t flags) {
  if (key == kKeyEnter && !(flags & kModifierKeys)) {
    DispatchEvent(BEVENT_PRESSED, 0, 0);
    return 1;
  }
  return GWidget::OnKeyDown(key, flags);
}

int VHyperText::OnMouseDown(int32_t button, int32_t flags) {
  if (button == 0 && (flags & 0xFF) == 0) {
    // The capture marks the press as begun here. OnMouseUp tests for it, and Paint shows the
    // selected colour while it lasts.
    SetCapture();
    return 1;
  }
  return GText::OnMouseDown(button, flags);
}

int VHyperText::OnMouseUp(int32_t button, int32_t flags) {
  // A release counts only if this text holds the capture, so a button pressed elsewhere and let go
  // over the text does not activate it.
  if (GGetCaptureId() == mID && button == 0) {
    // Let go outside the text, the click is cancelled.
    if (HitTestCursor()) DispatchEvent(BEVENT_PRESSED, 0, 0);
    ReleaseCapture();
    return 1;
  }
  return GText::OnMouseUp(button, flags);
}

// GText draws with mColor, so the state's colour is swapped in for this one call and the text's
// own colour put back afterwards. The states are ranked: pressed beats disabled, which beats
// focused, and with none of them the own colour is used.
void VHyperText::Paint(GSystem* system) {
  const uint32_t own = mColor;
  int32_t colorClass = -1;
  if (GGetCaptureId() == mID)
    colorClass = CLRS_SELECTED;
  else if (!IsEnabled())
    colorClass = CLRS_DISABLED;
  else if (GGetFocusId() == mID)
    colorClass = CLRS_FOCUS;
  if (colorClass >= 0) {
    // The palette has to be selected first, since GetPaletteColor is asked for a colour class
    // without naming a palette.
    system->SelectPalette(GetPalette());
    mColor = system->GetPaletteColor(colorClass);
  }
  GText::Paint(system);
  mColor = own;
}

// --- VGraph ---

const GValueName kVGraphModeNames[] = {{"VGM_LINEGRAPH", 0, VGM_LINEGRAPH},
                                       {"VGM_BARGRAPH", 0, VGM_BARGRAPH},
                                       {"VGM_SCATTERGRAPH", 0, VGM_SCATTERGRAPH},
                                       {nullptr, 0, 0}};

int VGraph::IsA(const char* name) const { return Is(name, "VGraph") ? 1 : GWidget::IsA(name); }

int VGraph::Load(GPropertyFile& file) {
  file.ReadEnum("VGraph.mGraphMode", mGraphMode, kVGraphModeNames, VGM_LINEGRAPH);
  return GWidget::Load(file);
}

int VGraph::Save(GPropertyFile& file) {
  file.WriteEnum("VGraph.mGraphMode", mGraphMode, kVGraphModeNames, VGM_LINEGRAPH);
  return GWidget::Save(file);
}

// Fills the last row while it has no point of this series, and otherwise starts a new one. Adding
// to series 0, 1, 0, 1 therefore gives two full rows, while 0, 0, 1 gives two rows with the series
// 1 point in the second. Missing columns up to the series are added first.
int32_t VGraph::AddPoint(int32_t series, float x, float y, uint32_t color, const GString& label) {
  if (series < 0) return -1;
  // Set before anything can fail, because a refused point may still have left new columns or a new
  // row behind.
  mDrawOrderStale = true;
  while (mPoints.GetColumnCount() <= static_cast<uint32_t>(series))
    if (mPoints.AddColumn(nullptr) < 0) return -1;
  const uint32_t rows = mPoints.GetRowCount();
  if (rows == 0 || mPoints.GetCell(rows - 1, series))
    if (mPoints.AddRow() != GERR_NONE) return -1;
  auto* point = new VGraphPoint;
  point->x = x;
  point->y = y;
  point->color = color;
  point->label = label;
  // Once accepted, the point belongs to the table, which frees it with GDeleteObject. If refused,
  // it is still owned here and must be deleted.
  if (mPoints.SetCell(mPoints.GetRowCount() - 1, series, point, GDeleteObject) != GERR_NONE) {
    delete point;
    return -1;
  }
  return static_cast<int32_t>(mPoints.GetRowCount());
}

VGraphPoint* VGraph::GetPoint(int32_t row, int32_t series) const {
  if (row < 0 || series < 0) return nullptr;
  return static_cast<VGraphPoint*>(mPoints.GetCell(row, series));
}

// A row is shared by all series, so this drops the point of each series at that index and moves
// later rows down by one.
void VGraph::RemoveRow(int32_t row) {
  if (row >= 0) mPoints.RemoveRow(row);
  mDrawOrderStale = true;
}

// Whole rows are ordered by the cells of one column, so the points of other series travel with
// their row. CompareX is a comparison that fits.
void VGraph::SortRows(int32_t column, GCompareFunc compare) {
  if (column >= 0) mPoints.SortRows(column, compare);
  mDrawOrderStale = true;
}

int VGraph::CompareX(const void* a, const void* b) {
  // Rows without a point of the series sort last.
  const auto* pa = static_cast<const VGraphPoint*>(a);
  const auto* pb = static_cast<const VGraphPoint*>(b);
  if (!pa || !pb) return pa ? -1 : pb ? 1 : 0;
  return pa->x < pb->x ? -1 : pa->x > pb->x ? 1 : 0;
}

// Removes the points but keeps the columns, so GetSeriesCount stays as it was. The hover state is
// reset as well, since its indices would name a row that is gone.
void VGraph::Clear() {
  mPoints.RemoveAllRows();
  mDrawOrderStale = true;
  mHoverRow = -1;
  mHoverSeries = -1;
  mToolTip = GString("");
}

int VGraph::Range(bool ofY, float& minimum, float& maximum) const {
  // The first point found sets both bounds, so the zeros above never enter the result: values -5
  // and -2 give -5 to -2, not -5 to 0.
  bool any = false;
  float lo = 0.0f, hi = 0.0f;
  for (uint32_t s = 0; s < mPoints.GetColumnCount(); ++s)
    for (uint32_t r = 0; r < mPoints.GetRowCount(); ++r) {
      const VGraphPoint* p = GetPoint(r, s);
      if (!p) continue;
      const float v = ofY ? p->y : p->x;
      if (!any || v < lo) lo = v;
      if (!any || v > hi) hi = v;
      any = true;
    }
  if (!any) return 0;
  minimum = lo;
  maximum = hi;
  return 1;
}

// Picks the smallest listed step that holds v: 120 gives 200, and 0 gives 1. Beyond 20000 it
// rounds up to a multiple of 10000, so 23000 becomes 30000.
float VGraph::NiceValue(float v) {
  static const float kSteps[] = {1,    2,    5,    10,   20,   25,   50,   100,  200,   250,  300,
                                 400,  500,  1000, 2000, 2500, 3000, 4000, 5000, 10000, 20000};
  for (float step : kSteps)
    if (step >= v) return step;
  return std::ceil(v * 0.0001f) * 10000.0f;
}

int VGraph::GetYRange(float& minimum, float& maximum, int rounded) const {
  float lo = 0.0f, hi = 0.0f;
  if (!Range(true, lo, hi)) return 0;
  if (!rounded) {
    minimum = lo;
    maximum = hi;
    return 1;
  }
  // The rounded range takes in zero. Values from 12 to 120 give 0 to 200, values from -30 to 120
  // give -50 to 200, and values from -30 to -4 give -50 to 0. The bounds are rounded outward to
  // whole numbers before a step is chosen.
  hi = std::ceil(hi);
  lo = std::floor(lo);
  if (hi >= 0.0f && lo >= 0.0f) {
    minimum = 0.0f;
    maximum = NiceValue(hi);
  } else if (hi > 0.0f) {
    maximum = NiceValue(hi);
    minimum = -NiceValue(std::fabs(lo));
  } else {
    maximum = 0.0f;
    minimum = -NiceValue(std::fabs(lo));
  }
  return 1;
}

int VGraph::GetXRange(float& minimum, float& maximum) const { return Range(false, minimum, maximum); }

// Rewrites the stored coordinates in place, so the original values are lost and a second call
// works on the scaled ones. With 10 to 30, a value of 20 becomes 0.5. The draw order stays valid,
// because it holds pointers to these same points.
void VGraph::Normalise(bool ofY, float minimum, float maximum) {
  const float span = std::fabs(maximum - minimum);
  // An empty range would divide by zero, so the points are left unscaled.
  if (span == 0.0f) return;
  for (uint32_t s = 0; s < mPoints.GetColumnCount(); ++s)
    for (uint32_t r = 0; r < mPoints.GetRowCount(); ++r)
      if (VGraphPoint* p = GetPoint(r, s)) (ofY ? p->y : p->x) = ((ofY ? p->y : p->x) - minimum) / span;
}

void VGraph::NormaliseY(float minimum, float maximum) { Normalise(true, minimum, maximum); }
void VGraph::NormaliseX(float minimum, float maximum) { Normalise(false, minimum, maximum); }

// Uses the unrounded range, so the lowest point lands on 0 and the highest on 1. Nothing changes
// for a graph without points or with all values equal.
void VGraph::NormaliseYAuto() {
  float lo, hi;
  if (GetYRange(lo, hi, 0)) NormaliseY(lo, hi);
}

void VGraph::NormaliseXAuto() {
  float lo, hi;
  if (GetXRange(lo, hi)) NormaliseX(lo, hi);
}

// Flattens the table so that a point sits at s * rows + row: with 3 rows, series 1 row 2 is entry
// 5. The pointers are borrowed from the table, so any new method that adds, removes or reorders
// points must set mDrawOrderStale, or Paint would follow freed or misplaced ones.
const std::vector<const VGraphPoint*>& VGraph::DrawOrder() {
  if (!mDrawOrderStale) return mDrawOrder;
  const uint32_t rows = mPoints.GetRowCount(), series = mPoints.GetColumnCount();
  mDrawOrder.resize(static_cast<size_t>(rows) * series);
  for (uint32_t s = 0; s < series; ++s)
    for (uint32_t row = 0; row < rows; ++row)
      mDrawOrder[static_cast<size_t>(s) * rows + row] = static_cast<const VGraphPoint*>(mPoints.GetCell(row, s));
  mDrawOrderStale = false;
  return mDrawOrder;
}

void VGraph::Paint(GSystem* system) {
  const uint32_t rows = mPoints.GetRowCount();
  const uint32_t series = mPoints.GetColumnCount();
  // Leaves before the clip is pushed, and keeps the code below from dividing by zero rows or
  // reading the first entry of an empty column.
  if (rows == 0 || series == 0) return;
  const std::vector<const VGraphPoint*>& order = DrawOrder();
  const GRect r = system->GetOrigin();
  const float W = static_cast<float>(r.width), H = static_cast<float>(r.height);
  auto px = [&](const VGraphPoint* p) { return r.left + Round(W * p->x); };
  // Screen y grows downward, so the fraction is taken from the bottom edge: y = 0 lies on the
  // bottom and y = 1 on the top.
  auto py = [&](const VGraphPoint* p) { return r.top + r.height - Round(H * p->y); };

  // Points outside 0..1 are cut off at the graph's edge. The push must stay paired with the
  // PopClip at the end, so no branch in between may return.
  system->PushClip(system->GetClip() & r);
  if (mGraphMode == VGM_BARGRAPH) {
    // Bars are placed by row index and ignore x. A width of 100 with 3 rows gives bars of 33
    // pixels at 0, 33 and 66; the series share these places, so a later one is painted over an
    // earlier one.
    const int32_t bar = static_cast<int32_t>(std::lround(W / static_cast<float>(rows)));
    for (uint32_t s = 0; s < series; ++s)
      for (uint32_t row = 0; row < rows; ++row) {
        const VGraphPoint* p = order[static_cast<size_t>(s) * rows + row];
        if (!p) continue;
        const int32_t height = static_cast<int32_t>(std::lround(H * p->y));
        if (height <= 0 || bar <= 0) continue;
        const GColor color(p->color);
        system->FillRect(GRect(py(p), r.left + static_cast<int32_t>(row) * bar, bar, height), &color, 1);
      }
  } else if (mGraphMode == VGM_SCATTERGRAPH) {
    for (const VGraphPoint* p : order)
      if (p) {
        const GColor color(p->color);
        system->FillRect(GRect(py(p), px(p), 2, 2), &color, 1);
      }
  } else {
    for (uint32_t s = 0; s < series; ++s) {
      const VGraphPoint* const* column = order.data() + static_cast<size_t>(s) * rows;
      const VGraphPoint* previous = column[0];
      if (!previous) continue;
      GPoint from(px(previous), py(previous));
      for (uint32_t row = 1; row < rows; ++row) {
        const VGraphPoint* p = column[row];
        // A row without a point of this series is bridged: the line runs from the last point found
        // to the next one.
        if (!p) continue;
        // A segment takes the colour of the point it starts from, as does the small square that
        // marks a labelled start point.
        const GColor color(previous->color);
        const GPoint to(px(p), py(p));
        system->DrawLine(from, to, &color, &color);
        if (previous->label.GetLength() > 0) system->FillRect(GRect(from.y + 1 - 2, from.x - 2, 4, 4), &color, 1);
        previous = p;
        from = to;
      }
    }
  }
  system->PopClip();
}

// Tests a 10 by 10 pixel box around each labelled point and takes the first hit, going series by
// series. Points without a label are passed over, so they never hide a labelled one.
void VGraph::UpdateHover() {
  int32_t row = -1, series = -1;
  if (IsCursorOver() && IsEnabled()) {
    const GPoint cursor = ScreenToClient(GGetCursorPos());
    const float W = static_cast<float>(mBounds.width), H = static_cast<float>(mBounds.height);
    for (uint32_t s = 0; s < mPoints.GetColumnCount() && row < 0; ++s)
      for (uint32_t r = 0; r < mPoints.GetRowCount(); ++r) {
        const VGraphPoint* p = GetPoint(r, s);
        if (!p || p->label.GetLength() == 0) continue;
        const int32_t cx = static_cast<int32_t>(W * p->x);
        const int32_t cy = static_cast<int32_t>((1.0f - p->y) * H);
        if (cursor.x >= cx - 5 && cursor.x < cx + 5 && cursor.y >= cy - 5 && cursor.y < cy + 5) {
          row = static_cast<int32_t>(r);
          series = static_cast<int32_t>(s);
          break;
        }
      }
  }
  if (row < 0) {
    mHoverRow = mHoverSeries = -1;
    mToolTip = GString("");
    return;
  }
  // Still on the same point, so the label need not be copied again.
  if (row == mHoverRow && series == mHoverSeries) return;
  mHoverRow = row;
  mHoverSeries = series;
  mToolTip = GetPoint(row, series)->label;
}

int VGraph::OnMouseHover(int32_t ticks, int32_t flags) {
  UpdateHover();
  return GWidget::OnMouseHover(ticks, flags);
}

int VGraph::OnMouseMove(const GPoint& movement, int32_t flags) {
  UpdateHover();
  // Posted after UpdateHover, so the tool tip widget is reset when mToolTip already holds the text
  // for the new cursor position.
  if (const uint32_t tip = FindToolTipWidget()) GPostEvent(tip, TTEVENT_RESET, 0, 0);
  return GWidget::OnMouseMove(movement, flags);
}
