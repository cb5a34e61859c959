// The video overlay object: a YUY2 picture shown over a rectangle of the main window, with one
// back buffer that the movie player packs frames into. The window thread owns whatever shows it;
// the player uses it on the main thread only. Where a display loses it (the renderer was reset),
// calls answer kOverlayLost until Restore succeeds.
#pragma once
#include <cstdint>

namespace host {

enum : int {
  kOverlayOk = 0,
  kOverlayLost = 1,       // the surface was lost: skip this frame, restore on the next
  kOverlayWrongMode = 2,  // Restore only: the display cannot take it now; try again next frame
  kOverlayFailed = 3,     // any other failure: the overlay is of no further use
};

// What a display surface is.
enum : uint32_t {
  kSurfaceOverlay = 0x0080,  // an overlay's own surface
  kSurfacePrimary = 0x0200,  // what the window shows, which overlays are placed on
};

// A surface of the overlay object's display, handed out counted: whoever is given one keeps it
// and releases it later, or releases it at once.
class DisplaySurface {
 public:
  virtual uint32_t Caps() const = 0;
  // The destination colour key for overlays placed on this surface (the primary only): the colour
  // from `low` to `high` that the window shows under them, as 24-bit RGB. One colour only
  // (low == high); kOverlayOk or kOverlayFailed.
  virtual int SetColorKey(uint32_t low, uint32_t high) = 0;
  virtual void Release() = 0;

 protected:
  ~DisplaySurface() = default;
};

// Told each existing surface (a new reference) with its caps; 1 goes on, 0 ends the listing.
using SurfaceCallback = int (*)(DisplaySurface* surface, uint32_t caps, void* context);

class VideoOverlay {
 public:
  virtual ~VideoOverlay() = default;
  // Makes the surface for pictures of width x height pixels (width even), hidden until placed;
  // a surface made before is released first. kOverlayOk or kOverlayFailed.
  virtual int Create(int width, int height) = 0;
  // Hides the overlay and frees its surface.
  virtual void Release() = 0;
  // 1 when the surface was lost since it was made or last restored.
  virtual int IsLost() = 0;
  virtual int Restore() = 0;
  // The back buffer, `height` rows of `pitch` bytes of packed YUY2; Unlock before anything else.
  virtual int Lock(void** pixels, int* pitch) = 0;
  virtual int Unlock() = 0;
  // Lists the display's existing surfaces: the window's primary surface, and the overlay's own
  // once made. kOverlayOk, or kOverlayFailed when there is no display to list.
  virtual int EnumSurfaces(SurfaceCallback found, void* context) = 0;
  // Shows the overlay on `destination`, the primary surface, in the screen rectangle (right and
  // bottom exclusive).
  virtual int Position(DisplaySurface* destination, int left, int top, int right, int bottom) = 0;
  // Makes the back buffer the one shown.
  virtual int Flip() = 0;
};

}  // namespace host
