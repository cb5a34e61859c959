// The video overlay object: a YUY2 picture shown over a rectangle of the main window, with one
// back buffer that the movie player packs frames into. The window thread owns whatever shows it;
// the player uses it on the main thread only. Where a display loses it (the renderer was reset),
// calls answer kOverlayLost until Restore succeeds.
#pragma once

namespace host {

enum : int {
  kOverlayOk = 0,
  kOverlayLost = 1,       // the surface was lost: skip this frame, restore on the next
  kOverlayWrongMode = 2,  // Restore only: the display cannot take it now; try again next frame
  kOverlayFailed = 3,     // any other failure: the overlay is of no further use
};

class VideoOverlay {
 public:
  virtual ~VideoOverlay() = default;
  // 1 when the surface was lost since it was made or last restored.
  virtual int IsLost() = 0;
  virtual int Restore() = 0;
  // The back buffer, `height` rows of `pitch` bytes of packed YUY2; Unlock before anything else.
  virtual int Lock(void** pixels, int* pitch) = 0;
  virtual int Unlock() = 0;
  // Shows the overlay in the screen rectangle (right and bottom exclusive), where the window
  // shows the colour key value 1.
  virtual int Position(int left, int top, int right, int bottom) = 0;
  // Makes the back buffer the one shown.
  virtual int Flip() = 0;
};

}  // namespace host
