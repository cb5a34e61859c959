// The main window's video overlay: a YUY2 streaming texture of SDL's software renderer that the
// window thread converts and draws over a rectangle of the window after each frame it shows. The
// movie player packs pictures into a back buffer of ours on its own thread; Flip hands the buffer
// over and wakes the window thread, which alone touches SDL.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/overlay.h"
#include "host/window.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace host {

class WindowOverlay final : public VideoOverlay {
 public:
  explicit WindowOverlay(WindowThread* owner) : owner_(owner) {}
  ~WindowOverlay() override;

  int IsLost() override { return lost_.load() ? 1 : 0; }
  int Restore() override;
  int Create(int width, int height) override;
  void Release() override;
  int Lock(void** pixels, int* pitch) override;
  int Unlock() override;
  int EnumSurfaces(SurfaceCallback found, void* context) override;
  int Position(DisplaySurface* destination, int left, int top, int right, int bottom) override;
  int Flip() override;

  // Window thread: whether SDL makes the texture at all (a small one, freed again).
  static bool Probe();
  // Window thread: the renderer and the display went away (SDL's render reset, a new window size).
  void MarkLost() { lost_ = true; }
  // Window thread: draws the shown picture over its rectangle of the window's surface when a frame
  // was just shown there or a new picture was flipped; true when it drew.
  bool Draw(SDL_Surface* target, bool frameShown, int originX, int originY);
  // Window thread: frees SDL's objects (the window is about to go).
  void Free();

  // The primary's colour key, when one was set.
  bool ColorKey(uint32_t* key);
  // References handed out and not yet released, the primary's and the overlay surface's (tests).
  int PrimaryReferences() const { return primary_.references.load(); }
  int SurfaceReferences() const { return surface_.references.load(); }

 private:
  // The window's primary surface and the overlay's own: parts of this object, counted only so that
  // a holder that forgets a release shows.
  class Surface final : public DisplaySurface {
   public:
    Surface(WindowOverlay* owner, uint32_t caps) : owner_(owner), caps_(caps) {}
    uint32_t Caps() const override { return caps_; }
    int SetColorKey(uint32_t low, uint32_t high) override;
    void Release() override { --references; }
    std::atomic<int> references{0};

   private:
    WindowOverlay* owner_;
    uint32_t caps_;
  };

  bool MakeTexture();  // window thread
  void FreeTexture();  // window thread

  WindowThread* owner_;
  std::atomic<bool> lost_{false};

  std::mutex mutex_;
  int width_ = 0, height_ = 0;  // 0: no surface
  std::vector<uint8_t> back_, front_;
  bool locked_ = false;
  bool placed_ = false;   // Position was called since Create
  bool flipped_ = false;  // a picture was flipped since Create
  bool fresh_ = false;    // a picture not yet drawn
  ScreenRect place_;      // screen coordinates
  // The primary's colour key (24-bit RGB), kept while the window lives. Recorded only: the picture
  // is drawn over its whole rectangle, since the page that holds the key fill reaches the window
  // at the next page flip, which a movie in overlay mode does not make.
  bool keyed_ = false;
  uint32_t key_ = 0;
  Surface primary_{this, kSurfacePrimary};
  Surface surface_{this, kSurfaceOverlay};

  // Window thread only.
  SDL_Surface* picture_ = nullptr;  // the texture's pixels after conversion, full size
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
};

}  // namespace host
