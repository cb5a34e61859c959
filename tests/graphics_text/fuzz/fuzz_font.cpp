#include "graphics/window2d.h"
#include "graphics_text/font_fuzz.h"
#include "platform/mem.h"
#include "platform/sysabort.h"

namespace {
// The software font driver draws into a small memory window; reports are cancelled, as the
// tests' hook does, so that a report on bad data shows as the call failing.
bool Ready() {
  MEM_initdefault();
  SYS_setreporthook([](const char*) { return 0; });
  PRINT_setdevice(0, 0);
  static tWindow* window = WINDOW_create(64, 48, 32, 0);
  WINDOW_set(window);
  FONT_setdriver(FONT_softdriver());
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Ready();
  (void)ready;
  fuzz::Font(data, size);
  return 0;
}
