/*
 * Draws the race's flat overlay on top of the view: start lamps, drag tree, warnings, stunt score,
 * debug lines and the mirror's frame. The functions are reached through the kHud hook table that
 * Hud_Install registers. InitRace has to run before the drawing, because it sets the screen scale,
 * the text size and the rectangles the rest relies on. Most drawing is given in 640 x 480 units
 * and scaled at the last step by Px or Text, while the debug lines are placed in pixels.
 */
#include "race/hudpasses.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include "cars/cars.h"
#include "race/cockpit.h"
#include "race/hud.h"
#include "race/hudopts.h"
#include "race/minimap.h"
#include "race/racerules.h"
#include "race/simgui.h"
#include "graphics/peltro.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/hudpasses.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"
#include "shell/racerules.h"
#include "shell/sim.h"
#include "shell/textsys.h"
#include "track/frd.h"

namespace {

// Screen pixels per layout unit (640 x 480) and the text size.
float gScaleX = 1.0f, gScaleY = 1.0f;
// Follows the horizontal scale only. Callers of Text multiply it in themselves.
float gFontSize = 1.0f;
int gScreenW = 640, gScreenH = 480;

constexpr int kWrongWayText = 1615;
constexpr int32_t kStuntRaceType = 23;
// How long a landed score or the crash text stays up.
constexpr int32_t kShowTicks = 256;

int Px(float units, float scale) { return static_cast<int>(std::lrintf(units * scale)); }

// The lamp and panel pictures are round or framed in clear pixels: they are drawn normal, by
// their alpha, over the view.
void BlendPictures() { Draw_SetRenderState(kStateBlend, 0); }

// A square of `size` units centred on (cx, cy) units.
void Quad(const Texture_tTexture& t, float cx, float cy, float size, uint32_t colour) {
  BlendPictures();
  // Width and height are scaled apart, so a 48-unit square becomes 96 x 72 pixels at 1280 x 720.
  Draw_TexturedRect(t.texture, Px(cx - size / 2, gScaleX), Px(cy - size / 2, gScaleY), Px(size, gScaleX),
                    Px(size, gScaleY), colour, static_cast<float>(t.width));
}

// A lamp whose housing's top left is (x, y) units: the housing, the lamp in its colour, a glow
// round a lit one.
void Lamp(float x, float y, uint32_t colour, bool lit, float glow) {
  // The 38-unit lamp sits 6 units right of and 3 below the housing's corner, and half its size
  // leads to its centre.
  const float cx = x + 6 + 19, cy = y + 3 + 19;
  // The glow is drawn first so that the housing and the lamp lie over it.
  if (lit) Quad(gTextureFx.lampGlow, cx, cy, glow, colour);
  Quad(gTextureFx.lampHousing, x + 24, y + 24, 48, 0xFFFFFFFFu);
  Quad(gTextureFx.lamp, cx, cy, 38, colour);
}

void StartLights(Cars_tCar* car) {
  uint32_t colours[3];
  bool lit[3];
  if (!Hud_StartLights(car, colours, lit)) return;
  const bool column = RaceRules_Query(kRqLightsInColumn, car) != 0;
  for (int i = 0; i < 3; ++i) {
    // Both arrangements are centred on x = 320: a row starts at 248, 296 and 344 with housings 48
    // wide, and a column stays at 296.
    const float x = column ? 296.0f : 248.0f + 48.0f * static_cast<float>(i);
    const float y = column ? 100.0f + 48.0f * static_cast<float>(i) : 144.0f;
    Lamp(x, y, colours[i], lit[i], 76);
  }
}

void DragTree() {
  if (!gDragStartArmed) return;
  // Rows: the three ambers, the green, the red; a lamp per lane.
  static constexpr struct {
    int light;
    uint32_t on, off;
  } kRows[5] = {{2, 0xFFFFFF00u, 0xFF444400u}, {3, 0xFFFFFF00u, 0xFF444400u}, {4, 0xFFFFFF00u, 0xFF444400u},
                {5, 0xFF00FF00u, 0xFF004400u}, {6, 0xFFFF0000u, 0xFF440000u}};
  for (int row = 0; row < 5; ++row)
    for (int lane = 0; lane < 2; ++lane) {
      const bool on = Race_TreeLightOn(lane == 0, kRows[row].light) != 0;
      // The lanes start at 258 and 334, which leaves the pair of 48-unit housings centred on 320.
      Lamp(258.0f + 76.0f * static_cast<float>(lane), 80.0f + 44.0f * static_cast<float>(row),
           on ? kRows[row].on : kRows[row].off, on, 60);
    }
}

void Text(const char* text, float xUnits, float yUnits, float size, uint32_t colour) {
  // The position is scaled in the next call but the size is used as given, so it must already
  // include gFontSize.
  TexFont_SetState(0, size, size, colour, kTexFontCentre | kTexFontShadow);
  TexFont_DrawText(text, xUnits * gScaleX, yUnits * gScaleY, 1);
}

void WrongWay(const Cars_tCar* car) {
  const float y = 480.0f - 116.0f;
  const int32_t wrong = Cars_WrongWayTicks(car);
  // The first 31 ticks are ignored, so a brief spin raises no warning.
  if (wrong >= 32) {
    // Up to tick 147 bit 16 swaps the colour in blocks of 16 ticks: red for 32 to 47, yellow for
    // 48 to 63, and so on. From 148 it stays yellow.
    const uint32_t colour = wrong > 147 || (wrong & 16) ? 0xFFFFEA00u : 0xFFFA0000u;
    Text(TextSys_Get(kWrongWayText), 320, y, gFontSize, colour);
  } else if (car->zoneTicks) {
    // The ticks the car has spent in its leg's turn-around zone.
    Text("TURN AROUND AHEAD", 320, y, gFontSize, car->zoneTicks & 16 ? 0xFFFFFF00u : 0xFFFF8F00u);
  }
}

// The colour a quarter-turn step of the hue wheel away from red, `steps` of 256 to a turn.
uint32_t Hue(int steps) {
  // The mask wraps the wheel. For 64 steps, 64 * 6 = 384 gives sector 1 with f = 128, so rise and
  // fall are both 125 and the colour is red 125, green 250.
  const int h = steps & 255, sector = h * 6 / 256, f = (h * 6 % 256);
  const uint32_t v = 0xFA, rise = v * static_cast<uint32_t>(f) / 256, fall = v - rise;
  uint32_t r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = v, g = rise; break;
    case 1: r = fall, g = v; break;
    case 2: g = v, b = rise; break;
    case 3: g = fall, b = v; break;
    case 4: b = v, r = rise; break;
    default: b = fall, r = v; break;
  }
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void StuntScore(const Cars_tCar* car) {
  const Race_tCarData& d = car->raceData;
  char score[16], line[40];
  const int32_t landed = gRaceTicks - d.stuntLastTime;
  // A landed score comes before one still in the air, and that before the crash text. The test for
  // a negative age drops a time that lies ahead of the race clock.
  if (d.stuntLastScore > 0 && landed >= 0 && landed < kShowTicks) {
    Hud_FormatScore(d.stuntLastScore, score);
    // The text grows from half size to double over 128 ticks and then holds: at 64 ticks the
    // factor is 1.25.
    const float grow = 0.5f + 1.5f * static_cast<float>(std::min(landed, 128)) / 128.0f;
    // Four steps a tick take the colour once round the wheel in 64 ticks.
    Text(score, 320, 240, gFontSize * grow, Hue(landed * 4));
  } else if (d.stuntAirScore > 0) {
    Hud_FormatScore(d.stuntAirScore, score);
    if (d.stuntAirMultiplier > 1)
      std::snprintf(line, sizeof line, "%s  x%d", score, d.stuntAirMultiplier);
    else
      std::snprintf(line, sizeof line, "%s", score);
    Text(line, 320, 240, gFontSize * 0.5f, 0xFF00FA00u);
  } else if (const int32_t crashed = gRaceTicks - d.stuntEndTime; d.stuntEndTime && crashed >= 0 && crashed < kShowTicks) {
    // Size and brightness shrink together: 128 ticks after the end the text has half its size and
    // a red of 125.
    const float fade = 1.0f - static_cast<float>(crashed) / 256.0f;
    const uint32_t red = static_cast<uint32_t>(std::lrintf(250.0f * fade));
    Text("Too Bad!", 320, 240, gFontSize * fade, 0xFF000000u | red << 16);
  }
}

void DebugOverlay() {
  // The first car of the race is reported here, not the one the camera follows.
  Cars_tCar* car = gRaceCars.count > 0 ? gRaceCars.cars[0] : nullptr;
  const Camera_tCamera* camera = Camera_GetCurrent();
  const int slice = car ? car->roadSlice : 0;
  char lines[4][96];
  std::snprintf(lines[0], sizeof lines[0], "fps: %d", static_cast<int>(std::lrintf(Render_GetFps())));
  std::snprintf(lines[1], sizeof lines[1], "slice: %d  Lane: %d", slice, car ? car->lane : 0);
  const tVector3 at = camera ? camera->position : tVector3{};
  std::snprintf(lines[2], sizeof lines[2], "CamPos: X:%f  Y:%f  Z:%f", at.x, at.y, at.z);
  std::snprintf(lines[3], sizeof lines[3], "chunk: %d, quads: %d", slice / 8, Hud_ChunkQuadCount(slice));
  const float size = gFontSize * 0.75f;
  TexFont_SetState(0, size, size, 0xFFFFFFFFu, 0);
  const float step = TexFont_MeasureText("Mg", 3) + 2.0f;
  for (int i = 0; i < 4; ++i)
    TexFont_DrawText(lines[i], 8.0f, static_cast<float>(gScreenH) - step * static_cast<float>(4 - i) - 8.0f, 1);
}

void DrawRaceTexts() {
  // Drawn before the tests below, so the overlay stays visible when they hold back the race texts.
  if (Hud_IsDebugOverlayOn()) DebugOverlay();
  if (gSimOverlayShown) return;
  // While paused, the texts appear only behind the HUD tab.
  if (gSimPauseShown && !SimGUI_IsPauseTabSelected("<TAB_HUD>")) return;
  const int32_t phase = gRaceRules ? gRaceRules->phase : kPhaseCreated;
  if (phase < kPhaseBeforeStart || phase > kPhaseCarFinished) return;
  Cars_tCar* car = Camera_GetTargetCar();
  if (!car) return;
  if (RaceRules_Query(kRqStartLights, car)) {
    if (gDragRace)
      DragTree();
    else
      StartLights(car);
  }
  if (!gReplayRace && RaceRules_Query(kRqWrongWay, car)) WrongWay(car);
  // The stunt score is shown only while the camera's target is the local car.
  if (static_cast<int32_t>(GmeSetup_Get32(kRsRaceType)) == kStuntRaceType && car == Race_LocalCar()) StuntScore(car);
}

}  // namespace

int Hud_ChunkQuadCount(int slice) {
  // Integer division rounds toward zero, so a small negative slice could otherwise pass for
  // section 0.
  if (slice < 0) return 0;
  const tFrdSection* section = Track_GetSection(slice / kFrdSlicesPerSection);
  if (!section || !section->record) return 0;
  int64_t quads = 0;
  // Negative counts add nothing, and the 64-bit sum is capped before it is narrowed to int.
  for (const int32_t n : section->record->polyCount) quads += std::max(n, 0);
  return static_cast<int>(std::min<int64_t>(quads, INT32_MAX));
}

namespace {

void DrawElement0Backdrop() {
  int32_t r[4];
  Hud_ElementRect(kHudMirror, -1, r);
  const Texture_tTexture& t = gTextureFx.mirror;
  // The rectangle is ordered top, left, bottom, right. The 206 x 77 frame overlaps the 192 x 66
  // mirror by 6 units on the left, 8 on the right, 7 above and 4 below.
  const int x = r[1] - Px(6, gScaleX), y = r[0] - Px(7, gScaleY);
  // The panel's picture is the whole frame, clear inside, so one rectangle draws it.
  BlendPictures();
  Draw_TexturedRect(t.texture, x, y, Px(206, gScaleX), Px(77, gScaleY), 0xFFFFFFFFu, static_cast<float>(t.width));
}

void InitRace() {
  // A current mode of 256 or more is not looked up. Without an entry the screen counts as 640 x
  // 480, which makes both scales 1.
  const tVideoModeEntry* mode =
      gScreenModeWords.current >= 256 ? nullptr : Screen_ModeEntry(gScreenModeWords.current);
  gScreenW = mode ? mode->width : 640;
  gScreenH = mode ? mode->height : 480;
  gScaleX = static_cast<float>(gScreenW) / 640.0f;
  gScaleY = static_cast<float>(gScreenH) / 480.0f;
  gFontSize = gScaleX;
  TexFont_SetColour(0xFFFFFFFFu);
  TexFont_SetScale(gFontSize);
  Hud_BuildRects(gScreenW, gScreenH);
  Hud_SuppressElement0(GmeSetup_CarCount() == 1);
  // The active car can differ from the last race's, and the automatic style depends on it.
  Hud_UpdateLayoutVariant();
  const auto& hud = gGameOptions.hud;
  Map_Build();
  Map_SetMode(hud.mapScale, static_cast<int>(hud.mapMode), hud.elementShown[kHudMiniMap]);
}

void GetElementRect(int element, int32_t rect[4]) { Hud_ElementRect(element, -1, rect); }

// Element 0's rule, and hidden in a race of one participant.
int IsMirrorShown() { return Hud_IsElementShown(kHudElemMirror) && !Hud_IsElement0Suppressed() ? 1 : 0; }

// The entries are matched by position, so their order must follow the members of tHudHooks.
const tHudHooks kHud = {Cockpit_Draw, DrawRaceTexts, DrawElement0Backdrop, IsMirrorShown, InitRace, GetElementRect};

}  // namespace

void Hud_Install() {
  // The hooks are passed by address. kHud has static storage, so the pointer stays valid for the
  // whole run.
  Hud_SetHooks(&kHud);
  GmeSetup_SetHudDefaults(Hud_ResetOptions);
}
const tHudHooks& Hud_Passes() { return kHud; }
