// The driver's device: the few operations the scene renderer and the car reflection map need
// beyond the entry table, handed out by PELTRO_setstate (kStateDevice, address of a pointer).
// A driver that has none answers 0 and writes null; the callers then clear and draw through the
// entry table alone. Plain C layout and no dependencies, as peltro.h: a driver includes nothing
// else of ours.
//
// Contracts for every operation: main thread, under the driver lock, and only while a video mode
// is set (each answers 0 or null otherwise). Textures are the handles of PELTRO_talloc: a render
// target is one, so PELTRO_settexture draws with it and PELTRO_tfree frees it (the driver drops
// the selection of a freed target). A driver hands out one device for its whole life: the
// pointer stays valid until PELTRO_restore.
#pragma once
#include <cstdint>

// PELTRO_setstate (kStateDevice, (intptr_t) &pointer) writes the device (or null) into `pointer`
// and answers 1 when there is one.
constexpr int32_t kStateDevice = 440;
constexpr int32_t kPeltroDeviceVersion = 1;

// What clear touches.
enum : uint32_t {
  kDeviceClearTarget = 1,  // the colour pixels
  kDeviceClearDepth = 2,   // the depth buffer
  kDeviceClearStencil = 4, // ignored by drivers without a stencil buffer
};

struct tPeltroDevice {
  int32_t version;  // kPeltroDeviceVersion
  int32_t size;     // sizeof (tPeltroDevice) as the driver was built; later fields only past it

  // The driver texture format (kTex*) of what drawing goes into now: the selected page, or the
  // render target. 0 without a mode.
  int32_t (*targetFormat)();
  // 1 when a texture of `format` can be made a render target (with its own depth buffer when
  // `depth` is 1). The hardware decision asks it with targetFormat's answer.
  int32_t (*checkTargetFormat)(int32_t format, int32_t depth);
  // A render target of one level, or null. Its pixels start black (and its depth at the far
  // plane); the caller owns it and frees it with PELTRO_tfree.
  void* (*createTarget)(int32_t width, int32_t height, int32_t format, int32_t depth);
  // Directs drawing (primitives, PELTRO_clearwindow and clear) into a render target; null goes
  // back to the window selected with PELTRO_window. Selecting a target sets the clip rectangle to
  // its whole area; going back restores the clip that was in force. 1 when taken.
  int32_t (*setTarget)(void* target);
  // The render target selected now, null for the window.
  void* (*getTarget)();

  // A scene brackets clear and the drawing into a render target; the driver may hold drawing
  // back until endScene. Scenes do not nest: beginScene inside a scene answers 0.
  int32_t (*beginScene)();
  int32_t (*endScene)();
  // Clears one rectangle of what drawing goes into (clipped to it, not to the clip rectangle):
  // the colour pixels with `colour` (ARGB), the depth buffer with `depth` (0 near .. 1 far), as
  // `flags` asks. With PELTRO_window (3) selected only the depth buffer can be cleared.
  int32_t (*clear)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags, uint32_t colour, float depth,
                   uint32_t stencil);

  // The texture of a texture stage (0 is the stage PELTRO_settexture sets; a driver with one
  // stage refuses any other); null selects none. 1 when taken.
  int32_t (*setTexture)(int32_t stage, void* texture);

  // The right-handed off-centre orthographic projection as a 4 x 4 matrix of rows, for vectors
  // multiplied on the left (row vector x matrix): x from left..right and y from bottom..top to
  // -1..1, z from near..far to 0..1. Needs no mode, but a device.
  void (*orthoOffCenterRH)(float out[16], float left, float right, float bottom, float top, float zNear,
                           float zFar);
};
