#include "host/xerrors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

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
  // SDL loads Xlib itself; nothing of ours links it.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) set(&OnXError);
  dlclose(x11);
}

int XErrorCount() { return gErrors.load(); }

}  // namespace host
