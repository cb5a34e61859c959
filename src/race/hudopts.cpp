#include "race/hudopts.h"

#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

namespace {
bool gDebugOverlay = false;
constexpr uint32_t kLeftShift = 42, kRightShift = 54;
}  // namespace

bool Hud_ToggleShow() {
  auto& hud = gGameOptions.hud;
  hud.bShowHud = hud.bShowHud ? 0 : 1;
  return hud.bShowHud != 0;
}

bool Hud_ToggleElement0() {
  uint8_t& shown = gGameOptions.hud.elementShown[0];
  if (!gReplayRace) shown = shown ? 0 : 1;
  return shown != 0;
}

void Hud_ToggleDebugOverlay() {
  // Both Shift keys keep a stray press of the key from putting the overlay on a player's screen.
  if (Device_KeyDown(kLeftShift) && Device_KeyDown(kRightShift))
    gDebugOverlay = !gDebugOverlay;
  else
    gDebugOverlay = false;
}

bool Hud_IsDebugOverlayOn() { return gDebugOverlay; }
