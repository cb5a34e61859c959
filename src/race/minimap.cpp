/*
 * Turns slice centres into a unit-disc outline, then projects that outline and the cars to the
 * screen at each draw. Map_SetMode picks the window and marker sizes, Map_Zoom derives the radius
 * from that window, and Map_Draw refreshes heading and centre before it projects anything. gMap
 * keeps this state between calls, gLines queues line vertices until a batch draw, and the mode,
 * zoom and shown flag live in the HUD options. An outline and a mode must be set before drawing,
 * because the window, radius and marker sizes start at zero.
 */
#include "race/minimap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cars/carload.h"
#include "cars/cars.h"
#include "cars/parts.h"
#include "gui/gsystem.h"
#include "platform/math.h"
#include "race/hudopts.h"
#include "race/racerules.h"
#include "race/sim.h"
#include "race/simgui.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/meshserv.h"
#include "render/texfont.h"
#include "render/texture.h"
#include "shell/gmesetup.h"
#include "track/frd.h"

namespace {

constexpr uint32_t kLightGrey = 0xFFD8D8D8u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kNameColour = 0xFFFFEA00u;
constexpr float kMarkerUnit = 0.0015625f;  // 1/640 of the view width
constexpr int kHeadingSlices = 12;         // the car's slice and 11 on each side

Map_tState gMap{};
// AddLine only queues into this batch; the lines go out when Map_Draw calls
// MeshServ_DrawLineBatch.
tLineBatch gLines{};

auto& Options() { return gGameOptions.hud; }
int Mode() { return static_cast<int>(Options().mapMode); }
bool Shown() { return Options().elementShown[kHudElemMap] != 0; }
bool Turning() { return Mode() == 1 || Mode() == 3; }
bool CornerMode() { return Mode() == 1 || Mode() == 2; }

float ViewWidth() {
  int w = 640;
  Hud_GetViewSize(&w, nullptr);
  return static_cast<float>(w);
}
float ViewHeight() {
  int h = 480;
  Hud_GetViewSize(nullptr, &h);
  return static_cast<float>(h);
}

HudPoint Middle(const HudRect& r) { return {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f}; }

// A point exactly on an edge counts as inside.
bool Outside(HudPoint p, const HudRect& r) { return p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom; }

void AddLine(HudPoint a, HudPoint b, uint32_t colour) {
  tDriverVertex va{a.x, a.y, 0.0f, 1.0f, colour, 0, 0.0f, 0.0f};
  tDriverVertex vb{b.x, b.y, 0.0f, 1.0f, colour, 0, 0.0f, 0.0f};
  MeshServ_AddLine(&gLines, va, vb);
}

// A map line: clipped to the view while the map covers it.
void AddMapLine(HudPoint a, HudPoint b, uint32_t colour) {
  if (!gMap.clipLines) {
    AddLine(a, b, colour);
    return;
  }
  HudSegment out{};
  uint32_t flags = 0;
  // A nonzero result means that no part lies in the view, so the line is dropped.
  if (Map_ClipSegment({a, b}, gMap.clipRect, &out, &flags) == 0) AddLine(out.a, out.b, colour);
}

// White stands in for the body colour of a car without parts.
uint32_t BodyColour(const Cars_tCar* car) { return car->parts ? car->parts->mBodyColour : kWhite; }

// Records the square that PointAtMarker tests against the cursor: size 14 at (100, 50) covers x 93
// to 107 and y 43 to 57. Once the array is full the car is still drawn, but it cannot be pointed
// at.
void AddMarker(HudPoint p, float size, int32_t car) {
  if (gMap.markerCount >= kMapMarkersMax) return;
  gMap.markers[gMap.markerCount++] = {p.x - size / 2, p.y - size / 2, p.x + size / 2, p.y + size / 2, car};
}

// The screen step of one unit across the track at a slice, for the start and finish marks.
HudPoint CrossStep(const tTrackSlice* s) {
  // Rotation and mirroring must match ScreenOf, or the marks would not turn with the outline.
  float e = s->right.x, f = s->right.z;
  if (Turning()) {
    const float c = gMap.headingCos, n = gMap.headingSin;
    const float te = e * c - f * n, tf = f * c + e * n;
    e = te, f = tf;
  }
  if (GmeSetup_Get32(kRsMirrored)) e = -e;
  const float length = std::sqrt(e * e + f * f);
  // Written as a negated test so that a NaN length also ends here, before the division.
  if (!(length > 0.0f)) return {0.0f, 0.0f};
  const float unit = ViewWidth() / 640.0f;
  // The sign of f flips because screen y grows downwards while the map's z grows upwards.
  return {e / length * unit, -f / length * unit};
}

HudPoint Along(HudPoint p, HudPoint w, float k) { return {p.x + w.x * k, p.y + w.y * k}; }

// The parity of the lap count decides which end is green. With an odd count the finish is green
// and the start light grey; with an even count the start is green and the finish gets yellow
// dashes. When both share a slice, only the green line is drawn.
void StartFinishMarks() {
  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const bool odd = (GmeSetup_Get32(kRsLaps) & 1) != 0;
  auto at = [](int32_t slice, HudPoint* p, HudPoint* w) {
    const tTrackSlice* s = Track_GetSlice(slice);
    // Without a slice the mark is skipped, since p and w would hold nothing for it.
    if (!s) return false;
    *p = Map_ToScreen(s->position.x, s->position.z);
    *w = CrossStep(s);
    return true;
  };
  HudPoint p{}, w{};
  int32_t green = finish;
  if (start != finish) {
    if (at(odd ? start : finish, &p, &w)) {
      if (odd) {
        AddMapLine(Along(p, w, 10), Along(p, w, -10), kLightGrey);
      } else {
        // Three dashes of four steps with gaps of four: 10 to 6, 2 to -2 and -6 to -10, the same
        // span as the solid line.
        for (int dash = 0; dash < 3; ++dash)
          AddMapLine(Along(p, w, 10.0f - 8.0f * dash), Along(p, w, 6.0f - 8.0f * dash), kYellow);
      }
    }
    green = odd ? finish : start;
  }
  if (at(green, &p, &w)) AddMapLine(Along(p, w, 10), Along(p, w, -10), kGreen);
}

// The track's direction at the car: the forward directions of the car's slice and the 11 on each
// side of it, summed.
float TrackAngle(const Cars_tCar* car) {
  const int32_t count = Track_SliceCount();
  float sx = 0.0f, sz = 0.0f;
  if (count > 0) {
    // At k = 0 both signs name the car's own slice, so it weighs double in the sum.
    for (int k = 0; k < kHeadingSlices; ++k)
      for (int sign : {1, -1}) {
        // The second modulo brings negative remainders back into range: with 500 slices, slice 3
        // less 11 gives -8, which becomes 492.
        const int32_t slice = ((car->roadSlice + sign * k) % count + count) % count;
        if (const tTrackSlice* s = Track_GetSlice(slice)) {
          sx += s->forward.x;
          sz += s->forward.z;
        }
      }
  }
  // The sums need no averaging, because only their ratio sets the angle. Angles here are in turns,
  // so half a turn is 0.5 and the lambda wraps at 1.
  float angle = MATH_atan2(sx, sz);
  auto turn = [&angle] {
    angle += 0.5f;
    if (angle >= 1.0f) angle -= 1.0f;
  };
  // Each condition turns the map by half a turn, so when both hold they cancel out.
  if (Cars_WrongWayTicks(car) > 147) turn();
  if (car->aiFlags & kCarReversed) turn();
  return angle;
}

// Names the first marker under the cursor and ignores the rest. Map_Draw records the target car
// first, so it wins where markers overlap.
void PointAtMarker() {
  if (!SimGUI_IsCursorShown() || Sim_IsPauseMenuShown()) return;
  const float mx = static_cast<float>(gSimMouseX), my = static_cast<float>(gSimMouseY);
  for (int i = 0; i < gMap.markerCount; ++i) {
    const Map_tMarker& m = gMap.markers[i];
    if (mx < m.x0 || mx > m.x1 || my < m.y0 || my > m.y1) continue;
    // The recorded index is checked against the race's car list before use; a hit without a car
    // ends the search.
    const Cars_tCar* car = m.car >= 0 && m.car < gRaceCars.count ? gRaceCars.cars[m.car] : nullptr;
    if (!car) return;
    const char* raw = car->playerSlot ? car->playerSlot->name : car->label;
    // strnlen bounds the read by the field's size, so a name that fills its field without a
    // terminator is not overrun.
    const std::string name(raw, strnlen(raw, car->playerSlot ? sizeof car->playerSlot->name : sizeof car->label));
    TexFont_SetState(0, 0.6f, 0.6f, kNameColour, 0);
    float x = mx;
    const float width = TexFont_MeasureText(name.c_str(), 0);
    // Moves the text left when needed, so that it ends 8 units before the right edge.
    if (x + width > ViewWidth() - 8.0f) x = ViewWidth() - 8.0f - width;
    TexFont_DrawText(name.c_str(), x, my - 16.0f, 1);
    // The button's state is read at each draw, so holding it down over a marker selects the car
    // again each time.
    if (gSimMouseButtons & 1) {
      GmeSetup_Set32(kRsWatchedCar, static_cast<uint32_t>(m.car));
      Camera_SetTargetCar(0, m.car);
    }
    return;
  }
}

}  // namespace

const Map_tState& Map_GetState() { return gMap; }

// ---------------------------------------------------------------- VMap

VMap::VMap(GUI* parent) : VHudElement(parent) { ApplyLayout(LAYOUT_SIZETOPARENT); }

int VMap::IsA(const char* name) const { return (name && std::strcmp(name, "VMap") == 0) || VHudElement::IsA(name); }

void VMap::OnHudUpdate(int32_t elapsed, int32_t force) {
  const bool shown = Hud_IsElementShown(kHudElemMap);
  Show(shown ? 1 : 0);
  // The base update is skipped while the map is hidden.
  if (shown) VHudElement::OnHudUpdate(elapsed, force);
}

void VMap::Paint(GSystem* system) {
  // Command 1 applies the widget's rectangle as the 3D viewport; 0 when it cannot.
  if (!system || !system->Command(1, 0, 0)) return;
  if (Cars_tCar* car = Camera_GetTargetCar()) Map_Draw(car);
}

// ---------------------------------------------------------------- outline and modes

void Map_Build() {
  const int32_t count = std::max(Track_SliceCount(), 0);
  // The vector starts zeroed, so a slice that cannot be fetched contributes the point (0, 0).
  std::vector<float> xz(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i)
    if (const tTrackSlice* s = Track_GetSlice(i)) {
      xz[2 * i] = s->position.x;
      xz[2 * i + 1] = s->position.z;
    }
  Map_BuildFromCentres(xz.data(), count);
}

// Samples the centres, then centres and scales them in place. The state is reset before the input
// check, so null or empty input leaves an empty outline with a neutral offset and scale.
void Map_BuildFromCentres(const float* xz, int32_t count) {
  MeshServ_InitLineBatch(&gLines);
  Options().mapScale = std::clamp(Options().mapScale, 1.0f, 4.0f);
  gMap.outlineCount = 0;
  gMap.offsetX = gMap.offsetZ = 0.0f;
  gMap.norm = 1.0f;
  if (!xz || count <= 0) return;

  const int32_t start = static_cast<int32_t>(GmeSetup_Get32(kRsStartSlice));
  const int32_t finish = static_cast<int32_t>(GmeSetup_Get32(kRsFinishSlice));
  const bool open = GmeSetup_Get32(kRsPointToPoint) != 0;
  // Thins long tracks: 1000 slices give a step of 7, while anything below 256 slices keeps a step
  // of 1.
  const int32_t step = std::max(count / 128, 1);
  // Room is kept for a circuit's closing point: the outline never passes its 256 points.
  const int32_t room = open ? kMapOutlineMax : kMapOutlineMax - 1;
  float minX = FLT_MAX, maxX = -FLT_MAX, minZ = FLT_MAX, maxZ = -FLT_MAX;
  for (int32_t c = 0, d = 0; gMap.outlineCount < room;) {
    // c is the slice sampled last and d the next one. When the start or finish lies strictly
    // between them, d is pulled back to it, so the outline passes through the point where the mark
    // is drawn. With c = 8, d = 12 and a start of 10, slice 10 is taken and sampling goes on from
    // there. If both lie in the gap, the nearer is taken first and the other on the next pass.
    if (start > c && start < d) d = start;
    if (finish > c && finish < d) d = finish;
    const float x = xz[2 * d], z = xz[2 * d + 1];
    gMap.outline[gMap.outlineCount++] = {x, z};
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
    const int32_t next = d + step;
    if (next >= count) break;
    c = d;
    d = next;
  }
  // A circuit repeats its first point, so that the line drawing closes the loop without a special
  // case.
  if (!open) gMap.outline[gMap.outlineCount++] = gMap.outline[0];

  // Centres on the middle of the bounding box, not on the average point, so densely sampled
  // stretches do not pull the map aside.
  gMap.offsetX = -(minX + maxX) / 2;
  gMap.offsetZ = -(minZ + maxZ) / 2;
  float largest = 0.0f;
  for (int32_t i = 0; i < gMap.outlineCount; ++i) {
    HudPoint& p = gMap.outline[i];
    p.x += gMap.offsetX;
    p.y += gMap.offsetZ;
    // Squared distances are enough to find the farthest point; one square root then gives the
    // scale that puts it on the unit circle.
    largest = std::max(largest, p.x * p.x + p.y * p.y);
  }
  // A track of one point has no extent: it stays at the centre.
  gMap.norm = largest > 0.0f ? 1.0f / std::sqrt(largest) : 1.0f;
  for (int32_t i = 0; i < gMap.outlineCount; ++i) {
    gMap.outline[i].x *= gMap.norm;
    gMap.outline[i].y *= gMap.norm;
  }
}

// Hiding touches only the shown flag, so the mode and zoom survive. When showing, the options and
// the window must be set before the Map_Zoom calls, which read both.
void Map_SetMode(float zoom, int mode, int shown) {
  if (!shown) {
    Options().elementShown[kHudElemMap] = 0;
    return;
  }
  Options().elementShown[kHudElemMap] = 1;
  Options().mapMode = static_cast<HUD_teMapMode>(mode);
  Options().mapScale = zoom;
  if (mode == 1 || mode == 2) {
    int32_t r[4];
    Hud_ElementRect(kHudMiniMap, -1, r);
    gMap.window = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                   static_cast<float>(r[3])};
  } else {
    // HudRect runs top, left, bottom, right, so the height comes before the width.
    gMap.window = {0.0f, 0.0f, ViewHeight(), ViewWidth()};
  }
  gMap.centre = Middle(gMap.window);
  gMap.clipLines = CornerMode() ? 0 : 1;
  HudClip_SetRect({0.0f, 0.0f, ViewHeight(), ViewWidth()});
  // One step in and one out recompute the radius with the new zoom: a zoom above 3.9 comes out
  // as 3.9.
  Map_Zoom(0);
  Map_Zoom(1);
  // Scales with the view: 14 pixels at a width of 640, 28 at 1280.
  gMap.playerMarkerSize = ViewWidth() * 14 * kMarkerUnit;
  gMap.opponentMarkerSize = ViewWidth() * 10 * kMarkerUnit;
}

// Does nothing while the whole HUD is off. A hidden map comes back in mode 4, whatever mode it
// had.
void Map_CycleMode() {
  if (!Options().bShowHud) return;
  const float zoom = Options().mapScale;
  if (!Shown()) {
    Map_SetMode(zoom, 4, 1);
    return;
  }
  switch (Mode()) {
    case 1: Map_SetMode(zoom, 1, 0); break;  // hidden; the mode stays 1
    case 2: Map_SetMode(zoom, 1, 1); break;
    case 3: Map_SetMode(zoom, 2, 1); break;
    case 4: Map_SetMode(zoom, 3, 1); break;
    case 0: Map_SetMode(zoom, 4, 1); break;
    default: break;
  }
}

void Map_Zoom(int direction) {
  // A reference, so zooming writes straight into the player's option.
  float& zoom = Options().mapScale;
  if (direction == 0) {
    zoom = std::min(zoom + 0.1f, 4.0f);
  } else if (direction == 1) {
    zoom = std::max(zoom - 0.1f, 1.0f);
  }
  const HudRect& w = gMap.window;
  // At zoom 1 the disc just fits the shorter side: a 640 by 480 window gives a radius of 240, and
  // zoom 4 gives 960.
  gMap.radius = std::min(w.right - w.left, w.bottom - w.top) * 0.5f * zoom;
  // Map_Draw does not recentre a whole north-up map at zoom 1, so a centre left over from
  // following a car must be reset here.
  if (zoom == 1.0f) gMap.centre = Middle(w);
  gMap.clipLines = CornerMode() ? 0 : 1;
}

namespace {

// A point of the unit disc to the screen.
HudPoint ScreenOf(float u, float v) {
  // Rotates, applies the aspect, mirrors, stretches and moves to the centre, in that order;
  // Map_FromScreen undoes these steps in reverse, so change both together. With centre (320, 240),
  // radius 240, aspects of 1 and no turning, mirroring or drag race, (0.5, 0.5) lands on (440,
  // 120).
  const float ax = Hud_AspectX(), ay = Hud_AspectY();
  float e, f;
  if (Turning()) {
    e = (u * gMap.headingCos - v * gMap.headingSin) * ax;
    f = (v * gMap.headingCos + u * gMap.headingSin) * ay;
    if (std::isnan(e)) e = 0.0f;
    if (std::isnan(f)) f = 0.0f;
  } else {
    e = u * ax;
    f = v * ay;
  }
  float sx = e * gMap.radius;
  if (GmeSetup_Get32(kRsMirrored)) sx = -sx;
  // Widens only the x axis in a drag race.
  if (gDragRace) sx *= 5.0f;
  return {gMap.centre.x + sx, gMap.centre.y - f * gMap.radius};
}

HudPoint OutlineAt(int32_t i) { return ScreenOf(gMap.outline[i].x, gMap.outline[i].y); }

}  // namespace

HudPoint Map_ToScreen(float x, float z) { return ScreenOf((x + gMap.offsetX) * gMap.norm, (z + gMap.offsetZ) * gMap.norm); }

HudPoint Map_FromScreen(float sx, float sy) {
  const float ax = Hud_AspectX(), ay = Hud_AspectY();
  // A radius or aspect that is not positive has no inverse, so the result falls back to the disc's
  // centre.
  if (!(gMap.radius > 0.0f) || !(ax > 0.0f) || !(ay > 0.0f)) return {0.0f, 0.0f};
  float e = (sx - gMap.centre.x) / gMap.radius;
  if (gDragRace) e /= 5.0f;
  if (GmeSetup_Get32(kRsMirrored)) e = -e;
  e /= ax;
  const float f = (gMap.centre.y - sy) / gMap.radius / ay;
  if (!Turning()) return {e, f};
  // The turn is a rotation: its inverse is its transpose.
  const float c = gMap.headingCos, s = gMap.headingSin;
  return {e * c + f * s, f * c - e * s};
}

bool Map_IsCornerWindow() { return Shown() && CornerMode(); }

// There is one saved view, so a second save before the restore would replace the player's view
// with the temporary one.
void Map_SaveView() {
  gMap.savedZoom = Options().mapScale;
  gMap.savedMode = Mode();
  gMap.savedShown = Shown() ? 1 : 0;
  Map_SetMode(1.0f, 4, 1);
}

void Map_RestoreView() {
  // The mode and zoom come back even for a map that was hidden, which then hides again.
  Map_SetMode(gMap.savedZoom, gMap.savedMode, 1);
  if (!gMap.savedShown) Map_SetMode(gMap.savedZoom, gMap.savedMode, 0);
}

// ---------------------------------------------------------------- drawing

void Map_DrawMarker(int kind, HudPoint at, float size, uint32_t colour) {
  // Any nonzero kind selects the second dot.
  const Texture_tTexture& t = gTextureFx.dots[kind ? 1 : 0];
  if (!t.texture) return;
  Draw_SetRenderState(kStateBlend, 0);  // normal: the dot's clear corners by its alpha
  Draw_TexturedRect(t.texture, static_cast<int32_t>(std::lrintf(at.x - size / 2)),
                    static_cast<int32_t>(std::lrintf(at.y - size / 2)), static_cast<int32_t>(std::lrintf(size)),
                    static_cast<int32_t>(std::lrintf(size)), colour, 32.0f);
}

// Order matters here: the heading comes first because Map_ToScreen rotates with it, and the centre
// must be final before the outline, marks and opponents are projected.
void Map_Draw(Cars_tCar* car) {
  if (!Shown() || !car) return;
  const bool follow = Mode() == 1 || Mode() == 2 || Mode() == 3 || Options().mapScale > 1.0f;
  gMap.markerCount = 0;
  // The centre was shifted by the last draw, so it starts again from the window's middle.
  if (follow) gMap.centre = Middle(gMap.window);
  if (Turning()) {
    const float angle = TrackAngle(car);
    gMap.headingCos = MATH_cos(angle);
    gMap.headingSin = MATH_sin(angle);
  }
  HudPoint p = Map_ToScreen(car->body.position.x, car->body.position.z);
  if (follow) {
    const HudPoint old = gMap.centre;
    // Shifts the map by the opposite of the car's offset, which puts the car at the middle. With
    // the middle at (320, 240) and the car projected to (350, 200), the centre becomes (290, 280).
    gMap.centre = {old.x - (p.x - old.x), old.y - (p.y - old.y)};
    p = old;
  }
  const bool cursor = SimGUI_IsCursorShown() != 0;
  if (cursor) AddMarker(p, gMap.playerMarkerSize, car->carIndex);

  // The outline.
  const float ax = Hud_AspectX(), ay = Hud_AspectY();
  const bool corner = CornerMode();
  if (corner && ViewWidth() <= 639.0f) {
    // A small screen keeps only the lines wholly inside the window.
    for (int32_t i = 1; i < gMap.outlineCount; ++i) {
      const HudPoint a = OutlineAt(i - 1), b = OutlineAt(i);
      if (!Outside(a, gMap.window) && !Outside(b, gMap.window)) AddLine(a, b, kLightGrey);
    }
  } else {
    const uint32_t colour = corner ? kBlack : kLightGrey;
    for (int32_t i = 1; i < gMap.outlineCount; ++i) AddMapLine(OutlineAt(i - 1), OutlineAt(i), colour);
  }
  if (corner) {
    // The outline in its colour, then a white copy two units up and left of it.
    const int32_t count = std::clamp(gLines.count, 0, kLineBatchVertices);
    // Static, which keeps a full batch of vertices off the stack.
    static tDriverVertex copy[kLineBatchVertices];
    std::copy(gLines.vertices, gLines.vertices + count, copy);
    MeshServ_DrawLineBatch(&gLines, 4);
    for (int32_t i = 0; i < count; ++i) {
      tDriverVertex v = copy[i];
      v.x -= 2.0f * ax;
      v.y -= 2.0f * ay;
      v.colour = kWhite;
      gLines.vertices[i] = v;
    }
    // Restores the count as well as the vertices, so that the second draw sends the whole shifted
    // outline.
    gLines.count = count;
    MeshServ_DrawLineBatch(&gLines, 4);
  }
  StartFinishMarks();
  // In the whole-view modes the outline is still queued and goes out here together with the marks.
  MeshServ_DrawLineBatch(&gLines, 1);

  // Markers: the opponents, then the target car over them.
  for (int i = 0; i < gCarLists.racers.count; ++i) {
    const Cars_tCar* other = gCarLists.racers.cars[i];
    if (!other || other == car || !other->active) continue;
    // Traffic gets no marker, and when the target car itself is traffic no other car gets one.
    if ((other->carFlags | car->carFlags) & kCarTraffic) continue;
    const HudPoint q = Map_ToScreen(other->body.position.x, other->body.position.z);
    Map_DrawMarker(0, q, gMap.opponentMarkerSize, BodyColour(other));
    if (cursor) AddMarker(q, gMap.opponentMarkerSize, other->carIndex);
  }
  Map_DrawMarker(1, p, gMap.playerMarkerSize, BodyColour(car));
  PointAtMarker();
}

// ---------------------------------------------------------------- segment clip

void HudClip_SetRect(const HudRect& rect) {
  // Keeps the last pixel row and column as the limit: a view of 640 by 480 clips at 639 and 479.
  gMap.clipRect = rect;
  gMap.clipRect.bottom = std::min(rect.bottom, ViewHeight() - 1.0f);
  gMap.clipRect.right = std::min(rect.right, ViewWidth() - 1.0f);
}

std::optional<HudPoint> HudClip_Intersect(HudPoint q, const HudSegment& s, const HudRect& r, int strict,
                                          uint32_t* flags) {
  uint32_t ignored = 0;
  if (!flags) flags = &ignored;
  const float dx = s.a.x - s.b.x;
  // A vertical segment has no slope, so it shares the value 0 with a horizontal one; the m == 0
  // branch below then keeps its x.
  const float m = dx != 0.0f ? (s.a.y - s.b.y) / dx : 0.0f;
  const float b = s.b.y - m * s.b.x;
  HudPoint last = q;
  // The edge to try above or below: where q lies, or where the side edge sent it.
  int vertical = q.y < r.top ? -1 : q.y > r.bottom ? 1 : 0;
  // The side edge is tried first; if the line meets it above or below the rectangle, the top or
  // bottom is tried next. In a rectangle from 0 to 100, the line from (-10, -30) to (50, 30) meets
  // the left edge at y = -20, so the top is tried and gives (20, 0).
  if (q.x < r.left || q.x > r.right) {
    const bool left = q.x < r.left;
    const float edge = left ? r.left : r.right;
    const float y = m * edge + b;
    last = {edge, y};
    if (y >= r.top && y <= r.bottom) {
      *flags |= left ? kHudClipLeft : kHudClipRight;
      return last;
    }
    vertical = y < r.top ? -1 : 1;
  }
  if (vertical != 0) {
    const float edge = vertical < 0 ? r.top : r.bottom;
    if (m == 0.0f) {
      last = {s.a.x, edge};
    } else {
      last = {(edge - b) / m, edge};
    }
    if (last.x >= r.left && last.x <= r.right) {
      *flags |= vertical < 0 ? kHudClipTop : kHudClipBottom;
      return last;
    }
  }
  if (strict) return std::nullopt;
  return last;
}

int Map_ClipSegment(const HudSegment& segment, const HudRect& rect, HudSegment* out, uint32_t* flags) {
  uint32_t ignored = 0;
  if (!flags) flags = &ignored;
  *flags = 0;
  const HudPoint a = segment.a, b = segment.b;
  // Both ends beyond the same edge means nothing can be visible. Other misses show up only when an
  // end is cut.
  if ((a.x < rect.left && b.x < rect.left) || (a.x > rect.right && b.x > rect.right) ||
      (a.y < rect.top && b.y < rect.top) || (a.y > rect.bottom && b.y > rect.bottom))
    return 1;
  HudSegment result = segment;
  for (HudPoint* end : {&result.a, &result.b}) {
    if (!Outside(*end, rect)) continue;
    // Each cut uses the original segment, so the second end does not inherit rounding from the
    // first. A line passing outside a corner has no cut: in a rectangle from 0 to 100, (-20, 90)
    // to (10, 120) misses both edges and returns 1, with out left untouched.
    const std::optional<HudPoint> cut = HudClip_Intersect(*end, segment, rect, 1, flags);
    if (!cut) return 1;
    *end = *cut;
  }
  if (out) *out = result;
  return 0;
}
