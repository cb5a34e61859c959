// Tutorials come later: no tutorial is attached to any page and events go nowhere.
#pragma once
#include <cstdint>

#include "gui/gwidget.h"

class GUI;
void Tutor_AttachToPage(GUI* page);
class VTutor {
 public:
  static void SendEvent(const char* event, const char* argument);
};

// Help pages come later: the help page and the help request are not available yet (0), so the
// Help menu keeps their items disabled. The screen-tips-off flag is already the run's one flag.
int Help_Show(int kind);
int Help_OpenRequestDialog();
int Help_GetScreenTipsOff();
void Help_SetScreenTipsOff(int off);
