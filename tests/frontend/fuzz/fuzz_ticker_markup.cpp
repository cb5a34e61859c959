// The ticker mark-up on hostile bytes (the downloaded headlines), then the ticker running over what
// it made.
#include <cstdio>
#include <cstdlib>

#include "gui/gmanager.h"
#include "gui/gplatform.h"
#include "gui/gview.h"
#include "gui_core/recording_system.h"
#include "platform/mem.h"
#include "ticker_fuzz.h"

namespace {

// Measures 6 pixels a character and lines of 10, so that messages have widths to move by.
class Measuring : public RecordingSystem {
 public:
  int MeasureText(const GString& text, GRect* out) override {
    if (out) *out = GRect(0, 0, text.GetLength() * 6, 10);
    return 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!MEM_pool(0)) MEM_init(128u * 1024u * 1024u);
  if (GStartup(8u * 1024u * 1024u) != 0) std::abort();
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 800, 600));
  gplat::TIMER_setrate(128);
  static Measuring system;
  system.record = false;
  system.MakeCurrent();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string why = tickerfuzz::RunMarkup(data, size);
  if (why.empty()) return 0;
  std::fprintf(stderr, "ticker fuzz: %s\n", why.c_str());
  std::abort();
}
