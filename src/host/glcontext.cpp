/*
 * Makes and frees OpenGL 3.3 core contexts through EGL and hands them out as tables of four
 * function pointers. One table does the EGL work; the other forwards to whichever table is set at
 * the moment of the call, so a holder of the forwarding table follows a later change. Creation
 * leaves the context current on the calling thread, and destruction has to run on that same
 * thread. The mode list comes from the SDL desktop query, not from EGL.
 */
#include "host/glcontext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/display.h"

namespace host {
namespace {

struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
};

// Cuts the text to the buffer and ends it with a zero; a null buffer or a size of zero or less is
// left alone.
void Why(char* why, int32_t size, const char* text) {
  if (why && size > 0) std::snprintf(why, static_cast<size_t>(size), "%s", text);
}

// Mesa's surfaceless platform needs no window system; other EGLs get their default display.
EGLDisplay OpenDisplay() {
  // Asked without a display, EGL lists its client extensions, or returns null when it has no such
  // list, hence the null check.
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

void* EglCreate(char* why, int32_t whySize) {
  auto* c = new Context;
  c->display = OpenDisplay();
  if (c->display == EGL_NO_DISPLAY) {
    Why(why, whySize, "no EGL display");
    delete c;
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    Why(why, whySize, "EGL offers no OpenGL");
    eglTerminate(c->display);
    delete c;
    return nullptr;
  }
  // A config for a 1 x 1 pbuffer, for displays that cannot make a context current without one.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  const char* extensions = eglQueryString(c->display, EGL_EXTENSIONS);
  const bool surfaceless = extensions && std::strstr(extensions, "EGL_KHR_surfaceless_context");
  // With surfaceless contexts no config is chosen: `configs` stays 0, so the context below is made
  // without a config, no pbuffer is created, and it becomes current with EGL_NO_SURFACE. Otherwise
  // the context and the pbuffer share the one config found here.
  if (!surfaceless) eglChooseConfig(c->display, configAttributes, &config, 1, &configs);
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  c->context = eglCreateContext(c->display, configs ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
  if (c->context != EGL_NO_CONTEXT && configs) {
    const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    c->surface = eglCreatePbufferSurface(c->display, config, pbuffer);
  }
  if (c->context == EGL_NO_CONTEXT || !eglMakeCurrent(c->display, c->surface, c->surface, c->context)) {
    Why(why, whySize, "no OpenGL 3.3 core context");
    if (c->context != EGL_NO_CONTEXT) eglDestroyContext(c->display, c->context);
    if (c->surface != EGL_NO_SURFACE) eglDestroySurface(c->display, c->surface);
    eglTerminate(c->display);
    delete c;
    return nullptr;
  }
  return c;
}

// The display stays initialised: EGL counts no initialisations, and another context of this
// process may still use it.
void EglDestroy(void* gl) {
  auto* c = static_cast<Context*>(gl);
  if (!c) return;
  // Released first, since EGL only marks a context for deletion while it is current on a thread.
  eglMakeCurrent(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(c->display, c->context);
  if (c->surface != EGL_NO_SURFACE) eglDestroySurface(c->display, c->surface);
  delete c;
}

void* EglProc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

// The buffer needs room for 2 * max numbers. With max 2 and three modes, four numbers are written
// and 2 is returned. Modes that differ only in refresh rate or depth appear as repeated pairs.
int32_t DisplayModes(int32_t* widthHeight, int32_t max) {
  DesktopDisplay desktop;
  if (!widthHeight || max <= 0 || !QueryDesktop(desktop)) return 0;
  int32_t n = 0;
  for (const DisplayMode& m : desktop.modes) {
    if (n == max) break;
    widthHeight[2 * n] = m.width;
    widthHeight[2 * n + 1] = m.height;
    ++n;
  }
  return n;
}

const tHostGL kEgl = {EglCreate, EglDestroy, EglProc, DisplayModes};
std::atomic<const tHostGL*> gTable{&kEgl};

void* Create(char* why, int32_t size) { return gTable.load()->create(why, size); }
void Destroy(void* gl) { gTable.load()->destroy(gl); }
void* Proc(const char* name) { return gTable.load()->proc(name); }
int32_t Modes(int32_t* widthHeight, int32_t max) { return gTable.load()->displayModes(widthHeight, max); }
// Destroy looks the table up anew, so a context must be destroyed while the table that made it is
// still set.
const tHostGL kForwarding = {Create, Destroy, Proc, Modes};

}  // namespace

const tHostGL* GlTable() { return &kForwarding; }
const tHostGL* EglTable() { return &kEgl; }

// Null becomes the EGL table, so the forwarders can use the pointer unchecked. A table set here
// must outlive its use, as only its address is kept.
void SetGlTable(const tHostGL* table) { gTable = table ? table : &kEgl; }

namespace {
bool TryTable(const tHostGL* table, std::string* why) {
  char text[128] = "";
  void* gl = table->create(text, sizeof text);
  if (gl) table->destroy(gl);
  if (why) *why = text;
  return gl != nullptr;
}
}  // namespace

bool GlAvailable(std::string* why) {
  const tHostGL* table = gTable.load();
  if (table != &kEgl) return TryTable(table, why);
  // Making a context takes a while: EGL is asked once.
  static std::once_flag once;
  static bool available = false;
  static std::string reason;
  // Callers arriving together wait for the one attempt; afterwards both results are only read. A
  // table set in place of EGL never gets here and is tried again on each call.
  std::call_once(once, [] { available = TryTable(&kEgl, &reason); });
  if (why) *why = reason;
  return available;
}

}  // namespace host
