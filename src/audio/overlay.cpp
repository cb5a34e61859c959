#include "audio/overlay.h"

#include "graphics/peltro.h"
#include "graphics/set3d.h"
#include "graphics/video.h"
#include "graphics/window2d.h"
#include "host/overlay.h"
#include "host/window.h"
#include "platform/graph.h"

namespace {

constexpr int32_t kStateOverlayObject = 38;
// Our drivers' description word 31 (renderLevel) names their family with 8.
constexpr int32_t kOverlayDriverKind = 8;
constexpr uint32_t kColourKey = 1;

// The loaded driver's overlay object: asked of a driver of our family, which writes the object's
// address into the word it is given and answers nonzero.
host::VideoOverlay* DriverObject() {
  if (!PELTRO_about || !PELTRO_setstate) return nullptr;
  const tDriverInfo* info = PELTRO_about();
  if (!info || info->renderLevel != kOverlayDriverKind) return nullptr;
  host::VideoOverlay* object = nullptr;
  if (!PELTRO_setstate(kStateOverlayObject, reinterpret_cast<intptr_t>(&object))) return nullptr;
  return object;
}

// The window's place and size stand for its change counter: a move or a resize changes them.
int32_t ChangeCount() {
  host::WindowThread* window = GRAPH_host();
  if (!window) return 0;
  const host::ScreenRect r = window->ClientRect();
  return static_cast<int32_t>(static_cast<uint32_t>(r.left) * 73856093u ^ static_cast<uint32_t>(r.top) * 19349663u ^
                              static_cast<uint32_t>(r.right) * 83492791u ^ static_cast<uint32_t>(r.bottom));
}

void ClientToScreen(int* x, int* y) {
  host::WindowThread* window = GRAPH_host();
  if (!window) return;
  int ox = 0, oy = 0;
  window->ClientOrigin(&ox, &oy);
  *x += ox;
  *y += oy;
}

// The key value of the displayed page as the window shows it (the current window is the page).
uint32_t KeyColour() { return WINDOW_unmapcolour(kColourKey) & 0xFFFFFF; }

void Display() { WINDOW_display(); }
void Unset() { WINDOW_unset(); }

const tOverlayHost kMachine{DriverObject,   ChangeCount,          ClientToScreen, Display,  Unset, WINDOW_fillrect,
                            VIDEO_yuvtorgb, VIDEO_packoverlayrow, KeyColour};

struct Overlay {
  int32_t status = kOverlayNone;
  int x = 0, y = 0, width = 0, height = 0, scale = 0;
  host::VideoOverlay* object = nullptr;  // not ours: never deleted here
  host::DisplaySurface* primary = nullptr;  // a reference of ours
  uint32_t key = 0;  // the key as the window shows it, read where the rectangle is filled
  int32_t lastChange = -1;
  bool changeSeen = false;
};

Overlay gOverlay;

void Forget() {
  // The surfaces are ours; the object they came from is the driver's.
  if (gOverlay.primary) gOverlay.primary->Release();
  gOverlay.primary = nullptr;
  if (gOverlay.object) gOverlay.object->Release();
  gOverlay.object = nullptr;
  gOverlay.lastChange = -1;
  gOverlay.changeSeen = false;
}

void Software(const void* frame) {
  const tOverlayHost& h = *gOverlayHost;
  h.display();
  h.yuvtorgb(gOverlay.x, gOverlay.y, frame, gOverlay.width, gOverlay.height, gOverlay.scale);
  h.unset();
}

// A failure other than a lost surface: software from this frame on.
void FailForGood(const void* frame) {
  gOverlay.status = kOverlaySoftware;
  Forget();
  Software(frame);
}

}  // namespace

const tOverlayHost* gOverlayHost = &kMachine;
void Overlay_SetHost(const tOverlayHost* host) { gOverlayHost = host ? host : &kMachine; }
const tOverlayHost& Overlay_MachineHost() { return kMachine; }

void OVERLAY_init(int x, int y, int width, int height, int scale, int softwareOnly) {
  Forget();
  gOverlay.x = x;
  gOverlay.y = y;
  gOverlay.width = width;
  gOverlay.height = height;
  gOverlay.scale = scale;
  gOverlay.status = kOverlaySoftware;
  if (softwareOnly) return;
  gOverlay.object = gOverlayHost->object();
  if (!gOverlay.object) return;
  // The surface the overlay is shown on: without one, software.
  gOverlay.object->EnumSurfaces(OVERLAY_findprimary, &gOverlay.primary);
  if (!gOverlay.primary || gOverlay.object->Create(width, height) != host::kOverlayOk) {
    Forget();
    return;
  }
  gOverlay.status = kOverlayInUse;
}

void OVERLAY_show(const void* frame) {
  Overlay& o = gOverlay;
  if (o.status != kOverlayInUse || !o.object) {
    Software(frame);
    return;
  }
  const tOverlayHost& h = *gOverlayHost;
  const int k = o.scale ? 2 : 1;
  bool position = false;
  h.display();
  const int32_t change = h.changecount();
  if (!o.changeSeen || change != o.lastChange) {
    o.lastChange = change;
    o.changeSeen = true;
    h.fillrect(o.x, o.y, o.width * k, o.height * k, kColourKey);
    o.key = h.keycolour();
    position = true;
  }
  h.unset();

  host::VideoOverlay& s = *o.object;
  if (s.IsLost()) {
    const int restored = s.Restore();
    if (restored == host::kOverlayWrongMode || restored == host::kOverlayLost) return;
    if (restored != host::kOverlayOk) return FailForGood(frame);
    position = true;
  }
  void* pixels = nullptr;
  int pitch = 0;
  int result = s.Lock(&pixels, &pitch);
  if (result == host::kOverlayOk) {
    const auto* row = static_cast<const uint8_t*>(frame);
    for (int r = 0; r < o.height; ++r) {
      h.packrow(row, static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(r) * pitch, o.width / 2);
      row += 2 * static_cast<size_t>(o.width);
    }
    result = s.Unlock();
  }
  if (result == host::kOverlayOk && position) result = o.primary->SetColorKey(o.key, o.key);
  if (result == host::kOverlayOk && position) {
    int left = o.x, top = o.y, right = o.x + o.width * k, bottom = o.y + o.height * k;
    h.clienttoscreen(&left, &top);
    h.clienttoscreen(&right, &bottom);
    result = s.Position(o.primary, left, top, right, bottom);
  }
  if (result == host::kOverlayOk) result = s.Flip();
  if (result == host::kOverlayLost) {
    // Skipped: the next frame restores the surface and places it again.
    o.changeSeen = false;
    return;
  }
  if (result != host::kOverlayOk) FailForGood(frame);
}

int OVERLAY_findprimary(host::DisplaySurface* surface, uint32_t caps, void* context) {
  auto** primary = static_cast<host::DisplaySurface**>(context);
  if (!surface || !primary) return 0;
  if (caps & host::kSurfacePrimary) {
    *primary = surface;
    return 0;
  }
  surface->Release();
  return 1;
}

void OVERLAY_release() { Forget(); }

int32_t OVERLAY_status() { return gOverlay.status; }
