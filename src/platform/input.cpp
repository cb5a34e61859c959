/*
 * Keeps a list of the system's input devices and answers queries and settings by list index.
 * INPUT_init opens the backend and fills the list, and the public calls then go through At, which
 * turns a bad index into a quiet zero or default result. Reads share one routine that regains a
 * lost device, so calls that unacquire a device can leave reacquiring to the next read. The
 * force-feedback half reaches the same entries through ListDevice and ListFlags, and shutdown
 * releases its effects before the devices go.
 */
#include "platform/input.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/graph.h"
#include "platform/inputdev.h"
#include "platform/settings.h"
#include "platform/sysabort.h"

// A macro rather than a function, so that __LINE__ gives the line of the report and not of a
// helper.
#define INPUT_REPORT(...) PLATFORM_REPORT("pc\\input", __LINE__, __VA_ARGS__)

namespace inputdev {

// Either the poll or the read can find the device lost, so each is followed by its own acquire and
// second try. Zeroing on failure keeps stale or partial input from passing as current, which
// matters because INPUT_getstate ignores the result.
int32_t Read(host::InputDevice* device, void* out, uint32_t size) {
  auto lostOrIdle = [](int32_t r) { return r == host::kInputLost || r == host::kInputNotAcquired; };
  if (lostOrIdle(device->Poll())) {
    device->Acquire();
    device->Poll();
  }
  int32_t r = device->GetState(out, size);
  if (lostOrIdle(r)) {
    device->Acquire();
    r = device->GetState(out, size);
  }
  if (r < 0) std::memset(out, 0, size);
  return r;
}

// The type sits in the low byte and the subtype in the next. A gamepad gives 4 | 4 << 8 | 0x10000
// = 0x10404, and INPUT_init keeps just the low byte, 4, in the state record.
uint32_t TypeWord(const host::DeviceDesc& desc) {
  using host::JoystickKind;
  switch (desc.deviceClass) {
    case host::DeviceClass::Mouse: return INPUT_TYPE_MOUSE | 2u << 8;           // a traditional mouse
    case host::DeviceClass::Keyboard: return INPUT_TYPE_KEYBOARD | 4u << 8;     // an enhanced PC keyboard
    case host::DeviceClass::Joystick: break;
  }
  uint32_t sub = 1;  // unknown
  switch (desc.kind) {
    case JoystickKind::ArcadeStick: sub = 2; break;  // traditional
    case JoystickKind::FlightStick: sub = 3; break;
    case JoystickKind::Gamepad: sub = 4; break;
    case JoystickKind::Wheel: sub = 6; break;
    default: break;
  }
  return INPUT_TYPE_JOYSTICK | sub << 8 | 0x10000;
}

// Builds the masks by asking for an object at each candidate offset. Axes lie 4 bytes apart: with
// x, y and z rotation present, offsets 0, 4 and 20 answer, giving bits 0, 1 and 5, a mask of 0x23.
// Gaps are stepped over without counting as hits. A keyboard's button mask stays 0.
int32_t Info(host::InputDevice* device, tInputInfo* info) {
  std::memset(info, 0, sizeof *info);
  host::DeviceCaps caps;
  if (int32_t r = device->GetCaps(&caps); r < 0) return r;
  const host::DeviceDesc& desc = device->Desc();
  info->type = TypeWord(desc);
  info->flags = (caps.attached ? kInputAttached : 0u) | (caps.forceFeedback ? kInputForceFeedback : 0u);
  host::ObjectInfo object;
  // Each search ends once it has found as many objects as the device says it has.
  auto search = [&](int32_t wanted, int slots, uint32_t base, uint32_t step) {
    uint32_t mask = 0;
    for (int i = 0, hits = 0; i < slots && hits < wanted; ++i) {
      if (device->GetObject(base + step * static_cast<uint32_t>(i), &object) < 0) continue;
      mask |= 1u << i;
      ++hits;
    }
    return mask;
  };
  info->axisMask = search(caps.axes, 8, 0, 4);
  if (desc.deviceClass == host::DeviceClass::Mouse)
    info->buttonMask = search(caps.buttons, 32, host::kMouseButtonOffset, 1);
  else if (desc.deviceClass == host::DeviceClass::Joystick)
    info->buttonMask = search(caps.buttons, 32, host::kJoystickButtonOffset, 1);
  info->povMask = search(caps.povs, 4, host::kJoystickPovOffset, 4);
  std::snprintf(info->instanceName, sizeof info->instanceName, "%s", desc.instanceName.c_str());
  std::snprintf(info->productName, sizeof info->productName, "%s", desc.productName.c_str());
  return host::kInputOk;
}

host::WindowThread* Window() { return GRAPH_host(); }

// The local static is built on first use, so callers in other modules do not depend on the order
// of static initialisation.
std::atomic<CRITSECT*>& Section() {
  static std::atomic<CRITSECT*> section{nullptr};
  return section;
}

}  // namespace inputdev

// ---------------------------------------------------------------- the device list

namespace {

struct Entry {
  std::unique_ptr<host::InputDevice> device;
  uint32_t flags = 0;
  tInputState state = {};
};

Entry gEntries[kInputMaxDevices];
int gCount = 0;
bool gStarted = false;
bool gShutdownRegistered = false;
// One record serves all devices: INPUT_STATE_ABOUT returns its address, so the next such query
// overwrites what an earlier caller still points at.
tInputInfo gInfo;

Entry* At(int index) { return index >= 0 && index < gCount && gEntries[index].device ? &gEntries[index] : nullptr; }

host::DataFormat FormatOf(int32_t type) {
  return type == INPUT_TYPE_MOUSE      ? host::DataFormat::Mouse
         : type == INPUT_TYPE_KEYBOARD ? host::DataFormat::Keyboard
                                       : host::DataFormat::Joystick;
}

}  // namespace

namespace inputdev {
host::InputDevice* ListDevice(int index) {
  Entry* e = At(index);
  return e ? e->device.get() : nullptr;
}
uint32_t* ListFlags(int index) {
  Entry* e = At(index);
  return e ? &e->flags : nullptr;
}
bool ListStarted() { return gStarted; }
}  // namespace inputdev

// Calling it again while started changes nothing and answers 1. A device that cannot be made is
// skipped without failing the start, so success can leave an empty list.
int INPUT_init() {
  if (gStarted) return 1;
  for (Entry& e : gEntries) e = Entry{};
  gCount = 0;
  host::InputBackend& backend = host::Input();
  if (backend.Open() != host::kInputOk) {
    INPUT_shutdown();
    INPUT_REPORT("INPUT_init - Error initializing\n");
    return 0;
  }
  gStarted = true;
  for (const host::DeviceDesc& desc : backend.Devices()) {
    if (gCount == kInputMaxDevices) break;
    std::unique_ptr<host::InputDevice> device;
    if (backend.CreateDevice(desc.id, &device) != host::kInputOk) continue;
    Entry& e = gEntries[gCount];
    e.state.type = static_cast<int32_t>(inputdev::TypeWord(desc) & 0xFF);
    device->SetDataFormat(FormatOf(e.state.type));
    bool joystick = e.state.type == INPUT_TYPE_JOYSTICK;
    // Controllers are asked for exclusively, which force feedback needs; mouse and keyboard are
    // shared. On refusal gCount stays put, so the next device takes this entry and the list has no
    // gaps.
    if (device->SetCooperativeLevel(inputdev::Window(), joystick, true) < 0) {
      e = Entry{};
      continue;
    }
    e.device = std::move(device);
    ++gCount;
  }
  INPUT_ffprepare();
  if (!gShutdownRegistered) {
    gShutdownRegistered = true;
    SYS_atexit(INPUT_shutdown);
  }
  return 1;
}

// Effects are released first, while gStarted, the devices and gCount are intact, because
// disengaging looks each device up in the list. The backend is closed only if it was opened, so
// the call is harmless after a failed start or a second time.
void INPUT_shutdown() {
  if (gStarted) INPUT_ffreleaseall();
  for (Entry& e : gEntries) {
    if (e.device) e.device->Unacquire();
    e = Entry{};
  }
  gCount = 0;
  if (gStarted) host::Input().Close();
  gStarted = false;
}

int INPUT_isdevice(int index) { return At(index) ? 1 : 0; }

int INPUT_setstate(int index, int state, intptr_t value) {
  Entry* e = At(index);
  if (!e) return 0;
  if (state != INPUT_STATE_COORDMODE) {
    INPUT_REPORT("[INPUT] - Invalid setstate (%d)\n", state);
    return 0;
  }
  // The axis mode is changed on an unacquired device; the next read acquires it again.
  e->device->Unacquire();
  int32_t mode = value == 2 ? host::kAxisAbsolute : host::kAxisRelative;
  return e->device->SetProperty(host::Property::AxisMode, host::kWholeDevice, mode) >= 0 ? 1 : 0;
}

// Pointers are returned as integers. A read's pointer leads into the list entry and is overwritten
// by the next read of that device. The index is checked before the selector, so even the count
// needs a valid index; an empty list gives 0 either way.
intptr_t INPUT_getstate(int index, int state) {
  Entry* e = At(index);
  if (!e) return 0;
  switch (state) {
    case INPUT_STATE_COUNT:
      return gCount;
    case INPUT_STATE_ABOUT:
      return inputdev::Info(e->device.get(), &gInfo) >= 0 ? reinterpret_cast<intptr_t>(&gInfo) : 0;
    case INPUT_STATE_READ: {
      uint32_t size;
      switch (e->state.type) {
        case INPUT_TYPE_MOUSE: size = sizeof(host::MouseState); break;
        case INPUT_TYPE_KEYBOARD: size = host::kKeyboardStateSize; break;
        case INPUT_TYPE_DEVICE:
        case INPUT_TYPE_JOYSTICK: size = sizeof(host::JoystickState); break;
        default:
          INPUT_REPORT("[INPUT] _getstate, Internal error in devicetype\n");
          return 0;
      }
      inputdev::Read(e->device.get(), e->state.data, size);
      return reinterpret_cast<intptr_t>(&e->state);
    }
    case INPUT_STATE_COORDMODE: {
      int32_t mode = 0;
      if (e->device->GetProperty(host::Property::AxisMode, host::kWholeDevice, &mode) < 0) return 0;
      return mode == host::kAxisAbsolute ? 2 : 3;
    }
    default:
      INPUT_REPORT("[INPUT] - Invalid getstate (%d)\n", state);
      return 0;
  }
}

int INPUT_setbuffersize(int index, int size) {
  Entry* e = At(index);
  if (!e) return 0;
  return e->device->SetProperty(host::Property::BufferSize, host::kWholeDevice, size) >= 0 ? 1 : 0;
}

int INPUT_setcooplevel(int index, int accessMode) {
  Entry* e = At(index);
  if (!e) return 0;
  e->device->Unacquire();
  return e->device->SetCooperativeLevel(inputdev::Window(), accessMode == 5, true) >= 0 ? 1 : 0;
}

// The result is a usable step of 1 for a bad index or a failed query, not the 0 other calls give.
int INPUT_getgranularity(int index, int offset) {
  Entry* e = At(index);
  int32_t value = 1;
  if (!e || e->device->GetProperty(host::Property::Granularity, offset, &value) < 0) return 1;
  return value;
}
