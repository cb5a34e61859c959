// The main window on a thread of its own, on SDL. SDL wants the window, its events and the
// presenting of frames on one thread, so this thread does all three: it creates the window,
// turns SDL's events into the window messages the game's handlers are written against
// (numbers, wParam and lParam as the game has always seen them) and shows the frames other
// threads hand it. Nothing here needs a display: SDL's dummy and offscreen drivers serve.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/hostwindow.h"

namespace host {

class VideoOverlay;
class WindowOverlay;

// Window message numbers.
enum : uint32_t {
  kWmCreate = 1, kWmDestroy = 2, kWmMove = 3, kWmSize = 5, kWmActivate = 6, kWmPaint = 15, kWmClose = 16,
  kWmQuit = 18, kWmEraseBackground = 20, kWmSettingChange = 26, kWmActivateApp = 28, kWmSetCursor = 32, kWmKeyDown = 256,
  kWmKeyUp = 257, kWmChar = 258, kWmSysKeyDown = 260, kWmSysKeyUp = 261, kWmSysCommand = 274,
  kWmMouseMove = 512, kWmLButtonDown = 513, kWmLButtonUp = 514, kWmLButtonDblClk = 515, kWmRButtonDown = 516,
  kWmRButtonUp = 517, kWmRButtonDblClk = 518, kWmMButtonDown = 519, kWmMButtonUp = 520, kWmMButtonDblClk = 521,
  kWmMouseWheel = 522, kWmPowerBroadcast = 536, kWmDestroyRequest = 1126,
};
// Hit-test codes: the low word of the cursor message's lParam says where the mouse is (the
// window system draws the frame, so the client area is all this layer reports).
enum : uint32_t { kHtClient = 1, kHtCaption = 2 };
// Cursors: 0 shows none; the arrow is the window's own cursor.
using HostCursor = uintptr_t;
constexpr HostCursor kCursorArrow = 32512;
// The system's arrow cursor, for SetCursor.
HostCursor LoadArrowCursor();
// Mouse-button bits of the mouse messages' wParam.
enum : uint32_t { kMkLButton = 0x01, kMkRButton = 0x02, kMkShift = 0x04, kMkControl = 0x08, kMkMButton = 0x10 };
enum : uint32_t { kSizeRestored = 0, kSizeMinimised = 1 };

// A window's icon: 32-bit ARGB pixels, rows from the top.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};
// Reads a BMP picture into an icon; false when the file is missing or not a picture.
bool LoadIcon(const std::string& path, Icon& out);

struct WindowOptions {
  std::string title = "Caldrevo Online";
  Icon icon;                            // none (the system's) when empty
  bool fillBackground = false;          // fill the new window with `background` until a frame comes
  uint32_t background = 0xFF000000u;
  int width = 640;
  int height = 480;
  bool fullScreen = false;
  bool resizable = false;
};

// A rectangle of screen (or client) coordinates, right and bottom excluded.
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Called on the window thread for every message; returns true when a handler took it.
using WindowMessageSink = std::function<bool(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

class WindowThread {
 public:
  WindowThread();
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Starts the thread, which creates the window and then runs its event loop. Returns at once;
  // Ready() or Failed() tell when the window exists.
  bool Start(const WindowOptions& options, WindowMessageSink sink);
  bool Ready() const { return state_.load() == kRunning; }
  bool Failed() const { return state_.load() == kFailed; }
  bool Alive() const { int s = state_.load(); return s == kStarting || s == kRunning; }
  // Ends the loop from the window thread (the destroy request's handler) or from any other.
  void RequestDestroy();
  // Joins the thread once the loop has ended.
  void Join();

  // Posts a message that the window thread delivers to the sink in its order.
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The quit message: the loop reports kWmQuit to the sink once and goes on.
  void PostQuit();

  tHostWindow* Handle() { return &handle_; }
  // Hands a frame to the window thread; the pixels are copied at once.
  int32_t Present(const uint32_t* argb, int width, int height, int strideBytes);
  uint64_t PresentCount() const { return shown_.load(); }
  uint64_t SubmitCount() const;
  // Waits until the frame numbered `count` (from 1) has been shown; false on time-out.
  bool WaitShown(uint64_t count, int timeoutMs);

  // Window operations run on the window thread.
  void Place(int x, int y, int width, int height, bool centre);
  void Minimise();
  void SetFullScreen(bool fullScreen);
  // A captioned window with a frame, or a borderless one; kept above every other window or not.
  void SetStyle(bool captioned, bool topmost);
  // Brings the window to the foreground and gives it the input focus.
  void Raise();
  void WarpMouse(int x, int y);
  // Hides or shows the cursor whatever its shape.
  void ShowCursor(bool show);
  // Gives the window an icon (on the window thread; before the window exists it is kept for it).
  void SetIcon(const Icon& icon);
  // The icon the window carries now (empty: none of ours).
  Icon CurrentIcon() const;
  // Relative mouse mode: the pointer is hidden and held in the window, motion still reported.
  void SetRelativeMouse(bool on);
  // The cursor's shape over the client area (0: none). Each mouse move over it first sends the
  // cursor message (wParam the window, lParam kHtClient | the mouse message << 16); when no
  // handler takes it, the shape is the arrow again. Takes effect at once on the window thread.
  void SetCursor(HostCursor cursor);
  HostCursor Cursor() const { return cursor_.load(); }
  bool Minimised() const { return minimised_.load(); }
  bool Focused() const { return focused_.load(); }
  // Client origin in screen coordinates.
  void ClientOrigin(int* x, int* y) const { *x = originX_.load(); *y = originY_.load(); }
  // The client area in screen coordinates.
  ScreenRect ClientRect() const;
  // Holds the pointer inside a rectangle of screen coordinates, as far as it overlaps the client
  // area, or frees it (null). Runs on the window thread.
  void ConfineMouse(const ScreenRect* rect);
  // The confinement in force, in client coordinates; false when the pointer is free.
  bool MouseConfinement(ScreenRect* client) const;
  // The window's video overlay object, made once; null before the window exists or when SDL
  // cannot make a YUY2 texture on the window thread. It lives as long as this object.
  VideoOverlay* Overlay();
  // What the window shows now, as 32-bit ARGB rows from the top (read on the window thread);
  // false when there is no window surface.
  bool ReadShown(std::vector<uint32_t>* argb, int* width, int* height);
  // Waits until the window thread has run the calls made so far and handed on the events they
  // raised (a warp's motion); false on time-out.
  bool Settle(int timeoutMs);

 private:
  friend class WindowOverlay;
  // Runs fn on the window thread and waits for its answer; false when none comes in time.
  bool CallAndWait(std::function<bool()> fn, int timeoutMs);
  void DrawOverlay(bool frameShown);  // window thread
  enum { kIdle, kStarting, kRunning, kFailed, kEnded };
  void Main();
  void Pump(void* event);
  bool ShowPending();  // true when it showed a frame
  void RunCalls();
  void Call(std::function<void()> fn);
  void Wake();  // any thread: wakes the loop to take what was handed to it
  void ApplyCursor();  // window thread
  void MouseOver(uint32_t message);  // window thread: the cursor message of a mouse message

  WindowOptions options_;
  WindowMessageSink sink_;
  std::thread thread_;
  std::atomic<int> state_{kIdle};
  std::atomic<bool> destroy_{false};
  std::atomic<bool> minimised_{false}, focused_{false};
  std::atomic<HostCursor> cursor_{kCursorArrow};
  std::atomic<bool> cursorHidden_{false};
  void* arrow_ = nullptr;  // SDL_Cursor*, window thread only
  std::atomic<int> originX_{0}, originY_{0};
  std::atomic<int> width_{0}, height_{0};
  void* window_ = nullptr;  // SDL_Window*, window thread only
  std::atomic<uint32_t> wakeEvent_{0};  // SDL's number of the wake-up event while the loop runs
  std::mutex wakeMutex_;  // a wake-up's push against the window's end
  // On X11 the loop waits on the server's socket and this eventfd, so that no other thread ever
  // talks to the server: a wake-up is a write here (-1 elsewhere, where SDL's event wakes it).
  std::atomic<int> wakeFd_{-1};
  tHostWindow handle_{};
  Icon icon_;  // under mutex_
  bool confined_ = false;  // under mutex_
  ScreenRect confinedTo_;

  mutable std::mutex mutex_;
  std::condition_variable shownCv_;
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> spare_;  // a shown frame's buffer, for the next Present
  int pendingWidth_ = 0, pendingHeight_ = 0;
  uint64_t submitted_ = 0;
  std::atomic<uint64_t> shown_{0};
  std::vector<std::function<void()>> calls_;
  struct Posted { uint32_t message; uintptr_t wParam; intptr_t lParam; };
  std::vector<Posted> posted_;
  bool quitPosted_ = false;
  bool lostSeen_ = false;  // the window's thread only: a lost display was reported
  // The window's thread only: the X window under SDL's, whose destruction by another client (a
  // window manager's or a tool's destroy, not a close request) ends the client as a close does.
  unsigned long xWindow_ = 0;
  bool destroyedSeen_ = false;
  bool swallowText_ = false;
  uint8_t lastScan_ = 0;
  std::mutex overlayMutex_;  // the overlay's making
  std::unique_ptr<WindowOverlay> overlay_;
  bool overlayRefused_ = false;
  std::atomic<WindowOverlay*> overlayLive_{nullptr};  // read by the window thread
};

}  // namespace host
