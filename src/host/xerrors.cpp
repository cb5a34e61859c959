#include "host/xerrors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

std::atomic<int> gErrors{0};

int OnXError(Display*, XErrorEvent* e) {
  if (gErrors.fetch_add(1) < 10)
    std::fprintf(stderr, "window: X error %u on request %u (resource 0x%lx) ignored\n", e->error_code,
                 e->request_code, e->resourceid);
  return 0;
}

}  // namespace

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
  // The handler must outlive SDL's own unloading of Xlib: one reference is kept for the process.
  void* none = nullptr;
  if (!kept.compare_exchange_strong(none, x11)) dlclose(x11);
}

int XErrorCount() { return gErrors.load(); }

}  // namespace host
