// The records that cross the 3D driver interface, shared by the platform's driver layer and the
// drivers themselves. Plain C layout, no dependencies: a driver includes nothing else of ours.
// Where the interface keeps an address in a 32-bit word, the field is a pointer here (wider in
// memory only); every other field keeps its width and its order.
#pragma once
#include <cstdint>

#include "graphics/peltrodevice.h"

// Driver vertex, 32 bytes: what the platform fills and the clipper reads.
struct tDriverVertex {
  float x, y, z, w;   // screen x, y; depth 0..1; w = 1/z
  uint32_t colour;    // ARGB, alpha in the top byte
  uint32_t colour2;   // second colour word
  float u, v;
};

// Driver vertex, 40 bytes: a second texture coordinate pair follows.
struct tDriverVertex2 {
  tDriverVertex base;
  float u2, v2;
};

static_assert(sizeof(tDriverVertex) == 32 && sizeof(tDriverVertex2) == 40);

// One entry of the driver's video-mode table; mode n is entry n - 1.
struct tVideoModeEntry {
  int32_t width;           // 0
  int32_t height;          // 4
  int32_t bits;            // 8
  int32_t reserved12;      // 12
  int32_t usable;          // 16: 1 when the mode may be taken
  int32_t maxBuffers;      // 20: without a depth buffer
  int32_t maxBuffersDepth; // 24: with a depth buffer
  int32_t reserved28[3];   // 28..39
};
static_assert(sizeof(tVideoModeEntry) == 40);

// Capability bits of the information record.
constexpr uint32_t kDriverCapModeWithoutDepth = 0x10;
constexpr uint32_t kDriverCapWindowed = 0x20;
constexpr uint32_t kDriverCapManaged = 0x40;

// The driver's information record (returned by about, owned by the driver). The comments give
// the field's place in the 32-bit record; the three addresses are pointer-wide here.
struct tDriverInfo {
  uint32_t reserved0;             // 0
  uint32_t reserved4;             // 4
  int32_t version;                // 8: interface version
  uint32_t caps;                  // 12
  int32_t minTextureWidth;        // 16
  int32_t maxTextureWidth;        // 20
  int32_t reserved24;             // 24
  int32_t minTextureHeight;       // 28
  int32_t maxTextureHeight;       // 32
  int32_t reserved36[2];          // 36, 40
  int32_t maxTextureFormat;       // 44
  const int32_t* textureFormats;  // 48: capability word per texture format (0 unsupported)
  int32_t maxPaletteKind;         // 52
  const int32_t* paletteKinds;    // 56: capability word per palette kind
  int32_t modeCount;              // 60
  const tVideoModeEntry* modes;   // 64
  int32_t reserved68[11];         // 68..108
  uint32_t videoMemory;           // 112: bytes, 0 when unknown
  int32_t reserved116[2];         // 116, 120
  int32_t renderLevel;            // 124: compared with 8 by the scene renderer
  char description[64];           // 128: NUL-terminated
};

// Window lock record (returned by lockwindow, owned by the driver, valid until unlockwindow).
struct tDriverLock {
  void* pixels;    // 0: first pixel
  int32_t stride;  // 4: bytes from one row to the next
  int32_t format;  // 8: texture format number of the pixels
  int32_t width;   // 12
  int32_t height;  // 16
};

// Driver texture formats and palette kinds (numbers as the drivers use them).
enum : int32_t {
  kTexNone = 0, kTexIndex4 = 1, kTexIndex8 = 2, kTexArgb1555 = 3, kTexRgb565 = 4, kTexRgb888 = 5,
  kTexArgb8888 = 6, kTexArgb4444 = 7,
};
enum : int32_t {
  kPalRgb555 = 1, kPalRgb565 = 2, kPalRgb888 = 3, kPalArgb8888 = 4, kPalArgb4444 = 5, kPalArgb1555 = 6,
};

// Driver states of the hand-shake and the ones the platform's own parts set.
enum : int32_t {
  kStateTexture = 1,        // selected texture (read back by the 2D code)
  kStateClearColour = 3,    // ARGB
  kStateDepthMode = 4,      // 0 no depth test, 1 depth-tested
  kStateModulate = 6,       // 1 texture x colour, 0 texture alone, 2 texture x colour + specular (colour2)
  kStateShading = 10,       // 0 Gouraud, 1 flat (first vertex)
  kStateTextureClamp = 12,  // 0 wrap, 1 clamp
  kStateAlphaTest = 13,     // 1 drops pixels whose alpha is 0
  kStateFogDistance = 14,   // depth at which the fog is full, 0 no fog
  kStateFogColour = 15,     // ARGB
  kStateWindowed = 18,
  kStateCallbacks = 19,     // address of the platform callback table
  kStateFog = 21,           // 1 on, 0 off; 4 asks whether fog is supported
  kStateWindowHandle = 25,
  kStateVersion = 31,
  kStateNotify = 39,        // address of a routine (state, value) the driver calls
  kStateCombine = 40,
  kStateBlend = 56,         // 0 normal (by alpha), 1 additive, 2 attenuating, 3 modulating
  kStateDepthWrite = 57,
  kStateVideoMode = 58,     // reported: the current video mode
  kStateIndexWidth = 70,    // bytes per index entry of the mesh entries
  kStateDrawThreads = 72,   // software driver: threads that draw; 0 one per core (at most 8), 1 the caller's alone
};

constexpr int32_t kDriverInterfaceProbe = 107;
constexpr int32_t kDriverInterfaceOpen = 114;

// The platform's services handed to the driver as the value of state 19.
struct tPlatformCallbacks {
  intptr_t (*service)();                                  // 0: runs the timer's due callbacks
  intptr_t (*window)();                                   // 1: main window handle
  intptr_t (*addHandler)(uint32_t message, void* handler);// 2
  void* (*getHandler)(uint32_t message);                  // 3
  intptr_t (*directDraw)(void* object);                   // 4
  intptr_t (*lock)(int32_t take);                         // 5: global lock
  intptr_t (*report)(int32_t kind, const char* text);     // 6
  intptr_t (*notify)(void* pointer, int32_t code);        // 7: code 2 = display changed
};
static_assert(sizeof(tPlatformCallbacks) == 8 * sizeof(void*));

using DriverNotifyRoutine = void (*)(int32_t state, intptr_t value);
