// Body of the image readers' fuzz targets: arbitrary bytes opened through one handler, every
// picture it finds (up to a few) taken through info and read into rows padded and fenced with a
// pattern, which must come back untouched. The libFuzzer programs (tests/imagelib/fuzz) and the
// unit tests both call it. Returns the pictures read.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagelib/imageinfo.h"
#include "imagelib/imageread.h"
#include "platform/mem.h"
#include "support/memstream.h"

namespace fuzz {

constexpr uint8_t kFence = 0xA5;
constexpr ptrdiff_t kPad = 16;        // between rows
constexpr size_t kGuard = 64;         // before the first row and after the last
constexpr int64_t kLargest = 1 << 20;  // bytes of rows worth reading here

inline void Check(bool good) {
  if (!good) std::abort();
}

inline int Image(const IMAGEHANDLER& handler, const uint8_t* data, size_t size) {
  testsupport::ReadStream stream(data, size);
  handler.identify(stream.get());
  IMAGEREADER* reader = nullptr;
  const int images = handler.open(&reader, stream.get(), "fuzz", 0);
  Check(images >= 0 && (images == 0) == (reader == nullptr));
  int read = 0;
  for (int k = 0; k < images && k < 4; ++k) {
    IMAGEINFO* info = handler.info(reader, k);
    if (!info) continue;
    Check(info->size == kImageInfoSize && info->image == k && info->width > 0 && info->height > 0);
    Check((info->bits == 8 || info->bits == 32) && info->colours >= 0 && info->colours <= 256);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(info->width) * (info->bits / 8);
    if (rowBytes * info->height <= kLargest) {
      // Rows bottom-up through a negative step for every other picture and input size.
      const ptrdiff_t step = ((k + size) & 1 ? -1 : 1) * (rowBytes + kPad);
      std::vector<uint8_t> block(2 * kGuard + static_cast<size_t>((rowBytes + kPad) * info->height), kFence);
      uint8_t* first = block.data() + kGuard + (step < 0 ? (rowBytes + kPad) * (info->height - 1) : 0);
      read += handler.read(reader, info, first, step) == 1;
      const ptrdiff_t span = (rowBytes + kPad) * info->height;
      for (size_t i = 0; i < kGuard; ++i) Check(block[i] == kFence && block[kGuard + span + i] == kFence);
      for (ptrdiff_t at = rowBytes; at < span; at += rowBytes + kPad)
        for (ptrdiff_t i = 0; i < kPad; ++i) Check(block[kGuard + at + i] == kFence);
    }
    MEM_libfree(info);
  }
  if (reader) Check(handler.close(reader) == 1);
  return read;
}

}  // namespace fuzz
