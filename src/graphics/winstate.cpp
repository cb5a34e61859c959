/*
 * Links the main window's messages and focus to the front end, the audio and the screen mode
 * through a table of hooks. Message handlers post events and pass on what they do not consume to
 * the handlers they replaced. The mode switches ask the screen hook to act, and some then check
 * the driver's answer. Window_CanDraw, meant to be called each frame, also turns focus changes
 * into audio pauses and resumes.
 */
#include "graphics/winstate.h"

#include <atomic>

#include "frontend/gameevents.h"
#include "graphics/screen.h"
#include "gui/gui.h"
#include "platform/graph.h"
#include "platform/thread.h"

namespace {

constexpr uintptr_t kScClose = 0xF060, kScRestore = 0xF120;

int32_t gOwnRunInWindow = 0;
int32_t gOwnRequestedMode = 0;
int32_t* gRunInWindow = &gOwnRunInWindow;
const int32_t* gRequestedMode = &gOwnRequestedMode;

GraphMsgHandler gPreviousClose = nullptr;
GraphMsgHandler gPreviousSysCommand = nullptr;
// Atomic, so an exchange both sets the flag and tells whether it changed.
std::atomic<int> gAudioPaused{0};
tWindowHooks gHooks{};

// The entries as the operations call them: an empty one answers as the game without the service.
void PostToFrontEnd(int32_t event, intptr_t value, intptr_t object) {
  if (gHooks.postToFrontEnd) gHooks.postToFrontEnd(event, value, object);
}
int CanWindow(int mode) { return gHooks.canWindow ? gHooks.canWindow(mode) : 0; }
int SetWindowed(int windowed) { return gHooks.setWindowed ? gHooks.setWindowed(windowed) : 0; }

int OnActivateKey(int modifierScan, int keyCode) {
  if (modifierScan == 56 && keyCode == 15) PostToFrontEnd(kFeEventAltTab, 0, 0);
  return 1;
}

// Posting does not consume the close: the previous handler decides the answer, and without one
// this returns 0 with the result untouched.
int OnClose(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
            intptr_t* result) {
  PostToFrontEnd(GEVENT_EXIT, kFeLeaveGame, 0);
  return gPreviousClose ? gPreviousClose(context, window, message, wParam, lParam, result) : 0;
}

int OnSysCommand(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                 intptr_t* result) {
  if (window && window == GRAPH_gethwnd()) {
    // Windows uses the low four bits of a system command internally, so they are masked off:
    // 0xF063 still counts as close, 0xF060.
    uintptr_t command = wParam & 0xFFF0;
    if (command == kScClose) {
      PostToFrontEnd(GEVENT_EXIT, kFeLeaveGame, 0);
      *result = 0;
      return 1;
    }
    if (command == kScRestore) PostToFrontEnd(kFeEventRestore, 0, 0);
  }
  return gPreviousSysCommand ? gPreviousSysCommand(context, window, message, wParam, lParam, result) : 0;
}

}  // namespace

void Window_SetHooks(const tWindowHooks* hooks) {
  if (!hooks) {
    gHooks = {};
    return;
  }
  if (hooks->pauseAudio) gHooks.pauseAudio = hooks->pauseAudio;
  if (hooks->resumeAudio) gHooks.resumeAudio = hooks->resumeAudio;
  if (hooks->postToFrontEnd) gHooks.postToFrontEnd = hooks->postToFrontEnd;
  if (hooks->canWindow) gHooks.canWindow = hooks->canWindow;
  if (hooks->setWindowed) gHooks.setWindowed = hooks->setWindowed;
}

// The addresses are kept, so the words must outlive their use here.
void Window_SetOptionWords(int32_t* runInWindow, const int32_t* requestedMode) {
  if (runInWindow) gRunInWindow = runInWindow;
  if (requestedMode) gRequestedMode = requestedMode;
}

void Window_InstallHandlers() {
  GRAPH_setactivatecallback(1, OnActivateKey);
  // Installed once: a second call must not make its own handlers the previous ones.
  GraphMsgHandler close = GRAPH_getmsghandler(host::kWmClose);
  // If a handler were stored as its own predecessor, passing a message on would recurse without
  // end.
  if (close != OnClose) gPreviousClose = close;
  GraphMsgHandler sysCommand = GRAPH_getmsghandler(host::kWmSysCommand);
  if (sysCommand != OnSysCommand) gPreviousSysCommand = sysCommand;
  GRAPH_addmsghandler(host::kWmClose, OnClose);
  GRAPH_addmsghandler(host::kWmSysCommand, OnSysCommand);
}

// Asks whether a window is possible just when leaving full screen. After a successful switch the
// word is set from the driver's answer, so it records the mode reached, not the one requested.
int Window_ToggleFullScreen() {
  if (!*gRunInWindow && !CanWindow(*gRequestedMode)) return 0;
  *gRunInWindow = *gRunInWindow ? 0 : 1;
  if (!SetWindowed(*gRunInWindow)) return 0;
  *gRunInWindow = Screen_IsWindowed() ? 1 : 0;
  return 1;
}

void Window_SetWindowed() { SetWindowed(1); }

// Goes on to minimise whether or not the switch to a window succeeded.
int Window_Minimise() {
  Window_SetWindowed();
  host::WindowThread* window = GRAPH_host();
  if (!window) return 0;
  window->Minimise();
  return 1;
}

int Window_CanDraw() {
  if (host::WindowThread* window = GRAPH_host()) {
    bool foreground = window->Focused();
    // The exchange lets each hook run once per focus change, not once per frame. This comes before
    // the minimised check, whose early return would otherwise skip the pause.
    if (!foreground && !gAudioPaused.exchange(1) && gHooks.pauseAudio) gHooks.pauseAudio();
    if (foreground && gAudioPaused.exchange(0) && gHooks.resumeAudio) gHooks.resumeAudio();
    if (window->Minimised()) return 0;
  }
  return SYS_isdriverlocked() ? 0 : 1;
}

int Window_AudioPaused() { return gAudioPaused.load(); }

void Window_ConfineCursor(const host::ScreenRect* rect) {
  if (host::WindowThread* window = GRAPH_host()) window->ConfineMouse(rect);
}

int Window_ClientRect(host::ScreenRect* out) {
  host::WindowThread* window = GRAPH_host();
  if (!window || !out) return 0;
  *out = window->ClientRect();
  return 1;
}

int32_t Window_RunInWindowChosen() { return *gRunInWindow; }

// Already full screen counts as success without a switch. Otherwise both the hook and the driver
// must confirm the change.
int Window_RestoreFullScreen() {
  if (!Screen_IsWindowed()) return 1;
  return SetWindowed(0) && !Screen_IsWindowed() ? 1 : 0;
}
