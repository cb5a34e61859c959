/*
 * Runs the main window on a thread of its own and turns its messages into state the game's thread
 * can read. Sink gets each message, deals with quit itself, lets SystemKey offer certain keys to
 * the activation callback, and passes the rest to GRAPH_dispatch, which calls the handler from a
 * sorted table under the window lock. Handlers fill the key ring and the key-down flags, call the
 * mouse routine and count window changes; the game's side reads these under the key lock or
 * through atomics. GRAPH_init builds the table before it starts the window thread, and
 * GRAPH_shutdown joins that thread.
 */
#include "platform/graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/interim.h"

namespace {

struct Entry {
  uint32_t message;
  GraphMsgHandler handler;
};

// One key press in the ring. A code of 0 marks a raw entry, which TakeKey turns into a code
// through the scan converter when it is read.
struct KeyEntry {
  uint8_t extended;
  uint8_t scan;
  uint16_t code;
};

// The window lock: every dispatch and every change of the table.
std::recursive_mutex gWindowLock;
// Sorted by message, with no message twice, because the lookups are binary searches. Only the
// first gTableCount entries are valid.
Entry gTable[kGraphMaxHandlers];
int gTableCount = 0;
int gTableEnabled = 1;
bool gTableBuilt = false;

std::mutex gKeyLock;
// A ring: gKeyRead is the oldest entry and the next free slot is (gKeyRead + gKeyCount) %
// gKeySize. With size 32, read 30 and count 5, a new key goes to slot 3.
KeyEntry gKeys[kGraphKeyBufferSize];
int gKeySize = kGraphKeyBufferSize;
int gKeyRead = 0, gKeyCount = 0;
// Written by the window thread's key messages, read by the game's thread: each key stands alone,
// so relaxed flags do; nothing else is published through them.
std::atomic<uint8_t> gKeyDown[128];
std::atomic<int> gRawKeys{0};
// TakeKey calls this with the key lock held, so it must not call the key buffer functions, which
// take the same non-recursive lock.
uint32_t (*gScanConverter)(uint32_t) = nullptr;
// Set by the game's thread, read by the window thread's messages.
std::atomic<const uint8_t*> gRemap{nullptr};

// Set by the game's thread, called on the window thread: one load per message, so a routine
// changed meanwhile is never half seen.
std::atomic<void (*)(int, int, int, int)> gMouseRoutine{nullptr};
// Set by the game's thread, read by the window thread's key filter.
std::atomic<GraphActivateCallback> gActivate{nullptr};
std::atomic<int> gActivateMode{0};
int gActivated = 0;

std::unique_ptr<host::WindowThread> gHost;
std::atomic<uintptr_t> gWindow{0};
std::atomic<int> gActive{0};
std::atomic<int> gFullScreen{0};
int gWidth = 640, gHeight = 480;
std::string gTitle = "Caldrevo Online";
host::Icon gIcon;
bool gFillBackground = false;
uint32_t gBackground = 0;
std::atomic<uint32_t> gWindowChanges{0};
// Set by the game's thread, called on the window thread.
std::atomic<void (*)()> gQuitRoutine{nullptr};
std::atomic<int> gQuit{0};

std::recursive_mutex gGlobalLock;
// How many times this thread holds the global lock, so that GRAPH_globallock can ignore a release
// from a thread that does not own it.
thread_local int tGlobalDepth = 0;
std::atomic<int> gGlobalHeld{0};

// Built afresh for each dispatched message. GRAPH_init stores the handle only once the window is
// ready, so handlers of the earliest messages may see a window of 0.
tGraphContext Context() {
  tGraphContext c{};
  c.window = gWindow.load();
  c.fullScreen = gFullScreen.load();
  if (gHost) {
    int x, y;
    gHost->ClientOrigin(&x, &y);
    c.originX = x;
    c.originY = y;
  }
  return c;
}

// The repeat count is the low 16 bits, held between 1 and the ring size: 0 gives one key, and 100
// with a ring of 32 gives 32, since more copies would only push each other out. The lock is free
// again on return, as PutKey takes it next.
int RepeatCount(intptr_t lParam) {
  int n = static_cast<int>(lParam & 0xFFFF);
  // The buffer's size is the game thread's to change.
  std::lock_guard<std::mutex> lock(gKeyLock);
  return std::clamp(n, 1, gKeySize);
}

// Both masks keep the result below 128, so it can index the remap table and gKeyDown whatever the
// message or the remap table holds.
uint8_t ScanOf(intptr_t lParam) {
  uint8_t scan = static_cast<uint8_t>((lParam >> 16) & 0x7F);
  const uint8_t* remap = gRemap.load(std::memory_order_acquire);
  return remap ? static_cast<uint8_t>(remap[scan] & 0x7F) : scan;
}

void PutKey(uint8_t extended, uint8_t scan, uint16_t code) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  if (gKeyCount == gKeySize) {  // full: the oldest goes
    gKeyRead = (gKeyRead + 1) % gKeySize;
    --gKeyCount;
  }
  gKeys[(gKeyRead + gKeyCount) % gKeySize] = {extended, scan, code};
  ++gKeyCount;
}

// ---- The handlers of the first table ----

int OnCreate(tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t*) { return 0; }

// The message stays unhandled; the flag is only noted for SystemKey and GRAPH_isactive.
int OnActivateApp(tGraphContext*, uintptr_t, uint32_t, uintptr_t wParam, intptr_t, intptr_t*) {
  gActive = wParam ? 1 : 0;
  return 0;
}

int OnActivate(tGraphContext*, uintptr_t, uint32_t, uintptr_t wParam, intptr_t, intptr_t* result) {
  // The low word is the activation state and the high word is non-zero for a minimised window, so
  // a window activated while minimised counts as inactive.
  bool activated = (wParam & 0xFFFF) != 0 && (wParam >> 16) == 0;
  gActivated = activated ? 1 : 0;
  // Key releases go elsewhere from now on, so a key held at this moment would otherwise keep
  // reading as down.
  if (!activated) GRAPH_clearkeydown();
  *result = 0;
  return 1;
}

int OnMoveSize(tGraphContext* context, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (!context->fullScreen) ++gWindowChanges;
  return 0;
}

int OnClose(tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  // Asks the host for a quit and reports the close as handled. The quit routine runs when Sink
  // gets kWmQuit, not here.
  if (gHost) gHost->PostQuit();
  *result = 0;
  return 1;
}

int OnPaint(tGraphContext* context, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  // Taking the lock and releasing it at once makes the paint wait until another thread has let go
  // of it. The window lock is held meanwhile, so a thread that owns the global lock must not wait
  // for the window lock, or both would stop.
  GRAPH_globallock(1);
  GRAPH_globallock(0);
  if (!context->fullScreen) ++gWindowChanges;
  *result = 1;
  return 1;
}

// Handled in full screen only. For a windowed window the return of 0 makes GRAPH_dispatch drop the
// result set here.
int OnEraseBackground(tGraphContext* context, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  *result = 1;
  return context->fullScreen ? 1 : 0;
}

int OnSysCommand(tGraphContext* context, uintptr_t, uint32_t, uintptr_t wParam, intptr_t, intptr_t* result) {
  // The system keeps the low four bits for itself, so they are masked off before the comparison:
  // 0xF012 is compared as 0xF010.
  uint32_t command = static_cast<uint32_t>(wParam & 0xFFF0);
  // Minimise, maximise, close and restore go on; the screen saver, monitor power and the rest
  // stay away from a full-screen game.
  if (command == 0xF020 || command == 0xF030 || command == 0xF060 || command == 0xF120) return 0;
  *result = 0;
  return context->fullScreen ? 1 : 0;
}

// Answers the message GRAPH_shutdown posts, so that the destroy request comes from the window's
// own message handling.
int OnDestroyRequest(tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  if (gHost) gHost->RequestDestroy();
  *result = 0;
  return 1;
}

int OnChar(tGraphContext*, uintptr_t, uint32_t, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  int n = RepeatCount(lParam);
  for (int i = 0; i < n; ++i)
    PutKey(static_cast<uint8_t>((lParam >> 24) & 1), ScanOf(lParam), static_cast<uint16_t>(wParam));
  *result = 0;
  return 1;
}

// The key is marked down in either mode. Raw mode then queues one entry with code 0, whatever the
// repeat count; otherwise the code from GRAPH_keycode is queued once per repeat.
int OnKeyDown(tGraphContext*, uintptr_t, uint32_t, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  uint8_t scan = ScanOf(lParam);
  uint8_t extended = static_cast<uint8_t>((lParam >> 24) & 1);
  gKeyDown[scan].store(1, std::memory_order_relaxed);
  *result = 0;
  if (gRawKeys) {
    PutKey(extended, scan, 0);
    return 1;
  }
  uint32_t code = GRAPH_keycode(static_cast<uint32_t>(wParam));
  if (!code) return 0;  // the character follows as its own message
  int n = RepeatCount(lParam);
  for (int i = 0; i < n; ++i) PutKey(extended, scan, static_cast<uint16_t>(code));
  return 1;
}

int OnKeyUp(tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t lParam, intptr_t*) {
  uint8_t scan = ScanOf(lParam);
  // Releasing either shift clears both flags, so with both held, letting go of one reads as both
  // up.
  if (scan == 0x2A || scan == 0x36) {
    gKeyDown[0x2A].store(0, std::memory_order_relaxed);
    gKeyDown[0x36].store(0, std::memory_order_relaxed);
  } else {
    gKeyDown[scan].store(0, std::memory_order_relaxed);
  }
  return 0;
}

int OnMouse(tGraphContext*, uintptr_t, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t*) {
  const auto routine = gMouseRoutine.load(std::memory_order_acquire);
  if (!routine) return 0;
  // The cast to 16 signed bits keeps positions left of or above the client area negative: 0xFFFF
  // becomes -1, not 65535.
  int x = static_cast<int16_t>(lParam & 0xFFFF);
  int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // Left is 1, right is 2 and middle is 4, so left and middle together give 5.
  int buttons = ((wParam & host::kMkLButton) ? 1 : 0) | ((wParam & host::kMkRButton) ? 2 : 0) |
                ((wParam & host::kMkMButton) ? 4 : 0);
  // The second press of a double click arrives as a double-click message in place of a
  // button-down, so it has to count as a press too.
  bool down = message == host::kWmLButtonDown || message == host::kWmRButtonDown ||
              message == host::kWmMButtonDown || message == host::kWmLButtonDblClk ||
              message == host::kWmRButtonDblClk || message == host::kWmMButtonDblClk;
  routine(x, y, buttons, down ? 1 : 0);
  return 0;
}

int OnPowerBroadcast(tGraphContext*, uintptr_t, uint32_t, uintptr_t, intptr_t, intptr_t* result) {
  *result = 0x424D5144;  // BROADCAST_QUERY_DENY
  return 1;
}

// The order of this list is free, as GRAPH_addmsghandler puts each entry in its sorted place. That
// call takes the window lock again while FirstUse holds it, which works because the lock is
// recursive.
void BuildTable() {
  using namespace host;
  const Entry first[] = {
      {kWmCreate, OnCreate},         {kWmActivateApp, OnActivateApp},   {kWmActivate, OnActivate},
      {kWmSize, OnMoveSize},         {kWmMove, OnMoveSize},             {kWmClose, OnClose},
      {kWmPaint, OnPaint},           {kWmEraseBackground, OnEraseBackground},
      {kWmSysCommand, OnSysCommand}, {kWmDestroyRequest, OnDestroyRequest}, {kWmChar, OnChar},
      {kWmKeyDown, OnKeyDown},       {kWmSysKeyDown, OnKeyDown},        {kWmKeyUp, OnKeyUp},
      {kWmSysKeyUp, OnKeyUp},        {kWmLButtonDown, OnMouse},         {kWmRButtonDown, OnMouse},
      {kWmMButtonDown, OnMouse},     {kWmLButtonDblClk, OnMouse},       {kWmRButtonDblClk, OnMouse},
      {kWmMButtonDblClk, OnMouse},   {kWmLButtonUp, OnMouse},           {kWmRButtonUp, OnMouse},
      {kWmMButtonUp, OnMouse},       {kWmMouseMove, OnMouse},           {kWmPowerBroadcast, OnPowerBroadcast},
  };
  for (const Entry& e : first) GRAPH_addmsghandler(e.message, e.handler);
}

// Builds the table once, on the first dispatch or GRAPH_init. Its entries replace handlers added
// earlier for the same messages, and the key ring goes back to full size and empty, so callers
// make their own changes after that.
void FirstUse() {
  std::lock_guard<std::recursive_mutex> lock(gWindowLock);
  if (gTableBuilt) return;
  gTableBuilt = true;
  BuildTable();
  GRAPH_setkeybuffer(kGraphKeyBufferSize);
}

// The keys that would take a full-screen game away; reported to the activation callback
// instead. Returns true when the key is swallowed.
bool SystemKey(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // This runs before the dispatch, so a key the callback takes is neither queued nor marked down,
  // and one it declines goes on to the table as usual.
  const GraphActivateCallback activate = gActivate.load();
  if (!activate || !gActive || !gFullScreen) return false;
  if (message != host::kWmKeyDown && message != host::kWmSysKeyDown) return false;
  // Bit 29 of a key message is set while Alt is held. Ctrl has no such bit, so it is read from the
  // flag its own key-down left.
  bool alt = (lParam >> 29) & 1;
  bool ctrl = gKeyDown[0x1D].load(std::memory_order_relaxed) != 0;
  uint32_t vk = static_cast<uint32_t>(wParam);
  int a = -1, b = -1;
  // Reported as two scan codes, the held key first: Alt+Tab is 56, 15 and Ctrl+Escape is 29, 1.
  // With the mode set and Alt held this branch alone decides, so Ctrl+Alt+Escape is reported as
  // 56, 1.
  if (gActivateMode && alt) {
    if (vk == host::kVkTab) a = 56, b = 15;
    else if (vk == host::kVkEscape) a = 56, b = 1;
    else if (ctrl && vk == host::kVkSpace) a = 56, b = 57;
  } else if (ctrl) {
    if (vk == host::kVkEscape) a = 29, b = 1;
  } else if (vk == host::kVkSnapshot || vk == host::kVkLWin || vk == host::kVkRWin || vk == host::kVkApps) {
    // Reported without a held key: the first number is 0 and the second is the virtual key, not a
    // scan code.
    a = 0, b = static_cast<int>(vk);
  }
  if (a < 0) return false;
  return activate(a, b) != 0;
}

// Every message of the window thread arrives here.
bool Sink(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == host::kWmQuit) {
    // Raised before the routine runs, so GRAPH_quitrequested already answers 1 inside it.
    gQuit = 1;
    if (const auto quit = gQuitRoutine.load(std::memory_order_acquire)) quit();
    return true;
  }
  if (SystemKey(message, wParam, lParam)) return true;
  return GRAPH_dispatch(message, wParam, lParam, nullptr) != 0;
}

// Waits on the main thread while its scheduled callbacks go on.
template <typename Done>
bool ServiceUntil(Done done, int timeoutMs) {
  // The condition is tested before the clock, so one that already holds succeeds without a sleep.
  // Scheduled callbacks run from inside this wait, that is, in the middle of GRAPH_init or
  // GRAPH_shutdown.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    TIMER_service(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// Adds or replaces a handler; a null handler removes the entry. Returns 0 when there is nothing to
// remove or no room for a new message; replacing works in a full table too.
int GRAPH_addmsghandler(uint32_t message, GraphMsgHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(gWindowLock);
  Entry* end = gTable + gTableCount;
  Entry* at = std::lower_bound(gTable, end, message, [](const Entry& e, uint32_t m) { return e.message < m; });
  bool present = at != end && at->message == message;
  if (!handler) {
    if (!present) return 0;
    // Closes the gap and keeps the order: removing index 1 of 4 entries moves the 2 behind it.
    std::memmove(at, at + 1, static_cast<size_t>(end - at - 1) * sizeof(Entry));
    --gTableCount;
    return 1;
  }
  if (present) {
    at->handler = handler;
    return 1;
  }
  if (gTableCount == kGraphMaxHandlers) return 0;
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof(Entry));
  *at = {message, handler};
  ++gTableCount;
  return 1;
}

GraphMsgHandler GRAPH_getmsghandler(uint32_t message) {
  std::lock_guard<std::recursive_mutex> lock(gWindowLock);
  Entry* end = gTable + gTableCount;
  Entry* at = std::lower_bound(gTable, end, message, [](const Entry& e, uint32_t m) { return e.message < m; });
  return at != end && at->message == message ? at->handler : nullptr;
}

// The window lock is held until the handler returns, so no other thread can dispatch or change the
// table meanwhile. The handler itself may do both, as the lock is recursive and its pointer was
// already fetched.
int GRAPH_dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  FirstUse();
  std::lock_guard<std::recursive_mutex> lock(gWindowLock);
  if (!gTableEnabled) return 0;
  GraphMsgHandler handler = GRAPH_getmsghandler(message);
  if (!handler) return 0;
  tGraphContext context = Context();
  // The handler writes to a local, so the caller may pass no result, and the caller's value stays
  // untouched when the message was not handled.
  intptr_t out = 0;
  int handled = handler(&context, context.window, message, wParam, lParam, &out);
  if (handled && result) *result = out;
  return handled;
}

void GRAPH_enabletable(int on) {
  std::lock_guard<std::recursive_mutex> lock(gWindowLock);
  gTableEnabled = on;
}

// With a live window, a change of mode switches that window in place, while a call for the same
// mode closes it and opens a new one. Title, icon and background are copied into the options here,
// so their setters affect only the next window.
uintptr_t GRAPH_init(int width, int height, int fullScreen) {
  FirstUse();
  if (gHost && gHost->Alive()) {
    if ((fullScreen != 0) != (gFullScreen != 0)) {
      // Set before the host switches, so messages caused by the switch see the new mode in their
      // context.
      gFullScreen = fullScreen ? 1 : 0;
      gHost->SetFullScreen(fullScreen != 0);
      if (!fullScreen) GRAPH_setwindowpos(0, 0, width, height);
      return gWindow.load();
    }
    // A new window takes the old one's place.
    GRAPH_shutdown();
  }
  gWidth = width > 0 ? width : 640;
  gHeight = height > 0 ? height : 480;
  // Set before the thread starts, so that an activation message from the new window has the last
  // word.
  gActive = 1;
  gFullScreen = fullScreen ? 1 : 0;
  gQuit = 0;
  if (!gHost) gHost = std::make_unique<host::WindowThread>();
  host::WindowOptions options;
  options.title = gTitle;
  options.icon = gIcon;
  options.fillBackground = gFillBackground;
  options.background = gBackground;
  options.width = gWidth;
  options.height = gHeight;
  options.fullScreen = fullScreen != 0;
  if (!gHost->Start(options, Sink)) return 0;
  // The wait also ends when the window thread dies or after 10 seconds, so Ready has to be asked
  // again below.
  ServiceUntil([] { return !gHost->Alive() || gHost->Ready(); }, 10000);
  if (!gHost->Ready()) {
    gHost->RequestDestroy();
    gHost->Join();
    return 0;
  }
  gWindow = reinterpret_cast<uintptr_t>(gHost->Handle());
  if (fullScreen) gHost->ShowCursor(false);
  return gWindow.load();
}

// The posted request passes through the message table. If the thread is still alive after 5
// seconds, the host is asked directly, and then joined. The host object is kept for the next
// GRAPH_init, but GRAPH_host gives null once the handle is 0.
void GRAPH_shutdown() {
  if (!gHost) return;
  if (gHost->Alive()) {
    gHost->Post(host::kWmDestroyRequest, 0, 0);
    if (!ServiceUntil([] { return !gHost->Alive(); }, 5000)) gHost->RequestDestroy();
  }
  gHost->Join();
  gWindow = 0;
}

uintptr_t GRAPH_gethwnd() { return gWindow.load(); }
uintptr_t GRAPH_getinputhwnd() { return gWindow.load(); }
int GRAPH_isactive() { return gActive && gWindow ? 1 : 0; }
host::WindowThread* GRAPH_host() { return gWindow ? gHost.get() : nullptr; }

namespace {
// Looks for the oldest entry that yields a code. Entries that yield none are dropped even on a
// peek, as they would block the ring. Up, with code 0x4800 and scan 0x48, comes back as 0x484800.
uint32_t TakeKey(bool remove) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  while (gKeyCount > 0) {
    KeyEntry e = gKeys[gKeyRead];
    uint32_t code = e.code;
    if (!code && gScanConverter) code = gScanConverter(e.scan) & 0xFFFF;
    if (!code) {  // nothing to report for this one
      gKeyRead = (gKeyRead + 1) % gKeySize;
      --gKeyCount;
      continue;
    }
    if (remove) {
      gKeyRead = (gKeyRead + 1) % gKeySize;
      --gKeyCount;
    }
    return code | (static_cast<uint32_t>(e.scan) << 16);
  }
  return 0;
}
}  // namespace

uint32_t GRAPH_getkey() { return TakeKey(true); }
uint32_t GRAPH_peekkey() { return TakeKey(false); }

void GRAPH_setkeybuffer(int size) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gKeySize = std::clamp(size, 1, kGraphKeyBufferSize);
  // Slots are counted modulo the size, so waiting keys would be misplaced under a new size; they
  // are dropped.
  gKeyRead = gKeyCount = 0;
}

void GRAPH_setrawkeys(int raw) { gRawKeys = raw ? 1 : 0; }
void GRAPH_setscanconverter(uint32_t (*convert)(uint32_t)) { gScanConverter = convert; }
// Only the pointer is kept, and ScanOf reads the table on later key messages, so the table must
// outlive its use there. The release store makes entries filled in beforehand visible to the
// window thread.
void GRAPH_setremap(const uint8_t* table) { gRemap.store(table, std::memory_order_release); }

// The high byte is a scan code and the low byte is 0. Keypad digits give the code of the
// navigation key on the same cap, so 8 on the keypad and Up both give 0x4800.
uint32_t GRAPH_keycode(uint32_t vk) {
  switch (vk) {
    case host::kVkPrior: case 0x69: return 0x4900;
    case host::kVkNext: case 0x63: return 0x5100;
    case host::kVkEnd: case 0x61: return 0x4F00;
    case host::kVkHome: case 0x67: return 0x4700;
    case host::kVkLeft: case 0x64: return 0x4B00;
    case host::kVkUp: case 0x68: return 0x4800;
    case host::kVkRight: case 0x66: return 0x4D00;
    case host::kVkDown: case 0x62: return 0x5000;
    case host::kVkInsert: case host::kVkNumpad0: return 0x5200;
    case host::kVkDelete: return 0x5300;
    case 0x65: return 0x4C00;
    case host::kVkF11: return 0x8700;
    case host::kVkF12: return 0x8800;
    default:
      // F1 to F10 are consecutive: F3 gives 0x3B00 + 2 * 0x100 = 0x3D00. F11 and F12 do not follow
      // on from F10's 0x4400 and need their own cases.
      if (vk >= host::kVkF1 && vk <= host::kVkF10) return 0x3B00 + (vk - host::kVkF1) * 0x100;
      return 0;
  }
}

int GRAPH_keydown(int scanCode) {
  return scanCode >= 0 && scanCode < 128 ? gKeyDown[scanCode].load(std::memory_order_relaxed) : 0;
}
void GRAPH_clearkeydown() {
  for (auto& down : gKeyDown) down.store(0, std::memory_order_relaxed);
}

void GRAPH_setmouseroutine(void (*routine)(int, int, int, int)) {
  gMouseRoutine.store(routine, std::memory_order_release);
}

void GRAPH_setactivatecallback(int mode, GraphActivateCallback routine) {
  // The mode goes first because SystemKey loads the routine before the mode: if it sees the new
  // routine, it sees the mode that belongs to it.
  gActivateMode = mode;
  gActivate = routine;
}
void GRAPH_clearactivatecallback() {
  gActivate = nullptr;
  gActivateMode = 0;
}

// Changes only what the handlers and the key filter take the mode to be; the window itself is not
// touched. A non-zero argument means windowed.
void GRAPH_setfullscreenflag(int windowed) { gFullScreen = windowed ? 0 : 1; }

// Sizes of 0 or less leave the remembered size alone but still reach the host as given.
void GRAPH_setwindowpos(int x, int y, int width, int height) {
  if (!gHost || !gHost->Alive()) return;
  if (width > 0) gWidth = width;
  if (height > 0) gHeight = height;
  gHost->Place(x, y, width, height, x == 0 && y == 0);
}

void GRAPH_setcursorpos(tGraphContext*, int x, int y) {
  if (!gHost || !gHost->Alive()) return;
  gHost->WarpMouse(x, y);
  gHost->ShowCursor(false);
}

// A null or empty title becomes "DLL".
void GRAPH_settitle(const char* title) { gTitle = title && *title ? title : "DLL"; }
void GRAPH_seticon(const host::Icon* icon) { gIcon = icon ? *icon : host::Icon{}; }
void GRAPH_setbackground(uint32_t argb) {
  gFillBackground = true;
  gBackground = argb;
}

uint32_t GRAPH_windowchanges() { return gWindowChanges.load(); }
void GRAPH_displaychanged() { ++gWindowChanges; }

void GRAPH_setquitroutine(void (*routine)()) { gQuitRoutine.store(routine, std::memory_order_release); }
void (*GRAPH_getquitroutine())() { return gQuitRoutine.load(std::memory_order_acquire); }
int GRAPH_quitrequested() { return gQuit.load(); }

// Calls must pair up within one thread: after two takes, the first release only lowers the depth
// and the second frees the lock for others.
void GRAPH_globallock(int take) {
  if (take) {
    gGlobalLock.lock();
    ++tGlobalDepth;
    gGlobalHeld = 1;
  } else if (tGlobalDepth > 0) {
    // Cleared while the lock is still owned; after the unlock it could wipe out the 1 set by the
    // next owner.
    if (--tGlobalDepth == 0) gGlobalHeld = 0;
    gGlobalLock.unlock();
  }
}
// Tells whether some thread holds the lock, not whether the caller does.
int GRAPH_globallockheld() { return gGlobalHeld.load(); }

int KEY_isdown(int scanCode) { return GRAPH_keydown(scanCode); }

// Drops the waiting keys but leaves the key-down flags, so a key still held goes on reading as
// down.
void KEY_flush() {
  std::lock_guard<std::mutex> lock(gKeyLock);
  gKeyRead = gKeyCount = 0;
}
