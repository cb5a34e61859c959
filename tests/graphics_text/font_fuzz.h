// Body of the fuzz target over font data: takes arbitrary bytes as a whole font and, when
// FONT_create accepts them, lays out and draws texts through the installed font driver. The
// libFuzzer program (tests/graphics_text/fuzz) and the unit tests both call it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/font.h"

namespace fuzz {

inline void Font(const uint8_t* data, size_t size) {
  // The data gets a buffer of its own, exactly its size, so a read past it is caught by ASan.
  std::vector<uint8_t> bytes(data, data + size);
  tFont* font = FONT_create(bytes.data(), bytes.size());
  if (!font) return;
  FONT_print(font, 10, 10, "The quick brown fox, AV Wa\nfi 0123 \xC9t\xE9");
  const char16_t wide[] = u"\u00C9t\u00E9 \u00FC\u4E00";
  FONT_print16(font, 0, 30, wide);
  FONT_setclip(font, 5, 5, 40, 20);
  FONT_setstatef(font, kFontSlant, 0.3f);
  tFontExtent extent;
  FONT_measuretext(font, "Mesh", &extent);
  if (tFontMesh* mesh = FONT_createmesh(font, 3, 4, "Mesh")) {
    FONT_movemesh(mesh, 7, 8);
    FONT_drawmesh(mesh);
    FONT_freemesh(mesh);
  }
  FONT_destroy(font);
}

}  // namespace fuzz
