// Graphics start: choosing and loading the display driver, the hand-shake, the video mode, the
// shutdown and the fatal report's hold on the display.
#pragma once
#include <cstdint>

struct CRITSECT;

// The platform's graphics globals.
struct tGraphicsGlobals {
  int32_t width = 0, height = 0, depth = 0;
  int32_t flags = 0;  // bit 0: full screen
  int32_t buffers = 0;
  int32_t depthBuffer = 1;
  int32_t videoMode = 0;
  int32_t driverStarted = 0;
  int32_t windowMadeHere = 0;
  int32_t driverLoadedHere = 0;
};
tGraphicsGlobals& GFX_globals();

// Candidates are the driver libraries of the driver folder; PELTRO_DRIVERNAME overrides.
const char* PELTRO_choosedriver();
int PELTRO_probe(const char* candidate, char* outPath, int outSize, const char* folder);
// The processor suffix of the candidates' names: "s", "k", "p" or "".
const char* PELTRO_cpusuffix();
void PELTRO_setcpufeatures(int sse, int amd3dnow, int family);

int REAL_initgraphics(int width, int height, int depth, int buffers, int depthBits);
int REAL_startdriver(int windowed);
void REAL_stopdriver(int alsoWindow);
void REAL_shutdowngraphics();
int VIDEOMODE_find(int width, int height, int depth, int buffers, int depthKind);
int VIDEOMODE_current();
void REAL_hookwindow();
void REAL_unhookwindow();
// Called by the fatal report before its box: on the starting thread it takes the display down;
// on any other it freezes rendering by holding the global lock and minimises the window.
CRITSECT* REAL_abortgraphics();
// Marks the calling thread as the one that started graphics.
void REAL_setstartthread();
