// Body of the fuzz target over shape files: takes arbitrary bytes as a whole file and, when the
// check lets it through, uses every shape the way the game would.
// The libFuzzer programs (tests/graphics/fuzz) and the unit tests both call them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/depthconv.h"
#include "graphics/loadshp.h"
#include "graphics/shpclut.h"
#include "platform/mem.h"

namespace fuzz {

inline void Shapes(const uint8_t* data, size_t size) {
  // The file gets a buffer of its own, exactly its size, so a read past it is caught by ASan.
  std::vector<uint8_t> file(data, data + size);
  if (!SHAPE_checkfile(file.data(), file.size())) return;
  const int count = SHAPE_count(file.data());
  for (int i = 0; i < count; ++i) {
    uint8_t* shape = SHAPE_at(file.data(), i);
    uint32_t name;
    SHAPE_getname(file.data(), i, &name);
    SHAPE_comment(shape);
    SHAPE_nametext(shape);
    SHAPE_points(shape);
    SHAPE_texformat(shape);
    SHAPE_datasize(shape);
    if (const uint8_t* clut = SHAPE_clut(shape)) getclutptr(clut);
    tShapeView s{shape};
    // Conversions of large shapes only cost time; the checks they rely on are the same.
    if (static_cast<int64_t>(s.width()) * s.height() > (1 << 16)) continue;
    if (uint8_t* copy = SHAPE_unpack(shape); copy && copy != shape) MEM_free(copy);
    for (int target : {0x78, 0x7D, 0x7B})
      if (uint8_t* converted = SHAPE_convertto(shape, target)) MEM_free(converted);
  }
  SHAPE_locate(file.data(), "name");
}

}  // namespace fuzz
