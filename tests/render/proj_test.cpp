// The projection against libm in double precision, the mirrored projection through the vertex
// transform, the views' fields of view, and the fog's states and density.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/transform.h"
#include "render/fog.h"
#include "render/render_env.h"
#include "render/screen.h"
#include "render/trsproj.h"
#include "render/view.h"
#include "shell/gmesetup.h"

namespace {

using Proj = rendertest::Test;

double Radians(double degrees) { return degrees * 3.14159265358979323846 / 180.0; }

TEST_F(Proj, ScaleAndCentreMatchLibmInDouble) {
  for (float fov : {60.0f, 85.0f, 100.0f, 120.0f}) {
    Proj_Set(10, 20, 640, 480, fov, 0);
    // Half the width over the tangent of half the angle: at 60 degrees, 320 / 0.57735 is about
    // 554.26.
    const double s = 0.5 * 640.0 / std::tan(Radians(fov / 2.0));
    EXPECT_NEAR(gProjScaleX, s, s * 1e-5) << fov;
    // The height of 480 plays no part in the vertical scale; it is the horizontal one with its
    // sign turned.
    EXPECT_FLOAT_EQ(gProjScaleY, -gProjScaleX);
    EXPECT_FLOAT_EQ(gProjCentreX, 330.0f);
    EXPECT_FLOAT_EQ(gProjCentreY, 260.0f);
  }
  // Below 2 degrees the field of view is 2 degrees.
  Proj_Set(0, 0, 640, 480, 0.5f, 0);
  // Kept aside because the next Proj_Set overwrites the global.
  const float narrow = gProjScaleX;
  Proj_Set(0, 0, 640, 480, 2.0f, 0);
  EXPECT_FLOAT_EQ(narrow, gProjScaleX);
  EXPECT_NEAR(gProjScaleX, 0.5 * 640.0 / std::tan(Radians(1.0)), 1.0);
}

TEST_F(Proj, MirroredProjectionRunsXTheOtherWay) {
  gScreenRect = {0, 0, 800, 600};
  const tVector3 point{0.7f, 0.3f, 5.0f};
  float x0, y0, z0, w0, x1, y1, z1, w1;
  uint8_t code = 0;
  const tMatrix3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const tVector3 origin{0, 0, 0};
  // With no rotation or shift the point is already in view space, so the two projections alone
  // account for any difference.
  TRANSFORM_setmatrix(&identity);
  TRANSFORM_settranslation(&origin);
  Proj_Set(10, 20, 100, 50, 85.0f, 0);
  const float centre = gProjCentreX;
  TRANSFORM_projectpoint(&point, &x0, &y0, &z0, &w0, &code);
  Proj_Set(10, 20, 100, 50, 85.0f, 1);
  EXPECT_FLOAT_EQ(gProjScaleX, gProjScaleY) << "both -s";
  TRANSFORM_projectpoint(&point, &x1, &y1, &z1, &w1, &code);
  // The transform was handed (109, 20, -98, 50): the same centre, x mirrored about it.
  EXPECT_NEAR(x1 - 59.5f, -(x0 - 59.5f), 1e-3f);
  EXPECT_FLOAT_EQ(y1, y0);
  // 10 + 100 / 2 is 60, while the x values above mirror about 59.5, midway between the first
  // column, 10, and the last, 109.
  EXPECT_FLOAT_EQ(centre, 60.0f);
  // The mirrored form sets the view rectangle itself.
  int x, y, w, h;
  Screen_GetViewRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{10, 20, 100, 50}));
}

TEST_F(Proj, ZoomNarrowsTheFieldOfViewAsLibmSays) {
  // Zoom divides the tangent of the half angle, not the angle: tan 42.5 is about 0.9163, halved
  // 0.4582, whose arc tangent of 24.6 degrees doubles to 49.2.
  const double expected = 2.0 * std::atan(std::tan(Radians(42.5)) / 2.0) * 180.0 / 3.14159265358979323846;
  EXPECT_NEAR(Proj_ZoomedFov(85.0f, 2.0f), expected, 1e-4);
  EXPECT_NEAR(expected, 49.2, 0.05);
  EXPECT_NEAR(Proj_ZoomedFov(85.0f, 1.0f), 85.0f, 1e-3);
}

TEST_F(Proj, ViewsTakeTheirRecordsAndFieldsOfView) {
  gScreenRect = {0, 0, 800, 600};
  Screen_InitProjRect(&gScreen3DView, 0, 0, 800, 600);
  Screen_InitViewRect(&gScreen3DView, 0, 0, 800, 600);
  // The mirror's view rectangle is smaller than its projection rectangle, so the read-back below
  // shows which of the two was applied.
  Screen_InitProjRect(&gScreenMirrorView, 300, 10, 200, 100);
  Screen_InitViewRect(&gScreenMirrorView, 300, 20, 200, 60);
  gGameOptions.graphics.widescreen = 0;
  EXPECT_FLOAT_EQ(Proj_GetFov(), 85.0f);
  tRenderView view;
  view.zoom = 2.0f;
  Proj_SetupView(&view);
  EXPECT_NEAR(gProjScaleX, 0.5 * 800.0 / std::tan(Radians(Proj_ZoomedFov(85.0f, 2.0f) / 2.0)), 0.05);
  view.kind = 1;  // the mirror: its own record, mirrored, the zoom not applied
  Proj_SetupView(&view);
  EXPECT_FLOAT_EQ(gProjCentreX, 400.0f);
  EXPECT_LT(gProjScaleX, 0.0f);
  int x, y, w, h;
  Screen_GetViewRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{300, 20, 200, 60}));
  gGameOptions.graphics.widescreen = 1;
  EXPECT_FLOAT_EQ(Proj_GetFov(), 100.0f);
  // The options are global, so the narrow setting is put back before the remaining set-ups.
  gGameOptions.graphics.widescreen = 0;
  Proj_SetupEnvFace();
  EXPECT_FLOAT_EQ(gProjCentreX, 128.0f);
  // A scale equal to the centre's 128 fits 90 degrees across 256 pixels, tan 45 being 1.
  EXPECT_NEAR(gProjScaleX, 128.0, 1e-3);
  Proj_SetWeatherView();
  EXPECT_NEAR(gProjScaleX, 400.0 / std::tan(Radians(60.0)), 1e-2);
}

TEST_F(Proj, FogSetsItsStatesAndDensity) {
  struct Case {
    // From 1 to 500 the density is 1 - distance / 500, so 250 gives 0.5; zero, negative and larger
    // distances give 0.
    int32_t distance;
    float density;
  } cases[] = {{0, 0.0f}, {1, 0.998f}, {250, 0.5f}, {500, 0.0f}, {501, 0.0f}, {-3, 0.0f}};
  for (const Case& c : cases) {
    Fog_Set(0xFF406080u, c.distance);
    EXPECT_FLOAT_EQ(Fog_GetDensity(), c.density) << c.distance;
  }
  EXPECT_EQ(Fog_GetColour(), 0xFF406080u);
  EXPECT_EQ(StateValues(kStateFogColour).back(), static_cast<intptr_t>(0xFF406080u));
  // The last case's distance reaches the driver as it was given, though its density came out as 0.
  EXPECT_EQ(StateValues(kStateFogDistance).back(), -3);
  Fog_Off();
  EXPECT_EQ(Fog_GetDensity(), 0.0f);
  EXPECT_EQ(Fog_GetColour(), 0u);
  EXPECT_EQ(StateValues(kStateFogDistance).back(), 0);
}

}  // namespace
