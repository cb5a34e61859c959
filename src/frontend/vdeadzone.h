// The dead zone and saturation of one controller axis, shown over the axis's live position: two
// centre handles (the dead zone, from the middle outward) and two end handles (where the axis
// counts as fully deflected, from the edges inward), dragged with the mouse. Each drag step posts
// QLEVENT_DZONE_CHANGED to the widget; the options page that owns it writes the values to the
// controller (and on QLEVENT_RESETUI reads them back through SetDevice).
#pragma once
#include <cstdint>

#include "gui/gwidget.h"

enum : int32_t {
  kAxisX = 0, kAxisY, kAxisZ, kAxisXRot, kAxisYRot, kAxisZRot, kAxisSlide1, kAxisSlide2,
};

class VDeadZone : public GWidget {
 public:
  explicit VDeadZone(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "VDeadZone"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void UpdateLayout(GSystem* system) override;
  void Draw(GSystem* system) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnMouseMove(const GPoint& movement, int32_t flags) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // Binds the widget to a controller and reads its axis's dead zone (percent x 0.01) and end
  // (1 - saturation margin x 0.01), both kept in 0..1; disabled when the controller lacks the
  // axis (the values then stay as they were).
  void SetDevice(int32_t device);

  // The measures a cursor's client x gives: the inner one the centre handles take (distance
  // from the middle as a fraction of the half width inside the handles), the outer one the end
  // handles take (1 at either outer edge, 0 at the inner ends of the outer zones).
  float InnerMeasure(int32_t x) const;
  float OuterMeasure(int32_t x) const;

  enum : int32_t { kDragNone = 0, kDragCenterR, kDragCenterL, kDragEndR, kDragEndL };

  int32_t mAxis = kAxisX;  // "VDeadZone.mAxis"
  int32_t mDevice = 0;
  float mPosition = 0.0f;  // the axis's live position, 0..1
  float mCenter = 0.0f;    // the dead zone, a fraction of half the travel
  float mEnd = 1.0f;       // where full deflection starts, a fraction of half the travel
  int32_t mDragMode = kDragNone;

 private:
  int32_t HandleWidth() const;  // the "<CENTER_R>" part's width, 0 without it
  GUI* Part(uint32_t id) const { return id ? FindChildById(id) : nullptr; }
  uint32_t mCenterRId = 0, mCenterLId = 0, mEndRId = 0, mEndLId = 0, mPosId = 0, mTitleId = 0;
};
