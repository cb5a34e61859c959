// The replay panel "<VCR>": the check marks of its buttons, the minimise button that puts the
// results overlay away, and the dialog that saves the replay under a name.
#include "frontend/femsgbox.h"
#include "gui/gbutton.h"
#include "gui/gedittext.h"
#include "gui/gui.h"
#include "race/replay.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "shell/krvpc.h"
#include "shell/sim.h"
#include "shell/textsys.h"

#include <cstring>
#include <string>

namespace {

constexpr int kTxtReplaySpeed = 15;
constexpr int kTxtPauseSaveReplay = 2489;
constexpr int kTxtEnterFileForReplay = 2490;
constexpr int kTxtFileExistsReplace = 2491;
constexpr int kTxtNeedNameForReplay = 2492;
constexpr int kTxtReplayPrepared = 2493;
constexpr int kTextCouldNotSaveReplay = 2210;
constexpr int kReplayNameChars = 32;

// Step 2 and any unknown step give the normal-speed button. SimGUI_ShowVcr compares these strings
// with the widgets' names, so they must match the layout exactly.
const char* SpeedButton(int step) {
  switch (step) {
    case 0:
      return "<QUARTER SPEED>";
    case 1:
      return "<HALF SPEED>";
    case 3:
      return "<TWICE SPEED>";
    default:
      return "<NORM SPEED>";
  }
}

bool Named(GUI* widget, const char* name) {
  // strcmp must not be given a null pointer, so a widget without a name text matches nothing.
  const char* text = widget->mName.GetText();
  return text && std::strcmp(text, name) == 0;
}

void Check(GButton* button, bool on) {
  // SetCheck is called only on a real change, so repeated refreshes of the panel do not set the
  // same state again.
  if ((button->mChecked != 0) != on) button->SetCheck(on ? 1 : 0);
}

}  // namespace

std::string SimGUI_SpeedLabel(int step) {
  // Uses the same step numbers as SpeedButton; the two must change together.
  const char* suffix = step == 0 ? " 1/4x" : step == 1 ? " 1/2x" : step == 3 ? " 2x" : " 1x";
  return std::string(TextSys_Get(kTxtReplaySpeed)) + suffix;
}

// Serves both to bring the panel up and to refresh its check marks, so it may be called again
// while the panel is shown.
void SimGUI_ShowVcr() {
  if (!gSimInterface) return;
  GUI* panel = gSimInterface->FindChild("<VCR>");
  if (!panel) return;
  panel->Enable(1);
  panel->Show(1);
  // Said when it comes, not at each refresh: scripts driving the client wait for it before a press.
  if (!gSimVcrShown) KrvPc_LogLine("The replay panel is up");
  gSimVcrShown = 1;
  const char* speed = SpeedButton(Replay_GetSpeedStep());
  for (uint32_t i = 0; i < panel->GetChildCount(); ++i) {
    GUI* child = panel->GetChild(i, 0);
    // The class test must come before the cast, as a panel can hold children that are not buttons.
    if (!child || !child->IsA("GButton")) continue;
    auto* button = static_cast<GButton*>(child);
    if (Named(child, "<RECORD>")) {
      Check(button, Replay_IsClipMarked() != 0);
    } else if (Named(child, "<STOP>")) {
      Check(button, Sim_IsReplayHalted() != 0);
    } else if (Named(child, "<MINIMIZE>")) {
      Check(button, gSimOverlayMinimized != 0);
      // The minimise button is offered only for a replay of an online race, the same condition
      // under which SimGUI_Event_VCRminimize brings the overlay back.
      child->Show(Replay_WasOnline() ? 1 : 0);
    } else if (Named(child, speed)) {
      // The layout makes the speed buttons one radio group: the others follow.
      Check(button, true);
    }
  }
}

void SimGUI_HideVcr() {
  // Tested before SimGUI_SetPanel is handed the flag's address, so the line is logged only for a
  // panel that was up.
  if (gSimVcrShown) KrvPc_LogLine("The replay panel is put away");
  SimGUI_SetPanel(true, "<VCR>", &gSimVcrShown);
}

void SimGUI_SaveReplayDialog() {
  // Remembers whether the replay was already halted: one that was running is stopped for the
  // dialog and played again at the end, and a halted one stays halted.
  const bool halted = Sim_IsReplayHalted() != 0;
  if (!halted) SimGUI_PostRaceEvent(kRaceEventReplayStop);
  // Only an empty name that the player agrees to retry goes round again. The other ways out break,
  // so the line that resumes the replay is reached.
  for (;;) {
    GString entered;
    if (FeInputBoxById(512, kTxtEnterFileForReplay, kTxtPauseSaveReplay, entered, "", kReplayNameChars,
                       FILTER_FORFILENAME | FILTER_PUNCT) != 2)
      break;
    // Trailing spaces and control characters are cut, so "lap1  " becomes "lap1" and a name of
    // blanks becomes empty. The unsigned cast keeps accented characters from counting as negative
    // and being cut too.
    std::string name = entered.GetText() ? entered.GetText() : "";
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
    if (name.empty()) {
      if (FeMessageBoxById(3, kTxtNeedNameForReplay, kTxtPauseSaveReplay) == 2) continue;
      break;
    }
    // The question is asked only when the name is taken; a refusal gives up the save and does not
    // return to the name box.
    if (Replay_SavedExists(name.c_str()) &&
        FeMessageBoxById(4, kTxtFileExistsReplace, kTxtPauseSaveReplay) != 2)
      break;
    if (Replay_SaveAs(name.c_str())) {
      FeMessageBoxById(1, kTxtReplayPrepared, kTxtPauseSaveReplay, nullptr, 2.0f);
    } else {
      // The player is told; the replay plays on as before.
      FeMessageBoxById(1, kTextCouldNotSaveReplay, kTxtPauseSaveReplay);
    }
    break;
  }
  if (!halted) SimGUI_PostRaceEvent(kRaceEventReplayPlay);
}

int SimGUI_Event_VCRminimize(GUI*, int32_t, GEventParam, GEventParam) {
  // Cleared first, so the flag ends as 1 only when this press hides the overlay.
  gSimOverlayMinimized = 0;
  if (gSimOverlayShown) {
    SimGUI_HideOverlay();
    gSimOverlayMinimized = 1;
  } else if (gSimVcrShown && Replay_WasOnline()) {
    // The first argument is false to bring a panel back; SimGUI_HideVcr passes true to put one
    // away.
    SimGUI_SetPanel(false, "<OVERLAY>", &gSimOverlayShown);
  }
  // Refreshes the panel so the button's check mark follows the flag just set.
  SimGUI_ShowVcr();
  return 0;
}

int SimGUI_Event_CycleSpeed(GUI* widget, int32_t, GEventParam, GEventParam) {
  if (!gSimVcrShown) return 0;
  Replay_NextSpeedStep();
  // Read after the step has moved, so the label shows the new speed.
  if (widget) widget->SetText(SimGUI_SpeedLabel(Replay_GetSpeedStep()).c_str());
  return 0;
}
