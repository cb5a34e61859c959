#include "platform/mouse.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "host/window.h"
#include "platform/graph.h"
#include "platform/inputdev.h"
#include "platform/lock.h"
#include "platform/settings.h"
#include "platform/sysabort.h"
#include "platform/thread.h"

#define MOUSE_REPORT(...) PLATFORM_REPORT("pc\\mouse", __LINE__, __VA_ARGS__)

namespace {

constexpr int kWindowMode = 4;

struct Range {
  int32_t xMin, yMin, zMin, xMax, yMax, zMax;
};

inputdev::SystemDevice gDevice;
tMouseState gState = {INPUT_TYPE_MOUSE, 0, 0, 0, {}};
// The race's input thread steers by the mouse (and puts the pointer back) while the game's thread
// reads it for the menus: reads and moves of the record hold this lock.
std::mutex gStateLock;
Range gRange = {};
int gAccessMode = kWindowMode;
int gCoordMode = 2;
int gClamp = 1;
std::atomic<int32_t> gWheel{0};
tInputInfo gInfo;
bool gShutdownRegistered = false;
unsigned long gPlatformThread = 0;

// The window-mode mouse: written on the window thread under the input critical section. The
// window thread sees it installed only through the mouse routine, set after the fields below.
std::atomic<bool> gWindowInstalled{false};
int32_t gWindowX = 0, gWindowY = 0, gWindowButtons = 0;
// Presses of each button counted as they come: a click whose press and release both fall between
// two reads (xdotool's, a quick hand's within a slow frame) still reads as down once. Each reading
// thread keeps what it has seen, so the race's input thread cannot take the menus' clicks.
uint32_t gWindowPresses[3] = {};
int32_t gWindowXMin = 0, gWindowYMin = 0, gWindowXMax = 0, gWindowYMax = 0;

struct Locked {
  Locked() : section(inputdev::Section().load(std::memory_order_acquire)) { CRITSECT_enter(section); }
  ~Locked() { CRITSECT_leave(section); }
  CRITSECT* section;
};

void ScreenSize(int32_t* width, int32_t* height) {
  *width = gPlatform.width > 0 ? gPlatform.width : 640;
  *height = gPlatform.height > 0 ? gPlatform.height : 480;
}

int OnWheel(tGraphContext*, uintptr_t, uint32_t, uintptr_t wParam, intptr_t, intptr_t*) {
  gWheel += static_cast<int16_t>((wParam >> 16) & 0xFFFF);
  return 0;
}

// Moves the pointer without touching its shape (the window thread's clamp).
void WarpPointer(int x, int y) {
  if (host::WindowThread* w = GRAPH_host()) w->WarpMouse(x, y);
}

// Moves the pointer and hides its shape. On the platform's own thread the drawing state is put
// aside for the move; elsewhere the move holds the platform's global lock.
void MovePointer(int x, int y) {
  if (THREAD_currentid() == gPlatformThread) {
    unsigned char saved[kWindowSaveSize];
    WINDOW_save(saved);
    GRAPH_setcursorpos(nullptr, x, y);
    WINDOW_restore(saved);
  } else {
    SYS_lockhook(1);
    GRAPH_setcursorpos(nullptr, x, y);
    SYS_lockhook(0);
  }
}

// Sets x, y or both (null leaves one as it is) within the window range and moves the pointer there.
void SetWindowPosition(const int32_t* x, const int32_t* y) {
  int32_t px, py;
  {
    Locked lock;
    if (x) gWindowX = std::clamp(*x, gWindowXMin, std::max(gWindowXMin, gWindowXMax));
    if (y) gWindowY = std::clamp(*y, gWindowYMin, std::max(gWindowYMin, gWindowYMax));
    px = gWindowX;
    py = gWindowY;
  }
  MovePointer(px, py);
}

int32_t Limit(int32_t value, int32_t minimum, int32_t maximum) {
  return std::min(std::max(value, minimum), maximum);
}

void ReadWindowMode() {
  struct Seen {
    bool known = false;
    uint32_t presses[3] = {};
  };
  thread_local Seen seen;
  int32_t buttons;
  {
    Locked lock;
    gState.x = gWindowX;
    gState.y = gWindowY;
    buttons = gWindowButtons;
    for (int i = 0; i < 3; ++i) {
      // A thread's first read takes the count as it stands: presses before it are not its own.
      if (seen.known && seen.presses[i] != gWindowPresses[i]) buttons |= 1 << i;
      seen.presses[i] = gWindowPresses[i];
    }
    seen.known = true;
  }
  int32_t z = gState.z + gWheel.exchange(0);
  gState.z = gClamp ? Limit(z, gRange.zMin, gRange.zMax) : z;
  for (int i = 0; i < 3; ++i) gState.buttons[i] = (buttons >> i) & 1 ? 0x80 : 0;
  gState.buttons[3] = 0;
}

void ReadDevice() {
  if (!gDevice) return;  // the record stays as it is
  host::MouseState m;
  inputdev::Read(gDevice.get(), &m, sizeof m);
  if (gCoordMode == 3) {
    gState.x = m.x;
    gState.y = m.y;
    gState.z = m.z;
  } else if (gClamp) {
    gState.x = Limit(gState.x + m.x, gRange.xMin, gRange.xMax);
    gState.y = Limit(gState.y + m.y, gRange.yMin, gRange.yMax);
    gState.z = Limit(gState.z + m.z, gRange.zMin, gRange.zMax);
  } else {
    gState.x += m.x;
    gState.y += m.y;
    gState.z += m.z;
  }
  std::copy(m.buttons, m.buttons + 4, gState.buttons);
}

int SetAccessMode(int mode) {
  if (mode == gAccessMode) return 1;
  if (!gDevice) {
    MOUSE_REPORT("MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct Input was "
                 "not initialized correctly\n");
    gAccessMode = mode;
    return 1;
  }
  if (mode == kWindowMode) {
    gDevice->Unacquire();
    gAccessMode = mode;
    SetWindowPosition(&gState.x, &gState.y);
    return 1;
  }
  bool exclusive = mode == 5;
  int32_t r = gDevice->SetCooperativeLevel(inputdev::Window(), exclusive, true);
  if (r < 0) {
    int32_t u = gDevice->Unacquire();
    if (u == host::kInputOk || u == host::kInputNoEffect) {
      r = gDevice->SetCooperativeLevel(inputdev::Window(), exclusive, true);
      gDevice->Acquire();
    }
  }
  gAccessMode = mode;
  return r >= 0 ? 1 : 0;
}

}  // namespace

void MOUSE_windowevent(int x, int y, int buttons, int buttonMessage) {
  if (!gWindowInstalled.load(std::memory_order_acquire) || !inputdev::Section().load(std::memory_order_acquire))
    return;
  {
    Locked lock;
    int32_t cx = std::clamp(x, gWindowXMin, std::max(gWindowXMin, gWindowXMax));
    int32_t cy = std::clamp(y, gWindowYMin, std::max(gWindowYMin, gWindowYMax));
    for (int i = 0; i < 3; ++i)
      if ((buttons & ~gWindowButtons) & (1 << i)) ++gWindowPresses[i];
    gWindowButtons = buttons;
    if (cx != x || cy != y) WarpPointer(cx, cy);
    gWindowX = cx;
    gWindowY = cy;
  }
  if (buttonMessage && gPlatform.mouseCallback) gPlatform.mouseCallback(buttons);
}

int MOUSE_init() {
  int32_t width, height;
  ScreenSize(&width, &height);
  if (!gWindowInstalled) {
    gWindowInstalled = true;
    // Both ranges hold the pointer on the screen's pixels: the last is one short of the size.
    gWindowXMin = gWindowYMin = 0;
    gWindowXMax = width - 1;
    gWindowYMax = height - 1;
    gWindowX = gWindowY = gWindowButtons = 0;
    gWheel = 0;
    GRAPH_setmouseroutine(MOUSE_windowevent);
    GRAPH_addmsghandler(host::kWmMouseWheel, OnWheel);
  }
  gPlatformThread = THREAD_currentid();
  gDevice.Make(host::kSystemMouseId, [](host::InputDevice& d) {
    int32_t r = d.SetDataFormat(host::DataFormat::Mouse);
    return r < 0 ? r : d.SetProperty(host::Property::AxisMode, host::kWholeDevice, host::kAxisRelative);
  });
  gState = {INPUT_TYPE_MOUSE, 0, 0, 0, {}};
  gCoordMode = 2;
  gClamp = 1;
  MOUSE_setrange(0, 0, 0, width - 1, height - 1, 1200);
  if (gDevice) SetAccessMode(kWindowMode);
  if (!gShutdownRegistered) {
    gShutdownRegistered = true;
    SYS_atexit(MOUSE_shutdown);
  }
  int x = 0, y = 0;
  if (host::Input().CursorPosition(&x, &y)) {
    Locked lock;
    gWindowX = gState.x = std::clamp(x, gWindowXMin, gWindowXMax);
    gWindowY = gState.y = std::clamp(y, gWindowYMin, gWindowYMax);
  }
  gPlatform.mouseState = 1;
  return gDevice ? 1 : 0;
}

void MOUSE_shutdown() {
  gDevice.Release();
  gAccessMode = kWindowMode;
  gPlatform.mouseState = 0;
}

int MOUSE_setstate(int state, intptr_t value) {
  int32_t v = static_cast<int32_t>(value);
  switch (state) {
    case INPUT_STATE_X:
    case INPUT_STATE_Y:
      {
        std::lock_guard<std::mutex> lock(gStateLock);
        (state == INPUT_STATE_X ? gState.x : gState.y) = v;
      }
      if (gAccessMode == kWindowMode)
        SetWindowPosition(state == INPUT_STATE_X ? &v : nullptr, state == INPUT_STATE_Y ? &v : nullptr);
      return 1;
    case INPUT_STATE_Z: {
      std::lock_guard<std::mutex> lock(gStateLock);
      gState.z = v;
      return 1;
    }
    case INPUT_STATE_ACCESSMODE: return SetAccessMode(v);
    case INPUT_STATE_COORDMODE: gCoordMode = v; return 1;
    case INPUT_STATE_CLAMP: gClamp = v; return 1;
    default:
      MOUSE_REPORT("[MOUSE] - Invalid setstate\n");
      return 0;
  }
}

intptr_t MOUSE_getstate(int state) {
  switch (state) {
    case INPUT_STATE_ABOUT:
      if (!gDevice) {
        MOUSE_REPORT("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n");
        return 0;
      }
      return inputdev::Info(gDevice.get(), &gInfo) >= 0 ? reinterpret_cast<intptr_t>(&gInfo) : 0;
    case INPUT_STATE_READ: {
      // Each thread gets a copy of its own, which the other thread's next read cannot change
      // while the caller looks at it.
      thread_local tMouseState read;
      std::lock_guard<std::mutex> lock(gStateLock);
      if (gAccessMode == kWindowMode) ReadWindowMode();
      else ReadDevice();
      read = gState;
      return reinterpret_cast<intptr_t>(&read);
    }
    case INPUT_STATE_ACCESSMODE: return gAccessMode;
    case INPUT_STATE_COORDMODE: return gCoordMode;
    case INPUT_STATE_CLAMP: return gClamp;
    default:
      MOUSE_REPORT("[MOUSE] - Invalid getstate\n");
      return 0;
  }
}

void MOUSE_setrange(int32_t xMin, int32_t yMin, int32_t zMin, int32_t xMax, int32_t yMax, int32_t zMax) {
  {
    // The input thread reads the range under this lock while it reads the mouse.
    std::lock_guard<std::mutex> state(gStateLock);
    gRange = {xMin, yMin, zMin, xMax, yMax, zMax};
  }
  int32_t x, y;
  bool moved;
  {
    Locked lock;
    gWindowXMin = xMin;
    gWindowYMin = yMin;
    gWindowXMax = xMax;
    gWindowYMax = yMax;
    x = std::clamp(gWindowX, xMin, std::max(xMin, xMax));
    y = std::clamp(gWindowY, yMin, std::max(yMin, yMax));
    moved = x != gWindowX || y != gWindowY;
    gWindowX = x;
    gWindowY = y;
  }
  if (moved && gWindowInstalled) WarpPointer(x, y);
}

void MOUSE_getrange(int32_t* xMin, int32_t* yMin, int32_t* zMin, int32_t* xMax, int32_t* yMax, int32_t* zMax) {
  std::lock_guard<std::mutex> state(gStateLock);
  if (xMin) *xMin = gRange.xMin;
  if (yMin) *yMin = gRange.yMin;
  if (zMin) *zMin = gRange.zMin;
  if (xMax) *xMax = gRange.xMax;
  if (yMax) *yMax = gRange.yMax;
  if (zMax) *zMax = gRange.zMax;
}

int MOUSE_getbuttoninfo(int button, tMouseButtonInfo* info) {
  if (!info) return 0;
  *info = {0, 1, 0, 128, {}};
  host::ObjectInfo object;
  if (!gDevice || button < 0 || button > 3 ||
      gDevice->GetObject(host::kMouseButtonOffset + static_cast<uint32_t>(button), &object) < 0)
    return 0;
  std::snprintf(info->name, sizeof info->name, "%s", object.name.c_str());
  return 1;
}

int MOUSE_getaxisinfo(int axis, tMouseAxisInfo* info) {
  if (!info) return 0;
  *info = {};
  if (!gDevice || axis < 0 || axis > 2) return 0;
  int32_t offset = 4 * axis;
  host::ObjectInfo object;
  if (gDevice->GetObject(static_cast<uint32_t>(offset), &object) >= 0)
    std::snprintf(info->name, sizeof info->name, "%s", object.name.c_str());
  return gDevice->GetRange(offset, &info->minimum, &info->maximum) >= 0 ? 1 : 0;
}
