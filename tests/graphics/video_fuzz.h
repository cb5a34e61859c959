// Body of the movie-frame fuzz target: decodes arbitrary bytes as a coded picture and checks
// that the decoder wrote nothing outside the frame and nothing but 7-bit samples. The libFuzzer
// program and the unit tests both call it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/video.h"

namespace fuzz {

// The first six bytes choose the frame (width and height up to 64 x 48, whether it is
// predicted, the quantiser); the rest is the picture.
inline int Video(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int width = 16 * (1 + data[0] % 4), height = 16 * (1 + data[1] % 3);
  const bool predicted = data[2] & 1;
  const uint32_t quantiser = data[3] | (data[4] << 8) | (static_cast<uint32_t>(data[5]) << 16);
  const size_t frameBytes = static_cast<size_t>(width) * height * 2;
  constexpr size_t kGuard = 64;
  // The picture and the frame before get buffers of exactly their size, so that a read past
  // either is caught by ASan.
  std::vector<uint8_t> picture(data + 6, data + size);
  std::vector<uint8_t> previous(frameBytes);
  for (size_t i = 0; i < frameBytes; ++i) previous[i] = static_cast<uint8_t>((i * 37) & 0x7F);
  std::vector<uint8_t> out(frameBytes + 2 * kGuard, 0xA5);
  uint8_t* frame = out.data() + kGuard;
  VIDEO_setframe(picture.data(), picture.size(), predicted, quantiser, previous.data(), width, height);
  for (int y = 0; y < height; y += 16)
    for (int x = 0; x < width; x += 16) {
      const size_t o = 2 * (static_cast<size_t>(width) * y + x);
      VIDEO_decode(previous.data() + o, frame + o, width);
    }
  for (size_t i = 0; i < kGuard; ++i)
    if (out[i] != 0xA5 || out[kGuard + frameBytes + i] != 0xA5) std::abort();
  int sum = 0;
  for (size_t i = 0; i < frameBytes; ++i) {
    if (frame[i] > 127) std::abort();
    sum += frame[i];
  }
  return sum;
}

}  // namespace fuzz
