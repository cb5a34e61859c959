// The projection: a viewport record's projection rectangle and a horizontal field of view become
// the vertex transform's view, and the screen centre and scale that the effects project their own
// points with. It also picks each view's field of view: the game's view (85 degrees, 100 in wide
// screen, narrowed by the camera's zoom), the rear-view mirror, the weather's wide pass and the
// faces of the car environment map. Main thread only.
#pragma once
#include <cstdint>

struct tRenderView;

constexpr float kProjNear = 0.1f;
constexpr float kProjFar = 600.0f;

// The last projection's screen centre and scale (x scale -s when mirrored; y scale always -s).
extern float gProjCentreX, gProjCentreY;
extern float gProjScaleX, gProjScaleY;

// Field of view in degrees (below 2 taken as 2); a mirrored projection flips x.
void Proj_Set(int x, int y, int width, int height, float fieldOfView, int mirror);
void Proj_SetupView(const tRenderView* view);
void Proj_SetupEnvFace();
// The 3D view at 120 degrees, for the weather's drops and splashes.
void Proj_SetWeatherView();
// 100.0 in wide screen, else 85.0.
float Proj_GetFov();
// The field of view (degrees) of `fov` seen through a zoom: 2 atan(tan(fov / 2) / zoom).
float Proj_ZoomedFov(float fov, float zoom);
