// The video overlay: the movie player's overlay presentation. A frame is packed into the YUY2
// overlay object that the loaded 3D driver hands out (host/overlay.h) and shown over the picture's
// window rectangle, which is filled with the colour key; where there is no such object, or it
// fails for good, frames are converted to pixels of the display window in software.
#pragma once
#include <cstdint>

namespace host {
class DisplaySurface;
class VideoOverlay;
}

// What the overlay needs of the layers below it, as one table; tests fill it with fakes.
struct tOverlayHost {
  // The overlay object of the loaded driver, or null (no driver, a driver without one, headless).
  host::VideoOverlay* (*object)();
  // The window module's change counter, advanced when the main window moves or is repainted.
  int32_t (*changecount)();
  // Client to screen coordinates of the main window.
  void (*clienttoscreen)(int* x, int* y);
  // The displayed page as the drawing window, and back.
  void (*display)();
  void (*unset)();
  void (*fillrect)(int x, int y, int width, int height, uint32_t value);
  int (*yuvtorgb)(int x, int y, const void* frame, int width, int height, int mode);
  void (*packrow)(const void* row, void* destination, int words);
  // The colour-key value 1 of the drawing window (the displayed page) as the window shows it,
  // 24-bit RGB: the primary surface's key.
  uint32_t (*keycolour)();
};

extern const tOverlayHost* gOverlayHost;
void Overlay_SetHost(const tOverlayHost* host);
const tOverlayHost& Overlay_MachineHost();

// Statuses: 0 before the first set-up, 1 overlay in use, 2 software conversion.
enum : int32_t { kOverlayNone = 0, kOverlayInUse = 1, kOverlaySoftware = 2 };

// Releases a previous set-up, keeps the geometry and tries the overlay (not with softwareOnly).
void OVERLAY_init(int x, int y, int width, int height, int scale, int softwareOnly);
// Shows one decoded frame (the decoder's layout, width x height).
void OVERLAY_show(const void* frame);
// Forgets the overlay object; the status stays.
void OVERLAY_release();
// The enumeration callback of OVERLAY_init over the object's surfaces (context: the primary-surface
// word): the primary is kept in the word and ends the listing (0); any other is released (1).
int OVERLAY_findprimary(host::DisplaySurface* surface, uint32_t caps, void* context);
int32_t OVERLAY_status();
