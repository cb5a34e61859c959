/*
 * Picks a display driver library, starts it with a window and sets a video mode, then undoes all
 * this at shutdown. Choosing probes each candidate and keeps the best score; starting opens a
 * window if there is none, hands the driver its states and falls back to the software driver when
 * it fails. The shared globals record what was made here, so that shutdown releases only that. A
 * non-zero video mode marks graphics as running, and shutdown does nothing without it.
 */
#include "graphics/gfxstart.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "graphics/set3d.h"
#include "graphics/shutdown.h"
#include "graphics/window2d.h"
#include "host/library.h"
#include "host/registry.h"
#include "platform/graph.h"

namespace {

tGraphicsGlobals gGlobals;
char gChosen[260];
int gSse = 0, g3dNow = 0, gFamily = 6;
// Set by detection or by PELTRO_setcpufeatures, whichever comes first, so values given by hand are
// not overwritten by a later detection.
bool gCpuSet = false;
std::thread::id gStartThread;
PELTRO_int_t gDriverWindow = nullptr;
bool gHooked = false;

void DetectCpu() {
  if (gCpuSet) return;
  gCpuSet = true;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  gSse = __builtin_cpu_supports("sse") ? 1 : 0;
  g3dNow = 0;
  gFamily = 6;
#endif
}

// The candidate names of the driver folder: each library "<name><suffix>.so" stands for <name>.
std::vector<std::string> Candidates(const char* folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder)) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // The shortest name accepted has one letter, the suffix letter and ".so". "softz.so" gives
      // the name "soft" and the suffix 'z'; "softs.so" gives "soft" again, which is listed once.
      if (n.size() < 5 || n.compare(n.size() - 3, 3, ".so") != 0) continue;
      std::string base = n.substr(0, n.size() - 4);
      char suffix = n[n.size() - 4];
      if (suffix != 'z' && suffix != 's' && suffix != 'k' && suffix != 'p') continue;
      if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(base);
    }
    ::closedir(d);
  }
  // Directory order is unspecified; sorting makes the choice between equal scores repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

void StopOnce() { REAL_stopdriver(1); }

void OnStateChange(int32_t state, intptr_t value) {
  if (state == kStateVideoMode) gGlobals.videoMode = static_cast<int32_t>(value);
}

// Selects a driver window and keeps the current 2D window record true.
int32_t WindowWrapper(int32_t n) {
  // The record is synced to 0 before the driver switches and to n only once it accepts, so a
  // refused selection leaves 0 as the last value passed.
  WINDOW_syncdriverwindow(0);
  int32_t r = gDriverWindow ? gDriverWindow(n) : 0;
  if (r) WINDOW_syncdriverwindow(n);
  return r;
}

// The hand-shake states and the driver's start.
int32_t InitDriver(int windowed) {
  // The states go in before PELTRO_init so the driver can use them while starting. A replacement
  // driver needs them all again, which is why a retry runs this whole function.
  PELTRO_setstate(kStateWindowed, windowed ? 1 : 0);
  PELTRO_setstate(kStateWindowHandle, static_cast<intptr_t>(GRAPH_gethwnd()));
  PELTRO_setstate(kStateCallbacks, reinterpret_cast<intptr_t>(PELTRO_callbacks()));
  // The player's choice of drawing threads for the software driver, when there is one.
  uint32_t threads = 0;
  if (host::RegGetDword(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "Draw Threads", threads))
    PELTRO_setstate(kStateDrawThreads, static_cast<intptr_t>(threads));
  return PELTRO_init();
}

// A driver other than the software one that does not start (no OpenGL context, a missing
// function, a shader that does not build) gives way to the software driver, which draws
// everywhere. True when the software driver is loaded in its place.
bool TakeSoftwareDriver() {
  const std::string failed = PELTRO_loadedfile();
  const size_t slash = failed.rfind('/');
  // Only the file name after the last slash is compared. When the software driver itself failed
  // there is nothing left to fall back to.
  if (failed.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "softz.so") == 0) return false;
  PELTRO_log("REAL_startdriver - \"%s\" did not start; taking \"softz.so\" instead\n", failed.c_str());
  if (!PELTRO_loaddriver("!softz.so")) return false;
  if (gHooked) {  // the wrapper stays in front of the new driver's window entry
    // The saved entry belonged to the driver just replaced, so it must be taken afresh before the
    // wrapper goes back in front.
    gDriverWindow = PELTRO_window;
    PELTRO_window = WindowWrapper;
    PELTRO_setstate(kStateNotify, reinterpret_cast<intptr_t>(&OnStateChange));
  }
  return true;
}

}  // namespace

tGraphicsGlobals& GFX_globals() { return gGlobals; }

void PELTRO_setcpufeatures(int sse, int amd3dnow, int family) {
  gCpuSet = true;
  gSse = sse;
  g3dNow = amd3dnow;
  gFamily = family;
}

// SSE wins over the family tests. Off x86 the defaults, no SSE and family 6, give "", so just the
// "z" library is tried.
const char* PELTRO_cpusuffix() {
  DetectCpu();
  if (gSse) return "s";
  if (g3dNow && gFamily < 6) return "k";
  if (gFamily < 6) return "p";
  return "";
}

// Loads the library for this processor, or failing that the "z" one, and returns its score, 0 when
// neither opens. outPath receives the name without ".so", not the resolved file.
int PELTRO_probe(const char* candidate, char* outPath, int outSize, const char* folder) {
  std::string base = std::string(folder ? folder : "") + candidate;
  std::string name = base + PELTRO_cpusuffix();
  char file[4096];
  void* module = nullptr;
  if (*PELTRO_cpusuffix() && PELTRO_resolvename(name.c_str(), false, file, sizeof file))
    module = host::OpenLibrary(file, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    name = base + "z";
    if (PELTRO_resolvename(name.c_str(), false, file, sizeof file)) module = host::OpenLibrary(file, RTLD_NOW | RTLD_LOCAL);
  }
  if (!module) return 0;
  if (outPath && outSize > 0) std::snprintf(outPath, static_cast<size_t>(outSize), "%s", name.c_str());
  auto about = reinterpret_cast<PELTRO_about_t>(::dlsym(module, "PELTRO_about"));
  auto is = reinterpret_cast<PELTRO_void_t>(::dlsym(module, "PELTRO_is"));
  auto setstate = reinterpret_cast<PELTRO_setstate_t>(::dlsym(module, "PELTRO_setstate"));
  // A library that opens but lacks any of the three entries keeps this low score, so it can still
  // be chosen when nothing better is found.
  int score = 10;
  if (about && is && setstate) {
    int32_t suitability = is();
    if (!suitability) {
      score = 0;
    } else {
      // The version is sent before PELTRO_about is called, because the version reported back
      // decides the factor.
      setstate(kStateVersion, kDriverInterfaceProbe);
      const tDriverInfo* info = about();
      int factor = info && info->version == kDriverInterfaceProbe ? 100 : 50;
      // A driver that cannot run in a window counts half unless full screen is asked for.
      // Suitability 90 with a matching version then gives 90 * 50 / 100 = 45.
      if (info && !(info->caps & kDriverCapWindowed) && !(gGlobals.flags & 1)) factor /= 2;
      score = suitability * factor / 100;
    }
  }
  ::dlclose(module);
  return score;
}

const char* PELTRO_choosedriver() {
  // The environment's name is taken as it stands, without a probe.
  if (const char* env = std::getenv("PELTRO_DRIVERNAME")) {
    std::snprintf(gChosen, sizeof gChosen, "%s", env);
    return gChosen;
  }
  gChosen[0] = 0;
  int best = 0;
  for (const std::string& c : Candidates(PELTRO_driverfolder())) {
    char path[260];
    int score = PELTRO_probe(c.c_str(), path, sizeof path, "");
    // Strictly greater: a score of 0 is never chosen, and on a tie the earlier name stays.
    if (score > best) {
      best = score;
      std::snprintf(gChosen, sizeof gChosen, "%s", path);
    }
    // A score of 80 ends the search, so the libraries after it are not even opened.
    if (score >= 80) break;
  }
  return gChosen;
}

// Returns a mode number counted from 1, or 0 when nothing fits. Size, usability and buffer count
// must fit exactly or the mode is out; colour depth only ranks the rest, the lowest score winning.
int VIDEOMODE_find(int width, int height, int depth, int buffers, int depthKind) {
  if (!PELTRO_about) return 0;
  const tDriverInfo* info = PELTRO_about();
  if (!info || !info->modes) return 0;
  int bestMode = 0, bestScore = 10000;
  for (int n = 1; n <= info->modeCount; ++n) {
    const tVideoModeEntry& m = info->modes[n - 1];
    int maxBuffers = depthKind ? m.maxBuffersDepth : m.maxBuffers;
    int score;
    if (m.width != width || m.height != height || m.usable != 1 || maxBuffers < buffers) {
      score = 10000;
    } else {
      int d = m.bits - depth;
      // Missing bits cost double. For a request of 16, a 15-bit mode scores 2 and a 24-bit one 8;
      // for a request of 8, a 16-bit mode scores 4 * 8 = 32.
      if (d < 0) d = 2 * (depth - m.bits);
      if (m.bits <= 8)
        score = depth > 8 ? 10000 : d;
      else
        score = depth > 8 ? d : 4 * d;
    }
    if (score < bestScore) {
      bestScore = score;
      bestMode = n;
      if (score == 0) return n;
    }
  }
  return bestMode;
}

int VIDEOMODE_current() { return gGlobals.videoMode; }

int REAL_startdriver(int windowed) {
  if (!gGlobals.width) gGlobals.width = 640;
  if (!gGlobals.height) gGlobals.height = 480;
  int previous = gGlobals.driverStarted;
  // A windowed start closes the existing window first, so the block below opens a new one.
  if (windowed && GRAPH_gethwnd()) GRAPH_shutdown();
  if (!GRAPH_gethwnd()) {
    if (!GRAPH_init(gGlobals.width, gGlobals.height, windowed ? 0 : 1)) return previous;
    gGlobals.windowMadeHere = 1;
  }
  gGlobals.driverStarted = InitDriver(windowed);
  // One retry, with the software driver in place of the one that failed.
  if (!gGlobals.driverStarted && TakeSoftwareDriver()) gGlobals.driverStarted = InitDriver(windowed);
  if (gGlobals.driverStarted) {
    GFX_atexit(StopOnce);
    return gGlobals.driverStarted;
  }
  if (gGlobals.windowMadeHere) {
    GRAPH_shutdown();
    gGlobals.windowMadeHere = 0;
  }
  return 0;
}

// Each flag is cleared as its part is released, so a second call, such as the one registered for
// exit, does nothing more. The driver is restored before its window closes.
void REAL_stopdriver(int alsoWindow) {
  if (gGlobals.driverStarted && PELTRO_restore) {
    PELTRO_restore();
    gGlobals.driverStarted = 0;
  }
  if (alsoWindow && gGlobals.windowMadeHere) {
    GRAPH_shutdown();
    gGlobals.windowMadeHere = 0;
  }
}

void REAL_hookwindow() {
  PELTRO_setstate(kStateNotify, reinterpret_cast<intptr_t>(&OnStateChange));
  // Without this test a second call would save the wrapper as the driver's entry, and the wrapper
  // would then call itself without end.
  if (PELTRO_window != WindowWrapper) {
    gDriverWindow = PELTRO_window;
    PELTRO_window = WindowWrapper;
    gHooked = true;
  }
}

void REAL_unhookwindow() {
  // There may be no driver loaded, and then no entry to call.
  if (PELTRO_setstate) PELTRO_setstate(kStateNotify, 0);
  if (gHooked) {
    PELTRO_window = gDriverWindow;
    gHooked = false;
  }
}

void REAL_shutdowngraphics() {
  if (!gGlobals.videoMode) return;
  // The order matters: the hook and the driver are undone while the library is still loaded, since
  // both call into it. The library goes last, and only if REAL_initgraphics loaded it.
  WINDOW_unset();
  REAL_unhookwindow();
  REAL_stopdriver(1);
  if (gGlobals.driverLoadedHere) {
    PELTRO_loaddriver(nullptr);
    gGlobals.driverLoadedHere = 0;
  }
  gGlobals.videoMode = 0;
}

void REAL_setstartthread() { gStartThread = std::this_thread::get_id(); }

// Both paths return null, so the caller gets no lock to release.
CRITSECT* REAL_abortgraphics() {
  if (std::this_thread::get_id() == gStartThread) {
    REAL_shutdowngraphics();
    return nullptr;
  }
  // Rendering stops here for good: the report's box shows over a minimised game.
  GRAPH_globallock(1);
  if (host::WindowThread* w = GRAPH_host()) w->Minimise();
  return nullptr;
}

int REAL_initgraphics(int width, int height, int depth, int buffers, int depthBits) {
  if (!width) width = 640;
  if (!height) height = 480;
  if (!depth) depth = 16;
  if (!buffers) buffers = 2;
  // A depthBits of 1 means "same as the colour depth". The kind is then 0 for no depth buffer, 1
  // below 24 bits and 2 from 24 up, so 16-bit colour with depthBits 1 gives kind 1.
  if (depthBits == 1) depthBits = depth;
  int kind = depthBits == 0 ? 0 : depthBits < 24 ? 1 : 2;
  if (!PELTRO_about) {
    const char* path = *PELTRO_driverpath() ? PELTRO_driverpath() : "softz.so";
    std::string copy = path;
    if (!PELTRO_loaddriver(copy.c_str())) return 0;
    gGlobals.driverLoadedHere = 1;
  }
  gGlobals.width = width;
  gGlobals.height = height;
  if (!REAL_startdriver((gGlobals.flags & 1) ? 0 : 1)) return 0;
  // Done only while no mode is set, so a later change of mode does not register the shutdown again
  // or move the starting thread.
  if (!gGlobals.videoMode) {
    REAL_setstartthread();
    GFX_atexit(REAL_shutdowngraphics);
    REAL_hookwindow();
  }
  int mode = VIDEOMODE_find(width, height, depth, buffers, kind);
  // Asked for after the start, because the start may have swapped in the software driver.
  const tDriverInfo* info = PELTRO_about();
  // When no mode fits with a depth buffer, a driver with this capability is searched again without
  // one, and the globals then record that there is none.
  if (!mode && info && (info->caps & kDriverCapModeWithoutDepth)) {
    mode = VIDEOMODE_find(width, height, depth, buffers, 0);
    if (mode) kind = gGlobals.depthBuffer = 0;
  }
  // With no match at all the driver's first mode is tried, so the size obtained can differ from
  // the one requested.
  if (!mode) mode = 1;
  if (!PELTRO_setvideomode(mode, buffers, kind)) return 0;
  int result = 1;
  if (info) {
    result = buffers >= 2 ? WINDOW_hidden() : WINDOW_display();
    if (result) {
      gGlobals.videoMode = mode;
      // The window the driver gives, not the request, sets the final width, height and depth.
      const tWindow* w = WINDOW_current();
      gGlobals.width = w->width;
      gGlobals.height = w->height;
      gGlobals.depth = w->bits;
      WINDOW_setscreensize(w->width, w->height);
    }
    gGlobals.buffers = buffers;
    WINDOW_unset();
  }
  return result;
}
