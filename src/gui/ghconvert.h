// The HTML view's page building: a fetched page's bytes become widgets under the frame's page,
// parsed by libtidy and laid out as they are made (gui/ghbuild.h has the pieces).
#pragma once
#include <cstdint>

class GUI;

// data holds length bytes followed by a zero (the page ends at its first zero byte); target is
// the page widget to build under. A page the parser cannot read builds nothing.
void ConvertHtmlPage(const char* data, int32_t length, GUI* target);
