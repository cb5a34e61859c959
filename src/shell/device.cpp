/*
 * Turns a 32-bit control code into a value 0..255 by decoding its bit fields and looking the
 * element up in gJoyState or the key table. Device_PollActive has to run before the readers: it
 * refreshes the states of the devices listed in gActive and rebuilds gDeviceMenuFlags. Device_Read
 * picks the reader by kind; Device_ReadDigital reuses those readers, cuts axes to 0 or 255 and
 * lets menu flags stand in for the menu keys.
 */
#include "shell/device.h"

#include <algorithm>
#include <cstring>

#include "platform/key.h"
#include "shell/krv.h"
#include "shell/ozinput.h"

tJoyState gJoyState[kMaxDevices];
uint8_t gDeviceMenuFlags = 0;

namespace {

constexpr uint8_t kListEnd = 0xFF;
// One entry longer than the device count, so the end mark still fits when sixteen devices are
// listed.
uint8_t gActive[kMaxDevices + 1] = {kListEnd};

// Navigation from a stick: a quarter of the range either side of the centre.
constexpr int32_t kNavLow = 16384, kNavHigh = 49151;
constexpr int32_t kAxisCentre = 32767;  // reads 127

// A is the position that reads 0 and B the one that reads full; equal ends give 0. For A 128 and B
// 255 a position of 200 gives (200 - 128) * 2 = 144; for A 127 and B 0 a position of 27 gives (127
// - 27) * 2 = 200.
int ReadAxis(uint32_t code) {
  const uint32_t axis = code >> 24 & 0x0F;
  if (axis >= 8) return 0;
  const int a = static_cast<int>(code >> 16 & 0xFF), b = static_cast<int>(code >> 8 & 0xFF);
  const int c = std::clamp(gJoyState[CodeDevice(code)].axes[axis] >> 8, 0, 255);
  int value = 0;
  if (a < b) {
    // Rising: the full-axis span reads the axis as it is, any other doubles its part of it.
    value = c < a ? 0 : c > b ? 255 : a == 0 && b == 255 ? c : (c - a) * 2;
  } else if (a > b) {
    value = c < b ? 255 : c > a ? 0 : a == 255 && b == 0 ? 255 - c : (a - c) * 2;
  }
  // Doubling a span wider than half the axis can pass 255: A 0 and B 200 at position 150 give 300.
  return std::min(value, 255);
}

int ReadButton(uint32_t code) {
  const uint32_t button = code >> 8 & 0xFFFFF;
  return button < 32 && gJoyState[CodeDevice(code)].raw.buttons[button] ? 255 : 0;
}

int ReadPov(uint32_t code) {
  const uint32_t hat = code >> 20 & 0xFF, direction = code >> 8 & 0xFFF;
  return hat < 4 && direction != 0 && static_cast<uint32_t>(gJoyState[CodeDevice(code)].povDirection[hat]) == direction
             ? 255
             : 0;
}

int ReadKey(uint32_t code) { return Device_KeyDown(code >> 8 & 0xFF) ? 255 : 0; }

void MenuFlagsFrom(const tJoyState& state) {
  uint8_t flags = 0;
  if (state.raw.x < kNavLow) flags |= kMenuLeft;
  if (state.raw.x > kNavHigh) flags |= kMenuRight;
  if (state.raw.y < kNavLow) flags |= kMenuUp;
  if (state.raw.y > kNavHigh) flags |= kMenuDown;
  if (state.heldButtons) flags |= kMenuEnter;
  gDeviceMenuFlags = flags;
}

}  // namespace

int Device_KeyDown(uint32_t scan) { return scan < 256 ? KEY_isdown(static_cast<int>(scan & 0x7F)) : 0; }

void Device_Reset() {
  std::memset(gJoyState, 0, sizeof gJoyState);
  gActive[0] = kListEnd;
}

void Device_AddActive(int device) {
  if (device < 0 || device >= kMaxDevices) return;
  int n = 0;
  for (; n < kMaxDevices && gActive[n] != kListEnd; ++n)
    if (gActive[n] == device) return;
  if (n == kMaxDevices) return;
  gActive[n] = static_cast<uint8_t>(device);
  gActive[n + 1] = kListEnd;
}

const uint8_t* Device_ActiveList() { return gActive; }

void Device_PollActive() {
  gDeviceMenuFlags = 0;
  const bool menus = gGameState == 5 || gGameState == 6 || gReplayRace;
  for (int i = 0; i < kMaxDevices && gActive[i] != kListEnd; ++i) {
    tJoyState& state = gJoyState[gActive[i]];
    if (!OzInput_PollDevice(gActive[i], &state)) {
      // A zero axis means one end of its travel, not rest, so the axes are centred next. raw.x
      // stays 0, which MenuFlagsFrom would take for left; the continue avoids that.
      std::memset(&state, 0, sizeof state);
      std::fill(std::begin(state.axes), std::end(state.axes), kAxisCentre);
      continue;
    }
    // The first device read steers the menus; Tab held (the race's own key) leaves them alone.
    if (menus && !gDeviceMenuFlags && !Device_KeyDown(15)) MenuFlagsFrom(state);
  }
}

int Device_Read(uint32_t code) {
  switch (CodeKind(code)) {
    case kCodeAxis: return ReadAxis(code);
    case kCodeButton: return ReadButton(code);
    case kCodePov: return ReadPov(code);
    case kCodeKey: return ReadKey(code);
    case kCodeDigital: return Device_ReadDigital(code);
    default: return 0;
  }
}

int Device_ReadDigital(uint32_t code) {
  switch (CodeKind(code)) {
    case kCodeKey: {
      if (ReadKey(code)) return 255;
      uint8_t flag = 0;
      switch (code >> 8 & 0xFF) {
        case 0x1C: flag = kMenuEnter; break;
        case 0xC8: flag = kMenuUp; break;
        case 0xD0: flag = kMenuDown; break;
        case 0xCB: flag = kMenuLeft; break;
        case 0xCD: flag = kMenuRight; break;
        default: break;
      }
      return gDeviceMenuFlags & flag ? 255 : 0;
    }
    // A centred full-span axis reads 127 or 128, depending on its direction, so neither counts as
    // pressed.
    case kCodeAxis: return ReadAxis(code) > 128 ? 255 : 0;
    case kCodeDigital: return 0;  // never bound; the table would send it back here
    default: return Device_Read(code);
  }
}
