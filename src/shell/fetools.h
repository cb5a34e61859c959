// The front-end tool that the race shares: the numbered screenshot names in the desktop folder.
// The rest of the front-end tools (scaling to the page layout, the key reader, the texts of
// dates and amounts, files and the browser) are game/fetools.h.
#pragma once
#include <cstddef>
#include <cstdint>

// The next screenshot name after *number (counting on to 99 and no further) in the desktop
// folder: the first free one, or number 99 when all are taken. 0 when there is no desktop folder.
int FeTools_ScreenshotPath(int32_t* number, char* name, size_t size);
