#include "graphics/winstate.h"

#include <atomic>

#include "audio/interim.h"
#include "frontend/gameevents.h"
#include "frontend/fepages.h"
#include "gui/gui.h"
#include "platform/graph.h"
#include "platform/thread.h"
#include "render/interim.h"
#include "render/screen.h"

namespace {

constexpr uintptr_t kScClose = 0xF060, kScRestore = 0xF120;

int32_t gOwnRunInWindow = 0;
int32_t gOwnRequestedMode = 0;
int32_t* gRunInWindow = &gOwnRunInWindow;
const int32_t* gRequestedMode = &gOwnRequestedMode;

GraphMsgHandler gPreviousClose = nullptr;
GraphMsgHandler gPreviousSysCommand = nullptr;
std::atomic<int> gAudioPaused{0};

int OnActivateKey(int modifierScan, int keyCode) {
  if (modifierScan == 56 && keyCode == 15) FePostToInterface(kFeEventAltTab, 0, 0);
  return 1;
}

int OnClose(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
            intptr_t* result) {
  FePostToInterface(GEVENT_EXIT, kFeLeaveGame, 0);
  return gPreviousClose ? gPreviousClose(context, window, message, wParam, lParam, result) : 0;
}

int OnSysCommand(tGraphContext* context, uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                 intptr_t* result) {
  if (window && window == GRAPH_gethwnd()) {
    uintptr_t command = wParam & 0xFFF0;
    if (command == kScClose) {
      FePostToInterface(GEVENT_EXIT, kFeLeaveGame, 0);
      *result = 0;
      return 1;
    }
    if (command == kScRestore) FePostToInterface(kFeEventRestore, 0, 0);
  }
  return gPreviousSysCommand ? gPreviousSysCommand(context, window, message, wParam, lParam, result) : 0;
}

}  // namespace

void Window_SetOptionWords(int32_t* runInWindow, const int32_t* requestedMode) {
  if (runInWindow) gRunInWindow = runInWindow;
  if (requestedMode) gRequestedMode = requestedMode;
}

void Window_InstallHandlers() {
  GRAPH_setactivatecallback(1, OnActivateKey);
  // Installed once: a second call must not make its own handlers the previous ones.
  GraphMsgHandler close = GRAPH_getmsghandler(host::kWmClose);
  if (close != OnClose) gPreviousClose = close;
  GraphMsgHandler sysCommand = GRAPH_getmsghandler(host::kWmSysCommand);
  if (sysCommand != OnSysCommand) gPreviousSysCommand = sysCommand;
  GRAPH_addmsghandler(host::kWmClose, OnClose);
  GRAPH_addmsghandler(host::kWmSysCommand, OnSysCommand);
}

int Window_ToggleFullScreen() {
  if (!*gRunInWindow && !Screen_CanWindow(*gRequestedMode)) return 0;
  *gRunInWindow = *gRunInWindow ? 0 : 1;
  if (!Draw_SetWindowed(*gRunInWindow)) return 0;
  *gRunInWindow = Screen_IsWindowed() ? 1 : 0;
  return 1;
}

void Window_SetWindowed() { Draw_SetWindowed(1); }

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
    if (!foreground && !gAudioPaused.exchange(1)) Audio_Pause();
    if (foreground && gAudioPaused.exchange(0)) Audio_Resume();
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

int Window_RestoreFullScreen() {
  if (!Screen_IsWindowed()) return 1;
  return Draw_SetWindowed(0) && !Screen_IsWindowed() ? 1 : 0;
}
