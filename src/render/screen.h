// The screen: the video mode and the rectangles everything draws into. It switches video modes
// and between full screen and a window, keeps the race's 3D view inside the screen-size option
// with black borders round it, binds a viewport record to a projection, writes screenshots, and
// hands pending drawing to the driver, selects the drawn page and clears it (through the driver's
// device when it has one). Whether the display runs in a window and the view rectangle, which the
// layers below the renderer read, are graphics/screen.h.
//
// Main thread only; Draw_SetWindowed takes the driver lock itself. The window's own style, place
// and size are changed on the window thread (posted through the graphics layer).
#pragma once
#include <cstdint>

#include "graphics/screen.h"

struct tVideoModeEntry;

// A viewport record: the projection rectangle (the projection's centre and scale come from it),
// then the view rectangle (what is drawn and clipped to).
struct Screen_tViewport {
  Screen_tRect proj;
  Screen_tRect view;
};
static_assert(sizeof(Screen_tViewport) == 32);

// The records: the whole screen (every mode switch sets it), the race's 3D view (shrunk by the
// screen-size option), the rear-view mirror and the front end (the front end's mode, 640 x 480
// for a mode index of 256 or more).
extern Screen_tViewport gScreenMainView;
extern Screen_tViewport gScreen3DView;
extern Screen_tViewport gScreenMirrorView;
extern Screen_tViewport gScreenFrontEndView;
// The current mode's size (x and y 0); the last view rectangle given to Screen_SetViewRect is
// gScreenViewRect (graphics/screen.h).
extern Screen_tRect gScreenRect;

// The mode words the platform set-up fills: the requested (front end) mode, the current mode (the
// race's; -1 before the first switch), a mode flag and the screen width.
struct tScreenModeWords {
  int32_t requested, current, flag, width;
};
extern tScreenModeWords gScreenModeWords;

// ---- Viewports and view rectangle ----
void Screen_SetupViewports();
// Grows (direction >= 0) or shrinks the 3D view by a fortieth of the screen width; a step that
// would leave half the width to the full width changes nothing.
void Screen_StepViewSize(int direction);
void Screen_UpdateBorders();
// The black bands round a 3D view smaller than the screen (or in wide screen).
void Screen_DrawBorders();
// Clamped to the screen (and, in a window, to the client area) and handed to the driver's clip,
// the clipper and the clip-and-draw bounds.
void Screen_SetViewRect(int x, int y, int width, int height);
void Screen_SetViewFromRecord(const Screen_tViewport* record);
// Proj_Set with the record's projection rectangle, then its view rectangle.
void Screen_SetProjection(const Screen_tViewport* record, float fieldOfView, int mirror);
void Screen_SetProjectionOnly(const Screen_tViewport* record, float fieldOfView, int mirror);
Screen_tRect Screen_GetRect(const Screen_tViewport* record);
Screen_tRect Screen_GetViewPart(const Screen_tViewport* record);
void Screen_InitProjRect(Screen_tViewport* record, int x, int y, int width, int height);
void Screen_InitViewRect(Screen_tViewport* record, int x, int y, int width, int height);
// Restores the 3D view's viewport at a run's start.
void Screen_ResetState();

// ---- Video modes and window ----
// The driver's mode entry `mode` (1..255; null outside the driver's table).
const tVideoModeEntry* Screen_ModeEntry(int mode);
using ScreenModeCallback = void (*)(void* context, int mode, int width, int height, int bpp, int hasDepth);
// Each mode offered to the player: the desktop's depth, two pages, at least 640 wide, 4:3, usable,
// and (unless "includeduplicates" is "1") not a repeat of one offered before.
void Screen_EnumModes(ScreenModeCallback callback, void* context);
// Screen_EnumModes as the options' display-mode list source (GfxMode_SetSource): each offered mode
// reported as usable.
void Screen_GfxModeSource(void (*report)(void* context, int id, int width, int height, int bpp, int usable),
                          void* context);
// The 4:3 mode with two pages and two depth buffers nearest the width in the depth (32, else 15 or
// 16), the lower index on a tie; none: reports an internal error and answers 1.
int Screen_FindMode(int width, int bpp);
int Screen_CanWindow(int mode);
// Sets the mode (0 or less: 2 in a window, else 1) in a window or full screen as the options ask.
// A mode that cannot be set is tried twelve times, reported, then mode 1 is tried once; when that
// fails too the previous mode stays and Screen_SetVideoMode answers 0. 1 otherwise.
int Screen_SetVideoMode(int mode, int force);
// 1 when the window's client area was given that size (centred on the desktop).
int Screen_SizeWindow(int width, int height);
// 1 when the display now runs in a window (windowed 1) or full screen (0) as asked.
int Draw_SetWindowed(int windowed);
void Screen_SetWindowedRequest(int flag);
// Gives the window-state operations (graphics/winstate.h) the screen's windowed mode: whether it
// can run in a window, whether it does, and the switch. The game main calls it at start.
void Screen_Install();
// Set around a race: a mode switch then releases and re-creates the car environment map.
void Screen_SetEnvMapFlag(int flag);
// The widget toolkit's view scale, which the toolkit installs when the game starts (GView_Install):
// every mode switch maps the pages' virtual rectangle (0, 0, 800, 600) onto the new screen
// (0, 0, width, height). With nothing installed (or an empty entry) the toolkit's scale stays as
// it was.
struct tScreenViewHooks {
  void (*setViewScale)(int32_t virtualWidth, int32_t virtualHeight, int32_t screenWidth, int32_t screenHeight);
};
// Null takes the toolkit's scale away again.
void Screen_SetViewHooks(const tScreenViewHooks* hooks);

// ---- Screenshot and display window ----
// The area (x0, y0, x1, y1) of the hidden page, or the whole screen for null, as a BMP picture.
// 1 when written; nothing is written for an empty or negative area.
int Screen_SaveScreenshot(const char* fileName, const int* rect);
// Hands the pending drawing to the driver (not on the quirky cards, nor with "disableflush").
void Display_FlushWindow();
// 1 the displayed page, 2 the hidden page, 3 the depth buffer alone.
void Display_SelectWindow(int window);
int Display_GetSelectedWindow();
// Decides again whether clearing goes through the device (a driver was loaded anew; tests).
void Display_ForgetDirectClear();
// Clears the view rectangle of the selected window with the clear colour (state 3), through the
// driver's device when it has one.
void Display_ClearWindow();
