// What a display driver sees of the main window: the window handle the platform hands to a
// driver points at this record. Plain C layout so that a driver library needs nothing else.
#pragma once
#include <cstdint>

constexpr uint32_t kHostWindowMagic = 0x484E4457;  // "WDNH"

struct tHostWindow {
  uint32_t magic;
  void* context;
  // Hands a frame of 32-bit ARGB pixels to the window thread, which shows it; the pixels are
  // copied before the call returns. 1 when the frame was taken.
  int32_t (*present)(void* context, const uint32_t* pixels, int32_t width, int32_t height, int32_t strideBytes);
};
