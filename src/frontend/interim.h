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
