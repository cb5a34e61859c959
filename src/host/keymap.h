// Keyboard translation for the window thread: SDL's scancodes to the PC set-1 scan codes and the
// virtual-key numbers that the game's key handling has always been written against.
#pragma once
#include <cstdint>

namespace host {

struct PcKey {
  uint8_t scan;      // set-1 scan code, 7 bits; 0 for keys without one
  uint8_t extended;  // 1 for the E0-prefixed keys
  uint8_t vk;        // virtual-key number
};

// {0, 0, 0} for keys the PC keyboard does not have.
PcKey TranslateScancode(int sdlScancode);

// Virtual-key numbers used outside the table.
enum : uint8_t {
  kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12,
  kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
  kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkSnapshot = 0x2C, kVkInsert = 0x2D,
  kVkDelete = 0x2E, kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D, kVkNumpad0 = 0x60, kVkF1 = 0x70,
  kVkF10 = 0x79, kVkF11 = 0x7A, kVkF12 = 0x7B,
};

}  // namespace host
