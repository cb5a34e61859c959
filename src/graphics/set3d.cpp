/*
 * Loads a 3D driver as a shared library and makes its routines callable through global function
 * pointers. gEntries ties each exported symbol to its pointer; PELTRO_opendll looks up the whole
 * table first and fills the pointers only when the required symbols are there. Contexts hold
 * copies of the module handle and the pointers, so that sets can be swapped. PELTRO_loaddriver
 * closes the previous driver, settles the name and leaves context 0 before it opens the new one.
 */
#include "graphics/set3d.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/shutdown.h"
#include "host/library.h"
#include "host/registry.h"
#include "platform/graph.h"
#include "platform/interim.h"

PELTRO_about_t PELTRO_about = nullptr;
PELTRO_void_t PELTRO_is = nullptr;
PELTRO_void_t PELTRO_init = nullptr;
PELTRO_void_t PELTRO_restore = nullptr;
PELTRO_int_t PELTRO_selectdisplay = nullptr;
PELTRO_setvideomode_t PELTRO_setvideomode = nullptr;
PELTRO_int_t PELTRO_window = nullptr;
PELTRO_lockwindow_t PELTRO_lockwindow = nullptr;
PELTRO_unlockwindow_t PELTRO_unlockwindow = nullptr;
PELTRO_void_t PELTRO_clearwindow = nullptr;
PELTRO_void_t PELTRO_flushwindow = nullptr;
PELTRO_void_t PELTRO_pageflip = nullptr;
PELTRO_int_t PELTRO_sync = nullptr;
PELTRO_clip_t PELTRO_clip = nullptr;
PELTRO_setstate_t PELTRO_setstate = nullptr;
PELTRO_getstate_t PELTRO_getstate = nullptr;
PELTRO_talloc_t PELTRO_talloc = nullptr;
PELTRO_tupdate_t PELTRO_tupdate = nullptr;
PELTRO_tupdaterect_t PELTRO_tupdaterect = nullptr;
PELTRO_texture_t PELTRO_tfree = nullptr;
PELTRO_void_t PELTRO_treset = nullptr;
PELTRO_texture_t PELTRO_settexture = nullptr;
PELTRO_readrect_t PELTRO_readrect = nullptr;
PELTRO_writerect_t PELTRO_writerect = nullptr;
PELTRO_readrect20_t PELTRO_readrect20 = nullptr;
PELTRO_writerect20_t PELTRO_writerect20 = nullptr;
PELTRO_drawpoint_t PELTRO_drawpoint = nullptr;
PELTRO_drawline_t PELTRO_drawline = nullptr;
PELTRO_drawtri_t PELTRO_drawtri = nullptr;
PELTRO_drawquad_t PELTRO_drawquad = nullptr;
PELTRO_drawmesh_t PELTRO_drawpointmesh = nullptr;
PELTRO_drawmesh_t PELTRO_drawlinemesh = nullptr;
PELTRO_drawmesh_t PELTRO_drawtrimesh = nullptr;
PELTRO_drawmesh_t PELTRO_drawquadmesh = nullptr;
PELTRO_drawmesh_t PELTRO_drawlinestrip = nullptr;
PELTRO_drawmesh_t PELTRO_drawtristrip = nullptr;
PELTRO_drawmesh_t PELTRO_drawtrifan = nullptr;
PELTRO_word2_t PELTRO_drawsprite = nullptr;
PELTRO_word3_t PELTRO_drawspritemesh = nullptr;
PELTRO_word4_t PELTRO_createwindow = nullptr;
PELTRO_word1_t PELTRO_destroywindow = nullptr;
PELTRO_word1_t PELTRO_getwindowtexture = nullptr;

namespace {

// Gives pointers of different function types one common slot type, so that loading and context
// switches can loop over them; calls still go through the typed globals.
template <typename T>
PeltroAnyFn* Slot(T* slot) {
  return reinterpret_cast<PeltroAnyFn*>(slot);
}

// ENTRY(clip, 16, ...) yields the decorated name "_PELTRO_clip@16". The byte count keeps the two
// readrect forms apart, as "@24" and "@20", while the symbol is what dlsym looks up.
#define ENTRY(name, bytes, symbol, required, context) \
  { "_PELTRO_" #name "@" #bytes, symbol, bytes, required, context, nullptr }

// The slots are filled in below; a constant-initialised table keeps the order in one place.
tPeltroEntry gEntries[kPeltroEntryCount] = {
    ENTRY(about, 0, "PELTRO_about", true, true),
    ENTRY(is, 0, "PELTRO_is", true, true),
    ENTRY(init, 0, "PELTRO_init", true, true),
    ENTRY(restore, 0, "PELTRO_restore", true, true),
    ENTRY(selectdisplay, 4, "PELTRO_selectdisplay", true, true),
    ENTRY(setvideomode, 12, "PELTRO_setvideomode", true, true),
    ENTRY(window, 4, "PELTRO_window", true, true),
    ENTRY(lockwindow, 0, "PELTRO_lockwindow", true, true),
    ENTRY(unlockwindow, 4, "PELTRO_unlockwindow", true, true),
    ENTRY(clearwindow, 0, "PELTRO_clearwindow", true, true),
    ENTRY(flushwindow, 0, "PELTRO_flushwindow", true, true),
    ENTRY(pageflip, 0, "PELTRO_pageflip", true, true),
    ENTRY(sync, 4, "PELTRO_sync", true, true),
    ENTRY(clip, 16, "PELTRO_clip", true, true),
    ENTRY(setstate, 8, "PELTRO_setstate", true, true),
    ENTRY(getstate, 4, "PELTRO_getstate", false, true),
    ENTRY(talloc, 20, "PELTRO_talloc", true, true),
    ENTRY(tupdate, 12, "PELTRO_tupdate", true, true),
    ENTRY(tupdaterect, 36, "PELTRO_tupdaterect", true, true),
    ENTRY(tfree, 4, "PELTRO_tfree", false, true),
    ENTRY(treset, 0, "PELTRO_treset", true, true),
    ENTRY(settexture, 4, "PELTRO_settexture", true, true),
    ENTRY(readrect, 24, "PELTRO_readrect", false, true),
    ENTRY(writerect, 24, "PELTRO_writerect", false, true),
    ENTRY(readrect, 20, "PELTRO_readrect20", false, false),
    ENTRY(writerect, 20, "PELTRO_writerect20", false, false),
    ENTRY(drawpoint, 4, "PELTRO_drawpoint", true, true),
    ENTRY(drawline, 8, "PELTRO_drawline", true, true),
    ENTRY(drawtri, 12, "PELTRO_drawtri", true, true),
    ENTRY(drawquad, 16, "PELTRO_drawquad", true, true),
    ENTRY(drawpointmesh, 12, "PELTRO_drawpointmesh", true, true),
    ENTRY(drawlinemesh, 12, "PELTRO_drawlinemesh", true, true),
    ENTRY(drawtrimesh, 12, "PELTRO_drawtrimesh", true, true),
    ENTRY(drawquadmesh, 12, "PELTRO_drawquadmesh", true, true),
    ENTRY(drawlinestrip, 12, "PELTRO_drawlinestrip", true, true),
    ENTRY(drawtristrip, 12, "PELTRO_drawtristrip", true, true),
    ENTRY(drawtrifan, 12, "PELTRO_drawtrifan", true, true),
    ENTRY(drawsprite, 8, "PELTRO_drawsprite", false, true),
    ENTRY(drawspritemesh, 12, "PELTRO_drawspritemesh", false, true),
    ENTRY(createwindow, 16, "PELTRO_createwindow", false, true),
    ENTRY(destroywindow, 4, "PELTRO_destroywindow", false, true),
    ENTRY(getwindowtexture, 4, "PELTRO_getwindowtexture", false, true),
};
#undef ENTRY

// Positions in gEntries, counted from 0; inserting or moving a row there means changing these too.
enum {
  kReadRect24 = 22, kWriteRect24 = 23, kReadRect20 = 24, kWriteRect20 = 25, kGetState = 15, kTFree = 19,
};

// Slots are paired with gEntries by position alone. The two lists must keep the same order, or a
// driver routine lands in a pointer of another signature.
bool BindSlots() {
  PeltroAnyFn* slots[kPeltroEntryCount] = {
      Slot(&PELTRO_about), Slot(&PELTRO_is), Slot(&PELTRO_init), Slot(&PELTRO_restore),
      Slot(&PELTRO_selectdisplay), Slot(&PELTRO_setvideomode), Slot(&PELTRO_window), Slot(&PELTRO_lockwindow),
      Slot(&PELTRO_unlockwindow), Slot(&PELTRO_clearwindow), Slot(&PELTRO_flushwindow), Slot(&PELTRO_pageflip),
      Slot(&PELTRO_sync), Slot(&PELTRO_clip), Slot(&PELTRO_setstate), Slot(&PELTRO_getstate),
      Slot(&PELTRO_talloc), Slot(&PELTRO_tupdate), Slot(&PELTRO_tupdaterect), Slot(&PELTRO_tfree),
      Slot(&PELTRO_treset), Slot(&PELTRO_settexture), Slot(&PELTRO_readrect), Slot(&PELTRO_writerect),
      Slot(&PELTRO_readrect20), Slot(&PELTRO_writerect20), Slot(&PELTRO_drawpoint), Slot(&PELTRO_drawline),
      Slot(&PELTRO_drawtri), Slot(&PELTRO_drawquad), Slot(&PELTRO_drawpointmesh), Slot(&PELTRO_drawlinemesh),
      Slot(&PELTRO_drawtrimesh), Slot(&PELTRO_drawquadmesh), Slot(&PELTRO_drawlinestrip),
      Slot(&PELTRO_drawtristrip), Slot(&PELTRO_drawtrifan), Slot(&PELTRO_drawsprite),
      Slot(&PELTRO_drawspritemesh), Slot(&PELTRO_createwindow), Slot(&PELTRO_destroywindow),
      Slot(&PELTRO_getwindowtexture),
  };
  for (int i = 0; i < kPeltroEntryCount; ++i) gEntries[i].slot = slots[i];
  return true;
}
// The initialiser exists for its side effect: it fills the slots during static initialisation,
// before main. Static initialisers in other source files cannot count on it having run.
const bool gBound = BindSlots();

constexpr int kContexts = 8;
// A context that was never saved has a null module and null entries, so selecting it clears every
// pointer marked inContext.
struct Context {
  void* module = nullptr;
  PeltroAnyFn entries[kPeltroEntryCount] = {};
};
Context gContexts[kContexts];
// The context that PELTRO_opendll saves into. 0 is also the state without a loaded driver, which
// PELTRO_loaddriver leaves for 1.
int gCurrent = 0;
void* gModule = nullptr;
std::string gDriverPath;
std::string gLoadedFile;
std::string gFolder;

PeltroReportRoutine gReport = nullptr;
void (*gLog)(const char*) = nullptr;
void (*gDisplayHook)() = nullptr;

// Numbers outside 0..7 fall back to context 0: both -1 and 8 give 0.
int ValidContext(int n) { return n >= 0 && n < kContexts ? n : 0; }

// ---- Defaults of the optional entries ----
intptr_t DefaultGetState(int32_t) { return 0; }
int32_t DefaultTFree(void*) { return 0; }

// The 24-byte rectangle forms over the 20-byte ones: a stride of 0 forwards the whole rectangle,
// any other runs row by row and stops at the first row that fails.
int32_t ReadRectAdapter(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer, int32_t stride) {
  // A driver that gets the whole rectangle in one call lays out the rows itself; the 20-byte form
  // has no way to pass a stride.
  if (stride == 0) return PELTRO_readrect20(x, y, width, height, buffer);
  int32_t result = 1;
  auto* row = static_cast<uint8_t*>(buffer);
  // With stride 1600 and height 3, rows y, y + 1 and y + 2 go to buffer offsets 0, 1600 and 3200.
  // A height of 0 or less makes no driver call and returns 1.
  for (int32_t i = 0; i < height; ++i, row += stride)
    if (!(result = PELTRO_readrect20(x, y + i, width, 1, row))) break;
  return result;
}

int32_t WriteRectAdapter(int32_t x, int32_t y, int32_t width, int32_t height, const void* buffer, int32_t stride) {
  if (stride == 0) return PELTRO_writerect20(x, y, width, height, buffer);
  int32_t result = 1;
  auto* row = static_cast<const uint8_t*>(buffer);
  // Rows sent before a failing one stay written; the 0 returned does not undo them.
  for (int32_t i = 0; i < height; ++i, row += stride)
    if (!(result = PELTRO_writerect20(x, y + i, width, 1, row))) break;
  return result;
}

std::string DefaultFolder() {
  char self[PATH_MAX];
  // readlink adds no terminating NUL, so one byte is held back for the one written below.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "drivers";
  self[n] = 0;
  std::string path(self);
  // "/opt/game/bin/run" gives "/opt/game/bin/drivers", independent of the working directory.
  return path.substr(0, path.rfind('/')) + "/drivers";
}

// Resolves symbolic links and "..", so two spellings of one folder compare equal. The result is
// empty when the path does not exist.
std::string RealPath(const std::string& path) {
  char out[PATH_MAX];
  return ::realpath(path.c_str(), out) ? std::string(out) : std::string();
}

// Resolves the name, checks that the file can be read and opens it. An unreadable or absent file
// gives null without a log line, since PELTRO_opendll may still try the other spelling; a file
// that is there but does not load is logged with its reason.
void* LoadFile(const char* name, bool z) {
  char file[PATH_MAX];
  if (!PELTRO_resolvename(name, z, file, sizeof file) || ::access(file, R_OK) != 0) return nullptr;
  std::string why;
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of drawing; RTLD_LOCAL keeps
  // the driver's symbols out of later lookups by other libraries.
  void* module = host::OpenLibrary(file, RTLD_NOW | RTLD_LOCAL, &why);
  if (module)
    gLoadedFile = file;
  else
    PELTRO_log("PELTRO_opendll - \"%s\" does not load: %s\n", file, why.c_str());
  return module;
}

// ---- Platform callbacks handed to the driver ----
intptr_t CbService() { return TIMER_service(0); }
intptr_t CbWindow() { return static_cast<intptr_t>(GRAPH_gethwnd()); }
intptr_t CbAddHandler(uint32_t message, void* handler) {
  return GRAPH_addmsghandler(message, reinterpret_cast<GraphMsgHandler>(handler));
}
void* CbGetHandler(uint32_t message) { return reinterpret_cast<void*>(GRAPH_getmsghandler(message)); }
// There is no DirectDraw here; the use count alone survives.
int gDirectDrawUses = 0;
// Any object is refused with -1; a null one raises the count and returns it, so the first call
// gives 1.
intptr_t CbDirectDraw(void* object) {
  if (object) return -1;
  return ++gDirectDrawUses;
}
intptr_t CbLock(int32_t take) {
  GRAPH_globallock(take ? 1 : 0);
  return take ? 1 : 0;
}
intptr_t CbReport(int32_t kind, const char* text) {
  if (!text) return 0;
  // Kind 0 goes to the report routine and returns its answer; other kinds are only logged and
  // return 1.
  if (kind == 0) return PELTRO_report("%s", text);
  PELTRO_log("%s", text);
  return 1;
}
intptr_t CbNotify(void*, int32_t code) {
  // Any other code returns a nonzero difference, for example 5 gives 3. For code 2 the answer
  // tells whether a display hook was there to run.
  if (code != 2) return code - 2;
  if (!gDisplayHook) return 0;
  gDisplayHook();
  return 1;
}

// The order is that of tPlatformCallbacks, which the driver reads by position.
const tPlatformCallbacks gCallbacks = {CbService, CbWindow, CbAddHandler, CbGetHandler,
                                       CbDirectDraw, CbLock, CbReport, CbNotify};

}  // namespace

const tPeltroEntry* PELTRO_entries() { return gEntries; }

// The name must match whole, with its underscore and byte count: "_PELTRO_readrect@20" finds the
// short form, "PELTRO_readrect" finds nothing.
const tPeltroEntry* PELTRO_findentry(const char* decorated) {
  if (!decorated) return nullptr;
  for (const tPeltroEntry& e : gEntries)
    if (std::strcmp(e.decorated, decorated) == 0) return &e;
  return nullptr;
}

// Null or "" brings back the default, which PELTRO_driverfolder works out on its next call.
void PELTRO_setdriverfolder(const char* folder) { gFolder = folder ? folder : ""; }

const char* PELTRO_driverfolder() {
  if (gFolder.empty()) gFolder = DefaultFolder();
  return gFolder.c_str();
}

// Builds the full path of a driver file inside the driver folder. "soft" gives "soft.so", or
// "softz.so" with z set; "softz.so" with z set gives "softzz.so". It does not check that the file
// exists. On failure `out` is "" and the result 0, also when the folder itself cannot be resolved.
int PELTRO_resolvename(const char* name, bool z, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!name || !*name) return 0;
  std::string folder = RealPath(PELTRO_driverfolder());
  if (folder.empty()) return 0;
  std::string n(name);
  std::string dir = folder;
  size_t slash = n.rfind('/');
  if (slash != std::string::npos) {
    // A path is taken only when it names a file in the driver folder itself.
    if (RealPath(slash == 0 ? "/" : n.substr(0, slash)) != folder) return 0;
    n = n.substr(slash + 1);
  }
  // After the split, "dir/" leaves an empty name, and the dot names stand for folders.
  if (n.empty() || n == "." || n == "..") return 0;
  std::string stem = n, ext = ".so";
  if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) stem = n.substr(0, n.size() - 3);
  std::string file = dir + "/" + stem + (z ? "z" : "") + ext;
  // The length must stay below size to leave room for the NUL; a path that is too long is refused,
  // not cut.
  if (static_cast<int>(file.size()) >= size) return 0;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return 1;
}

void PELTRO_setreport(PeltroReportRoutine report) { gReport = report; }
void PELTRO_setlog(void (*log)(const char*)) { gLog = log; }

// Text beyond 1023 characters is cut. The answer is the installed routine's, or 0 when the text
// goes to stderr for want of one.
int PELTRO_report(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (gReport) return gReport(text);
  std::fputs(text, stderr);
  return 0;
}

void PELTRO_log(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (gLog)
    gLog(text);
  else
    std::fputs(text, stderr);
}

const tPlatformCallbacks* PELTRO_callbacks() { return &gCallbacks; }
void PELTRO_setdisplayhook(void (*hook)()) { gDisplayHook = hook; }

// Copies the live set into context n without making n current. Entries not marked inContext, the
// 20-byte rectangle pair, are left out and shared by all contexts.
void PELTRO_savecontext(int n) {
  Context& c = gContexts[ValidContext(n)];
  c.module = gModule;
  for (int i = 0; i < kPeltroEntryCount; ++i)
    if (gEntries[i].inContext) c.entries[i] = *gEntries[i].slot;
}

// Replaces the live pointers without saving them first; call PELTRO_savecontext before this to
// keep changes made since the last save.
void PELTRO_selectcontext(int n) {
  gCurrent = ValidContext(n);
  const Context& c = gContexts[gCurrent];
  gModule = c.module;
  for (int i = 0; i < kPeltroEntryCount; ++i)
    if (gEntries[i].inContext) *gEntries[i].slot = c.entries[i];
}

int PELTRO_getcontext() { return gCurrent; }

// Unloads the current driver and goes back to context 0, so gCurrent is 0 afterwards and the next
// PELTRO_loaddriver moves to 1 again.
void PELTRO_closedll() {
  int was = gCurrent;
  if (gModule) ::dlclose(gModule);
  gModule = nullptr;
  gContexts[was].module = nullptr;
  PELTRO_selectcontext(0);
  PELTRO_readrect20 = nullptr;
  PELTRO_writerect20 = nullptr;
  // The live set is now context 0's; copying it over the old context replaces the entries that
  // pointed into the unloaded library.
  PELTRO_savecontext(was);
}

int PELTRO_opendll(const char* path) {
  if (!path) {
    PELTRO_report("PELTRO_opendll - NO LIBRARY SPECIFIED.\n");
    return 0;
  }
  void* module = LoadFile(path, false);
  // The name as given is tried first, then the one with "z" added to its stem.
  if (!module) module = LoadFile(path, true);
  if (!module) {
    int error = errno ? errno : 2;
    // The version picks the message: 8.1 gives the error code and version, 7.0 asks for an update,
    // and anything below 3.0 counts as no DirectX.
    float version = PELTRO_dxversion();
    if (version >= 8.0f)
      PELTRO_report(
          "PELTRO_opendll - LOADLIBRARY FAILED ON \"%s\".\nGETLASTERROR CODE IS %d.  CHECK THIS DLL IS INSTALLED.\n"
          "DIRECT X VERSION IS %.1f\n",
          path, error, static_cast<double>(version));
    else if (version >= 3.0f)
      PELTRO_report("You have DirectX %.1f. Please install DirectX 8.\nCould not load \"%s\"",
                    static_cast<double>(version), path);
    else
      PELTRO_report("You do not have DirectX 8. Please install DirectX 8.\nCould not load \"%s\"", path);
    return 0;
  }
  // Symbols are gathered in a local array, so a library that is turned down leaves the live
  // pointers as they were.
  PeltroAnyFn found[kPeltroEntryCount];
  bool complete = true;
  for (int i = 0; i < kPeltroEntryCount; ++i) {
    found[i] = reinterpret_cast<PeltroAnyFn>(::dlsym(module, gEntries[i].symbol));
    if (gEntries[i].required && !found[i]) complete = false;
  }
  // A driver needs both rectangle routines of at least one form; a reader of one form with a
  // writer of the other does not do.
  bool pair24 = found[kReadRect24] && found[kWriteRect24];
  bool pair20 = found[kReadRect20] && found[kWriteRect20];
  if (!complete || (!pair24 && !pair20)) {
    ::dlclose(module);
    PELTRO_report("PELTRO_opendll - not a p3ltro DLL");
    return 0;
  }
  gModule = module;
  for (int i = 0; i < kPeltroEntryCount; ++i) *gEntries[i].slot = found[i];
  if (!PELTRO_getstate) PELTRO_getstate = DefaultGetState;
  if (!PELTRO_tfree) PELTRO_tfree = DefaultTFree;
  // Each direction is filled by itself: a driver with the 20-byte pair and only the 24-byte reader
  // keeps its reader and gets the write adapter.
  if (!found[kReadRect24]) PELTRO_readrect = ReadRectAdapter;
  if (!found[kWriteRect24]) PELTRO_writerect = WriteRectAdapter;
  gDriverPath = path;
  PELTRO_log("PELTRO_opendll - loaded \"%s\"\n", gLoadedFile.c_str());
  PELTRO_setstate(kStateVersion, kDriverInterfaceOpen);
  PELTRO_savecontext(gCurrent);
  return 1;
}

// A null path only closes the current driver and returns 1; otherwise the result is that of
// PELTRO_opendll, or 0 for an empty name.
int PELTRO_loaddriver(const char* path) {
  if (gModule) PELTRO_closedll();
  if (!path) return 1;
  std::string chosen = path;
  // A leading "!" is dropped and shuts out the environment. With PELTRO_DRIVERNAME set to
  // "glz.so", "softz.so" loads glz.so but "!softz.so" loads softz.so.
  if (chosen[0] == '!')
    chosen = chosen.substr(1);
  else if (const char* env = std::getenv("PELTRO_DRIVERNAME"))
    chosen = env;
  if (chosen.empty()) return 0;
  // Context 0 is kept apart as the set PELTRO_closedll returns to, and the exit routine is
  // registered on the way to context 1.
  if (gCurrent == 0) {
    gCurrent = 1;
    GFX_atexit(PELTRO_closedll);
  }
  return PELTRO_opendll(chosen.c_str());
}

// The name asked for, after "!" and the environment were applied; PELTRO_loadedfile has the full
// path it resolved to.
const char* PELTRO_driverpath() { return gDriverPath.c_str(); }
const char* PELTRO_loadedfile() { return gLoadedFile.c_str(); }

float PELTRO_dxversion() {
  const char* key = "Software\\Microsoft\\DirectX";
  if (!host::RegKeyExists(host::RegRoot::LocalMachine, key)) return 0.0f;
  // Byte 3 is the whole part and byte 7 the tenths: 00 00 00 08 00 00 00 01 gives 8 + 1 x 0.1 =
  // 8.1. A value of another type or under 8 bytes falls through to the Version text.
  if (auto v = host::RegQuery(host::RegRoot::LocalMachine, key, "InstalledVersion");
      v && v->type == host::kRegBinary && v->data.size() >= 8)
    return static_cast<float>(v->data[3]) + static_cast<float>(v->data[7]) * 0.1f;
  std::string text;
  if (host::RegGetString(host::RegRoot::LocalMachine, key, "Version", text))
    return text.compare(0, 4, "4.08") == 0 ? 7.0f : 0.0f;
  // No ddraw.dll to ask on this system.
  return 0.0f;
}
