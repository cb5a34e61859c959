// The figure-tuning dialog's handlers, bound by name from its description file
// (Screens\AdjustAnimation.gui): OK, the list's selection and the sliders change nothing by
// themselves; Cancel ends the dialog's modal run.
#include "gui/gbutton.h"
#include "gui/glistbox.h"
#include "gui/gui.h"

namespace {

constexpr int32_t kAdjustAnimationCancelled = 3;

int AdjustAnimationOk(GUI*, int32_t, GEventParam, GEventParam) { return 0; }
int AnimationOk(GUI*, int32_t, GEventParam, GEventParam) { return 0; }
int AnimationSelect(GUI*, int32_t, GEventParam, GEventParam) { return 0; }
int AnimationCancel(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (widget) widget->EndModal(kAdjustAnimationCancelled);
  return 0;
}

GEventHook gAdjustOk("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "AdjustAnimation_OK", AdjustAnimationOk);
GEventHook gAnimationOk("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "ANIMATION_OK", AnimationOk);
GEventHook gAnimationCancel("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "ANIMATION_Cancel", AnimationCancel);
GEventHook gAnimationSelect("GListBox", "LEVENT_SELCHANGED", LEVENT_SELCHANGED, "ANIMATION_Select", AnimationSelect);

}  // namespace
