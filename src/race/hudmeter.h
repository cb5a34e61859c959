// The HUD's damage meters and the needle. A damage meter shows how damaged the target car's power
// train, handling and aerodynamics are, as percentages, bar frames or coloured icons that flash
// red after a hit; VHud makes the one the `damageMeter` option asks for. VNeedle is the pointer of
// every analog gauge: it turns (or slides) toward the value it was given at five times the gap a
// second, never past it, and snaps to it on a forced HUD update. Main thread only.
#pragma once
#include <cstdint>

#include "gui/gsystem.h"
#include "race/hud.h"

struct Cars_tCar;

// The colours of the damage icons: intact, half broken, broken (and the flash).
constexpr uint32_t kDamageIntact = 0xFFA08040u;
constexpr uint32_t kDamageHalf = 0xFFF49000u;
constexpr uint32_t kDamageBroken = 0xFFFF0000u;
// Ticks after a hit in which the icon flashes.
constexpr int32_t kDamageFlashTicks = 120;

// The three parts a meter shows.
enum : int { kDamagePower = 0, kDamageHandling = 1, kDamageAero = 2, kDamageParts = 3 };

// A part's damage 0 (intact) .. 1 (broken) and the race tick of its last hit (0: none); a null car
// counts as undamaged.
float Damage_PartValue(const Cars_tCar* car, int part);
int32_t Damage_PartHitTick(const Cars_tCar* car, int part);
// The icon's colour for a part's damage and last hit at race tick `now`.
uint32_t Damage_IconColour(float damage, int32_t hitTick, int32_t now);

class VDamageMeter : public VHudElement {
 public:
  explicit VDamageMeter(GUI* parent);
  int IsA(const char* name) const override;
  int InitParts() override { return GUI::InitParts(); }
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
  // 1 bars, 2 icon, 3 percent: the `damageMeter` option that makes this meter.
  virtual int GetStyle() const = 0;

  uint32_t powerId = 0;
  uint32_t handlingId = 0;
  uint32_t aeroId = 0;

 protected:
  // The children file's name, then the three ids by tag.
  int InitMeter(const char* childrenFile);
  // The shown meter's part widget, or null.
  GUI* Part(int part) const;
  // Each style fills its three part widgets (the meter is shown).
  virtual void UpdateParts(Cars_tCar* car) = 0;
};

class VDamagePercent : public VDamageMeter {
 public:
  explicit VDamagePercent(GUI* parent) : VDamageMeter(parent) {}
  const char* GetClassName() const override { return "VDamagePercent"; }
  int IsA(const char* name) const override;
  int InitParts() override { return InitMeter("hud.damage.percent"); }
  int GetStyle() const override { return 3; }

 protected:
  void UpdateParts(Cars_tCar* car) override;
};

class VDamageBars : public VDamageMeter {
 public:
  explicit VDamageBars(GUI* parent) : VDamageMeter(parent) {}
  const char* GetClassName() const override { return "VDamageBars"; }
  int IsA(const char* name) const override;
  int InitParts() override { return InitMeter("hud.damage.bars"); }
  int GetStyle() const override { return 1; }

 protected:
  void UpdateParts(Cars_tCar* car) override;
};

class VDamageIcon : public VDamageMeter {
 public:
  explicit VDamageIcon(GUI* parent) : VDamageMeter(parent) {}
  const char* GetClassName() const override { return "VDamageIcon"; }
  int IsA(const char* name) const override;
  int InitParts() override { return InitMeter("hud.damage.icon"); }
  int GetStyle() const override { return 2; }

 protected:
  void UpdateParts(Cars_tCar* car) override;
};

// The damage meter of an option value (1 bars, 2 icon, 3 percent) under `parent`; null for others.
VDamageMeter* Damage_CreateMeter(GUI* parent, int style);

// ---------------------------------------------------------------- the needle

enum : uint32_t {
  VNS_FLAT = 1,     // slides along the widget's width instead of turning
  VNS_TOP = 2,      // the radius reaches the widget's top edge at every angle
  VNS_SUBCLIP = 4,  // drawn inside subClip
};

class VNeedle : public VHudElement {
 public:
  explicit VNeedle(GUI* parent);
  const char* GetClassName() const override { return "VNeedle"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void Paint(GSystem* system) override;
  void OnTick(int32_t elapsed) override;
  void OnHudUpdate(int32_t elapsed, int32_t force) override;

  // The target, clamped to [0, 1]; without `animate` the shown value jumps to it too.
  void SetValue(float value, int animate);
  // The angle the needle shows now, in turns (0 up, positive to the left).
  float CurrentAngle() const { return startAngle + (endAngle - startAngle) * value; }

  GShape image;
  GVector start{-1.0f, 0.0f, 0.0f};
  GVector end{1.0f, 0.0f, 0.0f};
  float startAngle = 0.0f;
  float endAngle = 0.0f;
  float value = 0.0f;
  float target = 0.0f;
  uint32_t style = 0;
  GRect subClip;
};

// The corners (top-left, top-right, bottom-right, bottom-left) of an image of `width` x `height`
// turned by `angle` turns about its centre, relative to its unturned top-left corner.
void Needle_QuadCorners(float angle, int32_t width, int32_t height, GPoint out[4]);
// The needle's direction angle in turns for a layout vector: atan2(-x, z).
float Needle_VectorAngle(const GVector& v);
