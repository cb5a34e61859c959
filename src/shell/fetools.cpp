/*
 * Counts the number up before each probe of the folder, so a start of 4 tries 05 first, and stops
 * at a free name or at 99.
 */
#include "shell/fetools.h"

#include <cstdio>

#include "platform/hlsfile.h"
#include "shell/platform.h"

int FeTools_ScreenshotPath(int32_t* number, char* name, size_t size) {
  const char* folder = Platform_GetDesktopFolder();
  if (!folder || !*folder) return 0;
  for (;;) {
    if (*number < 99) ++*number;
    std::snprintf(name, size, "%s\\Quelm%02d.bmp", folder, *number);
    if (*number >= 99 || !FILE_exists(name)) return 1;
  }
}
