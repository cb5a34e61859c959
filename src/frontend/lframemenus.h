// The frame menus' seam: the navigation frame (frontend/lframe.h) hands its four menus to the
// menu code, which stands with the screens and installs itself here at start.
#pragma once
#include <cstdint>

class GMenu;

// The four frame menus; the menu code builds each from its table.
enum : int { kLFrameMenuRace = 0, kLFrameMenuCars = 1, kLFrameMenuCommunity = 2, kLFrameMenuHelp = 3 };

// Without an installed table the menus stay empty.
struct tLFrameMenuHooks {
  // Empties the menu and fills it from the table.
  void (*build)(GMenu* menu, int table);
  // Carries out the item the player chose from the popped-up menu (a handle other than 0).
  void (*carryOut)(GMenu* menu, int32_t item);
};

inline tLFrameMenuHooks gLFrameMenuHooks{};
// Null takes them away.
inline void LFrame_SetMenuHooks(const tLFrameMenuHooks* hooks) { gLFrameMenuHooks = hooks ? *hooks : tLFrameMenuHooks{}; }
