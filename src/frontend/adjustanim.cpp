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
// The run to end is the dialog's: the nearest modal widget above the button (the top one when
// none is marked).
int AnimationCancel(GUI* widget, int32_t, GEventParam, GEventParam) {
  GUI* dialog = widget;
  while (dialog && !(dialog->mStyle & GS_MODAL) && dialog->mParent) dialog = dialog->mParent;
  if (dialog) dialog->EndModal(kAdjustAnimationCancelled, widget->mID);
  return 0;
}

GEventHook gAdjustOk("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "AdjustAnimation_OK", AdjustAnimationOk);
GEventHook gAnimationOk("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "ANIMATION_OK", AnimationOk);
GEventHook gAnimationCancel("GButton", "BEVENT_PRESSED", BEVENT_PRESSED, "ANIMATION_Cancel", AnimationCancel);
GEventHook gAnimationSelect("GListBox", "LEVENT_SELCHANGED", LEVENT_SELCHANGED, "ANIMATION_Select", AnimationSelect);

}  // namespace
