// The HUD's race texts: the standard view (split, lap time, lap count, place, the car ahead,
// nitrous and the steering indicator, each a tagged widget of the layout "hud.standard" or
// "hud.standard.tt"), its drag-race form (elapsed time, total time, dial-in) and the opponent list,
// a widget that is its own list model: one row per competing car with its status and, online, a
// latency light; clicking a row watches that car. Texts change on the HUD update only, except the
// lap time and the steering indicator, which follow every frame. Main thread only.
#pragma once
#include <cstdint>

#include "gui/glistmodel.h"
#include "gui/gsystem.h"
#include "race/hud.h"

struct Cars_tCar;

// The colours of the race texts.
constexpr uint32_t kHudWhite = 0xFFFFFFFFu;
constexpr uint32_t kHudGreen = 0xFF00FF00u;
constexpr uint32_t kHudYellow = 0xFFFFFF00u;
constexpr uint32_t kHudRed = 0xFFFF0000u;
// Ticks a lap completion flashes the lap count and the last lap's time.
constexpr int32_t kHudLapFlashTicks = 192;

class VStandardView : public VHudElement {
 public:
  explicit VStandardView(GUI* parent);
  const char* GetClassName() const override { return "VStandardView"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
  // Each fills a title and a value widget (either may be null: the step then does nothing).
  virtual void UpdateSplitTime(GUI* title, GUI* value);
  virtual void UpdateLapTime(GUI* title, GUI* value);
  virtual void UpdateLapCount(GUI* title, GUI* value);

  uint32_t splitTitleId = 0, splitId = 0;
  uint32_t lapTimeTitleId = 0, lapTimeId = 0;
  uint32_t lapCountId = 0, lapCountTitleId = 0;
  uint32_t placeId = 0, ofPlaceId = 0;
  uint32_t oppListId = 0;
  uint32_t aheadId = 0, aheadTitleId = 0;
  uint32_t nitrousId = 0, nitrousTitleId = 0;
  uint32_t steeringId = 0, steeringAltId = 0;

 protected:
  GUI* Child(uint32_t id) const { return id ? FindChildById(id) : nullptr; }
  void UpdatePlace();
  void UpdateOpponents();
  void UpdateAhead();
  void UpdateNitrous();
  void UpdateSteering();
};

class VStandardViewDrag : public VStandardView {
 public:
  explicit VStandardViewDrag(GUI* parent) : VStandardView(parent) {}
  const char* GetClassName() const override { return "VStandardViewDrag"; }
  int IsA(const char* name) const override;
  void UpdateSplitTime(GUI* title, GUI* value) override;  // elapsed time
  void UpdateLapTime(GUI* title, GUI* value) override;    // total time
  void UpdateLapCount(GUI* title, GUI* value) override;   // dial-in
};

// Columns of the opponent list's rows: the car (name; data: car index), its status (text; data:
// the text colour) and, online, its latency (data: milliseconds).
enum : int32_t { kOppColCar = 0, kOppColStatus = 1, kOppColLatency = 2 };

// Deleting it through either base deletes it once: a list still in a tree leaves its parent first.
class VOpponentList : public VHudElement, public GListModel {
 public:
  explicit VOpponentList(GUI* parent);
  ~VOpponentList() override;
  const char* GetClassName() const override { return "VOpponentList"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;

  int32_t leftMargin = 5;
  int32_t rightMargin = 5;
  int32_t rowGap = 5;  // also the top margin
  GShape latencyBitmap;
};

// The light's colour for a latency: green up to 200 ms, yellow up to 500, red above.
uint32_t Hud_LatencyColour(int32_t milliseconds);
// Above 10,000 ms the light blinks: drawn only while bit 5 of the timer's tick count is set.
bool Hud_LatencyLit(int32_t milliseconds, uint32_t timerTicks);
// A car's network latency in milliseconds (0 for none).
int32_t Hud_CarLatency(const Cars_tCar* car);
// Row orders for GListModel::Sort: by standing (finished, racing by gap, out), and by score in
// stunt races.
int32_t OppList_CompareStanding(const GListItem* a, const GListItem* b, int32_t column);
int32_t OppList_CompareScore(const GListItem* a, const GListItem* b, int32_t column);
