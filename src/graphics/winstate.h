// The game's window-state operations: the handlers that turn the window's close and restore
// into front-end events, the switch between full screen and a window, minimising, whether
// the game may draw this frame; and the confinement of the mouse cursor.
#pragma once
#include <cstdint>

#include "host/window.h"

// What the window's state changes ask of the layers above: the audio falls silent while the
// game is in the background, the front end's current page hears of a close, a restore and Alt+Tab,
// and the screen switches between full screen and a window. Each library puts its own entries in
// place when the game starts (the audio's AudioCmn_Install, the front end's FePages_Install, the
// screen's Screen_Install). An empty entry does what the game does without that service: the
// audio is not touched, nothing is posted, the screen cannot run in a window and is never
// switched (the switch fails). Whether it runs in a window is the driver's own answer
// (graphics/screen.h).
struct tWindowHooks {
  void (*pauseAudio)();
  void (*resumeAudio)();
  // Any thread: the window thread's handlers post.
  void (*postToFrontEnd)(int32_t event, intptr_t value, intptr_t object);
  int (*canWindow)(int mode);
  // 1 when the screen now runs as asked; the driver lock is its own.
  int (*setWindowed)(int windowed);
};
// Puts the table's non-empty entries in place, keeping the others; null empties every entry.
void Window_SetHooks(const tWindowHooks* hooks);

// The words the operations read and write: the run-in-a-window option and the requested video
// mode. The game's set-up points them at its options and the screen module's mode words; until
// then they are words of this module (0 and 0). Null keeps the current word.
void Window_SetOptionWords(int32_t* runInWindow, const int32_t* requestedMode);

// The exit code the window's close asks of the current page (with GEVENT_EXIT): leave the game.
enum : int { kFeLeaveGame = 6 };

// At the end of the platform set-up: the activation callback (Alt+Tab posts its event and every
// reported system key is swallowed) and the close and system-command handlers over the ones
// already installed.
void Window_InstallHandlers();
// 1 when switched between full screen and a window.
int Window_ToggleFullScreen();
void Window_SetWindowed();
// 1 when the window was minimised (after switching to a window).
int Window_Minimise();
// 1 when the game may draw: not minimised and the driver does not hold the global lock. Losing
// the foreground pauses the audio, regaining it resumes it.
int Window_CanDraw();
// Whether Window_CanDraw has paused the audio.
int Window_AudioPaused();

// Holds the mouse cursor inside a rectangle of screen coordinates (as far as it overlaps the main
// window's client area), or frees it (null). Nothing without a main window.
void Window_ConfineCursor(const host::ScreenRect* rect);
// The main window's client area in screen coordinates; 0 without a main window.
int Window_ClientRect(host::ScreenRect* out);

// The run-in-a-window word: non-zero when the player chose to play in a window.
int32_t Window_RunInWindowChosen();
// Back to full screen after the window was restored; 1 when the display is full screen again.
int Window_RestoreFullScreen();
