/*
 * Draws the interior of the local car when the camera looks out from inside it, and swings the
 * dice that hang there. Setting a model turns the cockpit on and reads the dial ranges out of its
 * part names; at draw time the same names decide which parts show, turn or glow. The installed
 * hooks step the dice from the car's acceleration, and drawing reads the resulting sway. Drawing
 * goes through a replaceable table of renderer functions and stores the current view matrix and
 * eye point in the global cockpit state.
 */
#include "race/cockpit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cars/cars.h"
#include "cars/r3dcar.h"
#include "mesh/fce.h"
#include "mesh/mrc.h"
#include "mesh/mrcbuf.h"
#include "mesh/mrcstate.h"
#include "physics/psimengine.h"
#include "render/camera.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/sort.h"
#include "render/trsproj.h"
#include "render/view.h"
#include "shell/cockpit.h"
#include "shell/gmesetup.h"
#include "shell/krv.h"

tCockpit gCockpit{};
tCockpitDice gCockpitDice{};

namespace {

void SetMainProjection(float fov, int mirror) { Screen_SetProjection(&gScreen3DView, fov, mirror); }

const tCockpitRenderer kRealRenderer = {
    Mrc_ResetState, Mrc_SetLightVector, Mrc_SetLightDirection, Mrc_SetLightMatrix, Mrc_SetAlpha,
    Mrc_SetDrawMode, Mrc_SetLightColour, Mrc_BeginList, Mrc_DrawMesh, Mrc_EndList,
    Sort_DepthSortList, Draw_ExecuteRenderList, SetMainProjection, Proj_SetupView,
};
const tCockpitRenderer* gRenderer = &kRealRenderer;

constexpr float kCockpitFov = 80.0f;
constexpr float kMphPerMs = 2.23699f;
constexpr uint32_t kWhite = 0xFFFFFF;

// A part's name within its 64-byte field: a name that fills the field has no terminator.
std::string_view PartName(const Mrc_tModel* m, int32_t part) {
  const char* s = reinterpret_cast<const char*>(m->image + kFceOffPartNames + kFceNameSize * part);
  return {s, strnlen(s, kFceNameSize)};
}
bool Has(std::string_view name, const char* tag) { return name.find(tag) != std::string_view::npos; }

bool Mirrored() { return GmeSetup_IsMirrored() == 1; }

// The index is compared as unsigned with the car count, so a value past the list, such as
// 0xFFFFFFFF, gives null instead of a read outside the array.
Cars_tCar* LocalCar() {
  const uint32_t own = GmeSetup_Get32(kRsOwnCar);
  return own < static_cast<uint32_t>(gRaceCars.count) ? gRaceCars.cars[own] : nullptr;
}

// The cockpit shows: the camera follows the local car from inside, and a cockpit is set.
bool InCockpitView() {
  const Camera_tCamera* camera = Camera_GetCurrent();
  Cars_tCar* local = LocalCar();
  return camera && local && camera->targetCar == local && (camera->flags & kCamInCar) && gCockpit.enabled;
}

// "(%f to %f/%d)" from the name's "(" into the three values; a step count of 0 or less would
// divide the needle's angle by nothing, so such a text changes nothing.
void ScanRange(std::string_view name, float& min, float& max, int32_t& steps) {
  const size_t open = name.find('(');
  if (open == std::string_view::npos) return;
  char text[kFceNameSize + 1];
  const size_t n = std::min<size_t>(name.size() - open, kFceNameSize);
  std::memcpy(text, name.data() + open, n);
  text[n] = 0;
  // The present values are the defaults, so a partly readable text changes just the numbers that
  // were read: "(90 to -90/120)" sets all three, "(90" sets min alone.
  float a = min, b = max;
  int32_t c = steps;
  const int got = std::sscanf(text, "(%f to %f/%d)", &a, &b, &c);
  if (got >= 1) min = a;
  if (got >= 2) max = b;
  if (got >= 3 && c > 0) steps = c;
}

}  // namespace

void Cockpit_SetRenderer(const tCockpitRenderer* renderer) { gRenderer = renderer ? renderer : &kRealRenderer; }

void Cockpit_Reset() { gCockpit = tCockpit{}; }

void Cockpit_SetModel(Mrc_tModel* model) {
  if (!model) return;
  gCockpit.enabled = 1;
  gCockpit.model = model;
  Cockpit_ParseRanges();
}

void Cockpit_SetDiceModel(Mrc_tModel* model) { gCockpitDice.model = model; }

void Cockpit_ParseRanges() {
  // Ranges start from zero, so a dial with no range in its name keeps its needle at angle 0. If
  // several parts carry a range for the same dial, the last one read stays.
  gCockpit.rpmMin = gCockpit.rpmMax = gCockpit.mphMin = gCockpit.mphMax = 0.0f;
  gCockpit.rpmSteps = kCockpitRpmSteps;
  gCockpit.mphSteps = kCockpitMphSteps;
  const Mrc_tModel* m = gCockpit.model;
  if (!m) return;
  for (int32_t part = 0; part < m->partCount; ++part) {
    const std::string_view name = PartName(m, part);
    if (Has(name, "_MPH")) ScanRange(name, gCockpit.mphMin, gCockpit.mphMax, gCockpit.mphSteps);
    if (Has(name, "_RPM")) ScanRange(name, gCockpit.rpmMin, gCockpit.rpmMax, gCockpit.rpmSteps);
  }
}

bool Cockpit_HasRoof() {
  const Cars_tCar* car = LocalCar();
  return car && car->roofClosed;
}

// Velocities are worked out from the old sway, then added to it. Drag grows with the square of the
// velocity and opposes it. From rest at zero sway, a.x = 10 gives velX = -0.005 and swayX =
// -0.005. There is no time argument, so the swing's pace follows the call rate.
void Cockpit_StepDice(tCockpitDice& d, const tVector3& a) {
  d.velX += (a.x * -0.0005f - MATH_sin(d.swayX) * 0.01f) - d.velX * std::fabs(d.velX) * 10.0f;
  d.velZ += (a.z * 0.0005f - MATH_sin(d.swayZ) * 0.01f) - d.velZ * std::fabs(d.velZ) * 10.0f;
  d.velY += (a.y * a.y * 0.01f - d.swayY * 0.0001f) - d.velY * std::fabs(d.velY) * 0.9f;
  d.swayX = std::clamp(d.swayX + d.velX, -0.25f, 0.25f);
  d.swayZ = std::clamp(d.swayZ + d.velZ, -0.25f, 0.25f);
  d.swayY += d.velY;
}

namespace {

// The small non-zero sways put the dice off balance, so they begin to swing without any
// acceleration. The output is the cockpit model's first dummy position, or the origin when there
// is none.
void ResetDice(tVector3* out) {
  gCockpitDice.velX = gCockpitDice.velY = gCockpitDice.velZ = 0.0f;
  gCockpitDice.swayX = 0.02f;
  gCockpitDice.swayY = 0.005f;
  gCockpitDice.swayZ = 0.002f;
  const Mrc_tModel* m = gCockpit.model;
  *out = m && m->dummyCount > 0 ? Mrc_DummyPosition(m, 0) : tVector3{0.0f, 0.0f, 0.0f};
}

void UpdateDice(const Cars_tCar* car) {
  if (!car || car != LocalCar() || !gCockpitDice.model || !InCockpitView()) return;
  if (gGameState == 5 || gGameState == 6) return;  // the race is halted
  Cockpit_StepDice(gCockpitDice, car->localAccel);
}

int Enabled() { return gCockpit.enabled; }
const tCockpitHooks kHooks = {UpdateDice, ResetDice, Enabled};

}  // namespace

void Cockpit_Install() { Cockpit_SetHooks(&kHooks); }

// Maps a dial value linearly onto min to max: with 90, -90 and 120 steps, 60 gives 60 × -180 / 120
// + 90 = 0, and 150 is held at -90.
float Cockpit_NeedleAngle(float value, float min, float max, int32_t steps) {
  if (steps <= 0) return min;
  const float angle = value * (max - min) / static_cast<float>(steps) + min;
  // max may lie below min for a needle that turns the other way, and std::clamp needs its bounds
  // in order.
  return std::clamp(angle, std::min(min, max), std::max(min, max));
}

void Cockpit_Draw(const tRenderView* view) {
  if (!view) return;
  const bool mirrored = Mirrored();
  const bool back = Camera_IsLookingBack() != 0;
  bool left = Camera_IsLookingSideN() != 0, right = Camera_IsLookingSideP() != 0;
  if (mirrored) std::swap(left, right);
  const char* lookTag = back ? ":B" : right ? ":R" : left ? ":L" : ":F";
  Cars_tCar* car = LocalCar();
  if (!InCockpitView() || !car) return;
  const bool roof = car->roofClosed != 0;
  // The early exits come before the projection and the mirror flag are touched, so they have
  // nothing to restore.
  if (back && !roof) return;

  // Set-up: the car's light from the track round it, the cockpit's own field of view.
  car->lightColour = R3dCar_RoadLightColour(car);
  const tCockpitRenderer& r = *gRenderer;
  r.setProjection(kCockpitFov, mirrored ? 1 : 0);
  r.resetState();
  tVector3 light;
  VEC3_mulmatrix(&car->lightVector, &car->body.orientation, &light);
  r.setLightVector(&light);
  // Copied by value because it is needed after later light calls: both mirror matrices are built
  // from it, and it is put back after each mirror part.
  const tMatrix3 lightRotation = *r.setLightDirection(&light);
  tMatrix3 turnLeft, turnRight, mirrorLeft, mirrorRight;
  MATRIX_roty(&turnLeft, -car->mirrorAngle);
  MATRIX_roty(&turnRight, car->mirrorAngle);
  MATRIX_mult(&lightRotation, &turnLeft, &mirrorLeft);
  MATRIX_mult(&lightRotation, &turnRight, &mirrorRight);
  // Car space to view space: the car's axes, then the view's.
  MATRIX_mult(&car->body.orientation, &view->transposed, &gCockpit.viewMatrix);
  tVector3 offset;
  VEC3_sub(&car->body.position, &view->position, &offset);
  VEC3_mulmatrix(&offset, &view->transposed, &gCockpit.eyePoint);
  // The cockpit's triangles wind as modelled, also in a mirrored world.
  const int32_t savedMirror = gDrawMirror;
  gDrawMirror = 0;

  Mrc_tModel* m = gCockpit.model;
  const bool lightsOn = car->lightMode != 0;
  const bool automatic = car->performance && car->performance->automatic;
  const int32_t axisMarker = Mrc_FindDummyIndex(m, ":W_AXIS");
  const tMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

  // A rotation about the steering column (the axis from the part's pivot to the marker), else z.
  auto columnTurn = [&](int32_t part, float angle, tMatrix3* out) {
    if (axisMarker < 0) {
      MATRIX_rotz(out, angle);
      return;
    }
    const tVector3 pivot = Mrc_PartPosition(m, part), marker = Mrc_DummyPosition(m, axisMarker);
    tVector3 axis;
    VEC3_sub(&marker, &pivot, &axis);
    VEC3_normalize(&axis, &axis);
    MATRIX_rotaxis(&axis, angle, out);
  };
  // Each part gets a list of its own that is executed at once, so parts are drawn in model order;
  // sorting works only within one part.
  auto draw = [&](Mrc_tModel* model, int32_t part, const tMatrix3* rotation, const tVector3& at, bool sort,
                  void* texture) {
    r.beginList();
    r.drawMesh(model, part, rotation, &at, &identity, nullptr, &gCockpit.viewMatrix, &gCockpit.eyePoint, texture);
    tRenderList list = r.endList();
    if (sort) list = r.sortList(list.head, list.tail, 0);
    r.executeList(view, list.head);
  };

  for (int32_t part = 0; m && part < m->partCount; ++part) {
    // Set afresh for each part, because the lit dash and needle cases below change these settings
    // and do not put them back.
    r.setAlpha(255, 63);
    r.setDrawMode(1);
    r.setLightColour(car->lightColour);
    const std::string_view name = PartName(m, part);
    // A part shows in every direction whose tag its name holds, so one with both :F and :L appears
    // in two views.
    if (!Has(name, lookTag)) continue;
    if (Has(name, "_TOP") && !roof) continue;
    if (Has(name, "_LDASH")) {
      if (!lightsOn) continue;
      r.setDrawMode(0);
      r.setLightColour(kWhite);
      const tMrcRgba rgba{static_cast<int32_t>(car->lightColour >> 16 & 0xFF),
                          static_cast<int32_t>(car->lightColour >> 8 & 0xFF),
                          static_cast<int32_t>(car->lightColour & 0xFF), 255};
      tMrcHsva hsv;
      Mrc_ColourToHsv(&rgba, &hsv);
      // For an eye z below 1, brighter light on the car makes the lit dash fainter. With v = 200
      // and z = 0, fade is 100 and alpha 155; at z = 1 there is no fade.
      const long fade = std::lround((1.0f - gCockpit.eyePoint.z) * static_cast<float>(hsv.v) * 0.5f);
      r.setAlpha(static_cast<uint32_t>(std::clamp(255L - fade, 0L, 255L)), 63);
    }
    tMatrix3 turn;
    const tMatrix3* rotation = nullptr;
    void* texture = nullptr;  // car bodies pass none; no reflection texture is made yet
    bool mirrorPart = false;
    if (Has(name, "_RPM") || Has(name, "_MPH")) {
      const bool rpm = Has(name, "_RPM");
      const float value = rpm ? static_cast<float>(PSimEngine_GetRpm(car)) : std::fabs(car->speed) * kMphPerMs;
      const float angle = rpm ? Cockpit_NeedleAngle(value, gCockpit.rpmMin, gCockpit.rpmMax, gCockpit.rpmSteps)
                              : Cockpit_NeedleAngle(value, gCockpit.mphMin, gCockpit.mphMax, gCockpit.mphSteps);
      MATRIX_rotz(&turn, mirrored ? angle : -angle);
      rotation = &turn;
      if (lightsOn) {
        r.setDrawMode(0);
        r.setLightColour(kWhite);
      }
    } else if (Has(name, "_W")) {
      columnTurn(part, car->steering - 2.0f * car->steerAngle, &turn);
      rotation = &turn;
    } else if (Has(name, "_SHIFT")) {
      if (!automatic) continue;
      // Each gear turns the lever a further 0.04: gearShown 1 gives 0.01, 2 gives -0.03.
      columnTurn(part, 0.05f - 0.04f * static_cast<float>(car->gearShown), &turn);
      rotation = &turn;
    } else if (Has(name, "_DM") || Has(name, "_PM")) {
      // Mirror parts are lit through a matrix turned by mirrorAngle, one way for _DM and the other
      // for _PM.
      r.setLightMatrix(Has(name, "_DM") ? &mirrorLeft : &mirrorRight);
      mirrorPart = true;
    }
    draw(m, part, rotation, Mrc_PartPosition(m, part), Has(name, ":S"), texture);
    if (mirrorPart) r.setLightMatrix(&lightRotation);
  }

  // The dice ignore the look tags and are drawn after the cockpit's parts. The sways cross over:
  // swayZ, driven by acceleration along z, turns them about x, and swayX turns them about z.
  if (Mrc_tModel* dice = gCockpitDice.model) {
    tMatrix3 a, b, c;
    MATRIX_rotatex(&identity, gCockpitDice.swayZ, &a);
    MATRIX_rotatez(&a, gCockpitDice.swayX, &b);
    MATRIX_rotatey(&b, gCockpitDice.swayY, &c);
    r.setAlpha(255, 63);
    r.setDrawMode(1);
    r.setLightColour(car->lightColour);
    draw(dice, 0, &c, dice->partCount > 0 ? Mrc_PartPosition(dice, 0) : tVector3{0, 0, 0}, true, nullptr);
  }

  // The mirror flag is global and the projection was replaced above, so both are put back for
  // whatever draws next.
  gDrawMirror = savedMirror;
  r.restoreProjection(view);
}
