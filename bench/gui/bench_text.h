// What the toolkit's benchmarks share: a 30 KB text of words with a line feed now and then.
#pragma once
#include <cstdint>
#include <string>

namespace guibench {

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
