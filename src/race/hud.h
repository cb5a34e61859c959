// The HUD: the layer of widgets the race screen lays over the 3D view (race texts, opponent list,
// mini-map, the gauge cluster and the damage meter). VHudElement is the
// base of every element: it takes no focus and passes the HUD's periodic update down its subtree
// unless it is hidden. VHud is the root: it builds its children by widget id, refreshes them eight
// times a second (at once after a camera switch or when the HUD reappears) and recreates a child
// whose style option changed. Hud_IsElementShown is the one rule of which element shows.
// Main thread only, inside the race's modal run.
#pragma once
#include <cstdint>

#include "frontend/gameevents.h"
#include "gui/gui.h"

struct Cars_tCar;

// The HUD update event (QLEVENT_HUD_UPDATE): a = ticks elapsed since the last one, b = forced
// (non-zero).

// The element indices of the HUD options' shown flags.
enum : int {
  kHudElemMirror = 0,
  kHudElemDamage = 1,
  kHudElemMap = 2,
  kHudElemAhead = 3,
  kHudElemPlace = 4,
  kHudElemLapCount = 5,
  kHudElemLapTime = 6,
  kHudElemSplit = 7,
  kHudElemSpeed = 8,
  kHudElemTach = 9,
  kHudElemGear = 10,
  kHudElemOil = 11,
  kHudElemTemp = 12,
  kHudElemOpponents = 13,
};

class VHudElement : public GUI {
 public:
  explicit VHudElement(GUI* parent);
  const char* GetClassName() const override { return "VHudElement"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // Overrides end by calling this: the update goes on to the children while the element is shown
  // or the update is forced.
  virtual void OnHudUpdate(int32_t elapsed, int32_t force);
};

class VHud : public VHudElement {
 public:
  explicit VHud(GUI* parent);
  const char* GetClassName() const override { return "VHud"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  void OnHudUpdate(int32_t elapsed, int32_t force) override;

  // Each destroys the child of its id, makes the new one and sends it GEVENT_BEGIN; a child that
  // could not be made leaves its id 0.
  void CreateMap();
  void CreateStandardView();
  // The cluster of the gauge-cluster index (none without a target car), and the damage meter of
  // the `damageMeter` option (none for 0 or a value out of range).
  void CreateGauge();
  void CreateDamageMeter();

  uint32_t standardViewId = 0;
  uint32_t gaugeId = 0;
  uint32_t damageMeterId = 0;
  uint32_t mapId = 0;
  int32_t accumulatedTicks = 0;
  Cars_tCar* lastTargetCar = nullptr;  // not owned

 private:
  // Destroys the child of `id` and clears it.
  void DropChild(uint32_t& id);
  // Stores the new child's id and begins it; false for none.
  bool Adopt(GUI* child, uint32_t& id);
};

// The gauge cluster for the style option and the target car: 0 fat fender, 1 shoe box, 2 muscle,
// 3 digital.
int Hud_GaugeClusterIndex(int style, const Cars_tCar* car);

// Replaces the HUD: the current one goes; with a parent a new VHud is made under it and begun.
void Hud_Create(GUI* parent);
// The current HUD root, null when none.
VHud* Hud_Get();
bool Hud_IsElementShown(int element);
// Camera 0's target car, or null.
Cars_tCar* Hud_GetTargetCar();
bool Hud_IsLocalPlayerView();
bool Hud_ShowsLapInfo();
bool Hud_IsReplay();
// More than one car competes for a place.
bool Hud_ManyCompetitors();
// The handler that HUD layouts bind to QLEVENT_HUD_UPDATE: the widget's alpha follows the
// transparency option (0x7F or 0xFF); returns 0.
int Hud_SetAlpha(GUI* widget, int32_t type, GEventParam a, GEventParam b);
