/*
 * Connects the start-up's graphics steps to the driver loader, the window and the clipper.
 * REAL_installgraphicssteps writes the local functions into the table that REAL_pendingsteps
 * returns, and they run when that table's user calls them. LoadDriver turns the driver table's
 * name into a file name with REAL_driverfile, which asks REAL_direct3dfile for the Direct3D name
 * alone, and passes the result to PELTRO_loaddriver.
 */
#include "graphics/realsteps.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/clip.h"
#include "graphics/font.h"
#include "graphics/gfxstart.h"
#include "graphics/set3d.h"
#include "host/glcontext.h"
#include "host/msgbox.h"
#include "host/registry.h"
#include "platform/graph.h"
#include "platform/init.h"
#include "platform/settings.h"
#include "platform/sysabort.h"

namespace {

bool gInstalled = false;

void ChooseDriver(char* path, int size) {
  const char* chosen = PELTRO_choosedriver();
  std::snprintf(path, static_cast<size_t>(size), "%s", chosen ? chosen : "");
}

int LoadDriver(const char* path) {
  char file[260];
  REAL_driverfile(path, file, sizeof file);
  return PELTRO_loaddriver(file);
}

int InitGraphics(int width, int height, int depth, int buffers, int secondBuffer) {
  if (*REAL_instancename()) GRAPH_settitle(REAL_instancename());
  int result = REAL_initgraphics(width, height, depth, buffers, secondBuffer);
  // The platform knows graphics are up by the window handle.
  gPlatform.windowHandle = GRAPH_gethwnd();
  return result;
}

void SetClip(int width, int height) {
  CLIP_settype(3);
  CLIP_setviewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 1.0f, 1.0f / 65536.0f);
}

// The text goes in as an argument of "%s", so a percent sign inside it is printed and not read as
// a format.
int ReportThroughPlatform(const char* text) { return PLATFORM_report()("%s", text ? text : ""); }

}  // namespace

const char* REAL_direct3dfile() {
  std::string forced;
  const char* file = "softz.so";
  std::string why;
  // The match is exact and case-sensitive; any other value falls through to the display and OpenGL
  // tests below.
  if (host::RegGetString(host::RegRoot::LocalMachine, "SOFTWARE\\Ostrelli\\Caldrevo", "Peltro Driver File", forced) &&
      (forced == "glz.so" || forced == "softz.so")) {
    file = forced == "glz.so" ? "glz.so" : "softz.so";
    why = "the setting Peltro Driver File";
  } else if (host::Headless()) {
    why = "no display to show OpenGL frames on";
  } else if (host::GlAvailable(&why)) {
    file = "glz.so";
    why = "an OpenGL 3.3 context can be made";
  }
  // Said once per choice: the start asks more than once.
  static std::string said;
  std::string line = std::string("REAL_driverfile - \"dx8z.dll\" is \"") + file + "\" (" + why + ")\n";
  // The reason is part of the compared line, so the same file chosen for a new reason is logged
  // again.
  if (line != said) {
    said = line;
    PELTRO_log("%s", line.c_str());
  }
  return file;
}

void REAL_driverfile(const char* dll, char* out, int size) {
  if (!out || size <= 0) return;
  std::string name = dll ? dll : "";
  if (strcasecmp(name.c_str(), "dx8z.dll") == 0) {
    name = REAL_direct3dfile();
  } else if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0) {
    // "abc.DLL" becomes "abc.so"; a bare ".dll" has no stem and stays as it is.
    name = name.substr(0, name.size() - 4) + ".so";
  }
  std::snprintf(out, static_cast<size_t>(size), "%s", name.c_str());
}

void REAL_installgraphicssteps() {
  // A second call must not overwrite steps or hooks that were replaced after the first.
  if (gInstalled) return;
  gInstalled = true;
  RealPendingSteps& steps = REAL_pendingsteps();
  steps.chooseDriver = ChooseDriver;
  steps.loadDriver = LoadDriver;
  steps.initGraphics = InitGraphics;
  steps.initDefaultFont = FONT_initdefault;
  steps.setClip = SetClip;

  PELTRO_setreport(ReportThroughPlatform);
  PELTRO_setdisplayhook(GRAPH_displaychanged);
  gPlatform.prepareCallback = REAL_abortgraphics;
}
