// The tool tip: shows the tool-tip text of the widget under the cursor in a box just below it
// once the input has rested for a delay, and hides it after a show time, at a mouse press or
// when the cursor moves to another widget. One tool tip serves its parent's whole subtree (but
// for the parts below a nearer one). It stays hidden in the tree and is drawn over everything
// once a frame by the system interface (GDrawToolTip).
#pragma once
#include "gui/gwidget.h"

// Events of the tool tip.
enum : int32_t {
  TTEVENT_UPDATE = 69,   // a: a widget id; the shown tip of that target is placed and filled again
  TTEVENT_DISMISS = 70,  // hidden until the cursor moves to another widget
  TTEVENT_RESET = 71,    // waits for the rest time again
};

// The tool tip's states.
enum : int32_t {
  TTSTATE_IDLE = 0,
  TTSTATE_WAITING = 1,
  TTSTATE_SHOWN = 2,
  TTSTATE_DISMISSED = 3,
  TTSTATE_TIMEDOUT = 4,
};

class GToolTip : public GWidget {
 public:
  explicit GToolTip(GUI* parent);
  ~GToolTip() override;
  const char* GetClassName() const override { return "GToolTip"; }
  int IsA(const char* name) const override;
  int Load(GPropertyFile& file) override;
  int Save(GPropertyFile& file) override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void Paint(GSystem* /*system*/) override {}  // the text part draws
  int InitParts() override;
  void OnTick(int32_t elapsed) override;

  void Dismiss() { DispatchEvent(TTEVENT_DISMISS, 0, 0); }
  int32_t GetTipState() const { return mTipState; }
  uint32_t GetTargetId() const { return mTargetId; }

  float mDelayTime = 0.5f;  // seconds of rest before the tip shows
  float mShowTime = 6.0f;   // seconds it stays at most; 0 for no limit

 private:
  // Puts the tip below the cursor and gives its text part the target's text.
  void PlaceAndFill(GUI* target);

  int32_t mTipState = TTSTATE_IDLE;
  int32_t mShownTicks = 0;
  uint32_t mTargetId = 0;
  uint32_t mTextId = 0;
};

// The widget whose tip is wanted: the capture holder, else the deepest widget under the cursor
// inside the top modal widget that has a tip text (or is modal or a pop-up); null when none.
GUI* GFindToolTipTarget();
// Draws the current tool tip when it is shown; the system interface calls it once a frame.
void GDrawToolTip(GSystem* system);
