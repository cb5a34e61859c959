// The HTML view's page building: a fetched page's bytes become widgets under the frame's page.
// This client does not build pages yet: the frame shows an empty page (or, in view-source mode,
// the page's text) and the log says that the page was not built.
#pragma once
#include <cstdint>

class GUI;

// data holds length bytes followed by a zero; target is the page widget to build under.
void ConvertHtmlPage(const char* data, int32_t length, GUI* target);
