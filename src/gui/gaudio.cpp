/*
 * Ties a sound widget to its parent through the parent's mEchoId, set in InitParts and cleared in
 * ReleaseParts, and unpacks each GEVENT_ECHO that reaches HandleEvent for PlayEffect.
 */
#include "gui/gaudio.h"

#include <cstring>

GAudio::GAudio(GUI* parent) : GUI(parent) {
  mStyle &= ~GS_TAB;
  mStyle |= GS_DISABLE | GS_HIDE;
}

int GAudio::IsA(const char* name) const {
  if (name && std::strcmp(name, "GAudio") == 0) return 1;
  return GUI::IsA(name);
}

int GAudioEffect::IsA(const char* name) const {
  if (name && std::strcmp(name, "GAudioEffect") == 0) return 1;
  return GAudio::IsA(name);
}

int GAudioEffect::HandleEvent(int32_t type, GEventParam a, GEventParam b) {
  if (type != GEVENT_ECHO) return GAudio::HandleEvent(type, a, b);
  // The event's first value is the address of a GEchoEvent; a null one plays nothing but still
  // counts as handled.
  if (const auto* echo = reinterpret_cast<const GEchoEvent*>(a)) PlayEffect(echo->mSource, echo->mType, echo->mA, echo->mB);
  return 1;
}

int GAudioEffect::InitParts() {
  if (mParent) mParent->mEchoId = mID;
  return GAudio::InitParts();
}

void GAudioEffect::ReleaseParts() {
  if (mParent && mParent->mEchoId == mID) mParent->mEchoId = 0;
  GAudio::ReleaseParts();
}
