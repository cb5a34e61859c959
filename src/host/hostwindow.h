// What a display driver sees of the main window: the window handle the platform hands to a
// driver points at this record. Plain C layout so that a driver library needs nothing else.
#pragma once
#include <cstdint>

constexpr uint32_t kHostWindowMagic = 0x484E4457;  // "WDNH"

// OpenGL for a hardware driver: the host makes and owns the contexts (an OpenGL 3.3 core
// context that draws into framebuffers of the driver's own; finished frames reach the window
// through present, as the software driver's do).
struct tHostGL {
  // Makes a context and makes it current on the calling thread, which is the one that must draw
  // with it; null when none can be made, with the reason in `why`.
  void* (*create)(char* why, int32_t whySize);
  // Releases the context from the calling thread and frees it.
  void (*destroy)(void* gl);
  // An entry point of the current context's library; null when it has none.
  void* (*proc)(const char* name);
  // The display's modes as width, height pairs (at most `max` pairs); returns the count.
  int32_t (*displayModes)(int32_t* widthHeight, int32_t max);
};

struct tHostWindow {
  uint32_t magic;
  void* context;
  // Hands a frame of 32-bit ARGB pixels to the window thread, which shows it; the pixels are
  // copied before the call returns. 1 when the frame was taken.
  int32_t (*present)(void* context, const uint32_t* pixels, int32_t width, int32_t height, int32_t strideBytes);
  const tHostGL* gl;  // never null
  // The window's video overlay object (a host::VideoOverlay), made on the window thread; null
  // when the window has none (no window yet, or SDL cannot make its YUY2 texture).
  void* (*overlay)(void* context);
};
