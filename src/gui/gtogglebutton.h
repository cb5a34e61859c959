// Buttons that step or switch: GToggleButton steps through its rows at each press and shows the
// current one in its "<TAG>" part; GTabButton shows its tab view (a sibling) while it is checked,
// filling the view from a description file the first time; GSpinButton steps an integer within
// a range with its "<UP>" and "<DOWN>" parts, running faster the longer a part is held.
#pragma once
#include "gui/gbutton.h"
#include "gui/glistmodel.h"

// Tab button style flags (GTabButton.mTabButtonStyle).
enum : uint32_t {
  TBS_BRINGTOTOP = 0x1,  // the checked tab button is raised above its siblings
};
extern const GValueName kGTabButtonStyleNames[];

enum : int32_t {
  SPEVENT_CHANGED = 45,    // a: the old value, b: the new one
  TABEVENT_ACTIVATE = 52,  // a: 1 the view is shown, 0 hidden
};

// Its rows are the items it steps through; the selected row is the current one.
class GToggleButton : public GButton, public GListModel {
 public:
  explicit GToggleButton(GUI* parent) : GButton(parent) {}
  const char* GetClassName() const override { return "GToggleButton"; }
  int IsA(const char* name) const override;
  void Paint(GSystem* system) override;
  int InitParts() override { return GButton::InitParts(); }
  // Left steps forward and Right backward.
  int OnKeyDown(int32_t key, int32_t flags) override;
  // Steps to the next enabled row, wrapping round; no check, no accept.
  void OnPressed() override;

 private:
  // The first enabled row after the current one, else the first enabled row (-1 none).
  int32_t NextRow() const;
  int32_t PreviousRow() const;
};

class GTabButton : public GButton {
 public:
  explicit GTabButton(GUI* parent);
  const char* GetClassName() const override { return "GTabButton"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int InitParts() override;
  void OnChecked(int checked) override;

  // Names another sibling as the tab view (when it exists) and shows or hides it by the check.
  virtual void SetTabView(const GString& name);
  void ShowTabView(int show);

  GString mTabView;
  uint32_t mTabButtonStyle = 0;
  GString mDynamicLoad;  // description file of the view's children, loaded at its first showing
};

class GSpinButton : public GWidget {
 public:
  explicit GSpinButton(GUI* parent);
  const char* GetClassName() const override { return "GSpinButton"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  int InitParts() override;
  void OnTick(int32_t elapsed) override;

  // Both without a report.
  void SetPos(int32_t value);
  void SetRange(int32_t min, int32_t max);

  int32_t mMin = 0;
  int32_t mMax = 100;
  int32_t mAccel = 100;   // values per second per second while a part is held
  float mSpeed = 0.0f;    // values per second; 0 still
  float mPos = 0.0f;
  int32_t mValue = 0;     // mPos rounded, within [mMin, mMax]
  uint32_t mUpId = 0;
  uint32_t mDownId = 0;
  uint32_t mBuddyId = 0;  // hears the changes; 0 the spin button itself

 private:
  void Step(int32_t delta);
  void Report(int32_t oldValue);
  bool PartDown(uint32_t id);
};
