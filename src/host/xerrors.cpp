#include "host/xerrors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

std::atomic<int> gErrors{0};
std::atomic<bool> gLost{false};

int OnXError(Display*, XErrorEvent* e) {
  if (gErrors.fetch_add(1) < 10)
    std::fprintf(stderr, "window: X error %u on request %u (resource 0x%lx) ignored\n", e->error_code,
                 e->request_code, e->resourceid);
  return 0;
}

// Xlib's own exit routine ends the process; returning leaves the connection marked broken, and
// every later call on it returns at once.
void OnXIOExit(Display*, void*) { gLost = true; }

void* Xlib() { return dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD); }

// Sets our exit routine on a connection (Xlib 1.7 and later; an older one keeps ending the
// process).
void SetExitRoutine(Display* display) {
  void* x11 = display ? Xlib() : nullptr;
  if (!x11) return;
  using SetExit = void (*)(Display*, XIOErrorExitHandler, void*);
  if (auto set = reinterpret_cast<SetExit>(dlsym(x11, "XSetIOErrorExitHandler"))) set(display, &OnXIOExit, nullptr);
  dlclose(x11);
}

// Called by Xlib when a connection broke, then the connection's exit routine: ours on every
// connection that breaks, SDL's own included, whichever made it.
int OnXIOError(Display* display) {
  gLost = true;
  ReportXDisplayLost();
  SetExitRoutine(display);
  return 0;
}

}  // namespace

void (*gDisplayLostLog)(const char* why) = nullptr;

void KeepXErrorsNonFatal() {
  // SDL loads Xlib itself; nothing of ours links it. With a display named, Xlib is loaded here
  // even before SDL starts its video, so that SDL keeps this handler as the one it gives back when
  // it closes its connections: an error still queued then (a wake-up sent to a window already
  // gone) would otherwise meet Xlib's own handler as the connection closes.
  static std::atomic<void*> kept{nullptr};
  const char* display = std::getenv("DISPLAY");
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | (display && *display ? 0 : RTLD_NOLOAD));
  if (!x11) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) set(&OnXError);
  using SetIOHandler = XIOErrorHandler (*)(XIOErrorHandler);
  if (auto set = reinterpret_cast<SetIOHandler>(dlsym(x11, "XSetIOErrorHandler"))) set(&OnXIOError);
  // The handler must outlive SDL's own unloading of Xlib: one reference is kept for the process.
  void* none = nullptr;
  if (!kept.compare_exchange_strong(none, x11)) dlclose(x11);
}

int XErrorCount() { return gErrors.load(); }

void KeepXConnectionLossNonFatal(void* display) { SetExitRoutine(static_cast<Display*>(display)); }

int XConnectionFd(void* display) {
  void* x11 = display ? Xlib() : nullptr;
  if (!x11) return -1;
  using Number = int (*)(Display*);
  auto number = reinterpret_cast<Number>(dlsym(x11, "XConnectionNumber"));
  const int fd = number ? number(static_cast<Display*>(display)) : -1;
  dlclose(x11);
  return fd;
}

bool XDisplayLost() { return gLost.load(); }

void ReportXDisplayLost() {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "window: %s\n", kDisplayLostText);
  if (gDisplayLostLog) gDisplayLostLog(kDisplayLostText);
}

}  // namespace host
