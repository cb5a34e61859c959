// Small display widgets of the game: the cash register that shows an amount digit by digit, the
// text that behaves as a link, and the graph of point series drawn as lines, bars or dots.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/gcontainer.h"
#include "gui/gstatictext.h"
#include "gui/gwidget.h"

// Shows an amount in seven children "<T0>" (units) to "<T6>".
class VCashRegister : public GWidget {
 public:
  explicit VCashRegister(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VCashRegister"; }
  int IsA(const char* name) const override;

  // Every digit is written, leading zeros too; a negative amount gives negative digits.
  void SetValue(int32_t amount, int visible);
  int32_t mAmount = 0;
};

// A text that is a link: it takes the focus, is pressed with the mouse or Enter, shows its state
// in the palette's colours and clicks when activated.
class VHyperText : public GText {
 public:
  explicit VHyperText(GUI* parent);
  const char* GetClassName() const override { return "VHyperText"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  int OnSetCursor(GSystem* system) override;
  void Paint(GSystem* system) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // Plays front-end sound 0 and accepts (WEVENT_ACCEPT to the text itself).
  virtual void Activate();
};

// VGraph.mGraphMode.
enum : uint32_t { VGM_LINEGRAPH = 0, VGM_BARGRAPH = 1, VGM_SCATTERGRAPH = 2 };
extern const GValueName kVGraphModeNames[];

// One point of a series: fractions of the graph's width and height (0 the left and bottom edges).
class VGraphPoint : public GObject {
 public:
  float x = 0.0f;
  float y = 0.0f;
  uint32_t color = 0;
  GString label;
};

// Series of points (one column each, rows in the order points come) drawn as lines, bars or
// dots; hovering a labelled point shows its label as the tool tip.
class VGraph : public GWidget {
 public:
  explicit VGraph(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VGraph"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;
  int OnMouseHover(int32_t ticks, int32_t flags) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;

  // The number of rows after the point went in; -1 when the table refused it.
  int32_t AddPoint(int32_t series, float x, float y, uint32_t color, const GString& label);
  VGraphPoint* GetPoint(int32_t row, int32_t series) const;
  void RemoveRow(int32_t row);
  void SortRows(int32_t column, GCompareFunc compare);
  static int CompareX(const void* a, const void* b);
  void Clear();
  // 0, outputs untouched, for a graph without points; rounded to nice values on request.
  int GetYRange(float& minimum, float& maximum, int rounded) const;
  int GetXRange(float& minimum, float& maximum) const;
  void NormaliseY(float minimum, float maximum);
  void NormaliseX(float minimum, float maximum);
  void NormaliseYAuto();
  void NormaliseXAuto();
  // The first of the graph's steps (1, 2, 5, 10, ...) not below v.
  static float NiceValue(float v);

  uint32_t GetRowCount() const { return mPoints.GetRowCount(); }
  uint32_t GetSeriesCount() const { return mPoints.GetColumnCount(); }

  uint32_t mGraphMode = VGM_LINEGRAPH;
  int32_t mHoverRow = -1;
  int32_t mHoverSeries = -1;

 private:
  // Finds the labelled point under the cursor and makes its label the tool tip.
  void UpdateHover();
  int Range(bool ofY, float& minimum, float& maximum) const;
  void Normalise(bool ofY, float minimum, float maximum);

  // The points of each series in row order (null for a row without one), series after series,
  // so a frame walks one array instead of the table's rows; made again after the table's shape
  // changes.
  const std::vector<const VGraphPoint*>& DrawOrder();

  GPtrTable mPoints;
  std::vector<const VGraphPoint*> mDrawOrder;
  bool mDrawOrderStale = true;
};
