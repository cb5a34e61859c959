// What the toolkit's benchmarks share: a 30 KB text of words with a line feed now and then, and
// a system interface that measures text in a proportional font.
#pragma once
#include <cstdint>
#include <string>

#include "gui_core/recording_system.h"

namespace guibench {

// Each character's width from a table, as a font's advance table gives it; lines of 10.
class ProportionalSystem : public RecordingSystem {
 public:
  ProportionalSystem() {
    for (int c = 0; c < 128; ++c) widths_[c] = 4 + (c * 7) % 6;
  }
  int MeasureText(const GString& text, GRect* out) override {
    int32_t w = 0;
    const char* s = text.GetText();
    for (int32_t i = 0, n = text.GetLength(); i < n; ++i) w += widths_[static_cast<unsigned char>(s[i]) & 127];
    if (out) *out = GRect(0, 0, w, 10);
    return 1;
  }

 private:
  int32_t widths_[128];
};

inline std::string MakeText() {
  static const char* const kWords[] = {"the",    "street", "racing", "garage",  "turbo", "a",
                                       "clutch", "of",     "lobby",  "gearbox", "tyres", "night"};
  std::string s;
  for (uint32_t i = 0; s.size() < 30 * 1024; ++i) {
    s += kWords[(i * 7 + i / 5) % 12];
    s += (i % 97 == 96) ? '\n' : ' ';
  }
  return s;
}

}  // namespace guibench
