// OpenGL contexts for the hardware display driver, on EGL: Mesa's surfaceless platform first
// (the graphics card's render node, or its software rasteriser where there is no card), else the
// default display with a small pbuffer. The driver draws into framebuffers of its own, so no
// context is tied to the window, which lives on its own thread.
#pragma once
#include <string>

#include "host/hostwindow.h"

namespace host {

// The table every window handle carries; its calls go to the table set below, when one is.
const tHostGL* GlTable();
// The EGL table itself, for a table that stands in front of it.
const tHostGL* EglTable();
// Tests: a table in place of EGL (null puts EGL back). Not for use while a context is made.
void SetGlTable(const tHostGL* table);
// True when an OpenGL 3.3 core context can be made (tried once, then remembered); `why` gets
// the reason when not.
bool GlAvailable(std::string* why = nullptr);

}  // namespace host
