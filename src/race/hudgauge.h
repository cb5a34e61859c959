// The HUD's gauge cluster: the target car's speed, engine speed, gear, oil pressure and engine
// temperature. VHud keeps one cluster of four designs: three analog ones (fat fender, shoe box,
// muscle) whose dials are widgets of their own driving a VNeedle, and a digital one of texts.
// Each dial shows only while its HUD element flag allows it. The values are read again on every
// HUD update; the needles sweep between updates. Main thread only.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "race/hud.h"

struct Cars_tCar;

// The gauge values as the dials compute them, for the target car (null: none).
namespace Gauge {
// The dial of a HUD element (kHudElemSpeed .. kHudElemTemp) may show: a target car and its flag.
bool Shown(int element);
float OilPressure(const Cars_tCar* car);  // clamped to [0, 1]; 0 without a car
float Temperature(const Cars_tCar* car);  // clamped to [0, 1]; 0 without a car
bool LowOil(const Cars_tCar* car);        // below 0.25; also without a car
bool Hot(const Cars_tCar* car);           // above 0.9
float Speed(const Cars_tCar* car);        // |m/s|
int32_t Rpm(const Cars_tCar* car);
int32_t RedLine(const Cars_tCar* car);    // the maximum engine speed x 5 / 6
bool OverRedLine(const Cars_tCar* car);
bool Automatic(const Cars_tCar* car);
int32_t GearIndex(const Cars_tCar* car);   // the selector (automatic) or the gear (manual)
// The speed in the HUD's unit: km/h when `units` is 1, else mph.
float ShownSpeed(const Cars_tCar* car, bool metric);
// The digital cluster's gear letter; 0 for an index outside the box's range.
char GearLetter(bool automatic, int32_t index);
}  // namespace Gauge

class VGuageView : public VHudElement {
 public:
  explicit VGuageView(GUI* parent);
  int IsA(const char* name) const override;
  // The five updates in their order, then the broadcast.
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
  // 0 fat fender, 1 shoe box, 2 muscle, 3 digital: VHud compares it with the cluster index wanted.
  virtual int GetStyle() const = 0;
  // The full-scale values the dials divide by (0: the dial does not move).
  virtual float GetMaxRpm() const { return 0.0f; }
  virtual float GetMaxSpeed(bool metric) const { (void)metric; return 0.0f; }
  virtual void UpdateGear() = 0;
  virtual void UpdateOil() = 0;
  virtual void UpdateRpm() = 0;
  virtual void UpdateSpeed() = 0;
  virtual void UpdateTemp() = 0;

 protected:
  GUI* Child(uint32_t id) const { return id ? FindChildById(id) : nullptr; }
};

class VAnalogGuageView : public VGuageView {
 public:
  explicit VAnalogGuageView(GUI* parent) : VGuageView(parent) {}
  int IsA(const char* name) const override;
  int InitParts() override;
  void UpdateGear() override { ShowDial(gearId, kHudElemGear); }
  void UpdateOil() override { ShowDial(oilId, kHudElemOil); }
  void UpdateRpm() override { ShowDial(rpmId, kHudElemTach); }
  void UpdateSpeed() override { ShowDial(speedId, kHudElemSpeed); }
  void UpdateTemp() override { ShowDial(tempId, kHudElemTemp); }
  // 1: the gear needle sweeps.
  virtual int AnimateGear() const { return 1; }
  // The gear needle's position for the target car.
  virtual float GetGearValue() const;

  uint32_t gearId = 0, oilId = 0, tempId = 0, speedId = 0, rpmId = 0;

 protected:
  // The children file, then the cluster's own ids (before the children are made), then the dials.
  int InitCluster(const char* childrenFile);
  virtual void FindOwnParts() {}
  void ShowDial(uint32_t id, int element);
};

class VGuageFatFender : public VAnalogGuageView {
 public:
  explicit VGuageFatFender(GUI* parent) : VAnalogGuageView(parent) {}
  const char* GetClassName() const override { return "VGuageFatFender"; }
  int IsA(const char* name) const override;
  int InitParts() override { return InitCluster("hud.guages.fatfender"); }
  int GetStyle() const override { return 0; }
  float GetMaxRpm() const override { return 6000.0f; }
  float GetMaxSpeed(bool metric) const override { return metric ? 160.0f : 80.0f; }
};

class VGuageShoeBox : public VAnalogGuageView {
 public:
  explicit VGuageShoeBox(GUI* parent) : VAnalogGuageView(parent) {}
  const char* GetClassName() const override { return "VGuageShoeBox"; }
  int IsA(const char* name) const override;
  int InitParts() override { return InitCluster("hud.guages.shoebox"); }
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
  int GetStyle() const override { return 1; }
  float GetMaxRpm() const override { return 7000.0f; }
  float GetMaxSpeed(bool metric) const override { return metric ? 200.0f : 120.0f; }

  uint32_t gearCoverId = 0, oilCoverId = 0, tempCoverId = 0;

 protected:
  void FindOwnParts() override;
};

class VGuageMuscle : public VAnalogGuageView {
 public:
  explicit VGuageMuscle(GUI* parent) : VAnalogGuageView(parent) {}
  const char* GetClassName() const override { return "VGuageMuscle"; }
  int IsA(const char* name) const override;
  int InitParts() override { return InitCluster("hud.guages.muscle"); }
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
  int GetStyle() const override { return 2; }
  float GetMaxRpm() const override { return 9000.0f; }
  float GetMaxSpeed(bool metric) const override { return metric ? 280.0f : 140.0f; }
  int AnimateGear() const override { return 0; }
  float GetGearValue() const override;

  uint32_t backId = 0;

 protected:
  void FindOwnParts() override;
};

class VGuageDigitalView : public VGuageView {
 public:
  explicit VGuageDigitalView(GUI* parent) : VGuageView(parent) {}
  const char* GetClassName() const override { return "VGuageDigitalView"; }
  int IsA(const char* name) const override;
  int InitParts() override;
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
  int GetStyle() const override { return 3; }
  void UpdateGear() override;
  void UpdateOil() override;
  void UpdateRpm() override;
  void UpdateSpeed() override;
  void UpdateTemp() override;

  uint32_t gearId = 0, oilId = 0, oilTitleId = 0, rpmId = 0, rpmTitleId = 0, rpmX1000Id = 0, speedId = 0,
           speedTitleId = 0, tempId = 0, tempTitleId = 0;

 private:
  // Shows or hides the widgets of one element together; true when shown.
  bool ShowGroup(int element, std::initializer_list<uint32_t> ids);
};

// The cluster of an index (0..3) under `parent`; null for others.
VGuageView* Gauge_CreateCluster(GUI* parent, int index);

// ---------------------------------------------------------------- the dials

// A dial of an analog cluster: works only while shown and under a "VAnalogGuageView".
class VGuageDial : public VHudElement {
 public:
  explicit VGuageDial(GUI* parent) : VHudElement(parent) {}
  int InitParts() override;
  void OnHudUpdate(int32_t elapsed, int32_t force) override;

  uint32_t needleId = 0;
  uint32_t backId = 0;  // the face (speed, gear) or the red-line zone (tach)

 protected:
  // The tag of backId's child; null: none.
  virtual const char* BackTag() const { return nullptr; }
  virtual void Update(VAnalogGuageView* cluster, Cars_tCar* car) = 0;
  // The needle child, or null; the face or zone child when it is an animated image, or null.
  class VNeedle* Needle() const;
  class GAnimImage* Back() const;
};

class VGuageTach : public VGuageDial {
 public:
  explicit VGuageTach(GUI* parent) : VGuageDial(parent) {}
  const char* GetClassName() const override { return "VGuageTach"; }
  int IsA(const char* name) const override;

 protected:
  const char* BackTag() const override { return "<RED>"; }
  void Update(VAnalogGuageView* cluster, Cars_tCar* car) override;
};

class VGuageSpeed : public VGuageDial {
 public:
  explicit VGuageSpeed(GUI* parent) : VGuageDial(parent) {}
  const char* GetClassName() const override { return "VGuageSpeed"; }
  int IsA(const char* name) const override;

 protected:
  const char* BackTag() const override { return "<BACK>"; }
  void Update(VAnalogGuageView* cluster, Cars_tCar* car) override;
};

class VGuageOil : public VGuageDial {
 public:
  explicit VGuageOil(GUI* parent) : VGuageDial(parent) {}
  const char* GetClassName() const override { return "VGuageOil"; }
  int IsA(const char* name) const override;

 protected:
  void Update(VAnalogGuageView* cluster, Cars_tCar* car) override;
};

class VGuageTemp : public VGuageDial {
 public:
  explicit VGuageTemp(GUI* parent) : VGuageDial(parent) {}
  const char* GetClassName() const override { return "VGuageTemp"; }
  int IsA(const char* name) const override;

 protected:
  void Update(VAnalogGuageView* cluster, Cars_tCar* car) override;
};

class VGuageGear : public VGuageDial {
 public:
  explicit VGuageGear(GUI* parent) : VGuageDial(parent) {}
  const char* GetClassName() const override { return "VGuageGear"; }
  int IsA(const char* name) const override;

 protected:
  const char* BackTag() const override { return "<BACK>"; }
  void Update(VAnalogGuageView* cluster, Cars_tCar* car) override;
};

// The red-line zone's frame for a red line: "td%d" of 5 x round(redLine x 0.002), else 5 less,
// else frame 0.
void Gauge_SetRedLineFrame(class GAnim& anim, int32_t redLine);
