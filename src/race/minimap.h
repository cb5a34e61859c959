// The HUD's mini-map: the track's outline (at most 256 points, centred and scaled into the unit
// disc), the start and finish marks and a marker per competing car, in a corner window or over the
// whole view, north-up or turning with the car, at a zoom from 1 to 4. The cursor can point at a
// marker to read the car's name and click it to watch that car. Also the 2D clip of a segment
// against a rectangle that keeps the map's lines inside the view.
//
// The mode, the zoom and the shown flag are the player's HUD options (mapMode, mapScale, element
// 2's flag); modes: 1 corner window turning, 2 corner window north-up, 3 whole view turning, 4
// whole view north-up (0 draws like 4). Main thread only.
#pragma once
#include <cstdint>
#include <optional>

#include "race/hud.h"

struct Cars_tCar;

constexpr int kMapOutlineMax = 256;
constexpr int kMapMarkersMax = 13;  // the target car and every competing car

struct HudPoint {
  float x, y;
};
struct HudSegment {
  HudPoint a, b;
};
struct HudRect {
  float top, left, bottom, right;
};
// Edge flags of the clip.
enum : uint32_t { kHudClipTop = 1, kHudClipBottom = 2, kHudClipLeft = 4, kHudClipRight = 8 };

struct Map_tMarker {
  float x0, y0, x1, y1;
  int32_t car;
};

// What the map keeps for the race (read by tests and the benchmark).
struct Map_tState {
  HudPoint outline[kMapOutlineMax];  // x and z of the track, in the unit disc
  int32_t outlineCount;
  float offsetX, offsetZ;  // added to world x and z before scaling
  float norm;
  HudRect window;          // the map's screen rectangle
  HudPoint centre;         // screen point of the map's centre
  float radius;            // screen radius of the unit disc
  int32_t clipLines;       // 0 in a corner window, else lines are clipped to the view
  HudRect clipRect;
  float headingCos, headingSin;
  float playerMarkerSize, opponentMarkerSize;
  Map_tMarker markers[kMapMarkersMax];
  int32_t markerCount;
  float savedZoom;
  int32_t savedMode, savedShown;
};
const Map_tState& Map_GetState();

class VMap : public VHudElement {
 public:
  explicit VMap(GUI* parent);
  const char* GetClassName() const override { return "VMap"; }
  int IsA(const char* name) const override;
  void Paint(GSystem* system) override;
  void OnHudUpdate(int32_t elapsed, int32_t force) override;
};

// Builds the outline of the loaded track for the race (the HUD's race set-up calls it).
void Map_Build();
// The same from slice centres (x, z pairs), with the course's start, finish and open flag taken
// from the race set-up. Never more than 256 points, whatever the slice count.
void Map_BuildFromCentres(const float* xz, int32_t count);
// Applies a zoom, a mode (0..4) and whether the map is shown; the zoom comes back one step in and
// one out, so 4.0 leaves 3.9.
void Map_SetMode(float zoom, int mode, int shown);
// Steps the map, while the HUD is shown, through the modes 4, 3, 2, 1, hidden, 4 ...
void Map_CycleMode();
// 0 zooms in by 0.1 (at most 4.0), 1 out by 0.1 (at least 1.0), any other value only recomputes
// the radius (and, at zoom 1, the centre).
void Map_Zoom(int direction);
// A world position to the screen, and back to the unit disc.
HudPoint Map_ToScreen(float x, float z);
HudPoint Map_FromScreen(float sx, float sy);
// The map is shown in a corner window (mode 1 or 2).
bool Map_IsCornerWindow();
// Shows the whole north-up map at zoom 1 after keeping the zoom, mode and shown flag; the restore
// puts them back.
void Map_SaveView();
void Map_RestoreView();
// Draws the map for the target car (VMap's paint). Nothing while the map's flag is clear.
void Map_Draw(Cars_tCar* car);
// Draws one marker shape (0 opponent, 1 player) centred on a screen point.
void Map_DrawMarker(int kind, HudPoint at, float size, uint32_t colour);

// 0 when some part of the segment lies in the rectangle (out holds that part), 1 when none does;
// flags gathers the edges cut.
int Map_ClipSegment(const HudSegment& segment, const HudRect& rect, HudSegment* out, uint32_t* flags);
// Where the segment's line leaves the rectangle on the side of q (flags gathers the edge): none
// when no edge point lies within the rectangle and strict is set, else the last point computed.
std::optional<HudPoint> HudClip_Intersect(HudPoint q, const HudSegment& segment, const HudRect& rect, int strict,
                                          uint32_t* flags);
// The clip rectangle of the map's lines, its bottom and right kept inside the view.
void HudClip_SetRect(const HudRect& rect);
