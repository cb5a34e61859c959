// The window thread on SDL's dummy video driver: the cursor message that comes before the mouse's,
// and the window's video overlay.
#include "host/window.h"

#include "host/hostwindow.h"
#include "host/overlay.h"
#include "host/windowoverlay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Seen {
  uint32_t message;
  intptr_t lParam;
};

TEST(WindowThread, EachMouseMoveAsksForTheCursorFirstAndAnUnansweredAskGivesTheArrow) {
  std::mutex lock;
  std::vector<Seen> seen;
  bool hideInClient = true;
  // Pointer events other tests of this program pushed may still be queued.
  if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  host::WindowThread window;
  ASSERT_TRUE(window.Start({}, [&](uint32_t message, uintptr_t, intptr_t lParam) {
    std::lock_guard<std::mutex> g(lock);
    if (message != host::kWmSetCursor && message != host::kWmMouseMove && message != host::kWmLButtonDown)
      return false;
    seen.push_back({message, lParam});
    if (message != host::kWmSetCursor || !hideInClient) return false;
    window.SetCursor(0);  // the game draws its own cursor there
    return true;
  }));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!window.Ready() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(window.Ready());
  EXPECT_EQ(window.Cursor(), host::kCursorArrow);

  auto send = [&](uint32_t type, size_t expected) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEBUTTONDOWN) e.button.button = SDL_BUTTON_LEFT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(lock);
        if (seen.size() >= expected) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  send(SDL_MOUSEMOTION, 2);
  send(SDL_MOUSEBUTTONDOWN, 4);
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, host::kWmSetCursor);
    EXPECT_EQ(seen[0].lParam, static_cast<intptr_t>(host::kHtClient | host::kWmMouseMove << 16));
    EXPECT_EQ(seen[1].message, host::kWmMouseMove);
    EXPECT_EQ(seen[2].lParam, static_cast<intptr_t>(host::kHtClient | host::kWmLButtonDown << 16));
    EXPECT_EQ(seen[3].message, host::kWmLButtonDown);
  }
  EXPECT_EQ(window.Cursor(), 0u);
  {
    std::lock_guard<std::mutex> g(lock);
    hideInClient = false;
  }
  send(SDL_MOUSEMOTION, 6);
  EXPECT_EQ(window.Cursor(), host::kCursorArrow);
  window.RequestDestroy();
  window.Join();
}

}  // namespace

namespace {

// The display's surfaces as OVERLAY_init lists them: each one's caps, in order; the primary kept.
struct Listed {
  std::vector<uint32_t> caps;
  host::DisplaySurface* primary = nullptr;
};
int KeepPrimary(host::DisplaySurface* surface, uint32_t caps, void* context) {
  auto* listed = static_cast<Listed*>(context);
  listed->caps.push_back(caps);
  if (caps & host::kSurfacePrimary) {
    listed->primary = surface;
    return 1;  // on, to see the rest
  }
  surface->Release();
  return 1;
}

// The window's video overlay: a YUY2 picture packed on this thread, flipped, placed, and drawn by
// the window thread over its rectangle after the frames the window shows; SDL's render reset
// loses it until restored; Release takes it off the window.
TEST(WindowOverlay, PackedPicturesShowOverTheirRectangleAndARenderResetLosesThem) {
  if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  host::WindowThread window;
  host::WindowOptions options;
  options.width = 64;
  options.height = 48;
  ASSERT_TRUE(window.Start(options, [](uint32_t, uintptr_t, intptr_t) { return false; }));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!window.Ready() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(window.Ready());
  host::VideoOverlay* overlay = window.Overlay();
  ASSERT_NE(overlay, nullptr) << "SDL's software renderer makes YUY2 textures";
  EXPECT_EQ(window.Overlay(), overlay) << "one object a window";
  auto* handle = window.Handle();
  EXPECT_EQ(handle->overlay(handle->context), static_cast<void*>(overlay));

  // The window's primary surface is listed, the overlay's own only once made.
  auto* windowOverlay = static_cast<host::WindowOverlay*>(overlay);
  Listed unmade;
  ASSERT_EQ(overlay->EnumSurfaces(KeepPrimary, &unmade), host::kOverlayOk);
  EXPECT_EQ(unmade.caps, std::vector<uint32_t>{host::kSurfacePrimary});
  ASSERT_NE(unmade.primary, nullptr);
  host::DisplaySurface* primary = unmade.primary;
  EXPECT_EQ(overlay->Create(7, 4), host::kOverlayFailed) << "YUY2 holds pixels in pairs";
  EXPECT_EQ(overlay->Create(0, 4), host::kOverlayFailed);
  ASSERT_EQ(overlay->Create(4, 2), host::kOverlayOk);
  Listed made;
  ASSERT_EQ(overlay->EnumSurfaces(KeepPrimary, &made), host::kOverlayOk);
  EXPECT_EQ(made.caps, (std::vector<uint32_t>{host::kSurfacePrimary, host::kSurfaceOverlay}));
  EXPECT_EQ(made.primary, primary) << "one primary: the window";
  made.primary->Release();
  EXPECT_EQ(windowOverlay->PrimaryReferences(), 1);
  EXPECT_EQ(windowOverlay->SurfaceReferences(), 0);
  // The key goes on the primary, one colour only.
  EXPECT_EQ(primary->SetColorKey(1, 2), host::kOverlayFailed);
  ASSERT_EQ(primary->SetColorKey(0x000008, 0x000008), host::kOverlayOk);
  uint32_t key = 0;
  EXPECT_TRUE(windowOverlay->ColorKey(&key));
  EXPECT_EQ(key, 0x000008u);

  // A dark grey page, a frame of it shown.
  std::vector<uint32_t> page(64 * 48, 0xFF202020u);
  auto show = [&] {
    const uint64_t before = window.SubmitCount();
    ASSERT_EQ(window.Present(page.data(), 64, 48, 64 * 4), 1);
    ASSERT_TRUE(window.WaitShown(before + 1, 10000));
  };
  // Each pair: Y0 U Y1 V; white (235, 128, 235, 128) on the left pair, black on the right.
  auto pack = [&](uint8_t left, uint8_t right) {
    void* pixels = nullptr;
    int pitch = 0;
    ASSERT_EQ(overlay->Lock(&pixels, &pitch), host::kOverlayOk);
    ASSERT_EQ(pitch, 8);
    for (int y = 0; y < 2; ++y) {
      uint8_t* row = static_cast<uint8_t*>(pixels) + y * pitch;
      const uint8_t bytes[8] = {left, 128, left, 128, right, 128, right, 128};
      std::memcpy(row, bytes, sizeof bytes);
    }
    ASSERT_EQ(overlay->Unlock(), host::kOverlayOk);
  };
  auto at = [&](int x, int y) -> uint32_t {
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    EXPECT_TRUE(window.ReadShown(&shown, &w, &h));
    if (w != 64 || h != 48) return 0;
    return shown[static_cast<size_t>(y) * 64 + x] & 0xFFFFFF;
  };
  // Waits until the window shows `colour` at (x, y).
  auto shows = [&](int x, int y, uint32_t colour) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (at(x, y) != colour && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return at(x, y) == colour;
  };

  show();
  pack(235, 16);
  int ox = 0, oy = 0;
  window.ClientOrigin(&ox, &oy);
  // Double size at (10, 20) of the client area: 8 x 4 pixels.
  EXPECT_EQ(overlay->Position(nullptr, ox + 10, oy + 20, ox + 18, oy + 24), host::kOverlayFailed)
      << "placed on the window's primary only";
  ASSERT_EQ(overlay->Position(primary, ox + 10, oy + 20, ox + 18, oy + 24), host::kOverlayOk);
  ASSERT_EQ(overlay->Flip(), host::kOverlayOk);
  EXPECT_TRUE(shows(10, 20, 0xFFFFFF));
  EXPECT_EQ(at(13, 23), 0xFFFFFFu);
  EXPECT_EQ(at(14, 20), 0x000000u);
  EXPECT_EQ(at(17, 23), 0x000000u);
  EXPECT_EQ(at(9, 20), 0x202020u);
  EXPECT_EQ(at(18, 20), 0x202020u);
  EXPECT_EQ(at(10, 24), 0x202020u);
  // A new frame of the window: the overlay is drawn over it again.
  show();
  EXPECT_TRUE(shows(10, 20, 0xFFFFFF));

  // The render reset: lost until restored, and nothing shown in between is drawn.
  SDL_Event reset{};
  reset.type = SDL_RENDER_TARGETS_RESET;
  ASSERT_EQ(SDL_PushEvent(&reset), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!overlay->IsLost() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(overlay->IsLost(), 1);
  void* pixels = nullptr;
  int pitch = 0;
  EXPECT_EQ(overlay->Lock(&pixels, &pitch), host::kOverlayLost);
  EXPECT_EQ(overlay->Flip(), host::kOverlayLost);
  show();
  EXPECT_TRUE(shows(10, 20, 0x202020));
  ASSERT_EQ(overlay->Restore(), host::kOverlayOk);
  EXPECT_EQ(overlay->IsLost(), 0);
  pack(16, 235);
  ASSERT_EQ(overlay->Flip(), host::kOverlayOk);
  EXPECT_TRUE(shows(14, 20, 0xFFFFFF));
  EXPECT_EQ(at(10, 20), 0x000000u);

  // Released: the next frame of the window is the page alone.
  overlay->Release();
  primary->Release();
  EXPECT_EQ(windowOverlay->PrimaryReferences(), 0);
  EXPECT_EQ(overlay->Flip(), host::kOverlayFailed);
  show();
  EXPECT_TRUE(shows(14, 20, 0x202020));
  window.RequestDestroy();
  window.Join();
}

// A picture flipped just before the overlay is released (a movie's last frame) is still drawn,
// however late the window thread comes round to it: here it is busy with a message meanwhile.
TEST(WindowOverlay, APictureFlippedJustBeforeTheReleaseIsDrawn) {
  if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  constexpr uint32_t kBusy = 0x8001;
  host::WindowThread window;
  host::WindowOptions options;
  options.width = 64;
  options.height = 48;
  ASSERT_TRUE(window.Start(options, [](uint32_t message, uintptr_t, intptr_t) {
    if (message != kBusy) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
  }));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!window.Ready() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(window.Ready());
  host::VideoOverlay* overlay = window.Overlay();
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->Create(4, 2), host::kOverlayOk);
  std::vector<uint32_t> page(64 * 48, 0xFF202020u);
  const uint64_t before = window.SubmitCount();
  ASSERT_EQ(window.Present(page.data(), 64, 48, 64 * 4), 1);
  ASSERT_TRUE(window.WaitShown(before + 1, 10000));

  window.Post(kBusy, 0, 0);
  void* pixels = nullptr;
  int pitch = 0;
  ASSERT_EQ(overlay->Lock(&pixels, &pitch), host::kOverlayOk);
  for (int y = 0; y < 2; ++y) {
    const uint8_t white[8] = {235, 128, 235, 128, 235, 128, 235, 128};
    std::memcpy(static_cast<uint8_t*>(pixels) + y * pitch, white, sizeof white);
  }
  ASSERT_EQ(overlay->Unlock(), host::kOverlayOk);
  int ox = 0, oy = 0;
  window.ClientOrigin(&ox, &oy);
  Listed listed;
  ASSERT_EQ(overlay->EnumSurfaces(KeepPrimary, &listed), host::kOverlayOk);
  ASSERT_NE(listed.primary, nullptr);
  ASSERT_EQ(overlay->Position(listed.primary, ox + 10, oy + 20, ox + 14, oy + 22), host::kOverlayOk);
  ASSERT_EQ(overlay->Flip(), host::kOverlayOk);
  overlay->Release();
  listed.primary->Release();

  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(window.ReadShown(&shown, &w, &h));
  ASSERT_EQ(w, 64);
  EXPECT_EQ(shown[20 * 64 + 10] & 0xFFFFFF, 0xFFFFFFu) << "the last picture was never drawn";
  EXPECT_EQ(shown[21 * 64 + 13] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(shown[20 * 64 + 14] & 0xFFFFFF, 0x202020u);
  window.RequestDestroy();
  window.Join();
}

}  // namespace
