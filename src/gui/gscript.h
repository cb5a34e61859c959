// The script widget, in its least form: buttons ask for a script by its UID and start it. No
// script widget exists yet, so the lookup finds none and a button's press runs as a plain press.
#pragma once
#include "gui/gwidget.h"

class GScript : public GWidget {
 public:
  explicit GScript(GUI* parent) : GWidget(parent) {}
  const char* GetClassName() const override { return "GScript"; }

  // The script whose UID is that text; null when none is live (always, for now).
  static GScript* FindByUID(const GString& uid);
  // Runs the script from the given statement; 0 its first.
  virtual int Start(int32_t statement);
};
