// The push button: a push, check or radio button that draws nothing itself. Its look is made of
// child parts (state images, a text part, an icon part) that it shows, hides and colours as its
// state changes; grey buttons build their own parts. A press dispatches BEVENT_PRESSED to the
// button, a change of its check BEVENT_CHECKED.
#pragma once
#include "gui/gwidget.h"

// Button style flags (GButton.mButtonStyle).
enum : uint32_t {
  BS_GREYBUTTON = 0x1,    // builds its own grey parts
  BS_CHECK = 0x2,         // a press toggles the check
  BS_RADIO = 0x4,         // a press checks; checking clears the group's other radio siblings
  BS_REPEAT = 0x8,        // pressed at the mouse-down and on every repeat
  BS_DEFAULTCHECK = 0x10, // loading checks it
  BS_INHERITSTATE = 0x20, // the parent's focus and disabled state count as its own
  BS_AUTOBUTTON = 0x40,   // pressed at the mouse-down, without capture or focus
};
extern const GValueName kGButtonStyleNames[];

// GButton::GetState bits.
enum : int32_t { BSTATE_DOWN = 0x1, BSTATE_FOCUS = 0x2, BSTATE_DISABLED = 0x4 };

// Events of the button.
enum : int32_t {
  BEVENT_PRESSED = 39,
  BEVENT_CHECKED = 40,       // a: the new check
  BEVENT_SETCHECK = 41,      // a: the check to set
  BEVENT_GETCHECK = 42,
  BEVENT_GETSTATE = 43,
  BEVENT_STATECHANGED = 44,  // a: the new state, b: the one shown before
};

class GButton : public GWidget {
 public:
  // The parts, by index into mPartIds.
  enum Part { kUp, kDown, kFocus, kFocusDown, kDisable, kText, kIcon, kDisableDown, kPartCount };
  static const char* const kPartNames[kPartCount];

  explicit GButton(GUI* parent);
  const char* GetClassName() const override { return "GButton"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void UpdateLayout(GSystem* system) override;
  int InitParts() override;
  GUI* OnFocusLost(GUI* holder) override;
  int OnKeyDown(int32_t key, int32_t flags) override;
  int OnJoyDown(int32_t control, int32_t count) override;
  int OnMouseDown(int32_t button, int32_t flags) override;
  int OnMouseUp(int32_t button, int32_t flags) override;

  // Does nothing unless the button checks (BS_CHECK or BS_RADIO) and the check changes.
  virtual void SetCheck(int checked);
  virtual int32_t GetState();
  virtual void OnPressed();
  virtual void OnChecked(int /*checked*/) {}
  virtual void OnSetCheck(int checked) { SetCheck(checked); }

  GUI* GetPart(Part part) const { return mPartIds[part] ? FindChildById(mPartIds[part]) : nullptr; }

  uint32_t mPartIds[kPartCount] = {};
  uint32_t mButtonStyle = 0;
  int32_t mChecked = 0;
  int32_t mRadioGroup = 0;
  int32_t mLastState = -1;

 protected:
  // The state images follow the state: run at every idle pass, acting only on a change.
  void ShowState();

 private:
  void BuildGreyParts(GSystem* system);
};
