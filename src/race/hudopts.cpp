/*
 * Keeps the HUD options' defaults and switches, and turns a fixed 640 x 480 layout into pixel
 * rectangles for the race's screen. The style, or for the automatic style the active car, picks a
 * layout variant that is remembered here, and Hud_ElementRect combines it with the table that
 * Hud_BuildRects fills. The table must therefore be built before rectangles are asked for, and the
 * variant refreshed after the style or the active car changes. The start lights and the score text
 * are worked out on demand from their arguments, the race clock and the rules.
 */
#include "race/hudopts.h"

#include <cmath>
#include <cstdio>

#include "physics/racerules.h"
#include "shell/device.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/racerules.h"
#include "shell/sim.h"

namespace {

bool gDebugOverlay = false;
// A column of kLayout. It is also the fallback for unknown styles and car kinds.
int gVariant = 2;
bool gElement0Suppressed = false;
constexpr uint32_t kLeftShift = 42, kRightShift = 54;

// The layout in 640 x 480 units: x, y, width, height per element and variant.
struct Box {
  int16_t x, y, w, h;
};
// Rows are in element order, starting with the mirror, the damage meter and the mini map. A box of
// zero width and height only gives a position.
constexpr Box kLayout[kHudElements][kHudVariants] = {
    {{224, 8, 192, 66}, {224, 8, 192, 66}, {224, 8, 192, 66}, {224, 8, 192, 66}, {224, 8, 192, 66}},
    {{640, 8, 80, 60}, {640, 8, 80, 60}, {640, 8, 80, 60}, {640, 8, 80, 60}, {640, 8, 80, 60}},
    {{0, 80, 112, 142}, {0, 80, 112, 142}, {0, 80, 112, 142}, {0, 80, 112, 142}, {0, 80, 112, 142}},
    {{12, 0, 0, 0}, {12, 0, 0, 0}, {12, 0, 0, 0}, {12, 0, 0, 0}, {12, 0, 0, 0}},
    {{438, 4, 0, 0}, {438, 4, 0, 0}, {438, 4, 0, 0}, {438, 4, 0, 0}, {438, 4, 0, 0}},
    {{458, 40, 0, 0}, {458, 40, 0, 0}, {458, 40, 0, 0}, {458, 40, 0, 0}, {458, 40, 0, 0}},
    {{170, 4, 0, 0}, {170, 4, 0, 0}, {170, 4, 0, 0}, {170, 4, 0, 0}, {170, 4, 0, 0}},
    {{170, 40, 0, 0}, {170, 40, 0, 0}, {170, 40, 0, 0}, {170, 40, 0, 0}, {170, 40, 0, 0}},
    // The gauges move with the variant.
    {{516, 377, 128, 128}, {435, 377, 204, 102}, {32, 432, 320, 26}, {220, 440, 0, 0}, {220, 80, 0, 0}},
    {{-4, 377, 128, 128}, {1, 377, 204, 102}, {510, 404, 112, 112}, {440, 440, 0, 0}, {440, 80, 0, 0}},
    {{180, 424, 92, 92}, {486, 428, 102, 51}, {145, 462, 96, 18}, {308, 440, 24, 24}, {308, 80, 24, 24}},
    {{274, 424, 92, 92}, {52, 428, 51, 51}, {421, 412, 60, 61}, {360, 440, 0, 0}, {360, 80, 0, 0}},
    {{368, 424, 92, 92}, {103, 428, 51, 51}, {358, 412, 60, 61}, {280, 440, 0, 0}, {280, 80, 0, 0}},
    {{0, 8, 0, 0}, {0, 8, 0, 0}, {0, 8, 0, 0}, {0, 8, 0, 0}, {0, 8, 0, 0}},
};

// All zero until the first Hud_BuildRects, although the view size below already reads 640 x 480.
int32_t gRects[kHudElements][kHudVariants][4] = {};
int gViewW = 640, gViewH = 480;

auto& Hud() { return gGameOptions.hud; }

// Ticks the start lights stay up after the start, and how long before it they come on.
constexpr int32_t kLightsAfterStart = 72;
constexpr int32_t kLightsBeforeStart = 128;
constexpr int32_t kReadyBeforeStart = 64;

}  // namespace

void Hud_ResetOptions() {
  auto& h = Hud();
  h.bShowHud = 1;
  h.style = static_cast<HUD_teHudStyle>(0);
  h.units = static_cast<GameSetup_units>(gGameOptions.language == kLangEnglish ? 0 : 1);
  h.bIsTransparent = 0;
  h.mapMode = static_cast<HUD_teMapMode>(2);
  h.mapScale = 1.0f;
  h.damageMeter = static_cast<HUD_teDamageMeterStyle>(1);
  h.splitTimeMode = static_cast<HUD_teSpiltTimeMode>(3);
  for (uint8_t& e : h.elementShown) e = 1;
  // Must come after the style is set, since the variant is derived from it.
  Hud_UpdateLayoutVariant();
}

void Hud_UpdateLayoutVariant() {
  // Entry 0 is not read, because style 0 takes the branch below. Styles 4 and 5 map crosswise to
  // variants 4 and 3.
  static constexpr int kByStyle[6] = {-1, 0, 1, 2, 4, 3};
  const int style = static_cast<int>(Hud().style);
  if (style == 0) {
    // Only the low three bits count, so a kind of 9 is treated as 1.
    const int kind = GmeSetup_ActiveCar().kind & 7;
    gVariant = kind == 1 ? 0 : kind == 2 ? 1 : 2;
  } else {
    gVariant = style > 0 && style < 6 ? kByStyle[style] : 2;
  }
}

int Hud_GetLayoutVariant() { return gVariant; }

// The flag is a copy, so this has to run again after damageMeter changes.
void Hud_UpdateDamageElement() { Hud().elementShown[kHudDamageMeter] = Hud().damageMeter != 0 ? 1 : 0; }

bool Hud_ToggleShow() {
  auto& hud = Hud();
  hud.bShowHud = hud.bShowHud ? 0 : 1;
  return hud.bShowHud != 0;
}

bool Hud_ToggleElement0() {
  uint8_t& shown = Hud().elementShown[kHudMirror];
  // In a replay the flag stays as it is and the current state is returned.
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

void Hud_GetViewSize(int* width, int* height) {
  if (width) *width = gViewW;
  if (height) *height = gViewH;
}
float Hud_AspectX() { return static_cast<float>(gViewW) / 640.0f; }
float Hud_AspectY() { return static_cast<float>(gViewH) / 480.0f; }

void Hud_BuildRects(int width, int height) {
  // Building the table for a new screen also switches the debug overlay off.
  gDebugOverlay = false;
  gViewW = width;
  gViewH = height;
  const float sx = static_cast<float>(width) / 640.0f, sy = static_cast<float>(height) / 480.0f;
  const auto px = [](int units, float scale) { return static_cast<int32_t>(std::lrintf(static_cast<float>(units) * scale)); };
  for (int e = 0; e < kHudElements; ++e)
    for (int v = 0; v < kHudVariants; ++v) {
      const Box& b = kLayout[e][v];
      int32_t* r = gRects[e][v];
      // The far edges are scaled from the layout, not added up from rounded sizes, so boxes that
      // share an edge still meet. At 1024 x 768 the mirror's x of 224 and width of 192 give 358
      // and 666, a width of 308, where 192 * 1.6 alone would round to 307.
      r[0] = px(b.y, sy);
      r[1] = px(b.x, sx);
      r[2] = px(b.y + b.h, sy);
      r[3] = px(b.x + b.w, sx);
    }
}

void Hud_ElementRect(int element, int variant, int32_t rect[4]) {
  // A negative variant of whatever size means the current one.
  if (variant < 0) variant = gVariant;
  const bool ok = element >= 0 && element < kHudElements && variant < kHudVariants;
  for (int i = 0; i < 4; ++i) rect[i] = ok ? gRects[element][variant][i] : 0;
}

void Hud_SuppressElement0(bool suppress) { gElement0Suppressed = suppress; }
bool Hud_IsElement0Suppressed() { return gElement0Suppressed; }

bool Hud_StartLights(Cars_tCar* car, uint32_t colours[3], bool lit[3]) {
  if (!car || !RaceRules_Query(kRqStartLights, car)) return false;
  const int32_t start = Race_GetCarStartTime(car);
  // With a start at tick 1000 the lights run from 872 to 1071: red to 935, amber to 999, then
  // green. Outside that the caller's arrays are left untouched, so they must not be read after a
  // false result.
  if (gRaceTicks < start - kLightsBeforeStart || gRaceTicks >= start + kLightsAfterStart) return false;
  if (gRaceTicks < start - kReadyBeforeStart) {
    colours[0] = 0xFFFF0000u, colours[1] = 0xFF444400u, colours[2] = 0xFF004400u;
    lit[0] = true, lit[1] = false, lit[2] = false;
  } else if (gRaceTicks < start) {
    colours[0] = 0xFF440000u, colours[1] = 0xFFFFFF00u, colours[2] = 0xFF004400u;
    lit[0] = false, lit[1] = true, lit[2] = false;
  } else {
    colours[0] = 0xFF440000u, colours[1] = 0xFF444400u, colours[2] = 0xFF00FF00u;
    lit[0] = false, lit[1] = false, lit[2] = true;
  }
  return true;
}

void Hud_FormatScore(int32_t score, char* out) {
  // 1234567 splits into 1, 234 and 567, and the padding turns 1005 into "1,005". The largest
  // int32_t takes 13 characters and the terminator, which fits in 16. Negative scores fall to the
  // last branch and get no separators.
  if (score >= 1000000)
    std::snprintf(out, 16, "%d,%03d,%03d", score / 1000000, score / 1000 % 1000, score % 1000);
  else if (score >= 1000)
    std::snprintf(out, 16, "%d,%03d", score / 1000, score % 1000);
  else
    std::snprintf(out, 16, "%d", score);
}
