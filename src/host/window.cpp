#include "host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/glcontext.h"
#include "host/keymap.h"
#include "host/windowoverlay.h"
#include "host/xerrors.h"

namespace host {
namespace {

// The window object whose thread this is. SetCursor asks on the window thread itself, which may run
// before Start has finished storing the std::thread it runs in, so it cannot ask thread_.
thread_local const void* tWindowOfThisThread = nullptr;

intptr_t PackPoint(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

uint32_t MouseButtons(uint32_t sdlState) {
  uint32_t b = 0;
  if (sdlState & SDL_BUTTON_LMASK) b |= kMkLButton;
  if (sdlState & SDL_BUTTON_RMASK) b |= kMkRButton;
  if (sdlState & SDL_BUTTON_MMASK) b |= kMkMButton;
  return b;
}

// Keys whose press also gives a character on the PC, though SDL's text events leave them out.
int ControlCharacter(uint8_t vk) {
  switch (vk) {
    case kVkBack: return 8;
    case kVkTab: return 9;
    case kVkReturn: return 13;
    case kVkEscape: return 27;
    default: return 0;
  }
}

// Decodes one UTF-8 sequence; advances the pointer.
uint32_t NextCodePoint(const unsigned char*& s) {
  uint32_t c = *s++;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (more) c &= 0x3F >> more;
  while (more-- > 0 && (*s & 0xC0) == 0x80) c = (c << 6) | (*s++ & 0x3F);
  return c;
}

// Window thread only.
void ApplyIcon(SDL_Window* w, const Icon& icon) {
  if (!w || icon.argb.empty()) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.argb.data()), icon.width, icon.height,
                                                      32, icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_SetWindowIcon(w, s);
  SDL_FreeSurface(s);
}

int32_t PresentThunk(void* context, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  return static_cast<WindowThread*>(context)->Present(pixels, width, height, stride);
}

void* OverlayThunk(void* context) {
  return static_cast<VideoOverlay*>(static_cast<WindowThread*>(context)->Overlay());
}

}  // namespace

bool LoadIcon(const std::string& path, Icon& out) {
  SDL_Surface* read = SDL_LoadBMP(path.c_str());
  if (!read) return false;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(read, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(read);
  if (!argb) return false;
  out.width = argb->w;
  out.height = argb->h;
  out.argb.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
  for (int y = 0; y < argb->h; ++y)
    std::memcpy(&out.argb[static_cast<size_t>(y) * argb->w], static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch,
                static_cast<size_t>(argb->w) * 4);
  SDL_FreeSurface(argb);
  return true;
}

WindowThread::WindowThread() {
  handle_.magic = kHostWindowMagic;
  handle_.context = this;
  handle_.present = &PresentThunk;
  handle_.gl = GlTable();
  handle_.overlay = &OverlayThunk;
}

WindowThread::~WindowThread() {
  RequestDestroy();
  Join();
}

bool WindowThread::Start(const WindowOptions& options, WindowMessageSink sink) {
  if (Alive()) return false;
  Join();
  options_ = options;
  sink_ = std::move(sink);
  destroy_ = false;
  quitPosted_ = false;
  state_ = kStarting;
  thread_ = std::thread([this] { Main(); });
  return true;
}

void WindowThread::RequestDestroy() {
  destroy_ = true;
  Wake();
}

void WindowThread::Wake() {
  // The event's number is read once: the window thread clears it as its loop ends.
  // Held across the push: on X11 SDL wakes the loop with an event sent to the window, and a
  // window destroyed before that send reaches the server is an X error that ends the process.
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (const int fd = wakeFd_.load(); fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);  // a full counter is a wake-up already
    return;
  }
  const uint32_t wake = wakeEvent_.load();
  if (!Ready() || !wake) return;
  SDL_Event e{};
  e.type = wake;
  SDL_PushEvent(&e);
}

void WindowThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WindowThread::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back({message, wParam, lParam});
  }
  Wake();
}

void WindowThread::PostQuit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quitPosted_ = true;
}

void WindowThread::Call(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(fn));
  }
  Wake();
}

bool WindowThread::CallAndWait(std::function<bool()> fn, int timeoutMs) {
  if (tWindowOfThisThread == this) return fn();
  if (!Ready()) return false;
  // Shared with the call: an answer that comes after the wait has given up writes nowhere stale.
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, result = false;
  };
  auto answer = std::make_shared<Answer>();
  Call([fn = std::move(fn), answer] {
    const bool result = fn();
    {
      std::lock_guard<std::mutex> lock(answer->m);
      answer->done = true;
      answer->result = result;
    }
    answer->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(answer->m);
  answer->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answer->done; });
  return answer->done && answer->result;
}

bool WindowThread::Settle(int timeoutMs) {
  // The loop polls its events before it runs the calls: an event a call raised is handed on
  // before the call after the next batch runs.
  return CallAndWait([] { return true; }, timeoutMs) && CallAndWait([] { return true; }, timeoutMs);
}

VideoOverlay* WindowThread::Overlay() {
  if (!Ready()) return nullptr;
  std::lock_guard<std::mutex> lock(overlayMutex_);
  if (!overlay_ && !overlayRefused_) {
    if (CallAndWait([] { return WindowOverlay::Probe(); }, 2000)) {
      overlay_ = std::make_unique<WindowOverlay>(this);
      overlayLive_ = overlay_.get();
    } else {
      overlayRefused_ = true;
    }
  }
  return overlay_.get();
}

bool WindowThread::ReadShown(std::vector<uint32_t>* argb, int* width, int* height) {
  if (!argb || !width || !height) return false;
  auto copy = std::make_shared<std::vector<uint32_t>>();
  auto size = std::make_shared<std::pair<int, int>>(0, 0);
  const bool read = CallAndWait(
      [this, copy, size] {
        SDL_Surface* s = SDL_GetWindowSurface(static_cast<SDL_Window*>(window_));
        if (!s) return false;
        copy->resize(static_cast<size_t>(s->w) * s->h);
        if (SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888,
                              copy->data(), s->w * 4) != 0)
          return false;
        *size = {s->w, s->h};
        return true;
      },
      30000);  // a bound only: a loaded machine can keep the window thread busy for seconds
  if (!read) return false;
  argb->swap(*copy);
  *width = size->first;
  *height = size->second;
  return true;
}

void WindowThread::DrawOverlay(bool frameShown) {
  WindowOverlay* overlay = overlayLive_.load();
  if (!overlay) return;
  auto* w = static_cast<SDL_Window*>(window_);
  SDL_Surface* target = SDL_GetWindowSurface(w);
  if (overlay->Draw(target, frameShown, originX_.load(), originY_.load())) SDL_UpdateWindowSurface(w);
}

int32_t WindowThread::Present(const uint32_t* argb, int width, int height, int strideBytes) {
  if (!argb || width <= 0 || height <= 0 || width > 16384 || height > 16384 || strideBytes < width * 4) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The buffer of the last frame shown, back from the window thread: a new one of a frame's
    // size would be zeroed (and its pages faulted in) for every frame, only to be overwritten.
    if (pending_.empty()) pending_.swap(spare_);
    pending_.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(&pending_[static_cast<size_t>(y) * width],
                  reinterpret_cast<const uint8_t*>(argb) + static_cast<size_t>(y) * strideBytes,
                  static_cast<size_t>(width) * 4);
    pendingWidth_ = width;
    pendingHeight_ = height;
    ++submitted_;
  }
  Wake();
  return 1;
}

uint64_t WindowThread::SubmitCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return submitted_;
}

bool WindowThread::WaitShown(uint64_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return shownCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return shown_.load() >= count || !Alive(); }) &&
         shown_.load() >= count;
}

void WindowThread::Place(int x, int y, int width, int height, bool centre) {
  Call([=, this] {
    auto* w = static_cast<SDL_Window*>(window_);
    if (width > 0 && height > 0) SDL_SetWindowSize(w, width, height);
    if (centre)
      SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    else
      SDL_SetWindowPosition(w, x, y);
    int ox = 0, oy = 0;
    SDL_GetWindowPosition(w, &ox, &oy);
    originX_ = ox;
    originY_ = oy;
    SDL_GetWindowSize(w, &ox, &oy);
    width_ = ox;
    height_ = oy;
  });
}

ScreenRect WindowThread::ClientRect() const {
  const int x = originX_.load(), y = originY_.load();
  return ScreenRect{x, y, x + width_.load(), y + height_.load()};
}

void WindowThread::ConfineMouse(const ScreenRect* rect) {
  const bool confine = rect != nullptr;
  const ScreenRect r = rect ? *rect : ScreenRect{};
  Call([=, this] {
    auto* w = static_cast<SDL_Window*>(window_);
    int ox = 0, oy = 0, cw = 0, ch = 0;
    SDL_GetWindowPosition(w, &ox, &oy);
    SDL_GetWindowSize(w, &cw, &ch);
    const int left = std::max(r.left - ox, 0), top = std::max(r.top - oy, 0);
    const int right = std::min(r.right - ox, cw), bottom = std::min(r.bottom - oy, ch);
    const SDL_Rect inside{left, top, right - left, bottom - top};
    // A rectangle outside the client area holds the pointer nowhere: it is freed instead.
    const bool on = confine && inside.w > 0 && inside.h > 0;
    if (SDL_SetWindowMouseRect(w, on ? &inside : nullptr) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    confined_ = on;
    confinedTo_ = ScreenRect{left, top, right, bottom};
  });
}

bool WindowThread::MouseConfinement(ScreenRect* client) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (confined_ && client) *client = confinedTo_;
  return confined_;
}

void WindowThread::Minimise() {
  Call([this] { SDL_MinimizeWindow(static_cast<SDL_Window*>(window_)); });
}

void WindowThread::SetFullScreen(bool fullScreen) {
  Call([=, this] {
    SDL_SetWindowFullscreen(static_cast<SDL_Window*>(window_), fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_SetWindowKeyboardGrab(static_cast<SDL_Window*>(window_), fullScreen ? SDL_TRUE : SDL_FALSE);
  });
}

void WindowThread::SetStyle(bool captioned, bool topmost) {
  Call([=, this] {
    auto* w = static_cast<SDL_Window*>(window_);
    SDL_SetWindowBordered(w, captioned ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, topmost ? SDL_TRUE : SDL_FALSE);
  });
}

void WindowThread::Raise() {
  Call([this] { SDL_RaiseWindow(static_cast<SDL_Window*>(window_)); });
}

void WindowThread::WarpMouse(int x, int y) {
  Call([=, this] { SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window_), x, y); });
}

HostCursor LoadArrowCursor() { return kCursorArrow; }

void WindowThread::ShowCursor(bool show) {
  cursorHidden_ = !show;
  Call([this] { ApplyCursor(); });
}

void WindowThread::SetCursor(HostCursor cursor) {
  cursor_ = cursor;
  if (tWindowOfThisThread == this) ApplyCursor();
  else Call([this] { ApplyCursor(); });
}

void WindowThread::ApplyCursor() {
  const HostCursor cursor = cursor_.load();
  if (cursor == kCursorArrow) {
    if (!arrow_) arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow_) SDL_SetCursor(static_cast<SDL_Cursor*>(arrow_));
  }
  SDL_ShowCursor(cursor && !cursorHidden_.load() ? SDL_ENABLE : SDL_DISABLE);
}

void WindowThread::MouseOver(uint32_t message) {
  const intptr_t where = static_cast<intptr_t>(kHtClient | (message << 16));
  if (!sink_(kWmSetCursor, reinterpret_cast<uintptr_t>(&handle_), where)) SetCursor(kCursorArrow);
}

void WindowThread::SetIcon(const Icon& icon) {
  Call([this, icon] {
    ApplyIcon(static_cast<SDL_Window*>(window_), icon);
    std::lock_guard<std::mutex> lock(mutex_);
    icon_ = icon;
  });
}

Icon WindowThread::CurrentIcon() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return icon_;
}

void WindowThread::SetRelativeMouse(bool on) {
  Call([=] { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); });
}

void WindowThread::RunCalls() {
  std::vector<std::function<void()>> calls;
  std::vector<Posted> posted;
  bool quit;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.swap(calls_);
    posted.swap(posted_);
    quit = quitPosted_;
    quitPosted_ = false;
  }
  for (auto& fn : calls) fn();
  for (const Posted& p : posted) sink_(p.message, p.wParam, p.lParam);
  if (quit) sink_(kWmQuit, 0, 0);
}

bool WindowThread::ShowPending() {
  std::vector<uint32_t> frame;
  int fw, fh;
  uint64_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (submitted_ == shown_.load()) return false;
    frame.swap(pending_);
    fw = pendingWidth_;
    fh = pendingHeight_;
    number = submitted_;
  }
  auto* w = static_cast<SDL_Window*>(window_);
  SDL_Surface* target = SDL_GetWindowSurface(w);
  if (target && !frame.empty()) {
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), fw, fh, 32, fw * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source) {
      SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
      if (fw == target->w && fh == target->h)
        SDL_BlitSurface(source, nullptr, target, nullptr);
      else
        SDL_BlitScaled(source, nullptr, target, nullptr);
      SDL_FreeSurface(source);
      SDL_UpdateWindowSurface(w);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = number;
    if (spare_.empty()) spare_.swap(frame);
  }
  shownCv_.notify_all();
  return true;
}

void WindowThread::Pump(void* raw) {
  const SDL_Event& e = *static_cast<SDL_Event*>(raw);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      PcKey k = TranslateScancode(e.key.keysym.scancode);
      if (!k.scan) break;
      bool down = e.type == SDL_KEYDOWN;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || k.vk == kVkMenu || k.vk == 0x79;
      uint32_t lParam = 1u | (static_cast<uint32_t>(k.scan) << 16) | (static_cast<uint32_t>(k.extended) << 24);
      if (alt) lParam |= 1u << 29;
      if (down && e.key.repeat) lParam |= 1u << 30;
      if (!down) lParam |= 3u << 30;
      uint32_t message = down ? (alt ? kWmSysKeyDown : kWmKeyDown) : (alt ? kWmSysKeyUp : kWmKeyUp);
      bool handled = sink_(message, k.vk, static_cast<intptr_t>(lParam));
      if (down) {
        lastScan_ = k.scan;
        // A key that gave a key code gives no character as well.
        swallowText_ = handled;
        if (!handled && ControlCharacter(k.vk))
          sink_(kWmChar, ControlCharacter(k.vk), static_cast<intptr_t>(lParam & 0x01FFFFFF));
      }
      break;
    }
    case SDL_TEXTINPUT: {
      if (swallowText_) {
        swallowText_ = false;
        break;
      }
      const auto* s = reinterpret_cast<const unsigned char*>(e.text.text);
      while (*s) {
        uint32_t c = NextCodePoint(s);
        if (c && c <= 0xFFFF) sink_(kWmChar, c, static_cast<intptr_t>(1u | (static_cast<uint32_t>(lastScan_) << 16)));
      }
      break;
    }
    case SDL_MOUSEMOTION:
      MouseOver(kWmMouseMove);
      sink_(kWmMouseMove, MouseButtons(e.motion.state), PackPoint(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t base;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: base = kWmLButtonDown; break;
        case SDL_BUTTON_RIGHT: base = kWmRButtonDown; break;
        case SDL_BUTTON_MIDDLE: base = kWmMButtonDown; break;
        default: return;
      }
      uint32_t message = !down ? base + 1 : (e.button.clicks == 2 ? base + 2 : base);
      MouseOver(message);
      // The event's own button counts as it says, whatever SDL's pointer state holds yet.
      uint32_t buttons = SDL_GetMouseState(nullptr, nullptr) & ~SDL_BUTTON(e.button.button);
      if (down) buttons |= SDL_BUTTON(e.button.button);
      sink_(message, MouseButtons(buttons), PackPoint(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      uint32_t buttons = MouseButtons(SDL_GetMouseState(&x, &y));
      uintptr_t wParam = (static_cast<uint32_t>(static_cast<int16_t>(e.wheel.y * 120)) << 16) | buttons;
      sink_(kWmMouseWheel, wParam, PackPoint(x, y));
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focused_ = true;
          sink_(kWmActivateApp, 1, 0);
          sink_(kWmActivate, minimised_ ? 0x10001 : 1, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focused_ = false;
          sink_(kWmActivate, minimised_ ? 0x10000 : 0, 0);
          sink_(kWmActivateApp, 0, 0);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          minimised_ = true;
          sink_(kWmSize, kSizeMinimised, 0);
          sink_(kWmActivate, 0x10000, 0);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          minimised_ = false;
          // A new size is a new window surface: the overlay is placed and drawn anew, as
          // after a lost surface.
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            if (WindowOverlay* overlay = overlayLive_.load()) overlay->MarkLost();
          int w = 0, h = 0;
          SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &w, &h);
          width_ = w;
          height_ = h;
          sink_(kWmSize, kSizeRestored, PackPoint(w, h));
          break;
        }
        case SDL_WINDOWEVENT_MOVED:
          originX_ = e.window.data1;
          originY_ = e.window.data2;
          sink_(kWmMove, 0, PackPoint(e.window.data1, e.window.data2));
          break;
        case SDL_WINDOWEVENT_ENTER:
          MouseOver(kWmMouseMove);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          sink_(kWmPaint, 0, 0);
          break;
        case SDL_WINDOWEVENT_CLOSE:
          if (!sink_(kWmClose, 0, 0)) PostQuit();
          break;
        default:
          break;
      }
      break;
    case SDL_QUIT:
      if (!sink_(kWmClose, 0, 0)) PostQuit();
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // What a lost surface was: the overlay's picture must be made again before it shows.
      if (WindowOverlay* overlay = overlayLive_.load()) overlay->MarkLost();
      break;
    case SDL_SYSWMEVENT: {
      // SDL says nothing when another client destroys the window: the game would draw into a
      // window that no longer exists, for ever. It ends as when the window is closed.
      const SDL_SysWMmsg* msg = e.syswm.msg;
      if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
          msg->msg.x11.event.xdestroywindow.window == xWindow_ && xWindow_ && !destroyedSeen_) {
        destroyedSeen_ = true;
        std::fprintf(stderr, "window: the window was destroyed by another client; the client ends\n");
        if (gDisplayLostLog) gDisplayLostLog("The window was destroyed by another client: the client ends.");
        if (!sink_(kWmClose, 0, 0)) PostQuit();
      }
      break;
    }
    default:
      break;
  }
}

void WindowThread::Main() {
  tWindowOfThisThread = this;
  // SDL keeps data of its own for each thread that calls it (its error text among them) and
  // frees it only for threads it started itself.
  struct SdlThreadData {
    ~SdlThreadData() { SDL_TLSCleanup(); }
  } sdlThreadData;
  KeepXErrorsNonFatal();
  // The caller only learns that the window failed: the reason (a display that went away before the
  // window came, no video system at all) goes where the player can read it.
  auto fail = [this](const char* step) {
    const std::string why = std::string("The window could not be made (") + step + ": " + SDL_GetError() + ").";
    std::fprintf(stderr, "window: %s\n", why.c_str());
    if (gDisplayLostLog) gDisplayLostLog(why.c_str());
    state_ = kFailed;
    shownCv_.notify_all();
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fail("no video system");
    return;
  }
  uint32_t flags = SDL_WINDOW_SHOWN;
  if (options_.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
  if (options_.resizable) flags |= SDL_WINDOW_RESIZABLE;
  SDL_Window* w = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options_.width, options_.height, flags);
  if (!w) {
    fail("no window");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  window_ = w;
  ApplyIcon(w, options_.icon);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    icon_ = options_.icon;
  }
  // SDL makes the window's pixel surface on first use. On X11 it would make it an OpenGL texture:
  // that recreates the window where SDL last heard from the server it was (a move not yet echoed
  // back is lost) and starts a GL renderer, slow to start on a software rasteriser, that copied
  // frames do not need. Plain X11 images there; and the surface is made here, before anyone can
  // place the window, so that any other system's recreation comes first too.
  int xFd = -1;
  const char* system = SDL_GetCurrentVideoDriver();
  if (system && std::strcmp(system, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    KeepXErrorsNonFatal();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
      KeepXConnectionLossNonFatal(info.info.x11.display);
      xFd = XConnectionFd(info.info.x11.display);
      xWindow_ = info.info.x11.window;
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
  }
  SDL_Surface* surface = SDL_GetWindowSurface(w);
  if (options_.fillBackground && surface) {
    const uint32_t c = options_.background;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    SDL_UpdateWindowSurface(w);
  }
  if (options_.fullScreen) SDL_SetWindowKeyboardGrab(w, SDL_TRUE);
  // The game keeps the screen saver and monitor power-off away while it runs.
  SDL_DisableScreenSaver();
  int ox = 0, oy = 0;
  SDL_GetWindowPosition(w, &ox, &oy);
  originX_ = ox;
  originY_ = oy;
  SDL_GetWindowSize(w, &ox, &oy);
  width_ = ox;
  height_ = oy;
  wakeEvent_ = SDL_RegisterEvents(1);
  // SDL wakes a loop waiting in SDL_WaitEventTimeout by sending the window an event over a second
  // connection, from the waking thread: when the server goes away, that thread meets the loss. Here
  // the window's thread alone talks to the server.
  if (xFd >= 0) wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  focused_ = (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
  sink_(kWmCreate, 0, 0);
  state_ = kRunning;

  while (!destroy_) {
    SDL_Event e;
    if (const int fd = wakeFd_.load(); fd >= 0) {
      // Xlib may hold events it has read already: the socket is waited on only when none is queued.
      SDL_PumpEvents();
      if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {xFd, POLLIN, 0}};
        // A broken connection's socket reads as ready for ever.
        ::poll(waits, lostSeen_ || XDisplayLost() ? 1 : 2, 10);
        if (waits[0].revents & POLLIN) {
          uint64_t count;
          [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
        }
      }
      while (!destroy_ && SDL_PollEvent(&e))
        if (e.type != wakeEvent_) Pump(&e);
    } else if (SDL_WaitEventTimeout(&e, 10)) {
      do {
        if (e.type != wakeEvent_) Pump(&e);
      } while (!destroy_ && SDL_PollEvent(&e));
    }
    RunCalls();
    // The overlay goes over the frame: the frame's rectangle under it holds the colour key.
    DrawOverlay(ShowPending());
    if (!lostSeen_ && XDisplayLost()) {
      // The server went away with the window: the client ends as when the window is closed.
      lostSeen_ = true;
      ReportXDisplayLost();
      if (!sink_(kWmClose, 0, 0)) PostQuit();
    }
  }

  sink_(kWmDestroy, 0, 0);
  if (WindowOverlay* overlay = overlayLive_.load()) overlay->Free();
  if (arrow_) SDL_FreeCursor(static_cast<SDL_Cursor*>(arrow_));
  arrow_ = nullptr;
  SDL_EnableScreenSaver();
  {
    // No wake-up may be under way, or start, once the window goes.
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakeEvent_ = 0;
    if (const int fd = wakeFd_.exchange(-1); fd >= 0) ::close(fd);
  }
  // With the server gone, closing SDL's connections to it (it keeps a second one, which never met
  // the loss) would meet it there, where Xlib's exit routine ends the process: the window and the
  // video system are left as they are, for the process to end.
  if (!XDisplayLost()) {
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  window_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = kEnded;
  }
  shownCv_.notify_all();
}

}  // namespace host
