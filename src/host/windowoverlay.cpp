/*
 * Shows a YUY2 picture over the window's frames, using a back buffer the caller fills and a front
 * buffer the window thread draws from. Create sizes both and has the window thread build an SDL
 * texture, a software renderer and an ARGB surface. A caller then locks, writes, unlocks and
 * flips, and gives a place with Position; Flip and Position mark the picture fresh and wake the
 * window thread. Draw converts a fresh front buffer to ARGB and blits it onto the target. The
 * sizes, buffers and flags are shared under mutex_, while the SDL objects are made and freed
 * through calls run on the window thread.
 */
#include "host/windowoverlay.h"

#include <SDL.h>

#include <cstring>

namespace host {
namespace {
// Beyond this a picture is no movie of ours: the player's grid ends at 640 x 512.
constexpr int kLargestSide = 2048;
constexpr int kAnswerMs = 2000;
}  // namespace

WindowOverlay::~WindowOverlay() = default;

// Tries the same chain as MakeTexture on a 2 x 2 surface, each step only if the one before
// succeeded, and keeps nothing.
bool WindowOverlay::Probe() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = s ? SDL_CreateSoftwareRenderer(s) : nullptr;
  SDL_Texture* t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_YUY2, SDL_TEXTUREACCESS_STREAMING, 2, 2) : nullptr;
  const bool ok = t != nullptr;
  if (t) SDL_DestroyTexture(t);
  if (r) SDL_DestroyRenderer(r);
  if (s) SDL_FreeSurface(s);
  return ok;
}

bool WindowOverlay::MakeTexture() {
  FreeTexture();
  int w, h;
  {
    // The size is copied out so that the lock isn't held while SDL allocates.
    std::lock_guard<std::mutex> lock(mutex_);
    w = width_;
    h = height_;
  }
  if (w <= 0 || h <= 0) return false;
  picture_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  renderer_ = picture_ ? SDL_CreateSoftwareRenderer(picture_) : nullptr;
  texture_ = renderer_ ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_YUY2, SDL_TEXTUREACCESS_STREAMING, w, h) : nullptr;
  if (!texture_) {
    // Also frees a surface or renderer made before the step that failed.
    FreeTexture();
    return false;
  }
  // Without blending, pixels are copied whole whatever their alpha.
  SDL_SetSurfaceBlendMode(picture_, SDL_BLENDMODE_NONE);
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  textureWidth_ = w;
  textureHeight_ = h;
  return true;
}

void WindowOverlay::FreeTexture() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (picture_) SDL_FreeSurface(picture_);
  texture_ = nullptr;
  renderer_ = nullptr;
  picture_ = nullptr;
  textureWidth_ = textureHeight_ = 0;
}

void WindowOverlay::Free() { FreeTexture(); }

int WindowOverlay::Create(int width, int height) {
  // YUY2 holds pixels in pairs.
  if (width <= 0 || height <= 0 || (width & 1) || width > kLargestSide || height > kLargestSide) return kOverlayFailed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = width;
    height_ = height;
    // YUY2 takes two bytes a pixel, so 640 x 480 needs 614400 bytes in each buffer.
    back_.assign(static_cast<size_t>(width) * height * 2, 0);
    front_.assign(back_.size(), 0);
    locked_ = placed_ = flipped_ = fresh_ = false;
  }
  // Called with mutex_ released, because MakeTexture takes it on the window thread and this thread
  // waits for the answer.
  if (owner_->CallAndWait([this] { return MakeTexture(); }, kAnswerMs)) {
    lost_ = false;
    return kOverlayOk;
  }
  Release();
  return kOverlayFailed;
}

void WindowOverlay::Release() {
  // A flip is shown, however late the window thread comes round to it: a picture flipped just
  // before the release (a movie's last frame) is drawn before the surface goes.
  owner_->CallAndWait(
      [this] {
        owner_->DrawOverlay(false);
        return true;
      },
      kAnswerMs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = height_ = 0;
    back_.clear();
    front_.clear();
    locked_ = placed_ = flipped_ = fresh_ = false;
  }
  // In the window thread's order: a Create after this makes its texture after this frees it.
  owner_->Call([this] { FreeTexture(); });
}

// Rebuilds the SDL objects at the size still held; the buffers and the place are kept.
int WindowOverlay::Restore() {
  if (!lost_) return kOverlayOk;
  if (owner_->Minimised()) return kOverlayWrongMode;
  if (!owner_->CallAndWait([this] { return MakeTexture(); }, kAnswerMs)) return kOverlayFailed;
  std::lock_guard<std::mutex> lock(mutex_);
  lost_ = false;
  // The new texture has no picture yet, so the front buffer must be uploaded again, but only if
  // something was ever flipped into it.
  fresh_ = flipped_;
  return kOverlayOk;
}

int WindowOverlay::Lock(void** pixels, int* pitch) {
  if (lost_) return kOverlayLost;
  std::lock_guard<std::mutex> lock(mutex_);
  if (width_ == 0 || locked_ || !pixels || !pitch) return kOverlayFailed;
  // The mutex is released on return, so this flag is what makes Flip refuse to swap the buffer
  // while the caller writes to it.
  locked_ = true;
  *pixels = back_.data();
  *pitch = width_ * 2;
  return kOverlayOk;
}

int WindowOverlay::Unlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!locked_) return kOverlayFailed;
  locked_ = false;
  return kOverlayOk;
}

int WindowOverlay::Surface::SetColorKey(uint32_t low, uint32_t high) {
  // Only the primary takes a destination key, and one colour, as SDL keys match a single value.
  if (caps_ != kSurfacePrimary || (low & 0xFFFFFF) != (high & 0xFFFFFF)) return kOverlayFailed;
  std::lock_guard<std::mutex> lock(owner_->mutex_);
  owner_->keyed_ = true;
  owner_->key_ = low & 0xFFFFFF;
  return kOverlayOk;
}

bool WindowOverlay::ColorKey(uint32_t* key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (keyed_ && key) *key = key_;
  return keyed_;
}

int WindowOverlay::EnumSurfaces(SurfaceCallback found, void* context) {
  if (!found || !owner_->Ready()) return kOverlayFailed;
  // The reference is added before the callback sees the surface; a false answer ends the
  // enumeration.
  ++primary_.references;
  if (!found(&primary_, primary_.Caps(), context)) return kOverlayOk;
  bool made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made = width_ != 0;
  }
  if (made) {
    ++surface_.references;
    found(&surface_, surface_.Caps(), context);
  }
  return kOverlayOk;
}

int WindowOverlay::Position(DisplaySurface* destination, int left, int top, int right, int bottom) {
  if (lost_) return kOverlayLost;
  // Placed on what this window shows only.
  if (destination != &primary_ || right <= left || bottom <= top) return kOverlayFailed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (width_ == 0) return kOverlayFailed;
    place_ = ScreenRect{left, top, right, bottom};
    placed_ = true;
    // A move alone must also trigger a draw, even with no new flip.
    fresh_ = true;
  }
  owner_->Wake();
  return kOverlayOk;
}

int WindowOverlay::Flip() {
  if (lost_) return kOverlayLost;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (width_ == 0 || locked_) return kOverlayFailed;
    // Swaps without copying, so the back buffer now holds the previously flipped picture, not the
    // current one.
    back_.swap(front_);
    flipped_ = true;
    fresh_ = true;
  }
  owner_->Wake();
  return kOverlayOk;
}

bool WindowOverlay::Draw(SDL_Surface* target, bool frameShown, int originX, int originY) {
  if (!target || !texture_ || lost_) return false;
  SDL_Rect to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Needs both a place and a flip, then draws only for a change or when a new frame has just
    // covered the old picture.
    if (!placed_ || !flipped_ || (!fresh_ && !frameShown)) return false;
    if (width_ != textureWidth_ || height_ != textureHeight_) return false;  // a Create on its way
    if (fresh_) {
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
      const size_t row = static_cast<size_t>(width_) * 2;
      // Copied row by row, since the texture's pitch may be wider than a row of the buffer.
      for (int y = 0; y < height_; ++y)
        std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, front_.data() + y * row, row);
      SDL_UnlockTexture(texture_);
      // The software renderer writes into picture_, so later draws of an unchanged picture skip
      // the conversion and only blit.
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_RenderPresent(renderer_);
      fresh_ = false;
    }
    // Screen to client coordinates: left 100 and right 740 with the origin at 80 give x 20 and
    // width 640.
    to = SDL_Rect{place_.left - originX, place_.top - originY, place_.right - place_.left, place_.bottom - place_.top};
  }
  if (to.w == picture_->w && to.h == picture_->h) return SDL_BlitSurface(picture_, nullptr, target, &to) == 0;
  return SDL_BlitScaled(picture_, nullptr, target, &to) == 0;
}

}  // namespace host
