// What the client asks of the display before it opens its window: the desktop's size and colour
// depth, the modes the display offers, and whether a video layer can be started at all.
#pragma once
#include <string>
#include <vector>

namespace host {

struct DisplayMode {
  int width = 0, height = 0, refresh = 0, bits = 0;
  int bytesPerPixel = 0;
};

struct DesktopDisplay {
  int width = 0, height = 0;
  int bits = 0;           // colour depth as the desktop reports it (16, 24, 32 ...)
  int bytesPerPixel = 0;  // 3 for packed 24-bit pixels, 4 for 32-bit words
  std::string name;       // the display's name, "" when it has none
  std::vector<DisplayMode> modes;
};

// Fills `out` from the first display; false when no video layer can be started (no display and
// no stand-in driver).
bool QueryDesktop(DesktopDisplay& out);

}  // namespace host
