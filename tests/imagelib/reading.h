// Reading pictures through a handler for the image readers' tests, fuzz bodies and benchmarks:
// the whole sequence of open, info, read and close over bytes in memory, and the pixels turned
// into R, G, B, A for comparison with other decoders.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "platform/mem.h"
#include "support/memstream.h"

namespace reading {

using Bytes = std::vector<uint8_t>;

struct Picture {
  int images = 0;        // what open gave
  bool info = false;     // info gave a record (copied below)
  bool read = false;     // read gave 1
  IMAGEINFO record{};
  Bytes pixels;          // rows of width x bits / 8, top to bottom
};

// Picture `image` of the file through the handler.
inline Picture Read(const IMAGEHANDLER& handler, const Bytes& file, int image = 0) {
  Picture p;
  testsupport::ReadStream stream(file);
  IMAGEREADER* reader = nullptr;
  p.images = handler.open(&reader, stream.get(), "picture", 0);
  if (!p.images) return p;
  if (IMAGEINFO* info = handler.info(reader, image)) {
    p.info = true;
    p.record = *info;
    p.pixels.assign(static_cast<size_t>(info->width) * info->height * (info->bits / 8), 0);
    const ptrdiff_t step = static_cast<ptrdiff_t>(info->width) * (info->bits / 8);
    p.read = handler.read(reader, info, p.pixels.data(), step) == 1;
    MEM_libfree(info);
  }
  handler.close(reader);
  return p;
}

// The pixels as R, G, B, A: palette colours for 8 bits, the B, G, R, A bytes reordered for 32.
inline Bytes Rgba(const Picture& p) {
  Bytes out;
  const size_t n = static_cast<size_t>(p.record.width) * p.record.height;
  out.reserve(4 * n);
  for (size_t i = 0; i < n && p.pixels.size() >= n * (p.record.bits / 8); ++i) {
    const uint8_t* c = p.record.bits == 8 ? p.record.palette[p.pixels[i]] : &p.pixels[4 * i];
    out.insert(out.end(), {c[2], c[1], c[0], c[3]});
  }
  return out;
}

}  // namespace reading
