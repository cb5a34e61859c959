// Bases of the front end's sound widgets: GAudio is an invisible widget that never takes the
// focus; GAudioEffect hears every event its parent receives (as an echo) and hands each one to
// PlayEffect, where a derived class plays the sound it wants for it. Neither is registered by
// name: the front end registers its own classes.
#pragma once
#include "gui/gui.h"

class GAudio : public GUI {
 public:
  explicit GAudio(GUI* parent);
  int IsA(const char* name) const override;
};

class GAudioEffect : public GAudio {
 public:
  explicit GAudioEffect(GUI* parent) : GAudio(parent) {}
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  // Takes the parent's echo: the last effect begun under a parent is the one that hears it.
  int InitParts() override;
  // Gives the echo up, unless a later effect has taken it meanwhile.
  void ReleaseParts() override;

  // One event the parent received: the parent, the event's type and its two values.
  virtual void PlayEffect(GUI* source, int32_t type, GEventParam a, GEventParam b) = 0;
};
