/*
 * Turns a screen rectangle and a horizontal field of view into the vertex transform's projection
 * and the shared centre and scale globals. The view set-up functions choose angle and mirroring
 * and pass them to Screen_SetProjection. The globals hold one projection at a time, so the latest
 * Proj_Set wins.
 */
#include "render/trsproj.h"

#include <algorithm>
#include <cmath>

#include "platform/math.h"
#include "platform/transform.h"
#include "render/screen.h"
#include "render/view.h"
#include "shell/amf.h"
#include "shell/gmesetup.h"

AMF_MODULE();

float gProjCentreX = 400.0f, gProjCentreY = 300.0f;
float gProjScaleX = 1.0f, gProjScaleY = -1.0f;

namespace {
constexpr float kDegreesToRadians = 0.0174532793f;
constexpr float kRadiansToDegrees = 57.2957795f;

int MirroredWorld() { return GmeSetup_IsMirrored() == 1 ? 1 : 0; }
}  // namespace

void Proj_Set(int x, int y, int width, int height, float fieldOfView, int mirror) {
  // At least one degree, so the tangent divided by below cannot be zero.
  const float half = std::max(fieldOfView * 0.5f, 1.0f);
  gProjCentreX = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
  gProjCentreY = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
  float s = static_cast<float>(width) / std::tan(half * kDegreesToRadians);
  // Pixels per unit of x/z: 800 pixels at 90 degrees give 400 / tan(45) = 400.
  s *= 0.5f;
  gProjScaleX = s;
  gProjScaleY = -s;
  // The transform takes the half angle from the view axis to the screen's edge, in turns.
  const float a = half / 360.0f;
  if (!mirror) {
    TRANSFORM_setview(x, y, width, height, kProjNear, kProjFar, a);
    return;
  }
  gProjScaleX = -s;
  // The vertical half angle, atan(height / width * tan(a)), keeps pixels square.
  const float v = MATH_atan2(static_cast<float>(height) * MATH_sin(a), static_cast<float>(width) * MATH_cos(a));
  // The rectangle starts at its right edge with a negative width: x runs the other way.
  TRANSFORM_setprojection(x + width - 1, y, 2 - width, height, kProjNear, kProjFar, a, v);
  Screen_SetViewRect(x, y, width, height);
}

float Proj_GetFov() { return gGameOptions.graphics.widescreen ? 100.0f : 85.0f; }

float Proj_ZoomedFov(float fov, float zoom) {
  // Zoom divides the tangent, not the angle: 90 degrees at zoom 2 gives about 53.
  return 2.0f * std::atan(std::tan(fov * 0.5f * kDegreesToRadians) / zoom) * kRadiansToDegrees;
}

void Proj_SetupView(const tRenderView* view) {
  float fov = Proj_GetFov();
  if (view->kind == 1) {
    // The mirror flips once more, so in a mirrored world the two flips cancel.
    Screen_SetProjection(&gScreenMirrorView, fov, MirroredWorld() ? 0 : 1);
    return;
  }
  if (view->zoom != 1.0f) fov = Proj_ZoomedFov(fov, view->zoom);
  Screen_SetProjection(&gScreen3DView, fov, MirroredWorld());
}

void Proj_SetupEnvFace() {
  Screen_tViewport face{};
  Screen_InitProjRect(&face, 0, 0, 256, 256);
  Screen_InitViewRect(&face, 0, 0, 256, 256);
  // Ninety degrees on a square covers exactly one face of a cube.
  Screen_SetProjection(&face, 90.0f, MirroredWorld());
}

void Proj_SetWeatherView() { Screen_SetProjection(&gScreen3DView, 120.0f, MirroredWorld()); }
