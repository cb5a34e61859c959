// The video overlay state: a driver answers with its window's overlay object, which the host's
// window thread makes, so that the movie player can show frames without converting them.
#pragma once
#include <cstdint>

#include "host/hostwindow.h"

namespace drivers {

// The state's number, as the movie player asks it (the address of a word as its value).
constexpr int32_t kStateOverlay = 38;

// Writes the window's overlay object into the word at `value`; 0 (nothing written) without a
// window of the host's, or when the window has no overlay to give.
inline int32_t AnswerOverlay(const tHostWindow* window, intptr_t value) {
  if (!value || !window || !window->overlay) return 0;
  void* object = window->overlay(window->context);
  if (!object) return 0;
  *reinterpret_cast<void**>(value) = object;
  return 1;
}

}  // namespace drivers
